/*
 * Tests the changes a user makes from the browse screens: editing, copying and pasting comments,
 * erasing entries and deleting volumes. Key scripts run viewCatalog, eraseEntry or deleteVolumes;
 * a true result from runsToEnd means the function returned, a false one that it was still waiting
 * for a key. Besides the screen, the tests follow changesMade, erasePending and the memory budget.
 * The budget shows whether a comment's TextSize was really taken or given back, so the moment at
 * which memoryFree is read matters.
 */
#include "browse/maintenance.h"

#include "browse/browse_fixture.h"
#include "browse/browse_screen.h"
#include "browse/list_box.h"
#include "platform/host/memory_budget.h"
#include "screen/colors.h"
#include "screen/text_screen.h"

namespace {

// The WORK: catalog: PKX.EXE FIND.COM TOOLS.ARC AUTOEXEC.BAT README.TXT UTIL.
class CommentTest : public BrowseTest {
protected:
    // Keeps the six nodes under their list index, leaving entry[0] null. The list is released
    // again because it is charged to the memory budget, while the nodes belong to the catalog and
    // stay valid.
    void SetUp() override {
        BrowseTest::SetUp();
        buildWorkVolume();
        EntryList list = catalogList();
        for (int i = 1; i <= list.count; ++i) entry[i] = list.entries[static_cast<size_t>(i)];
        releaseEntryList(list);
    }
    // True means that the script left the View; false means that the View still waits and the
    // screen shows its current state. Each call enters viewCatalog anew and starts at the first
    // entry.
    bool view(std::string_view script) {
        typeKeys(script);
        return runsToEnd([] { viewCatalog(); });
    }
    std::string commentOf(int i) const { return std::string(entry[i]->textView()); }
    CatalogNode* entry[7] = {};
};

// Opening a comment on an entry without one takes memory for it. An empty line has to give that
// back, so the free memory is the same before and after.
TEST_F(CommentTest, AnEmptyLineLeavesNoCommentButCountsAsAChange) {
    uint32_t before = memoryFree();
    ASSERT_TRUE(view("C{Enter}{Esc}"));
    EXPECT_FALSE(entry[1]->hasText());
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(memoryFree(), before);
}

TEST_F(CommentTest, ClearingTheWholeLineRemovesTheComment) {
    setNodeText(entry[1], "old");
    uint32_t before = memoryFree();
    ASSERT_TRUE(view("C{Alt-C}{Enter}{Esc}"));
    EXPECT_FALSE(entry[1]->hasText());
    EXPECT_EQ(memoryFree() - before, static_cast<uint32_t>(TextSize));
}

TEST_F(CommentTest, TypingStoresTheCommentAndTheInfoWindowShowsIt) {
    // No Esc at the end: the View is left waiting so that its info window can be examined.
    ASSERT_FALSE(view("{Down}Cnew text{Enter}"));
    EXPECT_EQ(commentOf(2), "new text");
    EXPECT_TRUE(infoWindowShown);
    EXPECT_EQ(screenText(11, 35, 10), "new text  ");
    EXPECT_EQ(screenText(3, 34, 9), " FIND.COM");
    setNodeText(entry[3], "old");
    // Typing inserts before the old text, so x and old give xold.
    ASSERT_TRUE(view("{Down}{Down}Cx{Enter}{Esc}"));  // the cursor starts on the first cell
    EXPECT_EQ(commentOf(3), "xold");
}

TEST_F(CommentTest, APasteGoesIntoTheCommentAndNowhereElse) {
    // Pasted on the browse screen, "EEC" erases nothing and opens no comment;
    // nor does the paste wait for the comment opened next.
    typePaste("EEC");
    typeKeys("{Down}C");
    typePaste("Pasted into the comment,\nall of it.");
    ASSERT_TRUE(view("{Enter}{Esc}"));
    EXPECT_FALSE(erasePending);
    for (int i = 1; i <= 6; ++i) EXPECT_NE(entry[i]->name()[0], kEraseMark) << i;
    EXPECT_FALSE(entry[1]->hasText());
    EXPECT_EQ(commentOf(2), "Pasted into the comment, all of it.");
    // A paste made while no comment is edited is not kept for the next one.
    typePaste("stale");
    ASSERT_TRUE(view("Cnew{Enter}{Esc}"));
    EXPECT_EQ(commentOf(1), "new");
}

// Fifty characters fill the first row of 40 and ten cells of the second. The cursor starts on the
// first cell, and the field reaches to column 74 on both rows, inside the frame.
TEST_F(CommentTest, TheLineBeingEditedIsHighlightedAndTheFieldIsTheInfoWindowsCommentArea) {
    setNodeText(entry[1], std::string(40, 'a') + std::string(10, 'b'));
    ASSERT_FALSE(view("C"));
    EXPECT_EQ(attrAt(3, 2), selectAttr());
    EXPECT_EQ(screenText(11, 35, 40), std::string(40, 'a'));
    EXPECT_EQ(screenText(12, 35, 11), std::string(10, 'b') + ' ');
    EXPECT_EQ(cursorRow(), 11);
    EXPECT_EQ(cursorColumn(), 35);
    EXPECT_EQ(screenCharAt(11, 33), static_cast<uint8_t>(cp::V));  // the frame around it stays
    EXPECT_EQ((attrAt(12, 74) >> 4) & 7, colorOf(kWindowBackground));
}

TEST_F(CommentTest, PgDnSavesAndMovesOnToTheNextEntryThatIsNotErased) {
    entry[2]->setName(kErasedName);
    setNodeText(entry[4], "kept");
    // Entry 2 is erased, so PgDn goes from 1 to 3, which is row 5 of the screen.
    ASSERT_FALSE(view("Cfirst{PgDn}"));
    EXPECT_EQ(commentOf(1), "first");
    EXPECT_EQ(attrAt(5, 2), selectAttr());  // TOOLS.ARC
    EXPECT_EQ(attrAt(3, 2), windowAttr());
    EXPECT_EQ(screenText(11, 35, 40), std::string(40, ' '));
    EXPECT_EQ(screenText(3, 34, 10), " TOOLS.ARC");

    start();
    // The first half left the View waiting in an open comment. Building the catalog again gives
    // the second half fresh nodes, and SetUp also refills entry with them.
    SetUp();
    entry[2]->setName(kErasedName);
    setNodeText(entry[4], "kept");
    // Each PgDn stores the line and opens the next entry, and PgUp does the same backwards. End
    // puts the cursor behind kept, so the exclamation mark is appended. The skipped entry 2 must
    // not be given an empty comment on the way.
    ASSERT_TRUE(view("Cfirst{PgDn}second{PgDn}{End}!{PgUp}{Enter}{Esc}"));
    EXPECT_EQ(commentOf(1), "first");
    EXPECT_FALSE(entry[2]->hasText());
    EXPECT_EQ(commentOf(3), "second");
    EXPECT_EQ(commentOf(4), "kept!");
    EXPECT_EQ(commentOf(3), "second");  // PgUp went back to it and Enter kept it
}

// There is no entry to move to, so the same one is opened again with the stored text and the
// cursor back on the first cell.
TEST_F(CommentTest, PgDnOnTheLastEntrySavesAndEditsItAgain) {
    ASSERT_FALSE(view("{End}Cz{PgDn}"));
    EXPECT_EQ(commentOf(6), "z");
    EXPECT_EQ(attrAt(8, 2), selectAttr());
    EXPECT_EQ(screenText(11, 35, 2), "z ");
    EXPECT_EQ(cursorRow(), 11);
}

TEST_F(CommentTest, EscKeepsTheCommentAsItWas) {
    setNodeText(entry[1], "old");
    ASSERT_TRUE(view("Cchanged{Esc}{Esc}"));
    EXPECT_EQ(commentOf(1), "old");
    // The flag is set although the text is the same as before.
    EXPECT_TRUE(changesMade);
}

TEST_F(CommentTest, NoRoomForANewComment) {
    // 4 * 6 + 2 = 26 bytes are set aside for the list of six entries that the View builds. What is
    // left then is exactly TextSize, and that is not enough: a new comment needs more than its own
    // size to be free.
    memoryCharge(memoryFree() - (4 * 6 + 2) - TextSize);  // 81 left once the list is built
    ASSERT_FALSE(view("C"));
    EXPECT_NE(screenLine(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    EXPECT_FALSE(entry[1]->hasText());

    start();
    SetUp();
    setNodeText(entry[1], "old");
    // The free memory is read after the old comment was stored, so that one is already paid for
    // and editing it takes nothing more.
    memoryCharge(memoryFree() - (4 * 6 + 2) - TextSize);
    ASSERT_TRUE(view("Cx{Enter}{Esc}"));  // an existing comment can still be edited
    EXPECT_EQ(commentOf(1), "xold");
}

TEST_F(CommentTest, NoRoomForTheNextEntrysCommentEndsTheWalk) {
    // Room for two comments by size, but the first one uses up half. The remaining TextSize is
    // again too little, so the walk stops at entry 2 with the message, after entry 1 has been
    // saved.
    memoryCharge(memoryFree() - (4 * 6 + 2) - 2 * TextSize);
    ASSERT_FALSE(view("Ca{PgDn}"));
    EXPECT_EQ(commentOf(1), "a");
    EXPECT_NE(screenLine(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    EXPECT_FALSE(entry[2]->hasText());
    start();
    SetUp();
    memoryCharge(memoryFree() - (4 * 6 + 2) - 2 * TextSize);
    ASSERT_TRUE(view("Ca{PgDn}{Esc}"));  // Esc dismisses the message and then leaves the View
    EXPECT_EQ(commentOf(1), "a");
    EXPECT_FALSE(entry[2]->hasText());
}

using BufferTest = BrowseTest;

TEST_F(BufferTest, CopyAndPaste) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    CatalogNode* a = addFile(top, "A");
    CatalogNode* b = addFile(top, "B");
    CatalogNode* c = addFile(top, "C");
    setNodeText(a, "from a");
    setNodeText(b, "from b");
    // The buffer holds its own text, from which any number of entries can be pasted. Pasting onto
    // an entry with a comment reuses its memory; pasting onto one without takes a new TextSize.
    copyComment(a);
    EXPECT_EQ(commentBuffer, "from a");
    pasteComment(b);  // replaces
    pasteComment(c);  // allocates
    EXPECT_EQ(b->textView(), "from a");
    EXPECT_EQ(c->textView(), "from a");
    EXPECT_TRUE(changesMade);

    CatalogNode* none = addFile(top, "D");
    uint32_t before = memoryFree();
    copyComment(none);  // an entry without a comment empties the buffer
    EXPECT_EQ(commentBuffer, "");
    changesMade = false;
    pasteComment(a);  // and pasting the empty buffer removes a comment
    EXPECT_FALSE(a->hasText());
    EXPECT_EQ(memoryFree() - before, static_cast<uint32_t>(TextSize));
    EXPECT_TRUE(changesMade);
}

TEST_F(BufferTest, PastingWithoutRoomForANewComment) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    CatalogNode* a = addFile(top, "A");
    CatalogNode* b = addFile(top, "B");
    setNodeText(b, "old");
    commentBuffer = "new";
    memoryCharge(memoryFree() - TextSize);
    // The message about too little memory waits for a key, and the x answers it. Without it the
    // call would not come to its end.
    typeKeys("x");
    ASSERT_TRUE(runsToEnd([&] { pasteComment(a); }));
    EXPECT_FALSE(a->hasText());
    EXPECT_NE(screenLine(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    EXPECT_FALSE(changesMade);
    pasteComment(b);  // replacing needs nothing new
    EXPECT_EQ(b->textView(), "new");
}

using EraseTest = BrowseTest;

TEST_F(EraseTest, TheQuestionStaysUntilYNOrEsc) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    CatalogNode* file = addFile(top, "GAME.EXE", 5000, 0x1262, kAttrArchive | kAttrReadOnly);
    setNodeText(file, "remember");
    setNodeLongName(file, "game.exe");
    const uint32_t before = memoryFree();
    // None of these keys is an answer, so the question is still on the screen when they are used
    // up.
    typeKeys("xq{Down}");
    EXPECT_FALSE(runsToEnd([&] { eraseEntry(file); }));
    EXPECT_EQ(screenLine(23), " Delete GAME.EXE, confirm ? : (Y/N)");
    EXPECT_EQ(screenLine(24), "");
    EXPECT_EQ(file->name(), "GAME.EXE");
    // Both answers end the question and leave the entry and erasePending as they were.
    for (const char* answer : {"n", "{Esc}"}) {
        typeKeys(answer);
        ASSERT_TRUE(runsToEnd([&] { eraseEntry(file); }));
        EXPECT_EQ(file->name(), "GAME.EXE");
        EXPECT_FALSE(erasePending);
    }
    typeKeys("y");
    ASSERT_TRUE(runsToEnd([&] { eraseEntry(file); }));
    EXPECT_EQ(file->name(), kErasedName);
    EXPECT_EQ(file->size, 0);
    EXPECT_EQ(file->date, 0);
    EXPECT_EQ(file->attr, kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(file->textView(), "remember");
    EXPECT_EQ(file->longName(), "");  // the erase mark is its only name
    // The long name has 8 characters, and its charge is given back at once. The comment stays with
    // the entry and remains charged.
    EXPECT_EQ(memoryFree(), before + longNameCharge(8));
    EXPECT_TRUE(erasePending);
    EXPECT_FALSE(changesMade);  // that comes when the View frees it
}

// Both calls must return without asking: no keys are queued, and the screen is compared before and
// after.
TEST_F(EraseTest, SubdirectoryEntriesAndVolumesAreNotErased) {
    CatalogNode* volume = addVolume("V:");
    CatalogNode* sub = addSubdirectory(directoryOf(volume, "V:"), "SUB");
    std::string before = screenDump();
    ASSERT_TRUE(runsToEnd([&] { eraseEntry(sub); }));
    ASSERT_TRUE(runsToEnd([&] { eraseEntry(volume); }));
    EXPECT_EQ(screenDump(), before);
    EXPECT_EQ(sub->name(), "SUB");
    EXPECT_FALSE(erasePending);
}

class DeleteVolumesTest : public BrowseTest {
protected:
    // A false result leaves the delete screen as the user would see it, and the next call enters
    // it anew.
    bool run(std::string_view script) {
        typeKeys(script);
        return runsToEnd([] { deleteVolumes(); });
    }
};

TEST_F(DeleteVolumesTest, TheScreenAndTheQuestion) {
    buildWorkVolume();
    ASSERT_FALSE(run(""));
    EXPECT_EQ(screenLine(23), "   Delete volume");
    EXPECT_EQ(screenText(24, 65, 13), "<ESC> to exit");
    EXPECT_EQ(screenText(5, 28, 23), std::string(1, cp::TL) + std::string(21, cp::H) + cp::TR);
    EXPECT_EQ(entryLine(1, 28, 4), lineText(1, "WORK:"));
    EXPECT_EQ(attrAt(6, 29), selectAttr());
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 1    ");
    ASSERT_FALSE(run("D"));
    EXPECT_EQ(screenLine(23), "delete WORK:Confirm? (Y/N)");
    // Column 13 is the first letter of Confirm, right behind the 12 characters of the text before
    // it. The word blinks in the menu colours.
    EXPECT_EQ(attrAt(23, 13), attrOnBackground(kMenuBackground, colorOf(kMenuText) + kBlinkBit));
}

TEST_F(DeleteVolumesTest, DeletingTheOnlyVolumeFreesItAllAndLeavesAnEmptyList) {
    buildWorkVolume();
    setNodeText(catalogRoot->firstChild, "the volume's comment");
    setNodeText(findDirectory("WORK:")->firstChild, "an entry's comment");
    uint32_t before = memoryFree();
    ASSERT_TRUE(run("DY{Esc}"));
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_TRUE(changesMade);
    // One volume node, three directory nodes with their texts, six entries
    // and two comments.
    EXPECT_EQ(memoryFree() - before, static_cast<uint32_t>(NodeSize + 3 * (NodeSize + TextSize) + 6 * NodeSize + 2 * TextSize));
    ASSERT_FALSE(run("DY"));  // D does nothing now
    EXPECT_EQ(screenText(1, 1, 19), "     Entries: 0    ");
    EXPECT_EQ(entryLine(1, 28, 4), std::string(20, ' '));
    EXPECT_EQ(screenLine(23), "   Delete volume");
}

TEST_F(DeleteVolumesTest, OnlyYDeletesAndEscAsTheAnswerLeaves) {
    addVolume("A:");
    addVolume("B:");
    addVolume("C:");
    // Any key other than Y returns to the list, which is why Down works after n and x. Esc is
    // different: as an answer it leaves the whole screen, so one is enough here.
    ASSERT_TRUE(run("Dn{Down}Dx{Down}D{Esc}"));
    EXPECT_EQ(countChildren(catalogRoot), 3);
    EXPECT_FALSE(changesMade);
}

TEST_F(DeleteVolumesTest, AfterADeletionTheSelectionStaysInPlace) {
    addVolume("A:");
    addVolume("B:");
    addVolume("C:");
    // With B: gone, C: moves up to index 2, and the highlight stays on that line, row 7.
    ASSERT_FALSE(run("{Down}DY"));
    EXPECT_EQ(findChild("B:", catalogRoot), nullptr);
    EXPECT_EQ(entryLine(2, 28, 4), lineText(2, "C:"));
    EXPECT_EQ(attrAt(7, 29), selectAttr());
    // Here the last index disappears, so the selection has to fall back to the entry before it.
    // The Esc then ends the screen with only A: left.
    ASSERT_TRUE(run("{End}DY{Esc}"));  // the last: the selection moves back
    EXPECT_EQ(countChildren(catalogRoot), 1);
    EXPECT_EQ(catalogRoot->firstChild->name(), "A:");
}

}  // namespace
