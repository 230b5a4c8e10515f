#include "browse/search.h"

#include "browse/browse_fixture.h"
#include "browse/list_box.h"
#include "reader/masks.h"

namespace {

class SearchTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        CatalogNode* top = directoryOf(addVolume("V:", 5000), "V:");
        addFile(top, "A.TXT");
        setNodeText(addFile(top, "B.DOC"), "Weekly Backup of drive C");
        addFile(top, "READ.ME");
        addFile(top, "README.TXT");
        setNodeText(addFile(top, "Z.TXT"), "the BACKUP copy");
        setNodeText(addFile(top, "ZZ"), "nothing here");
        // Expected results below are positions in this list: 1 is A.TXT, 3 is READ.ME, 6 is ZZ.
        files = buildChildList(top, countChildren(top));  // A.TXT B.DOC READ.ME README.TXT Z.TXT ZZ
        addVolume("W:", 250000);
        addVolume("X:", 120000);
        volumes = buildChildList(catalogRoot, countChildren(catalogRoot));  // V: W: X:
    }
    // Find with the keys given; the selection it returns, or -99 when it
    // waited for a key the script does not hold.
    int find(const EntryList& list, std::string_view script, int selection = 1) {
        typeKeys(script);
        int result = -99;
        if (!runsToEnd([&] { result = findDialog(list, selection); })) return -99;
        return result;
    }
    int next(const EntryList& list, int selection, std::string_view script = "") {
        typeKeys(script);
        int result = -99;
        // The kind comes from the last find, so this goes on with whatever that find searched for,
        // starting after the selection given.
        if (!runsToEnd([&] { result = searchEntries(list, selection, lastSearchKind); })) return -99;
        return result;
    }
    EntryList files, volumes;
};

TEST_F(SearchTest, TheFindQuestionAndItsPrompts) {
    EXPECT_EQ(find(files, ""), -99);
    EXPECT_EQ(screenLine(23), "search Filenames Comments or Size :");
    EXPECT_EQ(screenLine(24), "");
    EXPECT_EQ(find(files, "xF"), -99);  // x is ignored
    EXPECT_EQ(screenLine(24), "enter search string:");
    SetUp();
    EXPECT_EQ(find(files, "s"), -99);
    EXPECT_EQ(screenLine(24), "enter Free Space required:");
}

TEST_F(SearchTest, EscAtTheQuestionKeepsTheSelection) {
    EXPECT_EQ(find(files, "{Esc}", 4), 4);
    EXPECT_EQ(lastSearchKind, kSearchNone);
}

TEST_F(SearchTest, FileNamesByLeadingTextThenNextFindWalksTheMatches) {
    // The f answers the question and the rest is the search text, kept in capitals. READ.ME at 3
    // is the first name that begins with it.
    EXPECT_EQ(find(files, "fread{Enter}"), 3);
    EXPECT_EQ(searchText, "READ");
    EXPECT_EQ(lastSearchKind, kSearchFiles);
    EXPECT_EQ(screenLine(23), "searching filenames for: READ");
    EXPECT_EQ(next(files, 3), 4);
    EXPECT_EQ(next(files, 4), -99);  // nothing after README.TXT: the message waits for Esc
    EXPECT_EQ(screenLine(23), "READ not found.");
    EXPECT_EQ(screenText(24, 54, 23), "press <ESC> to continue");
    // A next-find that fails returns the selection it was given, while a failed find returns 0.
    EXPECT_EQ(next(files, 4, "xy{Enter}{Esc}"), 4);  // only Esc ends the message
}

TEST_F(SearchTest, FileNamesByMask) {
    EXPECT_EQ(find(files, "f*.txt{Enter}"), 1);
    EXPECT_EQ(next(files, 1), 4);
    EXPECT_EQ(next(files, 4), 5);
    EXPECT_EQ(next(files, 5, "{Esc}"), 5);
    EXPECT_EQ(find(files, "fREAD*{Enter}", 6), 3);  // the search starts from the top
    // The star also spans the dot: READ.ME ends in E as a whole name, README.TXT does not.
    EXPECT_EQ(find(files, "f*E{Enter}"), 3);           // READ.ME
}

TEST_F(SearchTest, FileNamesAreFoundByTheirLongNamesAsTheUserGaveThem) {
    CatalogNode* top = directoryOf(addVolume("L:", 0), "L:");
    setNodeLongName(addFile(top, "CHANGE~1.GZ"), "changelog.Debian.gz");
    setNodeLongName(addFile(top, "LONGNA~1.TXT"), "longname_a.txt");
    setNodeLongName(addFile(top, "LONGNA~2.TXT"), "longname_b.txt");
    setNodeLongName(addFile(top, "LONGNA~3.TXT"), "longname_c.txt");
    // The letter é is 0x82 in code page 437 but the two bytes C3 A9 in the UTF-8 long name.
    setNodeLongName(addFile(top, "CAF\x82.TXT"), "caf\xC3\xA9.txt");
    EntryList list = buildChildList(top, countChildren(top));  // CAF\x82.TXT CHANGE~1.GZ LONGNA~1..3.TXT
    EXPECT_EQ(find(list, "fchangelog.deb*{Enter}"), 2);
    EXPECT_EQ(find(list, "flongname_b{Enter}"), 4);  // no wildcard: the names that begin with it
    // The question mark takes exactly one character, so a, b and c after the underscore match in
    // turn at 3, 4 and 5, whatever the case of the extension.
    EXPECT_EQ(find(list, "f*_?.TXT{Enter}"), 3);
    EXPECT_EQ(next(list, 3), 4);
    EXPECT_EQ(next(list, 4), 5);
    EXPECT_EQ(next(list, 5, "{Esc}"), 5);
    EXPECT_EQ(find(list, "flongna~3{Enter}"), 5);     // the short name still finds it
    EXPECT_EQ(find(list, "fcaf\x82*{Enter}"), 1);     // typed é is the long name's é
    EXPECT_EQ(find(list, "f*.debian{Enter}{Esc}"), 0);  // the whole name must fit
    releaseEntryList(list);
}

TEST_F(SearchTest, AFindThatMatchesNothingLeavesTheSelectionBeforeTheFirstEntry) {
    EXPECT_EQ(find(files, "fQ*{Enter}{Esc}", 5), 0);
    EXPECT_EQ(screenLine(23), "Q* not found.");
    int selection = 0;
    // Showing a selection of 0 moves it onto the first entry, so the caller may pass on the result
    // of a failed find as it is.
    showSelection(1, 1, files, selection);
    EXPECT_EQ(selection, 1);
}

TEST_F(SearchTest, EscInTheEditorSearchesForTheEscCharacter) {
    // The first Esc ends the editor and replaces the typed READ by the Esc character itself; the
    // second one ends the not-found message.
    EXPECT_EQ(find(files, "fREAD{Esc}{Esc}", 2), 0);
    EXPECT_EQ(searchText, "\x1B");
    EXPECT_EQ(screenLine(23), "\x1B not found.");
}

TEST_F(SearchTest, CommentsAreSearchedInCapitalsAnywhereInTheText) {
    EXPECT_EQ(find(files, "cbackup{Enter}"), 2);
    EXPECT_EQ(screenLine(23), "searching comments for: BACKUP");
    EXPECT_EQ(next(files, 2), 5);
    EXPECT_EQ(next(files, 5, "{Esc}"), 5);
    EXPECT_EQ(screenLine(23), "BACKUP not found.");
    // F9 (scan code 67) answers C.
    EXPECT_EQ(find(files, "{F9}here{Enter}"), 6);
}

TEST_F(SearchTest, AnAccentedLetterIsComparedAsItIs) {
    // The literal is split because b and e are hex digits and would otherwise be read as part of
    // the \x escape.
    setNodeText(files.entries[1], "\x81" "ber");  // u with diaeresis
    searchText = "\x9A" "BER";                    // its capital
    typeKeys("{Esc}");
    int found = -99;
    // Starting from 0 makes entry 1 the first one compared. The queued Esc ends the not-found
    // message, without which the run would not finish.
    ASSERT_TRUE(runsToEnd([&] { found = searchEntries(files, 0, kSearchComments); }));
    EXPECT_EQ(found, 0);
    searchText = "\x81" "BER";
    EXPECT_EQ(searchEntries(files, 0, kSearchComments), 1);
}

TEST_F(SearchTest, FreeSpaceFindsAVolumeWithMoreBytesFree) {
    // V: has 5000 bytes free and is passed over; W: with 250000 is the first above the amount, and
    // X: with 120000 follows.
    EXPECT_EQ(find(volumes, "s100000{Enter}"), 2);
    EXPECT_EQ(freeSpaceRequired, 100000);
    EXPECT_EQ(screenLine(23), "searching comments for: 100000");
    EXPECT_EQ(next(volumes, 2), 3);  // Next-find goes on with the same amount
    EXPECT_EQ(lastSearchKind, kSearchSpace);
}

TEST_F(SearchTest, FreeSpaceOnTheCatalogListFindsNothing) {
    EntryList catalog = catalogList();
    EXPECT_EQ(find(catalog, "s100000{Enter}"), -99);
    // The amount is right-aligned in eight columns, hence the two extra blanks before 100000.
    EXPECT_EQ(screenLine(23), "Entry with greater than   100000 bytes free  not found.");
    EXPECT_EQ(freeSpaceText, "  100000");
    EXPECT_EQ(next(catalog, 3, "{Esc}"), 3);
    EXPECT_EQ(screenLine(23), "Entry with greater than   100000 bytes free  not found.");
}

TEST_F(SearchTest, AnInvalidAmountSaysSoAndSearchesForMoreThanNothing) {
    EXPECT_EQ(find(volumes, "s12x{Enter}"), -99);
    EXPECT_EQ(screenLine(23), "Invalid free space entry");
    EXPECT_EQ(screenText(24, 55, 23), "press <ESC> to continue");
    // The q is ignored and Esc ends the message; the search then runs with an amount of 0, which
    // V: with its 5000 bytes already exceeds.
    EXPECT_EQ(find(volumes, "s12x{Enter}q{Esc}"), 1);
    EXPECT_EQ(freeSpaceRequired, 0);
    EXPECT_EQ(screenLine(23), "searching comments for: 12x");
    EntryList catalog = catalogList();
    // Two Escs are needed here, one for the invalid entry and one for the not-found message.
    EXPECT_EQ(find(catalog, "s12x{Enter}{Esc}{Esc}"), 0);
    EXPECT_EQ(screenLine(23), "Entry with greater than        0 bytes free  not found.");
}

TEST_F(SearchTest, SubdirectoryEntriesMatchOnlyANegativeAmount) {
    CatalogNode* top = directoryOf(catalogRoot->firstChild, "V:");
    addSubdirectory(top, "SUB");
    // A new list is needed, as the fixture's was built before SUB was added.
    EntryList list = buildChildList(top, countChildren(top));
    EXPECT_EQ(find(list, "s0{Enter}{Esc}"), 0);
    EXPECT_EQ(find(list, "s-2{Enter}"), 5);  // SUB stands after README.TXT, before Z.TXT
    EXPECT_EQ(list.entries[5]->name(), "SUB");
}

TEST_F(SearchTest, NextFindBeforeAnySearchDoesNothing) {
    std::string before = screenDump();
    EXPECT_EQ(next(files, 3), 3);
    EXPECT_EQ(screenDump(), before);
}

TEST_F(SearchTest, TheFoundEntryMayBeErasedAndTheSelectionRulesMoveOn) {
    // Renaming the node leaves its place in the list alone. The comment search still stops on it
    // at 3, and only showing the selection steps past it to 4.
    files.entries[3]->setName(kErasedName);
    setNodeText(files.entries[3], "backup too");
    EXPECT_EQ(find(files, "cBACKUP{Enter}"), 2);
    EXPECT_EQ(next(files, 2), 3);
    int selection = 3;
    showSelection(1, 1, files, selection);
    EXPECT_EQ(selection, 4);
}

TEST_F(SearchTest, FreeSpaceAmounts) {
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    // Leading blanks, a sign, a fraction and an exponent are accepted, so 25E-1 gives 2.5.
    // Trailing blanks, a point without digits on both sides and an exponent without digits are
    // refused.
    const Case cases[] = {
        {"100000", true, 100000}, {"  42", true, 42}, {"+7", true, 7}, {"-2", true, -2},
        {"1.5", true, 1.5}, {"2E3", true, 2000}, {"2e+3", true, 2000}, {"25E-1", true, 2.5},
        {"", false, 0}, {"   ", false, 0}, {"12x", false, 0}, {"12 ", false, 0}, {".5", false, 0},
        {"1.", false, 0}, {"1E", false, 0}, {"E5", false, 0}, {"--1", false, 0}, {"1,5", false, 0},
        {"\x1B", false, 0},
    };
    for (const Case& c : cases) {
        // This start value equals none of the expected ones, so a parse that reports success
        // without storing a result fails the comparison.
        double value = -12345;
        EXPECT_EQ(parseFreeSpace(c.text, value), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
