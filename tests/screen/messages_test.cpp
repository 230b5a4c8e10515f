/*
 * Checks the status lines at rows 23 and 24, the error messages shown there, the free-memory line,
 * area clearing and the printer check, by reading the screen back after each call. A message waits
 * for a key but leaves it unread, so the fixture keeps one stroke, x, in the script; without it
 * the wait would find no input. An I/O error is set as a pending code, which reporting takes and
 * clears. The last test covers the padding and upper-case helpers.
 */
#include "screen/messages.h"

#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "screen/colors.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "support/harness.h"

namespace {

// An attribute is the background times 16 plus the text colour, here 3 * 16 + 10 = 58.
constexpr uint8_t kMenuTextAttr = 3 * 16 + 10;        // Menu text on Menu background
constexpr uint8_t kMenuHighlightAttr = 3 * 16 + 14;   // Menu highlights
const std::string kCorrect = " Correct and press any key to continue ...";

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState("x"); }
};

// The text has 13 characters from column 1, so its capitals stand in columns 3 and 9 and the
// cursor ends at column 14, though the blanks go on to column 80.
TEST_F(MessagesTest, StatusLineHighlightsCapitalsAndBlanksTheRest) {
    writeStatusLine(1, 24, "  Read  Write");
    EXPECT_EQ(screenRow(24), padRight("  Read  Write", 80));
    EXPECT_EQ(attrAt(24, 3), kMenuHighlightAttr);  // R
    EXPECT_EQ(attrAt(24, 4), kMenuTextAttr);       // e
    EXPECT_EQ(attrAt(24, 9), kMenuHighlightAttr);  // W
    EXPECT_EQ(attrAt(24, 1), kMenuTextAttr);
    EXPECT_EQ(attrAt(24, 80), kMenuTextAttr);  // blank to the end in Menu background
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 14);  // just after the text
    EXPECT_EQ(textWindow.textAttr, kMenuTextAttr);
}

TEST_F(MessagesTest, HighlightCharactersAreCapitalsDigitsAndFewSigns) {
    struct Case { char c; bool highlighted; };
    const Case cases[] = {{'A', true}, {'Z', true}, {'0', true}, {'9', true}, {'<', true}, {'>', true},
                          {'?', true}, {'*', true}, {26, true},  {27, true},  {'a', false}, {' ', false},
                          {'-', false}, {'.', false}, {'\x8E', false}};
    for (const Case& c : cases) EXPECT_EQ(isHighlightChar(c.c), c.highlighted) << int(c.c);
}

TEST_F(MessagesTest, EmptyStatusLineBlanksFromItsColumn) {
    writeAt(23, 1, 0x07, std::string(80, 'x'));
    writeStatusLine(40, 23, "");
    EXPECT_EQ(screenText(23, 1, 39), std::string(39, 'x'));
    EXPECT_EQ(screenText(23, 40, 41), std::string(41, ' '));
    EXPECT_EQ(attrAt(23, 40), kMenuTextAttr);
}

// The key text is placed by its column, whatever comes before it: from column 65 its 13 characters
// end at 77. In the second call Read ends at column 6, and 23 blanks lead up to column 30.
TEST_F(MessagesTest, AMenuFrameIsTheFreeMemoryAndBothStatusLinesWithTheKeyAtItsColumn) {
    writeAt(23, 1, 0x07, std::string(80, 'x'));
    writeAt(24, 1, 0x07, std::string(80, 'x'));
    showMenuFrame("  View", "", 65, "<ESC> to quit");
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(screenRow(23), padRight("  View", 80));
    EXPECT_EQ(screenRow(24), padRight(std::string(64, ' ') + "<ESC> to quit", 80));
    EXPECT_EQ(attrAt(24, 1), kMenuTextAttr);
    EXPECT_EQ(attrAt(24, 66), kMenuHighlightAttr);  // E
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 78);  // just after the key's text
    // The status lines alone leave the free-memory line as it was.
    writeAt(2, 60, 0x07, std::string(20, 'm'));
    showStatusLines("", "  Read", 30, "<ESC>");
    EXPECT_EQ(screenText(2, 60, 20), std::string(20, 'm'));
    EXPECT_EQ(screenRow(23), std::string(80, ' '));
    EXPECT_EQ(screenRow(24), padRight("  Read" + std::string(23, ' ') + "<ESC>", 80));
}

TEST_F(MessagesTest, ReportIoErrorWithoutPendingCodeShowsNothing) {
    std::string before = screenDump();
    EXPECT_FALSE(reportIoError());
    EXPECT_EQ(screenDump(), before);
}

// The second line is centred as well: its 42 characters leave (80 - 42) / 2 = 19 blanks on the
// left, so it starts at column 20.
TEST_F(MessagesTest, DiskFullIsShownCentredInCapitalsAndTheKeyStaysUnread) {
    setIoResult(101);
    EXPECT_TRUE(reportIoError());
    std::string text = "DISK WRITE ERROR - DISK FULL ?";  // 30 characters
    EXPECT_EQ(screenRow(23), std::string(25, ' ') + text + std::string(25, ' '));
    EXPECT_EQ(screenText(24, 20, static_cast<int>(kCorrect.size())), kCorrect);
    EXPECT_EQ(screenText(24, 1, 19), std::string(19, ' '));
    EXPECT_TRUE(keyReady());  // the key that dismissed it is still waiting
    EXPECT_EQ(getKey(), 'x');
    EXPECT_FALSE(reportIoError());  // taking the code cleared it
}

TEST_F(MessagesTest, ErrorTexts) {
    struct Case { int code; const char* row23; };
    // Each text centred: blanks added on both sides until it is 79 or 80 long.
    const Case cases[] = {
        {2, "FILE NOT FOUND"},          {3, "PATH NOT FOUND"},     {5, "ACCESS DENIED"},
        {15, "INVALID DRIVE"},          {150, "DISK IS WRITE PROTECTED"}, {152, "DRIVE NOT READY"},
        {153, "UNKOWN COMMAND"},        {200, "DIVISION BY ZERO"}, {7, "UNRECOGNIZED ERROR"},
        {106, "UNRECOGNIZED ERROR"},
    };
    for (const Case& c : cases) {
        // Each code gets a fresh state, since the key that answered the last message is still
        // unread and its text is still on screen.
        resetProgramState("x");
        setIoResult(c.code);
        ASSERT_TRUE(reportIoError());
        std::string text = c.row23;
        // Finds the blanks on the left: 14 characters need 33, giving 80, and 13 also need 33,
        // giving 79. The expected string stops at the end of the text, because screenLine leaves
        // out the blanks after it.
        size_t pad = 0;
        while (text.size() + 2 * pad < 79) ++pad;
        EXPECT_EQ(screenLine(23), std::string(pad, ' ') + text) << c.code;
    }
}

TEST_F(MessagesTest, FileNotFoundHas33BlanksOnEachSide) {
    setIoResult(2);
    reportIoError();
    EXPECT_EQ(screenText(23, 1, 80), std::string(33, ' ') + "FILE NOT FOUND" + std::string(33, ' '));
}

// Unlike a reported I/O error, this message keeps its case, and the line below starts at a fixed
// column 16 instead of the centred 20.
TEST_F(MessagesTest, ShowErrorKeepsItsLettersAndStartsTheSecondLineAtColumn16) {
    showError(" NOT ENOUGH MEMORY TO READ THIS CATALOG ");
    std::string text = " NOT ENOUGH MEMORY TO READ THIS CATALOG ";  // 40 characters
    EXPECT_EQ(screenRow(23), std::string(20, ' ') + text + std::string(20, ' '));
    EXPECT_EQ(screenText(24, 16, static_cast<int>(kCorrect.size())), kCorrect);
    resetProgramState("x");
    showError("Mixed case stays");
    EXPECT_NE(screenRow(23).find("Mixed case stays"), std::string::npos);
}

// Eighty characters leave no room for blanks on either side, and none may run over into row 24.
TEST_F(MessagesTest, EightyCharacterMessageStaysWholeOnRow23) {
    std::string text(80, 'M');
    showError(text);
    EXPECT_EQ(screenRow(23), text);
    EXPECT_EQ(screenText(24, 16, static_cast<int>(kCorrect.size())), kCorrect);
    EXPECT_EQ(screenText(24, 1, 15), std::string(15, ' '));
}

TEST_F(MessagesTest, TooLittleMemory) {
    tooLittleMemory();
    EXPECT_NE(screenRow(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
}

// The limit is exclusive: 9999 blinks and 10000 does not. 0x8C is the blink bit 0x80 plus bright
// red, 12, on black; 0x0F is bright white on black.
TEST_F(MessagesTest, MemFreeBlinksRedBelow10000) {
    setMemoryBudget(9999);
    writeAt(2, 70, 0x07, "123456789");
    showMemFree();
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(screenText(2, 70, 10), "9999      ");  // the earlier digits wiped to column 79
    EXPECT_EQ(attrAt(2, 70), 0x8C);
    EXPECT_EQ(attrAt(2, 60), 0x0F);
    setMemoryBudget(10000);
    showMemFree();
    EXPECT_EQ(screenText(2, 70, 9), "10000    ");
    EXPECT_EQ(attrAt(2, 70), 0x0F);
}

TEST_F(MessagesTest, MemFreeStaysOnRow2WhateverTheBudget) {
    // Row 3 as a nested list box leaves it: its top corner in column 2.
    writeAt(3, 1, 0x1A, std::string(" ") + cp::TL + std::string(21, cp::H) + cp::TR);
    // A guard in the cell just after the figure, which may use columns 70 to 79.
    writeAt(2, 80, 0x07, "z");
    struct Case { uint64_t budget; const char* figure; };
    const Case cases[] = {
        {4294967295ull, "4294967295"},         // the widest budget: ten digits
        {256ull * 1024 * 1024, "268435456 "},  // the default: nine digits and a blank
        {123456, "123456    "},
        {7, "7         "},                     // every digit of the longer figures wiped
    };
    // Goes from the longest figure to the shortest, so digits left over from an earlier one would
    // show.
    for (const Case& c : cases) {
        setMemoryBudget(c.budget);
        showMemFree();
        EXPECT_EQ(screenText(2, 60, 20), std::string("Mem Free: ") + c.figure) << c.budget;
        EXPECT_EQ(screenCharAt(2, 80), 'z') << c.budget;
        EXPECT_EQ(screenText(3, 1, 3), std::string(" ") + cp::TL + cp::H) << c.budget;
        EXPECT_EQ(attrAt(3, 1), 0x1A) << c.budget;
    }
}

// The corners are given as column and row; columns 13 to 66 make 54 cells. Afterwards the window
// must be columns 1 to 80 and rows 1 to 24, not the cleared area, or later window output would be
// confined to that area.
TEST_F(MessagesTest, ClearAreaBlanksInTheSlotColourAndLeavesTheWorkAreaWindow) {
    writeAt(12, 13, 0x07, std::string(54, 'z'));
    clearArea(13, 12, 66, 19, kWindowBackground);
    EXPECT_EQ(screenText(12, 13, 54), std::string(54, ' '));
    EXPECT_EQ(attrAt(12, 13) >> 4, 1);
    EXPECT_EQ(screenCharAt(12, 67), ' ');
    EXPECT_EQ(textWindow.x1, 1);
    EXPECT_EQ(textWindow.y1, 1);
    EXPECT_EQ(textWindow.x2, 80);
    EXPECT_EQ(textWindow.y2, 24);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 1);
}

// The printer path lies in a directory that does not exist, so it cannot be opened. Both lines are
// centred: 17 characters from column 32 and 45 from column 18.
TEST(PrinterReadyTest, NotReadyShowsTwoLinesAndLeavesTheKey) {
    resetProgramState("q");
    setenv("TAVIX_PRINTER", "/nonexistent-dir-for-tavix/printer", 1);
    EXPECT_FALSE(printerReady());
    EXPECT_EQ(screenText(23, 32, 17), "PRINTER NOT READY");
    EXPECT_EQ(screenText(24, 18, 45), "... please fix and press any key to continue.");
    EXPECT_EQ(getKey(), 'q');
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("TAVIX_PRINTER");
}

TEST(PrinterReadyTest, ReadyShowsNothing) {
    resetProgramState();
    std::string path = testing::TempDir() + "tavix-printer-test.out";
    setenv("TAVIX_PRINTER", path.c_str(), 1);
    std::string before = screenDump();
    EXPECT_TRUE(printerReady());
    EXPECT_EQ(screenDump(), before);
    unsetenv("TAVIX_PRINTER");
    std::remove(path.c_str());
}

// The helpers treat overlong text differently: padRight cuts it to the width, padLeft leaves it
// whole, and upperCased stops at 80 characters. The code 0x84 passes through upperCased unchanged.
TEST(TextHelpersTest, PaddingAndUpperCase) {
    EXPECT_EQ(padRight("abc", 5), "abc  ");
    EXPECT_EQ(padRight("ABCDEFGHIJKL", 10), "ABCDEFGHIJ");
    EXPECT_EQ(padRight("", 0), "");
    EXPECT_EQ(padLeft("42", 5), "   42");
    EXPECT_EQ(padLeft("123456", 5), "123456");
    EXPECT_EQ(upperCased("mycat.cat \x84z"), "MYCAT.CAT \x84Z");  // accented letters stay
    EXPECT_EQ(upperCased(std::string(90, 'a')), std::string(80, 'A'));
}

}  // namespace
