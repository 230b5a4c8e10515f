#include "screen/line_editor.h"

#include <algorithm>

#include "platform/term/key_codes.h"
#include "screen/colors.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

uint8_t lastEditKey = 0;

namespace {

// Characters first..last (1-based, inclusive) of a text, as much of them as
// it holds.
std::string chars(const std::string& text, int first, int last) {
    if (first < 1) first = 1;
    if (last > static_cast<int>(text.size())) last = static_cast<int>(text.size());
    if (last < first) return {};
    return text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

constexpr int kEnd = 1 << 20;  // "to the end of the text"

struct Field {
    int startRow, startCol;
    int maxLen;
    int line = 0;
    int column = 0;
    std::string row1, row2;
    std::string text() const { return row1 + row2; }
};

void drawField(const Field& f) {
    if (f.maxLen <= 40) {
        writeAt(f.startRow, f.startCol, keepAttr, f.row1);
        if (static_cast<int>(f.row1.size()) < f.maxLen) writeNext(keepAttr, " ");
    } else {
        int attr = colorOf(kWindowBackground) * 16 + (colorOf(kWindowText) ^ 8);
        writeAt(f.startRow, f.startCol, static_cast<int16_t>(attr & 0xFF), f.row1);
        writeNext(keepAttr, " ");
        writeAt(f.startRow + 1, f.startCol, static_cast<int16_t>(attr & 0xFF), f.row2);
        writeNext(keepAttr, " ");
    }
}

// Del at the cursor: the character under it goes and the rest closes up.
void deleteAtCursor(Field& f) {
    std::string t = f.text();
    int k = f.column;
    if (f.line == 0) {
        f.row1 = chars(t, 1, k) + chars(t, k + 2, 40);
    } else {
        f.row2 = chars(t, 41, 40 + k) + chars(t, 42 + k, 80);
    }
}

void insertAtCursor(Field& f, char c) {
    std::string t = f.text();
    int k = f.column;
    if (f.line == 0) {
        f.row1 = chars(t, 1, k) + c + chars(t, k + 1, 39);
        f.row2 = chars(t, 40, kEnd);
    } else if (f.column < 40) {
        f.row2 = chars(t, 41, 40 + k) + c + chars(t, 41 + k, 79);
    }
    f.column += 1;
}

void backspace(Field& f) {
    if (f.column > 0) {
        f.column -= 1;
        deleteAtCursor(f);
    } else if (f.line == 0) {
        if (f.text().size() < 2) {
            f.row1.clear();
            f.row2.clear();
        }
    } else {
        std::string t = f.text();
        f.line = 0;
        f.column = 39;
        f.row1 = chars(t, 1, 39);
    }
}

void clearField(Field& f) {
    setCursorPos(f.startRow, f.startCol);
    f.column = 0;
    f.line = 0;
    f.row1.clear();
    f.row2.clear();
    if (f.maxLen > 40)
        clearTextWindow();
    else
        writeAt(f.startRow, f.startCol, currentAttr, repeated(' ', f.maxLen));
}

void moveToEnd(Field& f) {
    std::string t = f.text();
    size_t last = t.find_last_not_of(' ');
    int p = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
    f.column = p % 40;
    f.line = p / 40;
    if (f.line == 2) {
        f.line = 1;
        f.column = 39;
    }
}

// Acts on an extended key; returns the key code the end test sees.
int extendedKey(Field& f, uint8_t scan) {
    switch (scan) {
    case kScanLeft: f.column -= 1; break;
    case kScanRight: f.column += 1; break;
    case kScanUp: f.line = 0; break;
    case kScanDown: f.line = 1; break;
    case kScanHome: f.column = 0; f.line = 0; break;
    case kScanEnd: moveToEnd(f); break;
    case kScanDel: deleteAtCursor(f); break;
    case kScanPgUp: return kKeyCtrlA;
    case kScanPgDn: return kKeyCtrlB;
    default:
        if (scan == altScanCode('C')) clearField(f);
        break;
    }
    return scan;
}

// Every character from the blank up is typed into the field: the codes from
// 130 on are the accented letters, signs and box characters that a UTF-8
// terminal delivers as their code page 437 codes (an extended key arrives
// as 0 and its scan code, never as one of them).
void plainKey(Field& f, uint8_t key) {
    if (key == kKeyBackspace)
        backspace(f);
    else if (key >= 32)
        insertAtCursor(f, static_cast<char>(key));
}

void normalise(Field& f, std::string& text) {
    if (f.line == 0) {
        while (static_cast<int>(f.row1.size()) < f.column - 1) f.row1 += ' ';
    } else {
        while (f.row1.size() < 40) f.row1 += ' ';
        while (static_cast<int>(f.row2.size()) < f.column - 1) f.row2 += ' ';
    }
    text = cutText(f.text(), 80);
    if (static_cast<int>(text.size()) > f.maxLen) text = padRight(text, f.maxLen);
    if (f.column >= f.maxLen) f.column = f.maxLen - 1;
    if (f.line == 0 && f.column == 40) {
        f.line = 1;
        f.column = 0;
    }
    if (f.line == 1 && f.column == -1) {
        f.line = 0;
        f.column = 39;
    }
    f.column = std::clamp(f.column, 0, 39);
    if (f.maxLen <= 40) f.line = 0;
}

// Pastes are taken while the editor runs, and only then.
struct PasteWindow {
    PasteWindow() { takePastes(true); }
    ~PasteWindow() { takePastes(false); }
    PasteWindow(const PasteWindow&) = delete;
    PasteWindow& operator=(const PasteWindow&) = delete;
};

}  // namespace

void editLine(std::string& text, int maxLen) {
    Field f;
    f.startCol = cursorColumn();
    f.startRow = cursorRow();
    f.maxLen = maxLen;
    text = cutText(text, 80);
    // A paste reaches the field as its characters typed one after another
    // (it holds no line ends or control keys: see the key decoder); a key
    // typed meanwhile comes before the rest of the paste. A pasted character
    // that would push one off the end of a full field is dropped with the
    // rest of the paste, and the bell rings once.
    PasteWindow pastes;
    // Keys waiting from before the field (the key that dismissed a message,
    // left unread there) are dropped; every key typed from now on is input
    // and is kept, in order, however fast it comes: a label typed in one
    // burst over a slow link arrives whole.
    flushKeyboard();
    const size_t fieldLength = static_cast<size_t>(std::clamp(maxLen, 0, 80));
    bool cutRung = false;
    int key;
    do {
        f.row1 = chars(text, 1, 40);
        f.row2 = chars(text, 41, 80);
        cursorOff();
        drawField(f);
        cursorOn();
        setCursorPos(f.startRow + f.line, f.startCol + f.column);
        bool pasted = false;
        key = readKeyOrPaste(pasted);
        if (pasted && text.size() >= fieldLength) {
            dropPaste();
            if (!cutRung) {
                toneOn(800);
                toneOff();
            }
            cutRung = true;
        } else if (key == 0) {
            key = extendedKey(f, readKeyRaw());
        } else {
            plainKey(f, static_cast<uint8_t>(key));
        }
        if (!pasted) cutRung = false;
        normalise(f, text);
    } while (key != kKeyCtrlA && key != kKeyCtrlB && key != kKeyEnter && key != kKeyEsc);
    if (key == kKeyEsc) text = std::string(1, static_cast<char>(kKeyEsc));
    lastEditKey = static_cast<uint8_t>(key);
    cursorOff();
}
