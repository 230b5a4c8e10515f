// The text screen driver: strings with colour attributes put straight into
// the cell memory at absolute 1-based positions (no cursor move, no scroll),
// rectangles saved and restored, the hardware cursor, and the two keyboard
// operations. Everything that draws is built on these and on text_window.h.
#pragma once

#include <cstdint>
#include <string_view>

// The attribute argument that writes characters only and keeps the colours
// already on the screen.
constexpr int16_t keepAttr = -1;

// The screen layer's start-up: writeNext begins at the top-left cell.
void initScreen();

void writeAt(int row, int col, int16_t attr, std::string_view text);
// Test seam: told of every writeAt whose text runs past the end of its row
// (into the next row, as the cell memory would take it), and of every
// writeNext that does, or that goes on at the start of a row because the
// text before it ended the row above. No field of any screen is that wide;
// the key fuzzer takes it as a fault.
extern void (*rowOverrunSeen)(int row, int col, std::string_view text);
// Writes on from the cell after the last string written.
void writeNext(int16_t attr, std::string_view text);
void writeCentered(int row, int leftCol, int rightCol, int16_t attr, std::string_view text);

// The buffer holds rows x cols cells, row after row, character then
// attribute: rows * cols * 2 bytes.
void saveRect(int row, int col, int rows, int cols, uint8_t* buffer);
void restoreRect(int row, int col, int rows, int cols, const uint8_t* buffer);

void setCursorPos(int row, int col);
int cursorRow();
int cursorColumn();

void flushKeyboard();
uint8_t readKeyRaw();

// Pasted text (a terminal's bracketed paste) is kept apart from typed keys:
// flushKeyboard leaves it, and it is read only while pastes are taken (the
// line editor waits); a paste at any other time is dropped.
void takePastes(bool on);
// The next key, typed or else pasted (`pasted` tells which); the screen is
// shown before each pasted one.
uint8_t readKeyOrPaste(bool& pasted);
// Drops the rest of the paste being read.
void dropPaste();

// Brings the terminal up to date at once: for a message put up just before
// long silent work ("Sorting...", "Reading catalog from disk..."), which
// would otherwise show only at the next frame the work itself draws.
void updateScreenNow();

// Reading the cell memory back (tests, and screens that redraw a line).
uint8_t screenCharAt(int row, int col);
uint8_t screenAttrAt(int row, int col);
