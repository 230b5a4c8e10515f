// Status lines, the free-memory figure, the cursor switch and the program's
// one message form for failed DOS operations, low memory and the printer.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/io_result.h"  // dosErrorText
#include "screen/colors.h"

// Blanks columns x1-x2 of rows y1-y2 in the slot's colour; leaves the text
// window at the whole work area (1, 1, 80, 24) with that background.
void clearArea(int x1, int y1, int x2, int y2, ColorSlot slot);
// Writes a status line at col, row with its highlight characters in the Menu
// highlights colour and blanks the rest of the line.
void writeStatusLine(int col, int row, std::string_view text);
bool isHighlightChar(char c);
void showMemFree();
// The two status lines of a menu or a prompt: line 23 and line 24 from
// column 1, then `keyText` (the key that ends it, "<ESC> to exit") at
// `keyColumn` of line 24. An empty line is blanked.
void showStatusLines(std::string_view line23, std::string_view line24, int keyColumn, std::string_view keyText);
// The frame every menu writes before it reads its key: the free-memory line,
// then its status lines.
void showMenuFrame(std::string_view line23, std::string_view line24, int keyColumn, std::string_view keyText);
void cursorOff();
void cursorOn();

// Shows the pending I/O error, if any, and waits for a key without taking
// it. True when there was one.
bool reportIoError();
// The same for a code already taken.
void showIoError(int code);
void showError(std::string_view text);
void tooLittleMemory();
bool printerReady();
