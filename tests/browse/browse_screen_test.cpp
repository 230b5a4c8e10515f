/*
 * Drives the browse screen with scripted keys and checks the text and colours it leaves, the
 * catalog tree and the memory in use. A test either lets the View run to its end or lets the
 * script run out, which freezes the screen at the next wait for a key. The state stays between two
 * view calls in one test; where a test needs a clean one, it calls start and builds its catalog
 * again. Nested boxes open one row and one column further on, so the coordinates in the checks
 * tell which list is meant.
 */
#include "browse/browse_screen.h"

#include <string>
#include <vector>

#include "browse/browse_fixture.h"
#include "browse/list_box.h"
#include "browse/maintenance.h"
#include "platform/host/memory_budget.h"
#include "screen/colors.h"
#include "screen/text_screen.h"

namespace {

// The WORK: catalog's list: PKX.EXE FIND.COM TOOLS.ARC AUTOEXEC.BAT
// README.TXT UTIL (the archive's directory node was made last, so it comes
// first, then WORK:\UTIL, then the top directory).
class BrowseScreenTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        buildWorkVolume();
    }
    // Runs the View command; true when it returned, false when it waited for
    // a key the script does not hold (the screen then shows that moment).
    bool view(std::string_view script) {
        typeKeys(script);
        return runsToEnd([] { viewCatalog(); });
    }
    static std::string boxTop() { return std::string(1, cp::TL) + std::string(21, cp::H) + cp::TR; }
};

TEST_F(BrowseScreenTest, ViewShowsTheNumberedCatalogListAndTheBrowseMenu) {
    ASSERT_FALSE(view(""));
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 6    ");
    EXPECT_EQ(screenText(2, 1, 23), boxTop());
    const char* names[] = {"PKX.EXE", "FIND.COM", "TOOLS.ARC", "AUTOEXEC.BAT", "README.TXT", "UTIL"};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(entryLine(i), lineText(i, names[i - 1]));
    // The first entry is on row 3, inside the left border, so entry i of this list has its colour
    // at (i + 2, 2).
    EXPECT_EQ(attrAt(3, 2), selectAttr());
    EXPECT_EQ(screenLine(23), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");
    const std::string menu24 = std::string("  Sort  Write     Volume-list  Next-find    buffer ") + '\x1B' + '\x1A' + " comments";
    EXPECT_EQ(screenText(24, 1, static_cast<int>(menu24.size())), menu24);
    EXPECT_EQ(screenText(24, 67, 13), "<ESC> to exit");
}

TEST_F(BrowseScreenTest, EscLeavesTheViewClearsTheBoxAndGivesTheListsMemoryBack) {
    // Taken before the list is built; the same figure at the end shows that the list's memory came
    // back.
    uint32_t before = memoryFree();
    ASSERT_TRUE(view("I{Esc}"));
    for (int row = 2; row <= 16; ++row) EXPECT_EQ(screenText(row, 1, 23), std::string(23, ' ')) << row;
    EXPECT_EQ(screenText(23, 30, 20), "...deleting files...");
    EXPECT_FALSE(infoWindowShown);
    EXPECT_EQ(memoryFree(), before);
    EXPECT_FALSE(changesMade);
}

TEST_F(BrowseScreenTest, AutoSortShowsTheListByNameAscending) {
    autoSortOn = true;
    ASSERT_FALSE(view(""));
    const char* names[] = {"AUTOEXEC.BAT", "FIND.COM", "PKX.EXE", "README.TXT", "TOOLS.ARC", "UTIL"};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(entryLine(i), lineText(i, names[i - 1]));
}

TEST_F(BrowseScreenTest, TooLittleMemoryForTheCatalogListReturnsAtOnceWithoutAMessage) {
    // Leaves 27 bytes free for six entries. The list needs 4 * 6 + 3 = 27 to be less than that, so
    // it is refused by a single byte.
    memoryCharge(memoryFree() - (4 * 6 + 3));  // 4n + 3 is not less than what is free
    std::string before = screenDump();
    // With an empty script, true also proves that no key was asked for.
    ASSERT_TRUE(view(""));
    EXPECT_EQ(screenDump(), before);
}

TEST_F(BrowseScreenTest, DisplayDirOpensNestedListsAndTheParentIsRedrawnOnTheWayBack) {
    // UTIL is the sixth and last entry, so {End} selects it. Its list opens as the box at (2, 2),
    // with the top border on row 3 and the first entry on row 4.
    ASSERT_FALSE(view("{End}D"));  // UTIL
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 2    ");
    EXPECT_EQ(screenText(3, 2, 23), boxTop());
    EXPECT_EQ(entryLine(1, 2, 2), lineText(1, "FIND.COM"));
    EXPECT_EQ(entryLine(2, 2, 2), lineText(2, "TOOLS.ARC"));
    EXPECT_EQ(attrAt(4, 3), selectAttr());

    start();
    buildWorkVolume();
    ASSERT_FALSE(view("{End}D{Down}D"));  // the archive WORK:\UTIL\TOOLS.ARC
    EXPECT_EQ(entryLine(1, 3, 3), lineText(1, "PKX.EXE"));
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 1    ");

    start();
    buildWorkVolume();
    // {Esc} closes the third list, and the script runs out in the second.
    ASSERT_FALSE(view("{End}D{Down}D{Esc}"));
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 2    ");
    EXPECT_EQ(entryLine(2, 2, 2), lineText(2, "TOOLS.ARC"));
    EXPECT_EQ(attrAt(5, 3), selectAttr());  // the selection it had
    // The closed box at (3, 3) covered columns 3 to 25, while the one below it ends at column 24.
    // Column 25 is therefore blank only if the closed box was wiped and not just drawn over.
    for (int row = 4; row <= 18; ++row) EXPECT_EQ(screenCharAt(row, 25), static_cast<uint8_t>(' ')) << row;
    EXPECT_EQ(screenText(17, 3, 23), std::string(23, ' '));

    start();
    buildWorkVolume();
    ASSERT_FALSE(view("{End}D{Down}D{Esc}{Esc}"));
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 6    ");
    EXPECT_EQ(entryLine(6), lineText(6, "UTIL"));
    // Row 8 is entry 6, UTIL, from which the nested list was opened.
    EXPECT_EQ(attrAt(8, 2), selectAttr());
    EXPECT_EQ(screenText(16, 1, 25), std::string(25, ' '));
}

TEST_F(BrowseScreenTest, DisplayDirOnAPlainFileDoesNothing) {
    ASSERT_TRUE(view("{Down}{Down}{Down}{Down}D{Esc}"));  // README.TXT; one Esc ends the View
}

TEST_F(BrowseScreenTest, DisplayDirOpensAnArchiveOfAnotherFormatAndTheFoldersInIt) {
    // WORK:\\UTIL holds a zip read for its members: a folder DOCS inside it
    // and a member in that.
    CatalogNode* work = catalogRoot->firstChild;
    CatalogNode* util = findDirectory("WORK:\\UTIL");
    addFile(util, "TOOLS.ZIP");
    CatalogNode* zip = addDirectory(work, "WORK:\\UTIL\\TOOLS.ZIP");
    addSubdirectory(zip, "DOCS");
    addFile(addDirectory(work, "WORK:\\UTIL\\TOOLS.ZIP\\DOCS"), "README.TXT");
    // TOOLS.ZIP follows TOOLS.ARC in UTIL's list, so the second {End} lands on it and its contents
    // open as the third list.
    ASSERT_FALSE(view("{End}D{End}D"));  // UTIL, then TOOLS.ZIP, its last entry
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 1    ");
    EXPECT_EQ(entryLine(1, 3, 3), lineText(1, "DOCS"));
    start();
    buildWorkVolume();
    work = catalogRoot->firstChild;
    util = findDirectory("WORK:\\UTIL");
    addFile(util, "TOOLS.ZIP");
    zip = addDirectory(work, "WORK:\\UTIL\\TOOLS.ZIP");
    addSubdirectory(zip, "DOCS");
    addFile(addDirectory(work, "WORK:\\UTIL\\TOOLS.ZIP\\DOCS"), "README.TXT");
    // The third D acts on DOCS, the only entry of the zip's list, and opens a fourth list at (4,
    // 4).
    ASSERT_FALSE(view("{End}D{End}DD"));
    EXPECT_EQ(entryLine(1, 4, 4), lineText(1, "README.TXT"));
    // A zip read with archive reading off has no directory node: nothing
    // happens, as for a plain file.
    start();
    buildWorkVolume();
    addFile(findDirectory("WORK:\\UTIL"), "ZZ.ZIP");  // the last of UTIL
    ASSERT_FALSE(view("{End}D{End}D"));
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 3    ");
    EXPECT_EQ(screenLine(23).find("I DON'T SEE"), std::string::npos);
}

TEST_F(BrowseScreenTest, DisplayDirWithoutADirectoryNodeSaysSoAndTheKeyThatDismissesItActs) {
    // PKX.EXE goes with the freed directory node, so the list now starts with FIND.COM and a
    // single {Down} reaches TOOLS.ARC.
    freeSubtree(findDirectory("WORK:\\UTIL\\TOOLS.ARC"));  // as if read with archive reading off
    ASSERT_FALSE(view("{Down}D"));  // TOOLS.ARC
    EXPECT_NE(screenLine(23).find("I DON'T SEE ANY FILES HERE ..."), std::string::npos);
    EXPECT_EQ(screenText(24, 16, 42), " Correct and press any key to continue ...");
    start();
    buildWorkVolume();
    freeSubtree(findDirectory("WORK:\\UTIL\\TOOLS.ARC"));
    // One {Esc} both dismisses the message and ends the View. If the message swallowed it, the
    // View would wait for another key and the result would be false.
    ASSERT_TRUE(view("{Down}D{Esc}"));
}

TEST_F(BrowseScreenTest, DisplayDirOnAnEmptyDirectoryShowsAnEmptyNestedList) {
    CatalogNode* work = catalogRoot->firstChild;
    addSubdirectory(findDirectory("WORK:"), "EMPTY");
    addDirectory(work, "WORK:\\EMPTY");
    // The list has seven entries here, and two steps up from UTIL pass README.TXT and stop at
    // EMPTY.
    ASSERT_FALSE(view("{End}{Up}{Up}D"));  // EMPTY, before README.TXT and UTIL
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 0    ");
    EXPECT_EQ(screenText(3, 2, 23), boxTop());
    EXPECT_EQ(entryLine(1, 2, 2), std::string(20, ' '));
}

TEST_F(BrowseScreenTest, VolumeListAndDisplayDirOnAVolume) {
    addVolume("A:", 700);
    ASSERT_FALSE(view("v"));
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 2    ");
    EXPECT_EQ(entryLine(1, 2, 2), lineText(1, "A:"));
    EXPECT_EQ(entryLine(2, 2, 2), lineText(2, "WORK:"));
    start();
    buildWorkVolume();
    // V opens the volume list at (2, 2), and D on its only volume opens the top directory at (3,
    // 3).
    ASSERT_FALSE(view("VD"));  // WORK:'s top directory
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 3    ");
    EXPECT_EQ(entryLine(1, 3, 3), lineText(1, "AUTOEXEC.BAT"));
    EXPECT_EQ(entryLine(3, 3, 3), lineText(3, "UTIL"));
}

TEST_F(BrowseScreenTest, DisplayDirTellsDirectoriesApartPast80Characters) {
    // ALPHA1's path and ALPHA2's are the same in their first 80 characters.
    start();
    buildDeepVolume();
    // The list is THREE.TXT, TWO.TXT, ONE.TXT, ALPHA1, ALPHA2, so three steps down reach ALPHA1.
    ASSERT_FALSE(view("{Down}{Down}{Down}D"));  // ALPHA1
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 1    ");
    EXPECT_EQ(entryLine(1, 2, 2), lineText(1, "ONE.TXT"));
    // A blank second line rules out ALPHA2's directory, which holds two files.
    EXPECT_EQ(entryLine(2, 2, 2), std::string(20, ' '));
    start();
    buildDeepVolume();
    ASSERT_FALSE(view("{End}D"));  // ALPHA2
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 2    ");
    EXPECT_EQ(entryLine(1, 2, 2), lineText(1, "THREE.TXT"));
    EXPECT_EQ(entryLine(2, 2, 2), lineText(2, "TWO.TXT"));
}

TEST_F(BrowseScreenTest, AtMostSevenListsAreOpen) {
    // The catalog list counts as one of the seven. The seventh box stands at (7, 7), so its corner
    // is at row 8, column 7; an eighth would draw its top border over the entry line checked
    // below.
    ASSERT_FALSE(view("VVVVVVV"));  // six nested lists; the seventh V does nothing
    EXPECT_EQ(screenCharAt(8, 7), static_cast<uint8_t>(cp::TL));
    EXPECT_EQ(entryLine(1, 7, 7), lineText(1, "WORK:"));
    EXPECT_EQ(screenCharAt(9, 7), static_cast<uint8_t>(cp::V));
    start();
    buildWorkVolume();
    // Seven lists need seven {Esc} to leave. After six the catalog list still waits for a key,
    // which shows that neither D nor the last V opened another.
    ASSERT_FALSE(view("VVVVVVDV{Esc}{Esc}{Esc}{Esc}{Esc}{Esc}"));  // D does nothing in the seventh either
    start();
    buildWorkVolume();
    ASSERT_TRUE(view("VVVVVVDV{Esc}{Esc}{Esc}{Esc}{Esc}{Esc}{Esc}"));
}

TEST_F(BrowseScreenTest, TooLittleMemoryForANestedList) {
    // Leaves 26 + 7 = 33 bytes. The catalog list needs more than 27 and takes 26, which leaves 7;
    // the volume list, with one entry, needs more than 4 * 1 + 3 = 7 and is refused.
    memoryCharge(memoryFree() - (4 * 6 + 2) - (4 * 1 + 3));  // the catalog list fits, the volume list not
    ASSERT_FALSE(view("V"));
    EXPECT_NE(screenLine(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    start();
    buildWorkVolume();
    memoryCharge(memoryFree() - (4 * 6 + 2) - (4 * 1 + 3));
    ASSERT_TRUE(view("V{Esc}"));  // the key that dismissed the message leaves the only list
}

TEST_F(BrowseScreenTest, InfoKeyShowsAndHidesTheDetails) {
    ASSERT_FALSE(view("{Down}I"));
    EXPECT_TRUE(infoWindowShown);
    EXPECT_EQ(screenText(3, 34, 10), " FIND.COM" + std::string(1, cp::H));
    // The path is shown without its volume name.
    EXPECT_EQ(screenText(5, 41, 5), "\\UTIL");
    start();
    buildWorkVolume();
    ASSERT_FALSE(view("{Down}Ii"));
    EXPECT_FALSE(infoWindowShown);
    EXPECT_EQ(screenText(3, 31, 50), std::string(50, ' '));
}

TEST_F(BrowseScreenTest, SortKeyRedrawsThePageInTheNewOrder) {
    // S, then s and D, sorts by size, largest first: 20000, 6000, 3000, 512, 80. UTIL comes last
    // because a subdirectory's size is -1.
    ASSERT_FALSE(view("SsD"));
    const char* names[] = {"TOOLS.ARC", "FIND.COM", "PKX.EXE", "README.TXT", "AUTOEXEC.BAT", "UTIL"};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(entryLine(i), lineText(i, names[i - 1])) << i;
}

TEST_F(BrowseScreenTest, TheSearchStateOutlastsTheView) {
    ASSERT_TRUE(view("Ffread{Enter}{Esc}"));
    // There is no start() in between, so N has to find README.TXT with the pattern typed in the
    // first View. The new View begins at the first entry, so the bar on row 7 shows that the
    // search moved it.
    ASSERT_FALSE(view("N"));
    EXPECT_EQ(attrAt(7, 2), selectAttr());  // README.TXT
    EXPECT_EQ(attrAt(3, 2), windowAttr());
}

TEST_F(BrowseScreenTest, EraseMarksTheLineMovesOnAndTheEntryIsFreedWhenTheViewEnds) {
    CatalogNode* readme = findChild("README.TXT", findDirectory("WORK:"));
    setNodeText(readme, "a comment");
    ASSERT_FALSE(view("{Down}{Down}{Down}{Down}E"));
    EXPECT_EQ(screenLine(23), " Delete README.TXT, confirm ? : (Y/N)");
    // Column 33 is the opening bracket of (Y/N), which blinks.
    EXPECT_EQ(attrAt(23, 33), attrOnBackground(kMenuBackground, colorOf(kWindowText) + kBlinkBit));

    start();
    buildWorkVolume();
    readme = findChild("README.TXT", findDirectory("WORK:"));
    setNodeText(readme, "a comment");
    // After y the node is still in the list under the erased name. The View frees it when it ends,
    // as the next part checks.
    ASSERT_FALSE(view("{Down}{Down}{Down}{Down}Ey"));
    EXPECT_EQ(entryLine(5), lineText(5, kErasedName));
    EXPECT_EQ(attrAt(7, 2), windowAttr());
    EXPECT_EQ(attrAt(8, 2), selectAttr());  // UTIL
    EXPECT_TRUE(erasePending);

    start();
    buildWorkVolume();
    readme = findChild("README.TXT", findDirectory("WORK:"));
    setNodeText(readme, "a comment");
    uint32_t before = memoryFree();
    ASSERT_TRUE(view("{Down}{Down}{Down}{Down}EY{Esc}"));
    // The list's own memory is back as well by now, so the gain is exactly one node and the block
    // of its comment.
    EXPECT_EQ(memoryFree() - before, static_cast<uint32_t>(NodeSize + TextSize));
    EXPECT_EQ(findChild("README.TXT", findDirectory("WORK:")), nullptr);
    EXPECT_EQ(countEntries(), 5);
    EXPECT_TRUE(changesMade);
    EXPECT_FALSE(erasePending);
}

TEST_F(BrowseScreenTest, ErasingTheLastEntryMovesTheSelectionBack) {
    CatalogNode* top = findDirectory("WORK:");
    freeSubtree(findChild("UTIL", top));
    ASSERT_FALSE(view("{End}EY"));  // README.TXT, now the last
    // With UTIL gone, README.TXT was entry 5 on row 7. There is no entry after it, so the bar goes
    // back to entry 4 on row 6.
    EXPECT_EQ(attrAt(6, 2), selectAttr());  // AUTOEXEC.BAT
}

TEST_F(BrowseScreenTest, AnEntryErasedInANestedListIsFreedToo) {
    // Three lists are open (catalog, volumes, top directory), hence three {Esc}. README.TXT is an
    // entry of the catalog list too, so its node is shared by two open lists when it is erased.
    ASSERT_TRUE(view("VD{Down}Ey{Esc}{Esc}{Esc}"));  // README.TXT of WORK:'s top directory
    EXPECT_EQ(findChild("README.TXT", findDirectory("WORK:")), nullptr);
    EXPECT_EQ(countEntries(), 5);
}

TEST_F(BrowseScreenTest, EraseOnASubdirectoryAsksNothingAndNAndEscKeepTheEntry) {
    // The menu still stands on row 23, where the question would be.
    ASSERT_FALSE(view("{End}E"));
    EXPECT_EQ(screenLine(23), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");
    start();
    buildWorkVolume();
    // Of the last two {Esc}, the first answers the question and the second ends the View.
    ASSERT_TRUE(view("{Down}Eq{Down}N{Down}E{Esc}{Esc}"));
    EXPECT_EQ(countEntries(), 6);
    EXPECT_FALSE(changesMade);
}

TEST_F(BrowseScreenTest, BufferKeysCopyAndPasteComments) {
    const char* copyKeys[] = {",", "<", "{F9}", "{Left}"};
    const char* pasteKeys[] = {".", ">", "{F10}", "{Right}"};
    for (int k = 0; k < 4; ++k) {
        start();
        buildWorkVolume();
        CatalogNode* pkx = findDirectory("WORK:\\UTIL\\TOOLS.ARC")->firstChild;
        setNodeText(pkx, "packer");
        // PKX.EXE is the first entry and FIND.COM the second, so the comment is copied from one
        // and pasted one line further down.
        std::string script = std::string(copyKeys[k]) + "{Down}" + pasteKeys[k] + "{Esc}";
        ASSERT_TRUE(view(script)) << script;
        CatalogNode* find = findChild("FIND.COM", findDirectory("WORK:\\UTIL"));
        EXPECT_EQ(find->textView(), "packer") << script;
        EXPECT_EQ(commentBuffer, "packer");
        EXPECT_TRUE(changesMade);
    }
}

TEST_F(BrowseScreenTest, WithoutACurrentEntryTheEntryKeysDoNothing) {
    // The list is built while the entries still have their names; they are renamed afterwards, so
    // it holds six lines and none that can be selected.
    EntryList list = catalogList();
    for (int i = 1; i <= list.count; ++i) list.entries[static_cast<size_t>(i)]->setName(kErasedName);
    // Gives the paste key something to paste; otherwise an entry without a comment would prove
    // nothing.
    commentBuffer = "x";
    typeKeys("CDE.{Esc}");
    ASSERT_TRUE(runsToEnd([&] { browseList(list, 1, 1); }));
    for (int i = 1; i <= list.count; ++i) EXPECT_FALSE(list.entries[static_cast<size_t>(i)]->hasText());
    EXPECT_FALSE(changesMade);
    // browseList was called directly with a list that the test built, so the test releases it.
    releaseEntryList(list);
}

// Ctrl-A and Ctrl-B come back from the selection loop before the selection
// is put back inside the list: at the ends of a list they point one past it,
// and the next key must act on the entry the bar shows.
TEST_F(BrowseScreenTest, CtrlAAndCtrlBAtTheEndsOfAListActOnTheEntryShown) {
    // E serves as the probe: the name in its question tells which entry the program acts on after
    // the Ctrl keys.
    struct Case {
        const char* what;
        std::vector<const char*> names;  // the top directory's entries; "-" is an erased one
        const char* keys;
        const char* prompted;  // the entry E then asks about
    };
    const Case cases[] = {
        {"one entry, Ctrl-B", {"ONLY.TXT"}, "{Ctrl-B}E", "ONLY.TXT"},
        {"one entry, Ctrl-A", {"ONLY.TXT"}, "{Ctrl-A}E", "ONLY.TXT"},
        {"last entry, Ctrl-B twice", {"A.TXT", "B.TXT"}, "{End}{Ctrl-B}{Ctrl-B}E", "B.TXT"},
        {"first entry, Ctrl-A twice", {"A.TXT", "B.TXT"}, "{Ctrl-A}{Ctrl-A}E", "A.TXT"},
        {"onto an erased last entry", {"A.TXT", "B.TXT", "-"}, "{Down}{Ctrl-B}E", "B.TXT"},
        {"past an erased last entry", {"A.TXT", "-"}, "{Ctrl-B}{Ctrl-B}E", "A.TXT"},
        {"onto an erased first entry", {"-", "B.TXT", "C.TXT"}, "{Ctrl-A}E", "B.TXT"},
        {"between erased entries", {"-", "B.TXT", "-"}, "{Ctrl-A}{Ctrl-B}{Ctrl-B}E", "B.TXT"},
    };
    for (const Case& c : cases) {
        start();
        // With one volume and one directory, the catalog list is just this directory's entries, in
        // the order of `names`.
        CatalogNode* top = directoryOf(addVolume("ONE:"), "ONE:");
        int n = 0;
        for (const char* name : c.names) {
            // Entries are placed by name when they are inserted, so each goes in as A.TMP, B.TMP
            // and so on and gets its real name afterwards. This keeps an erased entry at the place
            // the case gives it.
            CatalogNode* entry = addFile(top, std::string(1, static_cast<char>('A' + n++)) + ".TMP");
            entry->setName(std::string(name) == "-" ? std::string_view(kErasedName) : std::string_view(name));
        }
        ASSERT_FALSE(view(c.keys)) << c.what;
        EXPECT_EQ(screenLine(23), std::string(" Delete ") + c.prompted + ", confirm ? : (Y/N)") << c.what;
    }
    // The volume list of a one-volume catalog: V, then Ctrl-B on its only
    // volume, and the details shown are the volume's.
    start();
    addFile(directoryOf(addVolume("ONE:", 777), "ONE:"), "ONLY.TXT");
    // Steps past both ends of a one-line list, with the details open, and must still leave with
    // one {Esc} per list.
    ASSERT_TRUE(view("V{Ctrl-B}I{Ctrl-B}{Ctrl-A}{Ctrl-B}{Esc}{Esc}"));
    start();
    addFile(directoryOf(addVolume("ONE:", 777), "ONE:"), "ONLY.TXT");
    ASSERT_FALSE(view("V{Ctrl-B}I"));
    EXPECT_EQ(screenText(3, 34, 5), " ONE:");
    // The volume's free bytes, given to addVolume above, set to the right in eight columns.
    EXPECT_EQ(screenText(6, 41, 8), "     777");
}

TEST_F(BrowseScreenTest, KeysWithoutACommandChangeNothing) {
    ASSERT_FALSE(view("{Down}"));
    // The screen after {Down} alone is the reference. The second run starts from the same state
    // and adds the other keys, so any difference between the two dumps comes from them.
    std::string before = screenDump();
    start();
    buildWorkVolume();
    ASSERT_FALSE(view("{Down}OPZ{F1}"));
    EXPECT_EQ(screenDump(), before);
}

}  // namespace
