// Dialog boxes and the status lines: the single-line frames every dialog
// draws in the window colours, the box cleared to the screen background when
// the dialog closes, and the two status lines blanked before a new prompt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The single-line box characters of code page 437.
constexpr char kBoxHorizontal = '\xC4';   // ─
constexpr char kBoxVertical = '\xB3';     // │
constexpr char kBoxTopLeft = '\xDA';      // ┌
constexpr char kBoxTopRight = '\xBF';     // ┐
constexpr char kBoxBottomLeft = '\xC0';   // └
constexpr char kBoxBottomRight = '\xD9';  // ┘
constexpr char kBoxTeeRight = '\xC3';     // ├
constexpr char kBoxTeeLeft = '\xB4';      // ┤
constexpr char kBoxTeeDown = '\xC2';      // ┬
constexpr char kBoxTeeUp = '\xC1';        // ┴

// The rows of a box `width` columns wide, frame included.
// The top row, with the title (if any) after `titleOffset` rule characters;
// a negative offset centres it, the odd rule character going to the right.
std::string boxTop(int width, std::string_view title = {}, int titleOffset = -1);
// A side bar, the inner text padded with blanks or cut to width - 2, a side bar.
std::string boxRow(int width, std::string_view inner = {});
// ├───┤ across the box.
std::string boxDivider(int width);
std::string boxBottom(int width);
// The row with the character at each offset (0 is the left frame) made
// `tee`: where an inner bar meets the top (kBoxTeeDown) or bottom (kBoxTeeUp)
// rule. Offsets outside the row are left alone.
std::string withTees(std::string row, char tee, std::initializer_list<int> offsets);

// The window colours (window background x 16 + window text), and the same
// with the blink bit on the text colour.
int16_t windowAttr();
int16_t blinkingWindowAttr();

// Writes the rows one under another from column col, row row, in the window
// colours, and leaves currentAttr at them.
void drawBox(int col, int row, std::initializer_list<std::string_view> rows);
// The same in another attribute (a frame drawn in the screen colours), left
// in currentAttr.
void drawBoxIn(int col, int row, int16_t attr, std::initializer_list<std::string_view> rows);
// Clears the box's rectangle in the screen background, as a dialog closes.
void clearBox(int col, int row, int width, int height);

// Blanks status lines 23 and 24 in the menu colours.
void clearStatusLines();
