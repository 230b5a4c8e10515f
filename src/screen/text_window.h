// The text window: a rectangle of the screen with its own colour, through
// which text is written at the (hardware) cursor, wrapping at the right edge
// and scrolling at the bottom. Coordinates given to and taken from these
// operations are relative to the window's top-left corner, (1, 1).
#pragma once

#include <cstdint>
#include <string_view>

struct TextWindow {
    int x1, y1, x2, y2;  // absolute, 1-based
    uint8_t textAttr;    // background x 16 + foreground, bit 7 blink
};
// DO NOT WRITE FROM OUTSIDE text_window.cpp; use the operations below.
extern TextWindow textWindow;

void setWindow(int x1, int y1, int x2, int y2);
void clearTextWindow();
void clearToEol();
void moveCursor(int x, int y);
int windowCursorX();
int windowCursorY();
void setTextColor(int color);
void setTextBackground(int color);

void writeText(std::string_view text);
// Test seam: told when a character written through the window lands at the
// start of the row below because the one before it filled its row (at row,
// col), and when the window scrolls up (its bottom row, its left column).
// No text of any screen is meant to wrap or scroll; the key fuzzer takes it
// as a fault.
extern void (*windowRunOnSeen)(int row, int col, bool scrolled);
void writeTextChar(char c);
void writeTextNumber(long long value);
void writeTextLine(std::string_view text = {});

bool keyReady();
uint8_t getKey();
// The last key a menu read, in capitals: the main menu's command, the answer
// to a question.
extern uint8_t lastKey;
// Waits until a key is waiting, without taking it.
void waitForKey();
void pauseMs(int ms);
void toneOn(int hz);
void toneOff();

// Back to the whole screen in light grey on black (tests and start-up).
void resetTextWindow();
