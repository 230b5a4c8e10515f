/*
 * Feeds keys and pastes to the headless console and reads its cells back as strings, with the row,
 * line and dump readers built on screenText.
 */
#include "support/harness.h"

#include "platform/term/console.h"
#include "screen/text_screen.h"

void typeKeys(std::string_view script) {
    auto* backend = dynamic_cast<HeadlessBackend*>(consoleBackend());
    // The cast gives null for another kind of backend. ASSERT_NE then returns from this function
    // alone, and the caller runs on.
    ASSERT_NE(backend, nullptr);
    backend->addStrokes(parseKeyScript(script));
}

void typePaste(std::string_view text) {
    auto* backend = dynamic_cast<HeadlessBackend*>(consoleBackend());
    ASSERT_NE(backend, nullptr);
    backend->addPaste(text);
}

std::string screenText(int row, int col, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(screenCharAt(row, col + i));
    return text;
}

std::string screenRow(int row) { return screenText(row, 1, 80); }

std::string screenLine(int row) {
    std::string line = screenRow(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

uint8_t attrAt(int row, int col) { return screenAttrAt(row, col); }

std::string screenDump() {
    std::string dump;
    // Rows count from 1.
    for (int row = 1; row <= 25; ++row) dump += screenRow(row) + "|\n";
    return dump;
}
