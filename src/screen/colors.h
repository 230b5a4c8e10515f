// The colour scheme: nine colours from which every screen forms its
// attributes (background x 16 + foreground, + 128 to blink).
#pragma once

#include <cstdint>

enum ColorSlot : uint8_t {
    kScreenBackground,
    kScreenText,
    kWindowBackground,
    kWindowText,
    kSelectBackground,
    kSelectText,
    kMenuBackground,
    kMenuText,
    kMenuHighlights,
    kColorSlotCount
};

struct ColorScheme {
    int16_t colors[kColorSlotCount];
};
extern ColorScheme colorScheme;

// The feature names the colour editor shows, and the built-in colours (the
// one place they are written).
extern const char* const colorSlotNames[kColorSlotCount];
extern const int16_t builtInColors[kColorSlotCount];
// The colour scheme from builtInColors.
void setBuiltInColors();

// Whether the slot is a background colour (the attribute's bits 4 to 6).
bool isBackgroundSlot(ColorSlot slot);
// The colour a slot shows: its value when it is one of the 16 colours. A
// value outside 0 to 15 (only a defaults file can hold one; it is kept as
// read, so that writing the file back changes nothing) shows by its low four
// bits, or its low three for a background, so that it never sets the blink
// bit or spills into the background of an attribute. Every attribute is
// formed from this.
int16_t colorOf(ColorSlot slot);
// background x 16 + foreground of two slots.
int16_t attrOf(ColorSlot background, ColorSlot foreground);
// background x 16 + a foreground colour value (which may carry the blink 128).
int16_t attrOnBackground(ColorSlot background, int foreground);

// The attribute a screen has just computed for its writeAt calls.
extern int16_t currentAttr;

// Light red with the blink bit, shown for low free memory.
constexpr int kBlinkingLightRed = 0x8C;
constexpr int kBlinkBit = 128;
