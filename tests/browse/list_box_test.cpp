/*
 * Drives the list box and the info window with scripted keys and checks the character cells and
 * attributes left on the screen. A test builds a small catalog, turns a directory or the volumes
 * into an EntryList with buildChildList, then either draws through showSelection and
 * showEntryDetails or runs selectEntry until the script is used up. Each draw builds on the one
 * before: a second showSelection on the same page touches only the highlight, so the order of
 * calls within a test matters. Indices count from 1 and a page holds twelve entries.
 */
#include "browse/list_box.h"

#include <cmath>
#include <set>
#include <vector>

#include "browse/browse_fixture.h"
#include "screen/colors.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"

namespace {

using cp::H;
using cp::V;

// The tests place the box at 1, 1. Its top border is then on row 2, its sides in columns 1 and 23,
// and entry i on row 3 + (i - 1) mod 12: entry 14, for instance, on row 4.
class ListBoxTest : public BrowseTest {
protected:
    // A directory of `n` files named E01, E02, ... and its list.
    EntryList makeList(int n, const std::set<int>& erased = {}) {
        // The names have a padded number, so E09 stands before E10 in name order too and entry i
        // of the list is the file numbered i.
        CatalogNode* top = directoryOf(addVolume("V:"), "V:");
        for (int i = 1; i <= n; ++i) {
            std::string name = (i < 10 ? "E0" : "E") + std::to_string(i);
            addFile(top, name);
        }
        EntryList list = buildChildList(top, countChildren(top));
        // Entries are marked as erased only after the list is built. The nodes are renamed in
        // place, so they keep the index they had under their old names.
        for (int i : erased) list.entries[static_cast<size_t>(i)]->setName(kErasedName);
        return list;
    }
    // Runs the selection loop on the list until the script is used up; the
    // screen then shows what the user sees while the program waits.
    // Ctrl-A and Ctrl-B come back to the caller after moving; the loop is
    // entered again, as the browse screen does.
    int selectUntilWaiting(const EntryList& list, std::string_view script, int selection = -1) {
        // The script is queued once, before the loop. Each new entry into selectEntry goes on with
        // the keys the previous call left.
        typeKeys(script);
        // runsToEnd is false when the code under test asks for a key and none is left, which is
        // the wanted end. When selectEntry returns instead, it is called again with the selection
        // it left behind. The bound of 100 calls turns an endless return into a failure rather
        // than a hang.
        for (int calls = 0; calls < 100; ++calls)
            if (!runsToEnd([&] { selectEntry(list, 1, 1, 32, selection); })) return selection;
        ADD_FAILURE() << "the selection loop never waited for a key";
        return selection;
    }
    // Gives the name that makeList gave to entry i, for use in expected lines.
    static std::string name(int i) { return (i < 10 ? "E0" : "E") + std::to_string(i); }
};

// The line is 20 cells: five for the index, a dot and a blank, twelve for the name and a closing
// blank. Entry 17 belongs to the second page, and 16 mod 12 = 4 puts it on the fifth row of the
// box. An index below 1 must draw nothing, which the two screen dumps prove.
TEST_F(ListBoxTest, AnEntryLineIsTheIndexInFiveColumnsADotTheNameInTwelveAndABlank) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    for (int i = 0; i < 17; ++i) addFile(top, "F" + std::string(1, static_cast<char>('A' + i)));
    EntryList list = buildChildList(top, countChildren(top));
    list.entries[17]->setName("README.TXT");
    // drawEntryLine takes its colour from currentAttr, so this has to be set before the call.
    currentAttr = 0x5E;
    drawEntryLine(list, 1, 1, 17);
    EXPECT_EQ(screenText(7, 2, 20), "   17. README.TXT   ");  // row 1 + 2 + (17 - 1) mod 12
    EXPECT_EQ(attrAt(7, 2), 0x5E);
    EXPECT_EQ(attrAt(7, 21), 0x5E);
    std::string before = screenDump();
    drawEntryLine(list, 1, 1, 0);
    drawEntryLine(list, 1, 1, -12);
    EXPECT_EQ(screenDump(), before);
}

// The inside of the box is 21 cells wide. An index of six digits fills it exactly: 6 + 2 + 12 + 1
// = 21. With seven digits the line would need 22, so one trailing blank has to go to keep the
// border in column 23.
TEST_F(ListBoxTest, IndicesOfSixAndSevenDigitsStayInsideTheBox) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    CatalogNode* entry = addFile(top, "README.TXT");
    EntryList list;
    list.count = 1000000;
    // One node stands in for all the entries, which spares the test a million files. The vector
    // has one element more than the count because entries[0] is not used.
    list.entries.assign(1000001, entry);
    int selection = 1000000;
    // 999999 mod 12 = 3, so the last page begins three entries before 1000000 and the selected
    // entry is on its fourth line, row 6.
    showSelection(1, 1, list, selection);
    EXPECT_EQ(screenText(1, 1, 25), "     Entries: 1000000    ");
    EXPECT_EQ(entryLine(1), "999997. README.TXT  ");  // the last page: 999997 to 1000000
    EXPECT_EQ(screenText(3, 2, 21), "999997. README.TXT   ");
    EXPECT_EQ(screenText(6, 2, 21), "1000000. README.TXT  ");
    EXPECT_EQ(screenCharAt(6, 23), static_cast<uint8_t>(V));
    EXPECT_EQ(screenCharAt(3, 23), static_cast<uint8_t>(V));
}

TEST_F(ListBoxTest, AShortCountWipesTheDigitsOfALongerOne) {
    // A list of 211,567 entries, then a nested list of one: "Entries: 1"
    // alone, not "Entries: 1    7".
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    CatalogNode* entry = addFile(top, "README.TXT");
    EntryList big;
    big.count = 211567;
    big.entries.assign(211568, entry);
    int selection = 1;
    showSelection(1, 1, big, selection);
    EXPECT_EQ(screenLine(1), "     Entries: 211567");
    EntryList one;
    one.count = 1;
    one.entries.assign(2, entry);
    // After the first list the selection 1 is already the highlighted one, and the same index
    // would count as the same page. Resetting lastHighlighted makes the next call draw the new
    // list and its count in full.
    lastHighlighted = -12;
    selection = 1;
    // The box is placed elsewhere this time, but the count line stays on row 1, where the longer
    // number was.
    showSelection(2, 2, one, selection);
    EXPECT_EQ(screenLine(1), "     Entries: 1");
}

// An empty script lets selectEntry draw the first page and then wait. The starting selection of -1
// becomes entry 1, which gets the highlight.
TEST_F(ListBoxTest, APageShowsTheCountTheBoxAndTwelveEntries) {
    EntryList list = makeList(30);
    selectUntilWaiting(list, "");
    EXPECT_EQ(screenText(1, 1, 20), "     Entries: 30    ");
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(screenRow(2).substr(0, 23), std::string(1, cp::TL) + std::string(21, H) + cp::TR);
    for (int line = 1; line <= 12; ++line) {
        EXPECT_EQ(entryLine(line), lineText(line, name(line))) << line;
        EXPECT_EQ(screenCharAt(line + 2, 1), static_cast<uint8_t>(V));
        EXPECT_EQ(screenCharAt(line + 2, 23), static_cast<uint8_t>(V));
    }
    EXPECT_EQ(screenRow(15).substr(0, 23), std::string(1, cp::BL) + std::string(21, H) + cp::BR);
    EXPECT_EQ(attrAt(3, 2), selectAttr());
    EXPECT_EQ(attrAt(4, 2), windowAttr());
    EXPECT_EQ(lastHighlighted, 1);
}

// The selection moves by one, but it crosses the page border: entry 13 is the first line of page
// two, entry 12 the last line of page one. Both directions must redraw all twelve lines and leave
// just one of them highlighted.
TEST_F(ListBoxTest, DownFromEntry12TurnsThePageAndUpTurnsItBack) {
    EntryList list = makeList(30);
    std::string twelveDowns;
    for (int i = 0; i < 12; ++i) twelveDowns += "{Down}";
    int selection = selectUntilWaiting(list, twelveDowns);
    EXPECT_EQ(selection, 13);
    EXPECT_EQ(entryLine(1), lineText(13, "E13"));
    EXPECT_EQ(attrAt(3, 2), selectAttr());
    EXPECT_EQ(entryLine(12), lineText(24, "E24"));
    EXPECT_EQ(attrAt(14, 2), windowAttr());
    selection = selectUntilWaiting(list, "{Up}", selection);
    EXPECT_EQ(selection, 12);
    EXPECT_EQ(entryLine(1), lineText(1, "E01"));
    EXPECT_EQ(entryLine(12), lineText(12, "E12"));
    EXPECT_EQ(attrAt(14, 2), selectAttr());
    EXPECT_EQ(attrAt(3, 2), windowAttr());
}

// The first page filled all twelve rows. The second has only entries 13 and 14, so the old lines
// under them have to be wiped without harming the right border.
TEST_F(ListBoxTest, TheLastPageLeavesItsUnusedRowsEmpty) {
    EntryList list = makeList(14);
    selectUntilWaiting(list, "{End}");
    EXPECT_EQ(entryLine(1), lineText(13, "E13"));
    EXPECT_EQ(entryLine(2), lineText(14, "E14"));
    EXPECT_EQ(attrAt(4, 2), selectAttr());
    EXPECT_EQ(entryLine(3), std::string(20, ' '));
    EXPECT_EQ(screenCharAt(5, 23), static_cast<uint8_t>(V));
}

// One row of the navigation table: the length of the list, the indices erased in it, the keys
// typed from the starting position, and the index that must be selected when the loop waits.
struct MoveCase {
    int count;
    std::set<int> erased;
    std::string script;
    int expected;
};

TEST_F(ListBoxTest, NavigationKeysMoveTheSelectionAndSkipErasedEntries) {
    // PgDn and PgUp move by 12 and stop at the ends: 5 + 12 gives 10 in a list of 10, and 30 - 12
    // gives 18. A move that lands on an erased entry goes on in its own direction, so PgUp from 17
    // lands on 5 and passes 4 and 3 to reach 2. If nothing is left that way, the search turns
    // round: PgDn onto 13 with 10 to 20 erased ends on 9.
    const MoveCase cases[] = {
        {10, {}, "{Down}{Down}{Down}{Down}{PgDn}", 10},
        {10, {}, "{Down}{Down}{Down}{Down}{PgUp}", 1},
        {10, {}, "{Up}", 1},
        {10, {}, "{Ctrl-B}{Ctrl-B}{Ctrl-A}", 2},
        {10, {}, "{End}{Home}", 1},
        {10, {}, "{End}", 10},
        {30, {}, "{PgDn}{PgDn}", 25},
        {30, {}, "{End}{PgUp}", 18},
        {10, {4, 5}, "{Down}{Down}{Down}", 6},
        {10, {4, 5}, "{Down}{Down}{Down}{Up}", 3},
        {10, {4, 5, 6, 7, 8, 9, 10}, "{Down}{Down}{Down}", 3},
        {10, {4, 5, 6, 7, 8, 9, 10}, "{End}", 3},
        {10, {1, 2}, "", 3},
        {10, {1, 2}, "{Down}{Up}", 3},
        {10, {1, 2}, "{End}{Home}", 3},
        {10, {2, 3}, "{Down}{Up}", 1},
        {20, {13, 14}, "{PgDn}", 15},
        {20, {3, 4, 5}, "{End}{Up}{Up}{Up}{PgUp}", 2},
        {20, {}, "{Down}{Down}{Down}{Down}{Down}{PgUp}", 1},
        {20, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, "{PgDn}", 9},
        {10, {5}, "{Down}{Down}{Down}{Ctrl-B}", 6},
        {10, {5}, "{Down}{Down}{Down}{Down}{Ctrl-A}", 4},
    };
    for (const MoveCase& c : cases) {
        // makeList adds the volume V: each time, so each case needs a fresh start before it.
        start();
        EntryList list = makeList(c.count, c.erased);
        EXPECT_EQ(selectUntilWaiting(list, c.script), c.expected) << c.script << " on " << c.count;
        releaseEntryList(list);
    }
}

TEST_F(ListBoxTest, LettersAndOtherExtendedKeysComeBackToTheCaller) {
    struct KeyCase {
        std::string script;
        int key;
    };
    // I, O, P, G, H and Q are the scan codes of PgUp, End, Down, Home, Up and
    // PgDn, but typed as letters they are commands.
    const KeyCase cases[] = {
        {"I", 'I'}, {"o", 'O'}, {"P", 'P'}, {"g", 'G'}, {"H", 'H'}, {"Q", 'Q'}, {",", ','},
        {"{F9}", 195}, {"{F10}", 196}, {"{Left}", 203}, {"{Right}", 205}, {"{Del}", 211}, {"{Esc}", 27},
        {"{Alt-C}", 46 + 128},
    };
    for (const KeyCase& c : cases) {
        start(c.script);
        EntryList list = makeList(10);
        int selection = 3;
        uint8_t key = 0;
        ASSERT_TRUE(runsToEnd([&] { key = selectEntry(list, 1, 1, 32, selection); })) << c.script;
        EXPECT_EQ(key, c.key) << c.script;
        EXPECT_EQ(selection, 3) << c.script;
        // Entry 3 is on row 5.
        EXPECT_EQ(attrAt(5, 2), windowAttr()) << "the highlight is taken off before the key goes back";
        releaseEntryList(list);
    }
}

// A first key of 1 or 2 acts like Ctrl-A or Ctrl-B typed at once, and selectEntry returns after
// the move. No keys are queued here, so runsToEnd would be false if the loop tried to read one.
TEST_F(ListBoxTest, FirstKeyOneOrTwoMovesOnceWithoutReadingAKey) {
    EntryList list = makeList(10, {6});
    int selection = 5;
    uint8_t key = 0;
    ASSERT_TRUE(runsToEnd([&] { key = selectEntry(list, 1, 1, 2, selection); }));
    EXPECT_EQ(key, 2);
    // Down only adds one, even when that lands on an erased entry; passing over it is left to
    // showSelection. Up finds its target by itself, as the second half shows by going from 7
    // straight to 5.
    EXPECT_EQ(selection, 6);  // not yet shown: showSelection moves it on
    showSelection(1, 1, list, selection);
    EXPECT_EQ(selection, 7);
    ASSERT_TRUE(runsToEnd([&] { key = selectEntry(list, 1, 1, 1, selection); }));
    EXPECT_EQ(key, 1);
    EXPECT_EQ(selection, 5);  // Up skips the erased 6
}

// With nothing to select, the selection becomes 0 and stays there whatever key is typed. The frame
// is still drawn in full.
TEST_F(ListBoxTest, AnEmptyListShowsACountOfZeroAndAnEmptyBox) {
    EntryList list = makeList(0);
    int selection = selectUntilWaiting(list, "{Down}{End}");
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 0    ");
    for (int line = 1; line <= 12; ++line) EXPECT_EQ(entryLine(line), std::string(20, ' '));
    EXPECT_EQ(screenRow(15).substr(0, 23), std::string(1, cp::BL) + std::string(21, H) + cp::BR);
}

// Erased entries keep their lines in the box but cannot be selected. When there are no others the
// selection is 0, as in an empty list, and every line has the plain window colour.
TEST_F(ListBoxTest, AnAllErasedListShowsItsEntriesWithoutAHighlight) {
    EntryList list = makeList(3, {1, 2, 3});
    int selection = selectUntilWaiting(list, "{Down}{Home}{End}");
    EXPECT_EQ(selection, 0);
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(entryLine(line), lineText(line, kErasedName));
        EXPECT_EQ(attrAt(line + 2, 2), windowAttr());
    }
}

TEST_F(ListBoxTest, APageDrawStopsAtAWaitingKeyAndIsFinishedAtTheNextShow) {
    EntryList list = makeList(40);
    int selection = -1;
    typeKeys("[{PgDn}x]");  // PgDn with x typed behind it
    uint8_t key = 0;
    ASSERT_TRUE(runsToEnd([&] { key = selectEntry(list, 1, 1, 32, selection); }));
    EXPECT_EQ(key, 'X');
    EXPECT_EQ(entryLine(1), lineText(13, "E13"));
    EXPECT_EQ(entryLine(2), lineText(2, "E02"));  // the rest of the page was not drawn
    EXPECT_EQ(screenRow(15).substr(0, 23), std::string(1, cp::BL) + std::string(21, H) + cp::BR);
    // The selection is still 13 and on the same page, yet the call must not settle for the
    // highlight: the unfinished page has to be remembered and drawn to its end.
    showSelection(1, 1, list, selection);
    for (int line = 1; line <= 12; ++line) EXPECT_EQ(entryLine(line), lineText(12 + line, name(12 + line)));
}

// Down moves from 13 to 14 within a page that is only partly drawn. A plain highlight change would
// leave old entries below, so the rest of the page must be drawn as well.
TEST_F(ListBoxTest, ADownBehindAnInterruptedPageStillEndsOnAWholePage) {
    EntryList list = makeList(40);
    int selection = selectUntilWaiting(list, "[{PgDn}{Down}]");
    EXPECT_EQ(selection, 14);
    for (int line = 1; line <= 12; ++line) EXPECT_EQ(entryLine(line), lineText(12 + line, name(12 + line)));
    EXPECT_EQ(attrAt(4, 2), selectAttr());
}

// The text written over entry 2 shows which kind of draw took place. It survives a second call for
// the same page and disappears when the selection is negative. The sign only asks for the redraw:
// -3 selects entry 3, on row 5.
TEST_F(ListBoxTest, ANegativeSelectionRedrawsThePage) {
    EntryList list = makeList(5);
    int selection = 3;
    showSelection(1, 1, list, selection);
    writeAt(4, 2, 0x07, "scribble");
    showSelection(1, 1, list, selection);  // same page: only the highlight
    EXPECT_EQ(screenText(4, 2, 8), "scribble");
    selection = -3;
    selectUntilWaiting(list, "", selection);
    EXPECT_EQ(entryLine(2), lineText(2, "E02"));
    EXPECT_EQ(attrAt(5, 2), selectAttr());
}

// The window covers columns 31 to 80. The upper box takes rows 3 to 8, the comment box rows 10 to
// 13, and row 9 lies between them without a frame. 0xC2 and 0xC1 are the T pieces of code page 437
// that join the inner uprights to the borders, and 0xB0 is its light shading.
TEST_F(ListBoxTest, TheInfoWindowFrame) {
    showInfoWindow();
    EXPECT_TRUE(infoWindowShown);
    const std::string dashes48(48, H);
    EXPECT_EQ(screenText(3, 31, 50), cp::TL + dashes48 + cp::TR);
    EXPECT_EQ(screenText(4, 31, 50), V + std::string(" Volume:") + std::string(40, ' ') + V);
    EXPECT_EQ(screenText(7, 31, 50), V + std::string(" Date  :") + std::string(40, ' ') + V);
    EXPECT_EQ(screenText(8, 31, 50), cp::BL + dashes48 + cp::BR);
    EXPECT_EQ(screenText(10, 31, 14), (std::string{cp::TL, H, '\xC2'}) + " Comments: ");
    EXPECT_EQ(screenText(10, 76, 5), (std::string{'\xC2', H, H, H, cp::TR}));
    EXPECT_EQ(screenText(11, 31, 3), (std::string{V, '\xB0', V}));
    EXPECT_EQ(screenText(12, 75, 6), (std::string{' ', V, '\xB0', '\xB0', '\xB0', V}));
    EXPECT_EQ(screenText(13, 31, 50),
              ((std::string{cp::BL, H, '\xC1'}) + std::string(20, H) + '\xC1' + std::string(21, H) + '\xC1' +
               std::string(3, H) + cp::BR));
    EXPECT_EQ(attrAt(13, 80), windowAttr());
    hideInfoWindow();
    EXPECT_FALSE(infoWindowShown);
    for (int row = 3; row <= 13; ++row) EXPECT_EQ(screenText(row, 31, 50), std::string(50, ' '));
    // Bits 4 to 6 of an attribute are the background colour. The text colour is left out because
    // it cannot be seen on a blank.
    EXPECT_EQ((attrAt(8, 40) >> 4) & 7, colorOf(kScreenBackground));
}

TEST_F(ListBoxTest, InfoWindowOfAVolumeInTheVolumeList) {
    buildWorkVolume();
    EntryList volumes = buildChildList(catalogRoot, countChildren(catalogRoot));
    showInfoWindow();
    int selection = 1;
    // With the info window open, showSelection fills it for the selected entry too. A volume has
    // no directory or date to show, so those lines are blank and the size line gives its free
    // space, right-aligned in eight columns.
    showSelection(1, 1, volumes, selection);
    EXPECT_EQ(screenText(3, 34, 19), " WORK:" + std::string(12, H) + H);
    EXPECT_EQ(screenText(4, 41, 39), std::string(39, ' '));
    EXPECT_EQ(screenText(5, 41, 39), std::string(39, ' '));
    EXPECT_EQ(screenText(6, 41, 39), " 1234567     Free Space" + std::string(16, ' '));
    EXPECT_EQ(screenText(7, 41, 39), std::string(39, ' '));
    EXPECT_EQ(screenCharAt(6, 80), static_cast<uint8_t>(V));
}

TEST_F(ListBoxTest, InfoWindowOfASubdirectoryEntryAndOfAFile) {
    buildWorkVolume();
    CatalogNode* top = findDirectory("WORK:");
    // Forty letters c followed by ten digits: the comment area has 40 columns per row, so the
    // digits must begin the second row.
    setNodeText(top->firstChild->next, std::string(50, 'c').replace(40, 10, "0123456789"));  // README.TXT
    EntryList dir = buildChildList(top, countChildren(top));  // AUTOEXEC.BAT README.TXT UTIL
    showInfoWindow();
    // The volume and path lines describe the directory that holds the entry, not the entry itself.
    // UTIL lies in the top directory, so only WORK is shown, without its colon, and <DIR> takes
    // the place of the size.
    showEntryDetails(dir, 3);
    EXPECT_EQ(screenText(3, 34, 17), " UTIL" + std::string(12, H));
    EXPECT_EQ(screenText(4, 41, 5), "WORK ");
    EXPECT_EQ(screenText(6, 41, 39), "    <DIR>" + std::string(30, ' '));
    EXPECT_EQ(screenText(7, 41, 39), std::string(39, ' '));
    showEntryDetails(dir, 2);
    EXPECT_EQ(screenText(3, 34, 23), " README.TXT" + std::string(12, H));
    EXPECT_EQ(screenText(6, 41, 30), "     512" + std::string(22, ' '));
    EXPECT_EQ(screenText(7, 41, 11), " 3- 2-1989 ");  // 2 March 1989
    EXPECT_EQ(screenText(11, 35, 40), std::string(40, 'c'));
    EXPECT_EQ(screenText(12, 35, 40), "0123456789" + std::string(30, ' '));
    EXPECT_EQ(attrAt(12, 35), windowAttr());

    CatalogNode* util = findDirectory("WORK:\\UTIL");
    EntryList utilList = buildChildList(util, countChildren(util));
    // Going from an entry with a comment to one without also tests that both comment rows are
    // cleared.
    showEntryDetails(utilList, 1);
    EXPECT_EQ(screenText(4, 41, 39), "WORK" + std::string(35, ' '));
    EXPECT_EQ(screenText(5, 41, 39), "\\UTIL" + std::string(34, ' '));
    EXPECT_EQ(screenText(6, 41, 8), "    6000");
    EXPECT_EQ(screenText(11, 35, 40), std::string(40, ' '));  // no comment: the old one is gone
    EXPECT_EQ(screenText(12, 35, 40), std::string(40, ' '));
}

// The row between the boxes is used only while the entry has a long name. Its label takes columns
// 31 to 40, which leaves 39 for the name. A name that is too long keeps its first 36 characters
// and gets three dots. Characters that code page 437 lacks become one underscore each, however
// many bytes they have in UTF-8.
TEST_F(ListBoxTest, TheInfoWindowShowsALongNameBetweenItsBoxesInCodePage437CutToItsField) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    setNodeLongName(addFile(top, "CAF\x82~1.TXT"), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt");  // é has a glyph, 日本 none
    setNodeLongName(addFile(top, "HOLIDA~1.JPE"), "Holiday Photo taken on the beach at Sunset 2023.jpeg");
    addFile(top, "PLAIN.TXT");
    setNodeLongName(addFile(top, "README.TXT"), "readme.txt");
    EntryList list = buildChildList(top, countChildren(top));
    showInfoWindow();
    EXPECT_EQ(screenText(9, 31, 50), std::string(50, ' '));
    EXPECT_EQ((attrAt(9, 40) >> 4) & 7, colorOf(kScreenBackground));
    showEntryDetails(list, 1);
    EXPECT_EQ(screenText(9, 31, 50), "  Name  : caf\x82 __.txt" + std::string(29, ' '));
    EXPECT_EQ(attrAt(9, 31), windowAttr());
    EXPECT_EQ(attrAt(9, 80), windowAttr());
    // Longer than its field (columns 41 to 79): cut, with "...".
    showEntryDetails(list, 2);
    EXPECT_EQ(screenText(9, 31, 50), "  Name  : Holiday Photo taken on the beach at ... ");
    // The top border still has the short name the lists show.
    EXPECT_EQ(screenText(3, 34, 25), " HOLIDA~1.JPE" + std::string(12, H));
    // An entry without one leaves the row blank, as outside the window.
    showEntryDetails(list, 3);
    EXPECT_EQ(screenText(9, 31, 50), std::string(50, ' '));
    EXPECT_EQ((attrAt(9, 40) >> 4) & 7, colorOf(kScreenBackground));
    showEntryDetails(list, 4);
    EXPECT_EQ(screenText(9, 41, 11), "readme.txt ");
    // The entry shown last has a long name, so hiding the window has to clear row 9 along with the
    // boxes.
    hideInfoWindow();
    EXPECT_EQ(screenText(9, 31, 50), std::string(50, ' '));
    releaseEntryList(list);
}

// The name of this volume has a colon of its own after the drive letter. Splitting C:\UTIL:\SRC at
// the first colon would give the volume C, so the second one has to be used.
TEST_F(ListBoxTest, InfoWindowSplitsAPathVolumeAtItsSecondColonAndKeepsNoTailOfAWideFigure) {
    CatalogNode* pathVolume = addVolume("C:\\UTIL:", 123456789012.0);
    addVolume("D:", 5);
    CatalogNode* src = addDirectory(pathVolume, "C:\\UTIL:\\SRC");
    addFile(src, "MAIN.C");
    EntryList files = buildChildList(src, 1);
    EntryList volumes = buildChildList(catalogRoot, countChildren(catalogRoot));
    showInfoWindow();
    showEntryDetails(files, 1);
    EXPECT_EQ(screenText(4, 41, 8), "C:\\UTIL ");
    EXPECT_EQ(screenText(5, 41, 5), "\\SRC ");
    showEntryDetails(volumes, 1);  // C:\UTIL: with a 12-digit figure
    EXPECT_EQ(screenText(6, 41, 27), "123456789012     Free Space");
    // The five needs far fewer cells than the twelve digits before it, so the rest of the field
    // must be blanked.
    showEntryDetails(volumes, 2);
    EXPECT_EQ(screenText(6, 41, 39), "       5     Free Space" + std::string(16, ' '));
}

// The size field has 39 columns and the words for free space take 15 with their blanks, so they
// fit behind at most 24 digits. 2^128 has 39 digits and fills the field by itself. The border in
// column 80 is checked each time because an overlong figure would overwrite it.
TEST_F(ListBoxTest, TheWidestFiguresStayInsideTheInfoWindow) {
    // Free space up to 2^128 bytes (39 digits) and files up to 2^63 are
    // what a catalog can hold; a figure in memory that is none (NaN) too.
    CatalogNode* huge = addVolume("HUGE:", 0x1p128);
    addVolume("WIDE:", 0x1p80);
    addVolume("ODD:", std::nan(""));
    addFile(directoryOf(huge, "HUGE:"), "BIG.IMG", 0x1p63);
    EntryList volumes = buildChildList(catalogRoot, countChildren(catalogRoot));  // HUGE: ODD: WIDE:
    EntryList files = buildChildList(directoryOf(huge, "HUGE:"), 1);
    showInfoWindow();
    const std::string border(1, V);
    showEntryDetails(volumes, 1);
    EXPECT_EQ(screenText(6, 41, 40), "340282366920938463463374607431768211456" + border);
    EXPECT_EQ(screenText(7, 41, 40), std::string(39, ' ') + border);
    showEntryDetails(volumes, 3);
    // 25 digits leave no room for the words: the figure alone.
    EXPECT_EQ(screenText(6, 41, 40), "1208925819614629174706176" + std::string(14, ' ') + border);
    showEntryDetails(volumes, 2);
    EXPECT_EQ(screenText(6, 41, 40), "     NAN     Free Space" + std::string(16, ' ') + border);
    showEntryDetails(files, 1);
    EXPECT_EQ(screenText(6, 41, 40), "9223372036854775808" + std::string(20, ' ') + border);
    EXPECT_EQ(screenText(7, 80, 1), border);
}

// The path is cut to 37 characters although the line has 39 columns. The longest ones keep their
// last 34 characters behind three dots, since directories deep in one branch differ only at the
// end. The directory of 36 letters is 37 long with its backslash and must stay uncut.
TEST_F(ListBoxTest, APathLongerThanThePathLineShowsItsEndSoThatTwoDirectoriesLookDifferent) {
    buildDeepVolume();  // THREE.TXT TWO.TXT ONE.TXT ALPHA1 ALPHA2
    CatalogNode* work = addVolume("WORK:");
    CatalogNode* fits = addDirectory(work, "WORK:\\" + std::string(36, 'F'));  // 37 after the volume
    addFile(fits, "FITS.TXT");
    EntryList list = catalogList();
    showInfoWindow();
    struct Case { int index; std::string path; };
    const Case cases[] = {
        {1, "...\\DIRNAME6\\DIRNAME7\\DIRNAME8\\ALPHA2"},  // was the same as ALPHA1's
        {3, "...\\DIRNAME6\\DIRNAME7\\DIRNAME8\\ALPHA1"},
        {4, "...IRNAME5\\DIRNAME6\\DIRNAME7\\DIRNAME8"},
        {6, "\\" + std::string(36, 'F')},
    };
    for (const Case& c : cases) {
        showEntryDetails(list, c.index);
        EXPECT_EQ(screenText(5, 41, 39), padRight(c.path, 39)) << c.index;
    }
    showEntryDetails(list, 1);
    EXPECT_EQ(screenText(4, 41, 39), padRight("DEEP", 39));
    EXPECT_EQ(screenText(5, 80, 1), std::string(1, cp::V));
}

// A path that fits is returned as it is. Otherwise three dots replace the beginning: width 7
// leaves room for the last four characters, DEFG. At width 3 or less the dots would leave no room
// for the path, so its first characters are shown instead.
TEST(FitPathTest, APathThatDoesNotFitKeepsItsEnd) {
    struct Case { std::string path; int width; std::string shown; };
    const Case cases[] = {
        {"\\UTIL", 37, "\\UTIL"},
        {"\\ABCDEF", 7, "\\ABCDEF"},
        {"\\ABCDEFG", 7, "...DEFG"},
        {"\\ABCDEFG", 3, "\\AB"},
        {"\\ABCDEFG", 4, "...G"},
        {"\\ABC", 0, ""},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fitPath(c.path, c.width), c.shown) << c.path << " " << c.width;
}

// The date word holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
// above them. 0x8000 has only the top bit set, which is 64 years and gives 2044. Read as a signed
// number it would come out negative.
TEST_F(ListBoxTest, DatesTakenApartAsUnsignedWordsShowTheYearsTo2107) {
    struct Case { uint16_t date; const char* shown; };
    const Case cases[] = {
        {0x0021, " 1- 1-1980"},
        {(9 << 9) | (3 << 5) | 2, " 3- 2-1989"},
        {0x7FFF, "15-31-2043"},                     // the fields as they are, whatever they hold
        {0x8000, " 0- 0-2044"},                     // the top bit: 2044, not 1916
        {(120 << 9) | (1 << 5) | 1, " 1- 1-2100"},  // not " 0- 0-1980" and the like
        {(127 << 9) | (12 << 5) | 31, "12-31-2107"},  // where the host clamps later dates; was "-3--1-1980"
    };
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    for (const Case& c : cases) addFile(top, "F" + std::to_string(c.date), 1, c.date);
    EntryList list = buildChildList(top, countChildren(top));
    showInfoWindow();
    for (int i = 1; i <= list.count; ++i) {
        // The list is ordered by name, F32767 before F33, and not as the table is. Each entry is
        // therefore matched to its case by its date.
        uint16_t date = list.entries[static_cast<size_t>(i)]->date;
        for (const Case& c : cases) {
            if (c.date != date) continue;
            showEntryDetails(list, i);
            EXPECT_EQ(screenText(7, 41, 10), c.shown) << date;
            EXPECT_EQ(screenText(7, 51, 29), std::string(29, ' ')) << date;
        }
    }
}

// The value stays a floating-point number all the way, since 1e20 is beyond a 64-bit integer. The
// result has neither an exponent nor a fraction, and negative zero loses its sign.
TEST_F(ListBoxTest, WholeNumbersAreRoundedWithoutADecimalPoint) {
    EXPECT_EQ(wholeNumber(-1), "-1");
    EXPECT_EQ(wholeNumber(0), "0");
    EXPECT_EQ(wholeNumber(-0.0), "0");
    EXPECT_EQ(wholeNumber(100000), "100000");
    EXPECT_EQ(wholeNumber(2.6), "3");
    EXPECT_EQ(wholeNumber(549755813888.0), "549755813888");  // 2^39
    EXPECT_EQ(wholeNumber(1e20), "100000000000000000000");
}

}  // namespace
