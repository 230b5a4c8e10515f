/*
 * Checks the lists made from the catalog tree: their order, their length and the memory they are
 * charged. The tree has three levels, volumes, directories and entries, and a list holds pointers
 * to its nodes from slot 1 on, with a null in slot 0. Counting comes first, because the builders
 * are told how many entries to take, and releaseEntryList gives the charge back. The last tests
 * deal with erased entries, which are marked through their name.
 */
#include "browse/entry_list.h"

#include "browse/browse_fixture.h"
#include "platform/host/memory_budget.h"

namespace {

using EntryListTest = BrowseTest;

TEST_F(EntryListTest, CatalogListGroupsByVolumeThenDirectoryNodeThenName) {
    // Added before ALPHA: but listed after it, since volumes stand in name order and not in order
    // of creation.
    CatalogNode* zeta = addVolume("ZETA:");
    CatalogNode* alpha = addVolume("ALPHA:");
    addFile(directoryOf(zeta, "ZETA:"), "Z1");
    CatalogNode* top = directoryOf(alpha, "ALPHA:");
    addFile(top, "B.TXT");
    addFile(top, "A.TXT");
    CatalogNode* sub = addDirectory(alpha, "ALPHA:\\SUB");  // created last: first in the volume
    addFile(sub, "S2");
    addFile(sub, "S1");
    EntryList list = catalogList();
    EXPECT_EQ(list.count, 5);
    EXPECT_EQ(countEntries(), 5);
    EXPECT_EQ(namesOf(list), "S1 S2 A.TXT B.TXT Z1");
    EXPECT_EQ(list.entries[1]->name(), "S1");  // numbered from 1
    releaseEntryList(list);
}

TEST_F(EntryListTest, ManyDirectoriesSomeEmptyKeepTheCatalogOrder) {
    // More directory nodes than are walked side by side, with empty ones and
    // runs where only one has entries.
    int serial = 0;
    for (int v = 0; v < 3; ++v) {
        CatalogNode* volume = addVolume("V" + std::to_string(v) + ":");
        for (int d = 0; d < 23; ++d) {
            CatalogNode* dir = addDirectory(volume, "V" + std::to_string(v) + ":\\D" + std::to_string(d));
            // Directory 1 of V0: gets 7 entries, for example, and directory 5 none. In V1: only
            // directories 1, 2, 3 and 10 are filled, with 8, 6, 4 and 30, so from directory 4 on a
            // single one supplies a long run.
            int entries = (d % 5 == 0 || (v == 1 && d > 3)) ? 0 : (d * 7 + v) % 9;
            if (v == 1 && d == 10) entries = 30;
            // The serial number always has four digits and is never used twice, so name order and
            // creation order agree.
            for (int e = 0; e < entries; ++e) addFile(dir, "F" + std::to_string(1000 + serial++));
        }
    }
    // The reference is a plain walk down the three levels, behind a null for the unused slot 0.
    std::vector<CatalogNode*> expected{nullptr};
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
            for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) expected.push_back(entry);
    EXPECT_EQ(countEntries(), static_cast<int>(expected.size()) - 1);
    EntryList list = catalogList();
    EXPECT_EQ(list.entries, expected);
    releaseEntryList(list);
    EntryList shorter = buildEntryList(7);  // counted fewer than there are: the first seven
    EXPECT_EQ(shorter.count, 7);
    EXPECT_EQ(std::vector<CatalogNode*>(shorter.entries.begin(), shorter.entries.end()),
              std::vector<CatalogNode*>(expected.begin(), expected.begin() + 8));
    releaseEntryList(shorter);
}

TEST_F(EntryListTest, ChildListsOfTheRootAndOfADirectory) {
    buildWorkVolume();
    addVolume("A:", 10);
    EntryList volumes = buildChildList(catalogRoot, countChildren(catalogRoot));
    EXPECT_EQ(namesOf(volumes), "A: WORK:");
    CatalogNode* util = findDirectory("WORK:\\UTIL");
    EntryList dir = buildChildList(util, countChildren(util));
    EXPECT_EQ(namesOf(dir), "FIND.COM TOOLS.ARC");
    EXPECT_EQ(countChildren(nullptr), 0);
    EntryList none = buildChildList(nullptr, 0);
    EXPECT_EQ(none.count, 0);
    releaseEntryList(volumes);
    releaseEntryList(dir);
    releaseEntryList(none);
}

TEST_F(EntryListTest, AListIsCharged4BytesAnEntryAnd2AndGivesThemBack) {
    buildWorkVolume();
    uint32_t before = memoryFree();
    EntryList list = catalogList();
    // The work volume has six entries: 4 times 6 and 2 make 26 bytes. A list without entries still
    // costs the 2.
    EXPECT_EQ(before - memoryFree(), 4u * 6 + 2);
    releaseEntryList(list);
    EXPECT_EQ(memoryFree(), before);
    EntryList empty = buildEntryList(0);
    EXPECT_EQ(before - memoryFree(), 2u);
    releaseEntryList(empty);
    EXPECT_EQ(memoryFree(), before);
}

TEST_F(EntryListTest, TheChargeAndTheFitTestDoNotOverflow) {
    // 4 times 40000 plus 2. Kept in 16 bits it would shrink to 28930, and a list far too large
    // would seem to fit.
    EXPECT_EQ(entryListCharge(40000), 160002u);  // beyond 16 bits
    setMemoryBudget(160004);
    // The charge and one byte more must be below the free memory, so the budget has to exceed the
    // charge by at least 2.
    EXPECT_TRUE(entryListFits(40000));   // 160003 < 160004
    setMemoryBudget(160003);
    EXPECT_FALSE(entryListFits(40000));  // not less
}

TEST_F(EntryListTest, OnlyTheFirstCharacterMarksAnErasedEntry) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    CatalogNode* a = addFile(top, "\xAFX");
    CatalogNode* b = addFile(top, kErasedName);
    CatalogNode* c = addFile(top, "X\xAF");
    CatalogNode* d = addFile(top, "");
    EXPECT_TRUE(isErased(a));
    EXPECT_TRUE(isErased(b));
    EXPECT_FALSE(isErased(c));
    EXPECT_FALSE(isErased(d));
    EXPECT_EQ(std::string(b->name()).size(), 9u);
}

TEST_F(EntryListTest, FreeMarkedChildrenFreesThemAsFreeSubtreeWouldAndKeepsTheRestInOrder) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    for (char c = 'A'; c <= 'J'; ++c) addFile(top, std::string(1, c));
    int erased = 0;
    for (CatalogNode* e = top->firstChild; e; e = e->next) {
        char c = e->name()[0];
        // The marked ones are the first child, two neighbours and the last child: the places where
        // unlinking has to move the head of the chain, step over a run, or end the chain earlier.
        if (c == 'A' || c == 'D' || c == 'E' || c == 'J') {
            e->setName(kErasedName);
            if (c == 'D') setNodeText(e, "a comment");
            ++erased;
        }
    }
    // Measured after the comment is attached, so that its TextSize counts among the memory given
    // back: 4 nodes and one text.
    uint32_t before = memoryFree();
    freeMarkedChildren(top, isErased);
    EXPECT_EQ(memoryFree() - before, static_cast<uint32_t>(erased * NodeSize + TextSize));
    std::string names;
    for (CatalogNode* e = top->firstChild; e; e = e->next) {
        names += e->name();
        EXPECT_EQ(e->parent, top);
    }
    EXPECT_EQ(names, "BCFGHI");
}

}  // namespace
