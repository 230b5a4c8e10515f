/*
 * Holds the nine slot colours in one shared scheme and packs them into attribute bytes. Slot
 * values are brought into range by colorOf before attrOf or attrOnBackground combines them.
 * setBuiltInColors has to run first, because the scheme starts zeroed and would show black on
 * black.
 */
#include "screen/colors.h"

// Set by setBuiltInColors at start-up, from the table below.
ColorScheme colorScheme;
int16_t currentAttr = 0x0F;

const char* const colorSlotNames[kColorSlotCount] = {
    "Screen background", "Screen text",       "Window background",
    "Window text",       "Select background", "Select text",
    "Menu background",   "Menu text",         "Menu highlights",
};
static_assert(sizeof(colorSlotNames) / sizeof(colorSlotNames[0]) == kColorSlotCount);

const int16_t builtInColors[kColorSlotCount] = {0, 15, 1, 10, 7, 4, 3, 10, 14};
static_assert(sizeof(builtInColors) / sizeof(builtInColors[0]) == kColorSlotCount);

void setBuiltInColors() {
    for (int i = 0; i < kColorSlotCount; ++i) colorScheme.colors[i] = builtInColors[i];
}

namespace {

constexpr bool kBackgroundSlots[kColorSlotCount] = {true, false, true, false, true, false, true, false, false};
static_assert(sizeof(kBackgroundSlots) / sizeof(kBackgroundSlots[0]) == kColorSlotCount);

constexpr int kColorCount = 16;

}  // namespace

bool isBackgroundSlot(ColorSlot slot) { return kBackgroundSlots[slot]; }

int16_t colorOf(ColorSlot slot) {
    int16_t value = colorScheme.colors[slot];
    if (value >= 0 && value < kColorCount) return value;
    // A stored 25 shows as 9 in a text slot and as 1 in a background slot.
    return static_cast<int16_t>(value & (isBackgroundSlot(slot) ? 0x07 : 0x0F));
}

int16_t attrOf(ColorSlot background, ColorSlot foreground) {
    return attrOnBackground(background, colorOf(foreground));
}

int16_t attrOnBackground(ColorSlot background, int foreground) {
    // With the built-in window colours, 1 * 16 + 10 gives 0x1A; a foreground carrying the blink
    // bit gives 0x9A.
    return static_cast<int16_t>(((colorOf(background) * 16) + foreground) & 0xFF);
}
