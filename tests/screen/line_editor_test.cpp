/*
 * Runs the line editor against scripted keys and pastes, and compares the text it leaves, the key
 * that ended it, the cursor and the cells it drew. Each run resets the program state, sets a
 * window if the field needs two rows, places the cursor on the field's first cell and then calls
 * editLine, which edits the string in place. Fields of up to 40 characters take one row; longer
 * ones take a window of 40 by 2 cells. The input must hold a key that ends the editor, or it goes
 * on waiting.
 */
#include "screen/line_editor.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/term/key_decoder.h"

#include "screen/colors.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "support/harness.h"

namespace {

constexpr int kRow = 10, kCol = 5;

// What an edit leaves behind: the text, and the key that ended it, which is 13 for Enter, 27 for
// Esc, 1 for PgUp or Ctrl-A and 2 for PgDn or Ctrl-B.
struct EditResult {
    std::string text;
    uint8_t key = 0;
};

// Edits `text` in a field at row 10, column 5, with the keys of `script`.
EditResult edit(std::string text, int maxLen, std::string_view script) {
    resetProgramState(script);
    // A limit above 40 needs the second row. The window spans columns 5 to 44 and rows 10 and 11,
    // which is 80 cells, so a limit of 90 still holds only 80 characters.
    if (maxLen > 40) setWindow(kCol, kRow, kCol + 39, kRow + 1);
    setCursorPos(kRow, kCol);
    editLine(text, maxLen);
    return {text, lastEditKey};
}

// The text Esc leaves: one character with code 27 in place of what was typed, which tells a
// cancelled edit from an empty one.
std::string esc() { return std::string(1, '\x1b'); }

// When typing has filled a field, the cursor rests on the last cell, and the next character goes
// in there and pushes the old one out. Thirteen letters into twelve cells therefore give a to k
// and then m, and the burst abcdefg into five cells passes through abcde and abcdf to abcdg.
TEST(LineEditorTest, Cases) {
    struct Case {
        const char* name;
        std::string start;
        int maxLen;
        std::string keys;
        std::string text;
        uint8_t key;
    };
    const std::string ab40(40, 'a');
    // Fills both rows, with a different letter in each, so that a character pushed from the first
    // row into the second shows in the result.
    const std::string full80 = std::string(40, 'a') + std::string(40, 'b');
    const Case cases[] = {
        {"typing", "", 12, "abc{Enter}", "abc", 13},
        {"thirteen into twelve keeps the first 11 and the 13th", "", 12, "abcdefghijklm{Enter}", "abcdefghijkm", 13},
        {"insert into a full field drops the last", "ABCDEFGHIJKL", 12, "{Right}{Right}{Right}{Right}{Right}x{Enter}",
         "ABCDExFGHIJK", 13},
        {"always inserts", "world", 20, "hello {Enter}", "hello world", 13},
        {"Esc returns the marker", "keep", 12, "xyz{Esc}", esc(), 27},
        {"PgUp ends with 1", "t", 12, "{PgUp}", "t", 1},
        {"Ctrl-A ends with 1", "t", 12, "{Ctrl-A}", "t", 1},
        {"PgDn ends with 2", "t", 12, "{PgDn}", "t", 2},
        {"Ctrl-B ends with 2", "t", 12, "{Ctrl-B}", "t", 2},
        {"Ins, Tab and function keys change nothing", "abc", 12, "{Ins}{Tab}{F1}{F10}{Enter}", "abc", 13},
        {"codes 127 to 129 are taken", "", 12, "{#127}{#128}{#129}{Enter}", "\x7f\x80\x81", 13},
        {"codes 130 and above are taken", "", 12, "{#130}{#200}{#255}a{Enter}", "\x82\xC8\xFF" "a", 13},
        {"control codes are not", "", 12, "{#3}{#31}a{Enter}", "a", 13},
        {"Right three times gives two blanks", "", 12, "{Right}{Right}{Right}{Enter}", "  ", 13},
        {"Backspace on the first cell of one character empties it", "x", 12, "{Bksp}{Enter}", "", 13},
        {"Backspace on the first cell of a longer text does nothing", "xy", 12, "{Bksp}{Enter}", "xy", 13},
        {"Backspace removes the character before the cursor", "abcd", 12, "{Right}{Right}{Bksp}{Enter}", "acd", 13},
        {"Del removes the character under the cursor", "abcd", 12, "{Right}{Del}{Enter}", "acd", 13},
        {"Del past the end does nothing", "ab", 12, "{End}{Del}{Enter}", "ab", 13},
        {"Home goes to the first cell", "abc", 12, "{End}{Home}x{Enter}", "xabc", 13},
        {"End goes after the last non-blank", "abc   ", 12, "{End}x{Enter}", "abcx   ", 13},
        {"End on blanks goes to the first cell", "   ", 12, "{End}x{Enter}", "x   ", 13},
        {"Left at the first cell stays", "ab", 12, "{Left}x{Enter}", "xab", 13},
        {"Alt-C clears the field", "hello", 12, "{Alt-C}ok{Enter}", "ok", 13},
        {"Down in a one-row field pads with blanks up to the field", "ab", 5, "{Down}{Enter}", "ab   ", 13},
        {"typing the 40th character moves to the second row", "", 90, std::string(40, 'a') + "b{Enter}",
         ab40 + "b", 13},
        {"Left from the second row's first cell goes back to the 40th cell", ab40, 90, "{Down}{Left}X{Enter}",
         std::string(39, 'a') + "Xa", 13},
        {"Backspace at the second row's first cell removes the 40th character", ab40 + "bc", 90,
         "{Down}{Bksp}{Enter}", std::string(39, 'a') + "bc", 13},
        {"Down then typing fills the first row with blanks", "ab", 90, "{Down}x{Enter}",
         "ab" + std::string(38, ' ') + "x", 13},
        {"a two-row field holds 80", full80, 90, "{Home}Z{Enter}", "Z" + std::string(39, 'a') + "a" + std::string(39, 'b'),
         13},
        {"inserting on the second row of a full field loses character 80", full80, 90, "{Down}Z{Enter}",
         ab40 + "Z" + std::string(39, 'b'), 13},
        {"Up goes back to the first row", "abc", 90, "{Down}{Up}Z{Enter}", "Zabc" + std::string(37, ' '), 13},
        // Keys that arrive together (a burst over a slow link, a fast
        // typist) are all taken, in order, whatever they do.
        {"a label in one burst", "", 11, "[photos]{Enter}", "photos", 13},
        {"a comment in bursts", "", 90, "[read me][ first]{Enter}", "read me first", 13},
        {"editing keys in a burst", "abc", 12, "[{End}{Bksp}xy{Home}{Del}]{Enter}", "bxy", 13},
        {"a burst ends at its Enter", "", 12, "[ab{Enter}cd]", "ab", 13},
        {"Esc in a burst", "keep", 12, "[xy{Esc}]", esc(), 27},
        {"a burst longer than the field", "", 5, "[abcdefg]{Enter}", "abcdg", 13},
    };
    for (const Case& c : cases) {
        EditResult r;
        // runsToEnd is false when the script runs out while the editor still waits. The result is
        // then of no use, so the test stops here instead of comparing it.
        ASSERT_TRUE(runsToEnd([&] { r = edit(c.start, c.maxLen, c.keys); })) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.key, c.key) << c.name;
    }
}

TEST(LineEditorTest, AccentedLettersAndSignsTypedInUtf8ReachTheText) {
    // The keys a UTF-8 terminal sends for the sentence, one stroke each, as
    // the key decoder gives them: é ï £ ½ were dropped by the editor once.
    struct Case { const char* typed; std::string text; };
    const Case cases[] = {
        {"caf\xC3\xA9 \xC3\xBC" "ber na\xC3\xAF" "ve \xC2\xA3" "5 \xC2\xBD",
         "caf\x82 \x81" "ber na\x8B" "ve \x9C" "5 \xAB"},
        {"\xC3\x87\xC3\xB1\xC3\x9F\xC2\xB0\xC2\xBF\xE2\x94\x8C", "\x80\xA4\xE1\xF8\xA8\xDA"},  // Çñß°¿┌
        {"a\xE2\x82\xAC" "b\xC5\x93" "c", "abc"},  // € and œ have no code: dropped
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> codes;
        // The decoder turns the UTF-8 bytes into one-byte key codes, so the two bytes of é become
        // 130 and the script holds {#130}.
        decodeKeys(c.typed, true, codes);
        std::string script;
        for (uint8_t code : codes) script += "{#" + std::to_string(code) + "}";
        EditResult r;
        ASSERT_TRUE(runsToEnd([&] { r = edit("", 40, script + "{Enter}"); })) << c.typed;
        EXPECT_EQ(r.text, c.text) << c.typed;
    }
}

// Where the cursor stands on the screen while the editor waits.
TEST(LineEditorTest, CursorPositions) {
    struct Case {
        const char* name;
        std::string start;
        int maxLen;
        const char* keys;  // the keys before the last wait
        int row, col;      // offsets from the field's first cell
    };
    const Case cases[] = {
        {"starts on the first cell whatever the text", "abcdef", 12, "", 0, 0},
        {"twelve typed into twelve rests on the 12th cell", "", 12, "abcdefghijkl", 0, 11},
        {"End after the 3rd character", "abc ", 12, "{End}", 0, 3},
        {"End on a full 80-character text: last cell of the second row", std::string(80, 'q'), 90, "{End}", 1, 39},
        {"End on 40 characters: first cell of the second row", std::string(40, 'q'), 90, "{End}", 1, 0},
        {"the 40th character moves to the second row", "", 90, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, 0},
        {"Right stops at the end of a one-row field", "", 3, "{Right}{Right}{Right}{Right}", 0, 2},
    };
    for (const Case& c : cases) {
        std::string script = std::string(c.keys);
        resetProgramState(script);
        if (c.maxLen > 40) setWindow(kCol, kRow, kCol + 39, kRow + 1);
        setCursorPos(kRow, kCol);
        std::string text = c.start;
        // The script ends after the keys: the editor then waits once more,
        // with the cursor where the keys left it.
        EXPECT_FALSE(runsToEnd([&] { editLine(text, c.maxLen); })) << c.name;
        // Rows and columns are absolute on the screen, so the field's first cell is added. Forty
        // characters give row offset 40 / 40 = 1 and column offset 40 % 40 = 0; eighty have no
        // cell after them, and the cursor stays at row 1, column 39.
        EXPECT_EQ(cursorRow(), kRow + c.row) << c.name;
        EXPECT_EQ(cursorColumn(), kCol + c.col) << c.name;
    }
}

// Keys waiting from before the editor started are not taken (those typed
// after it are, bursts included: see the table above).
TEST(LineEditorTest, KeysWaitingBeforeTheEditorStartedAreDropped) {
    // The burst arrives while a message waits for its key, which it leaves
    // unread; the editor then starts, and only what is typed after counts.
    resetProgramState("[xy]ab{Enter}");
    waitForKey();
    ASSERT_TRUE(keyReady());
    setCursorPos(kRow, kCol);
    std::string text;
    ASSERT_TRUE(runsToEnd([&] { editLine(text, 12); }));
    EXPECT_EQ(text, "ab");
}

// A script of typed keys and pastes, in order: each part is typed keys, or
// a paste when it begins with "paste:".
EditResult editWithPastes(std::string text, int maxLen, const std::vector<std::string>& parts) {
    resetProgramState("");
    for (const std::string& part : parts) {
        // A backward search from position 0 can match only at the start, so this tests for a
        // prefix; its six characters are then cut off.
        if (part.rfind("paste:", 0) == 0)
            typePaste(part.substr(6));
        else
            typeKeys(part);
    }
    if (maxLen > 40) setWindow(kCol, kRow, kCol + 39, kRow + 1);
    setCursorPos(kRow, kCol);
    editLine(text, maxLen);
    return {text, lastEditKey};
}

// A paste that overruns the field is cut, unlike typing, which replaces the last cell: sixteen
// letters into twelve cells keep the first twelve and ring once. In the case with two bells,
// 12345678 into five cells leaves 12345, a typed x makes that 1234x, and the pasted 9 is refused
// with the second bell. A carriage return with its line feed becomes one blank and a tab another,
// while a final line end adds none.
TEST(LineEditorTest, APasteReachesTheFieldAsItsCharactersTypedOneAfterAnother) {
    struct Case {
        const char* name;
        std::string start;
        int maxLen;
        std::vector<std::string> parts;
        std::string text;
        int bells;
    };
    const std::string sixty = "A comment pasted whole, longer than one row of forty cells.";
    const Case cases[] = {
        {"a sentence into a prompt", "", 39, {"paste:A pasted sentence, all of it.", "{Enter}"},
         "A pasted sentence, all of it.", 0},
        {"a comment over both rows", "", 90, {"paste:" + sixty, "{Enter}"}, sixty, 0},
        {"at the cursor, then typed keys", "ae", 12, {"{Right}", "paste:bcd", "!{Enter}"}, "abcd!e", 0},
        {"line ends and tabs become blanks", "", 39, {"paste:first line\r\n\tsecond line\n", "{Enter}"},
         "first line  second line", 0},
        {"control keys in it end nothing", "", 12, {"paste:a\x1b\x02\x01\rb", "{Enter}"}, "a b", 0},
        {"accented letters", "", 12, {"paste:caf\xc3\xa9 \xc2\xbd", "{Enter}"}, "caf\x82 \xab", 0},
        {"what does not fit is dropped with one bell", "", 12, {"paste:ABCDEFGHIJKLMNOP", "{Enter}"}, "ABCDEFGHIJKL", 1},
        {"a full field takes no paste", "ABCDEFGHIJKL", 12, {"{Right}", "paste:xyz", "{Enter}"}, "ABCDEFGHIJKL", 1},
        {"typing after a cut paste goes on as typing", "", 5, {"paste:12345678", "x", "paste:9", "{Enter}"},
         "1234x", 2},
        {"Esc after a paste", "old", 12, {"paste:new", "{Esc}"}, esc(), 0},
    };
    for (const Case& c : cases) {
        EditResult r = editWithPastes(c.start, c.maxLen, c.parts);
        EXPECT_EQ(r.text, c.text) << c.name;
        auto* backend = dynamic_cast<HeadlessBackend*>(consoleBackend());
        // Exact counts work only because each edit starts from zero: the last case expects no bell
        // straight after one that expects two.
        EXPECT_EQ(backend->bells, c.bells) << c.name;
    }
}

// The headless console that notes the field as each showing of the screen
// leaves it.
class ShowingBackend : public HeadlessBackend {
public:
    void present(bool force) override {
        // The base class presents first, so the note is taken after the showing is done.
        HeadlessBackend::present(force);
        shown.push_back(screenText(kRow, kCol, 6));
    }
    std::vector<std::string> shown;
};

// The paste is entered one character at a time with a showing between. That makes seven notes, one
// before the first character and one after each of the six. The dots drawn beforehand mark cells
// the editor has not touched, and show that it blanks just the cell after the text as it goes.
TEST(LineEditorTest, EachPastedCharacterComesAfterTheScreenShowsTheOneBefore) {
    resetProgramState("");
    auto owned = std::make_unique<ShowingBackend>();
    // Ownership moves to the console in the next call, so a plain pointer is kept for reading the
    // notes afterwards.
    ShowingBackend* backend = owned.get();
    setConsoleBackend(std::move(owned));
    typePaste("abcdef");
    typeKeys("{Enter}");
    writeAt(kRow, kCol, keepAttr, "......");
    setCursorPos(kRow, kCol);
    std::string text;
    editLine(text, 12);
    EXPECT_EQ(text, "abcdef");
    EXPECT_EQ(backend->shown,
              (std::vector<std::string>{" .....", "a ....", "ab ...", "abc ..", "abcd .", "abcde ", "abcdef"}));
}

TEST(LineEditorTest, ABurstTypedAfterAPasteIsKeptWhole) {
    EXPECT_EQ(editWithPastes("", 12, {"paste:pasted", "[xy]", "{Enter}"}).text, "pastedxy");
}

// The editor keeps the attribute 0x1E that the cells already had. Deleting the first letter moves
// the other two left, and the third cell must be blanked or the old c would stay on screen.
TEST(LineEditorTest, OneRowFieldDrawsInTheColoursOnScreenAndWipesADeletedCharacter) {
    resetProgramState("{Del}{Enter}");
    writeAt(kRow, kCol, 0x1E, "      ");
    setCursorPos(kRow, kCol);
    std::string text = "abc";
    editLine(text, 12);
    EXPECT_EQ(text, "bc");
    EXPECT_EQ(screenText(kRow, kCol, 3), "bc ");
    EXPECT_EQ(attrAt(kRow, kCol), 0x1E);
    EXPECT_FALSE(hardwareCursorVisible);  // off when the editor returns
}

// In a two-row field the text is drawn with the brightness bit of the window text colour flipped:
// 10 ^ 8 = 2, on background 1, gives 1 * 16 + 2 = 18. The current attribute is put back when the
// editor returns, so later writes keep their colour.
TEST(LineEditorTest, TwoRowFieldSwapsBrightAndNormalWindowText) {
    resetProgramState("{Enter}");
    setWindow(kCol, kRow, kCol + 39, kRow + 1);
    setCursorPos(kRow, kCol);
    int16_t before = currentAttr;
    std::string text = std::string(40, 'x') + "yz";
    editLine(text, 90);
    EXPECT_EQ(screenText(kRow, kCol, 40), std::string(40, 'x'));
    EXPECT_EQ(screenText(kRow + 1, kCol, 2), "yz");
    EXPECT_EQ(attrAt(kRow, kCol), 1 * 16 + (10 ^ 8));
    EXPECT_EQ(attrAt(kRow + 1, kCol), 1 * 16 + (10 ^ 8));
    EXPECT_EQ(currentAttr, before);
}

// The two kinds of field clear differently. One row takes the current attribute, 0x4E, and not the
// 0x07 already on screen, right up to its last cell at column 16. Two rows are cleared as a
// window, in the text background set just before.
TEST(LineEditorTest, AltCBlanksAOneRowFieldInCurrentAttrAndClearsATwoRowWindow) {
    resetProgramState("{Alt-C}{Enter}");
    writeAt(kRow, kCol, 0x07, "hello world!");
    setCursorPos(kRow, kCol);
    currentAttr = 0x4E;
    std::string text = "hello world!";
    editLine(text, 12);
    EXPECT_EQ(text, "");
    EXPECT_EQ(screenText(kRow, kCol, 12), std::string(12, ' '));
    EXPECT_EQ(attrAt(kRow, kCol + 11), 0x4E);

    resetProgramState("{Alt-C}{Enter}");
    setWindow(kCol, kRow, kCol + 39, kRow + 1);
    setTextBackground(2);
    setCursorPos(kRow, kCol);
    text = std::string(60, 'c');
    editLine(text, 90);
    EXPECT_EQ(text, "");
    EXPECT_EQ(screenText(kRow + 1, kCol, 40), std::string(40, ' '));
    EXPECT_EQ(attrAt(kRow + 1, kCol) >> 4, 2);
}

}  // namespace
