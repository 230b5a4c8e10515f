// Test support: every test starts from the program's built-in state on the
// headless console (testing/program_state.h), drives it with a script of
// keys and reads the cell memory back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "testing/headless.h"
#include "testing/program_state.h"

// More strokes for the script of the current headless console.
void typeKeys(std::string_view script);
// A paste of `text` (UTF-8, as a terminal sends it between the markers of
// bracketed paste mode) as the next stroke of the script.
void typePaste(std::string_view text);

// The characters of one screen row (80 bytes, code page 437), or a part of it.
std::string screenRow(int row);
std::string screenText(int row, int col, int length);
// The row with trailing blanks removed.
std::string screenLine(int row);
uint8_t attrAt(int row, int col);
// The whole screen, 25 lines, for failure messages.
std::string screenDump();

// Code page 437 box characters used in expected screen texts.
namespace cp {
constexpr char H = '\xC4', V = '\xB3', TL = '\xDA', TR = '\xBF', BL = '\xC0', BR = '\xD9';
}

// Runs `body`; true when it returned, false when the program waited for a key
// the script did not hold.
template <typename F>
bool runsToEnd(F&& body) {
    try {
        body();
        return true;
    } catch (const HeadlessScriptEnded&) {
        return false;
    }
}
