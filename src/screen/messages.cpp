/*
 * Shows status lines, the free-memory figure and error messages, and blanks screen areas. Status
 * text goes through writeStatusLine, which colours it character by character, and error messages
 * meet in showMessageLines, which fills both status lines and waits for a key. These routines
 * leave the text window, cursor, colours or currentAttr changed, so a caller sets its own before
 * writing on.
 */
#include "screen/messages.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/term/console.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/files/printer.h"
#include "screen/dialog_box.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

// Columns 70 to 79 of row 2: the free-memory figure and its blanks.
constexpr int kMemFreeWidth = 10;

constexpr char kCorrectAndPress[] = " Correct and press any key to continue ...";

// The message centred in 79 or 80 columns.
std::string centredMessage(std::string_view text) {
    // Each pass adds a blank at both ends, so 35 characters end at 79 and 36 at 80.
    std::string message = cutText(text, 80);
    while (message.size() < 79) message = " " + message + " ";
    return message;
}

void showMessageLines(const std::string& message, int secondLineColumn) {
    clearStatusLines();
    writeStatusLine(1, 23, message);
    writeStatusLine(secondLineColumn, 24, kCorrectAndPress);
    // The key is left unread; a caller about to read an answer must flush it first, as writeLabel
    // does.
    waitForKey();
}

}  // namespace

void clearArea(int x1, int y1, int x2, int y2, ColorSlot slot) {
    setTextBackground(colorOf(slot));
    setWindow(x1, y1, x2, y2);
    clearTextWindow();
    // Widening the window again makes later cursor positions count from the screen corner:
    // askLabel moves to 13, 12 right after clearing an area that starts there.
    setWindow(1, 1, kScreenColumns, 24);
    moveCursor(1, 1);
}

bool isHighlightChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '<' || u == '>' || u == '?' ||
           u == '*' || u == 26 || u == 27;
}

void writeStatusLine(int col, int row, std::string_view text) {
    std::string line = cutText(text, 80);
    setTextBackground(colorOf(kMenuBackground));
    setTextColor(colorOf(kMenuText));
    for (size_t i = 0; i < line.size(); ++i) {
        // In "<ESC> to exit" the first five characters are highlighted and the rest take the menu
        // text colour.
        currentAttr = attrOf(kMenuBackground, isHighlightChar(line[i]) ? kMenuHighlights : kMenuText);
        writeAt(row, col + static_cast<int>(i), currentAttr, std::string_view(&line[i], 1));
    }
    moveCursor(col + static_cast<int>(line.size()), row);
    clearToEol();
}

void showMemFree() {
    uint32_t n = memoryFree();
    currentAttr = attrOf(kScreenBackground, kScreenText);
    writeAt(2, 60, currentAttr, "Mem Free: ");
    // The label keeps its normal colour; only the figure blinks. The blink value goes in directly,
    // since a slot colour cannot carry it.
    if (memoryFree() < 10000) currentAttr = attrOnBackground(kScreenBackground, kBlinkingLightRed);
    // The figure and the blanks after it fill columns 70 to 79 and no more:
    // a figure of up to ten digits (the widest budget) wipes a longer one
    // shown before and never runs on into row 3.
    // (Formatted in place: the scanner shows it after every node it makes.)
    char figure[kMemFreeWidth];
    // to_chars writes no terminating zero, so the figure is passed on with an explicit length.
    auto [end, failed] = std::to_chars(figure, figure + kMemFreeWidth, n);
    if (failed != std::errc()) end = figure;
    std::fill(end, figure + kMemFreeWidth, ' ');
    writeAt(2, 70, currentAttr, std::string_view(figure, kMemFreeWidth));
}

void showStatusLines(std::string_view line23, std::string_view line24, int keyColumn, std::string_view keyText) {
    writeStatusLine(1, 23, line23);
    writeStatusLine(1, 24, line24);
    writeStatusLine(keyColumn, 24, keyText);
}

void showMenuFrame(std::string_view line23, std::string_view line24, int keyColumn, std::string_view keyText) {
    showMemFree();
    showStatusLines(line23, line24, keyColumn, keyText);
}

void cursorOff() {
    hardwareCursorVisible = false;
    consoleChanged();
}

void cursorOn() {
    hardwareCursorVisible = true;
    consoleChanged();
}

bool reportIoError() {
    int code = takeIoResult();
    if (code == 0) return false;
    showIoError(code);
    return true;
}

void showIoError(int code) { showMessageLines(upperCased(centredMessage(dosErrorText(code))), 20); }

void showError(std::string_view text) { showMessageLines(centredMessage(text), 16); }

void tooLittleMemory() { showError("TOO LITTLE MEMORY FOR THIS OPERATION"); }

// The printer is asked once per call: after the key the result is still false, so a retry needs
// another call.
bool printerReady() {
    if (printerIsReady()) return true;
    clearStatusLines();
    writeStatusLine(32, 23, "PRINTER NOT READY");
    writeStatusLine(18, 24, "... please fix and press any key to continue.");
    waitForKey();
    return false;
}
