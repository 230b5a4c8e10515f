/*
 * Builds small catalog trees and checks their sibling order, their lookups and the accounting of
 * the memory they take. Nodes are made unlinked, given names, texts or host facts, linked with
 * insertChild and released with freeSubtree. The root, the memory budget and the record counts are
 * shared program state, so the fixture sets up a new catalog before each of its tests, and the
 * accounting checks compare memoryFree() and catalogRecordsInUse() with values read earlier in the
 * same test. A node that is not put below catalogRoot has to be freed by the test itself if the
 * balance is to come out even.
 */
#include "catalog/catalog_tree.h"

#include <random>

#include "platform/host/memory_budget.h"
#include "support/harness.h"

namespace {

class CatalogTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is made here, so a baseline that a test reads later with memoryFree() already
        // includes the charge for the root and its text.
        resetProgramState();
        newCatalog();
    }
    // The node comes back unlinked: the caller inserts it somewhere or frees it.
    CatalogNode* node(std::string_view name) {
        CatalogNode* n = newNode();
        n->setName(name);
        return n;
    }
    // Lists the children in sibling order, each closed by a comma, and checks each parent link on
    // the way. A text follows its name after "=", so an empty text shows as "=" while a node
    // without one shows its name alone: three nameless directories can read "=\B,=\A,=,".
    std::string childNames(const CatalogNode* parent) {
        std::string names;
        for (const CatalogNode* c = parent->firstChild; c; c = c->next) {
            EXPECT_EQ(c->parent, parent);
            names += std::string(c->name()) + (c->hasText() ? "=" + std::string(c->textView()) : "") + ",";
        }
        return names;
    }
};

TEST_F(CatalogTreeTest, NewCatalogMakesAnEmptyRootAndClearsTheFlags) {
    // All four globals get values that newCatalog must replace, or else the checks below could
    // pass without it doing anything. The current name is expected to become the default one,
    // MY.CAT, and not to be emptied.
    changesMade = true;
    outOfMemory = true;
    defaultCatalogName = "MY.CAT";
    currentCatalogName = "OTHER.CAT";
    newCatalog();
    EXPECT_EQ(catalogRoot->name(), "root");
    // An empty text is not the same as no text: the root has one, and it is charged like any
    // other.
    EXPECT_TRUE(catalogRoot->hasText());
    EXPECT_EQ(catalogRoot->textView(), "");
    EXPECT_EQ(catalogRoot->parent, nullptr);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(currentCatalogName, "MY.CAT");
    EXPECT_FALSE(changesMade);
    EXPECT_FALSE(outOfMemory);
}

TEST_F(CatalogTreeTest, InsertKeepsAscendingOrderAndPutsANewEqualNameFirst) {
    CatalogNode* b1 = node("B");
    insertChild(b1, catalogRoot);
    insertChild(node("A"), catalogRoot);
    insertChild(node("C"), catalogRoot);
    CatalogNode* b2 = node("B");
    insertChild(b2, catalogRoot);
    EXPECT_EQ(childNames(catalogRoot), "A,B,B,C,");
    // The names alone can't tell the two B nodes apart, so their addresses show that the later one
    // stands first.
    EXPECT_EQ(catalogRoot->firstChild->next, b2);
    EXPECT_EQ(b2->next, b1);
}

TEST_F(CatalogTreeTest, NamesCompareAsBytesWithTheShorterLeadingPartFirst) {
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end the \xAF escape
    for (const char* n : {"a", "README.TXT", "Z", "README", "\xAF" "DELETED\xAE", ""}) insertChild(node(n), catalogRoot);
    // Bytes count as unsigned: \xAF is 175 and comes after "a", which is 97. Compared as signed
    // characters it would be negative and move to the front.
    EXPECT_EQ(childNames(catalogRoot), ",README,README.TXT,Z,a,\xAF" "DELETED\xAE,");
}

TEST_F(CatalogTreeTest, DirectoryNodesStandInReverseOrderOfCreation) {
    CatalogNode* volume = node("WORK:");
    for (const char* path : {"", "\\A", "\\B"}) {
        // The directories all have an empty name, so they are equal to the ordering and each new
        // one goes before those already there. The path is in the text, which plays no part in the
        // order.
        CatalogNode* dir = node("");
        setNodeText(dir, path);
        insertChild(dir, volume);
    }
    EXPECT_EQ(childNames(volume), "=\\B,=\\A,=,");
    // This volume was never put below the root, so nothing else would free it.
    freeSubtree(volume);
}

TEST_F(CatalogTreeTest, BatchInsertGivesTheOrderOfOneByOneInserts) {
    // The fixed seed gives the same rounds in each run, so a round number in a failure message can
    // be found again.
    std::mt19937 random(7);
    const char* names[] = {"A", "B", "B", "C", "", "AB", "A", "b", "Z"};
    for (int round = 0; round < 200; ++round) {
        CatalogNode* one = node("one");
        CatalogNode* batched = node("batch");
        std::vector<CatalogNode*> batch;
        // With 0 to 3 children in place and 0 to 7 to add, a round may also have an empty batch,
        // an empty parent or both.
        int existing = static_cast<int>(random() % 4);
        int added = static_cast<int>(random() % 8);
        for (int i = 0; i < existing + added; ++i) {
            const char* name = names[random() % 9];
            CatalogNode* a = node(name);
            CatalogNode* b = node(name);
            a->date = b->date = static_cast<uint16_t>(i);  // tells equal names apart
            // The first parent gets each node singly and serves as the model. The second gets the
            // same names and dates, but only the existing ones singly; the rest wait for the
            // batch.
            insertChild(a, one);
            if (i < existing)
                insertChild(b, batched);
            else
                batch.push_back(b);
        }
        // Equal names must end up as if inserted in the batch's order, the last one foremost and
        // all of them before those already there. With B0 in place and a batch of B1 and B2, the
        // result is B2 B1 B0.
        insertChildren(batch, batched);
        std::string expected, got;
        for (CatalogNode* c = one->firstChild; c; c = c->next) expected += std::string(c->name()) + std::to_string(c->date) + " ";
        for (CatalogNode* c = batched->firstChild; c; c = c->next) {
            EXPECT_EQ(c->parent, batched);
            got += std::string(c->name()) + std::to_string(c->date) + " ";
        }
        ASSERT_EQ(got, expected) << "round " << round;
        freeSubtree(one);
        freeSubtree(batched);
    }
}

TEST_F(CatalogTreeTest, FreeSubtreeUnlinksAVolumeAndGivesEveryChargeBack) {
    uint32_t before = memoryFree();
    CatalogNode* a = node("A:");
    CatalogNode* b = node("B:");
    CatalogNode* c = node("C:");
    for (CatalogNode* v : {a, b, c}) insertChild(v, catalogRoot);
    CatalogNode* dir = node("");
    setNodeText(dir, "B:");
    insertChild(dir, b);
    CatalogNode* entry = node("FILE.TXT");
    setNodeText(entry, "a comment");
    insertChild(entry, dir);
    // The five nodes are the three volumes, the directory and the entry; the two texts belong to
    // the directory and the entry.
    EXPECT_EQ(before - memoryFree(), 5u * NodeSize + 2u * TextSize);
    // B: stands between the other two, so its removal has to join A: to C:. Its subtree holds
    // three of the five nodes and both texts, which leaves two nodes charged.
    freeSubtree(b);
    EXPECT_EQ(childNames(catalogRoot), "A:,C:,");
    EXPECT_EQ(before - memoryFree(), 2u * NodeSize);
    freeSubtree(a);
    freeSubtree(c);
    EXPECT_EQ(memoryFree(), before);
}

TEST_F(CatalogTreeTest, FreeingTheRootFreesTheWholeCatalog) {
    setMemoryBudget(100000);
    // Read after the budget is set and while the root stands, so freeing the whole catalog must
    // end above this value by the root's own share.
    uint32_t empty = memoryFree();
    CatalogNode* v = node("V:");
    insertChild(v, catalogRoot);
    for (int i = 0; i < 50; ++i) insertChild(node(std::to_string(i)), v);
    freeSubtree(catalogRoot);
    // Cleared so that nothing later follows the address of the freed root.
    catalogRoot = nullptr;
    EXPECT_EQ(memoryFree(), empty + NodeSize + TextSize);  // the root and its text too
}

TEST_F(CatalogTreeTest, FreeingAnUnlinkedNodeWorks) {
    uint32_t before = memoryFree();
    CatalogNode* volume = node(":");
    CatalogNode* dir = node("");
    setNodeText(dir, "");
    insertChild(dir, volume);
    // The volume has no parent and no siblings, so there is no list to take it out of; its
    // directory and that directory's empty text must still be given back.
    freeSubtree(volume);
    EXPECT_EQ(memoryFree(), before);
}

TEST_F(CatalogTreeTest, TextsAreChargedOnceWhateverTheirLength) {
    uint32_t before = memoryFree();
    CatalogNode* n = node("X");
    setNodeText(n, "short");
    setNodeText(n, std::string(100, 'L'));
    // setNodeText keeps the first 80 characters and drops the rest without an error. The second
    // text replaces the first, so one TextSize is charged and not two.
    EXPECT_EQ(n->textView(), std::string(80, 'L'));
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize + TextSize));
    clearNodeText(n);
    EXPECT_FALSE(n->hasText());
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize));
    freeSubtree(n);
}

TEST_F(CatalogTreeTest, APathIsKeptWholeAndChargedForEvery80CharactersBegun) {
    struct Case { size_t length; uint32_t charge; };
    // The charge is 81 for each 80 characters begun, and at least 81 even for an empty path. So 80
    // characters cost 81, 81 cost 162, and 1000 make twelve and a half parts, counted as 13.
    const Case cases[] = {{0, 81}, {1, 81}, {80, 81}, {81, 162}, {160, 162}, {161, 243}, {1000, 13 * 81}};
    uint32_t before = memoryFree();
    CatalogNode* n = node("");
    for (const Case& c : cases) {
        std::string path(c.length, 'p');
        if (c.length > 0) path.back() = 'z';  // the last character is kept too
        // The same node takes every length in turn, so the charge of the path before must be given
        // back each time, or the sums would grow from case to case.
        setNodePath(n, path);
        EXPECT_EQ(n->textView(), path) << c.length;
        EXPECT_EQ(before - memoryFree(), NodeSize + c.charge) << c.length;
    }
    // From long to long, long to short and back: the charge follows.
    setNodePath(n, std::string(200, 'a'));
    setNodeText(n, "a comment of its own");
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize + TextSize));
    setNodePath(n, std::string(170, 'b'));
    // A path made from the node's own text.
    setNodePath(n, std::string(n->textView()) + "\\SUB");
    EXPECT_EQ(n->textView(), std::string(170, 'b') + "\\SUB");
    // The argument is a view into the very text being replaced, so its 90 characters have to be
    // read before the old text is given up.
    setNodePath(n, n->textView().substr(0, 90));
    EXPECT_EQ(n->textView(), std::string(90, 'b'));
    // A long text taken over by another node keeps its characters and its
    // charge, which freeing gives back.
    CatalogNode* other = node("");
    moveNodeText(n, other);
    EXPECT_FALSE(n->hasText());
    EXPECT_EQ(other->textView(), std::string(90, 'b'));
    // 90 characters begin a second 80, hence 162. They are charged once, to the node that took the
    // text over.
    EXPECT_EQ(before - memoryFree(), 2u * NodeSize + 162u);
    freeSubtree(other);
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize));
    setNodePath(n, std::string(500, 'c'));
    // Clearing gives back the whole charge of a long path, here 7 times 81 for 500 characters, and
    // not just one TextSize.
    clearNodeText(n);
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize));
    freeSubtree(n);
    EXPECT_EQ(memoryFree(), before);
}

TEST_F(CatalogTreeTest, ALongNameKeepsItsBytesAndIsChargedWhatItsRecordTakes) {
    // Any bytes at all, the empty byte and invalid UTF-8 among them, and
    // lengths on both sides of the 255 that one length byte holds.
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    const std::string cases[] = {"a", "readme.txt", std::string("a\0b\xFF\n", 5), std::string(255, 'x'),
                                 std::string(256, 'y'), every + every};
    // Record counts are compared with this starting point too, because the root is already in use.
    const CatalogRecordCounts none = catalogRecordsInUse();
    uint32_t before = memoryFree();
    CatalogNode* n = node("README.TXT");
    EXPECT_EQ(n->longName(), "");
    EXPECT_EQ(hostNameOf(n), "README.TXT");  // no long name: the short name is the host's
    for (const std::string& name : cases) {
        setNodeLongName(n, name);
        EXPECT_EQ(n->longName(), name) << name.size();
        EXPECT_EQ(hostNameOf(n), name) << name.size();
        EXPECT_EQ(before - memoryFree(), NodeSize + longNameCharge(name.size())) << name.size();
        // The name is replaced in each round, so the node holds one host record throughout,
        // however the length changes.
        EXPECT_EQ(catalogRecordsInUse().hostRecords, none.hostRecords + 1) << name.size();
    }
    // Up to 255 bytes a name costs its length and 1 more; from 256 on it costs its length and 5
    // more.
    EXPECT_EQ(longNameCharge(255), 256u);
    EXPECT_EQ(longNameCharge(256), 261u);
    // The node's own name given again, and then none.
    setNodeLongName(n, n->longName());
    EXPECT_EQ(n->longName(), every + every);
    // An empty name means no long name. No other host fact is set here, so the record goes as
    // well.
    setNodeLongName(n, "");
    EXPECT_EQ(n->longName(), "");
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize));
    EXPECT_EQ(catalogRecordsInUse().hostRecords, none.hostRecords);

    // Freeing nodes gives their long names back; a freed record serves the
    // next name of its length.
    CatalogNode* v = node("V:");
    insertChild(v, catalogRoot);
    for (int i = 0; i < 100; ++i) {
        CatalogNode* e = node("E" + std::to_string(i));
        // Every tenth name gets 300 more characters, so the subtree freed below holds names from
        // both sides of the 255 limit.
        setNodeLongName(e, "entry number " + std::to_string(i) + (i % 10 ? "" : std::string(300, '!')));
        insertChild(e, v);
    }
    EXPECT_EQ(catalogRecordsInUse().hostRecords, none.hostRecords + 100);
    freeSubtree(v);
    freeSubtree(n);
    EXPECT_EQ(memoryFree(), before);
    EXPECT_EQ(catalogRecordsInUse(), none);
    CatalogNode* again = node("X");
    // This name is 15 characters long, like many of those just freed, so it may land in a used
    // record and must read back without remains of the old name.
    setNodeLongName(again, "entry number 42");
    EXPECT_EQ(again->longName(), "entry number 42");
    // A run cut short: every record free at once.
    reclaimAllCatalogRecords();
    // The zeros cover the root and the node above too, although neither was freed by itself; their
    // pointers must not be followed after this.
    EXPECT_EQ(catalogRecordsInUse(), (CatalogRecordCounts{0, 0, 0, 0}));
}

TEST_F(CatalogTreeTest, FindDirectoryTellsPathsApartPast80Characters) {
    // DEEP:\DIRNAME1 ... \DIRNAME8 is 77 characters: ALPHA1 and ALPHA2 below
    // it differ only after the 80th.
    CatalogNode* deep = node("DEEP:");
    insertChild(deep, catalogRoot);
    std::string base = "DEEP:";
    for (int i = 1; i <= 8; ++i) base += "\\DIRNAME" + std::to_string(i);
    // The case depends on this length: with \ALPHA1 the path has 84 characters, and the digit that
    // tells the two directories apart is the last.
    ASSERT_EQ(base.size(), 77u);
    CatalogNode* alpha1 = node("");
    // setNodePath keeps the whole path. setNodeText would cut both directories to the same 80
    // characters.
    setNodePath(alpha1, base + "\\ALPHA1");
    insertChild(alpha1, deep);
    CatalogNode* alpha2 = node("");
    setNodePath(alpha2, base + "\\ALPHA2");
    insertChild(alpha2, deep);
    EXPECT_EQ(findDirectory(base + "\\ALPHA1"), alpha1);
    EXPECT_EQ(findDirectory(base + "\\ALPHA2"), alpha2);
    // The first 80 characters end in \AL, a leading part of both paths, and a leading part is no
    // match.
    EXPECT_EQ(findDirectory((base + "\\ALPHA1").substr(0, 80)), nullptr);  // the cut text is no directory
    EXPECT_EQ(findDirectory(base + "\\ALPHA"), nullptr);
}

TEST_F(CatalogTreeTest, NamesAreCutTo12) {
    CatalogNode* n = node("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(n->name(), "ABCDEFGHIJKL");
    freeSubtree(n);
}

TEST_F(CatalogTreeTest, FindChildMatchesExactlyAndReturnsTheFirst) {
    CatalogNode* first = node("WORK:");
    insertChild(node("WORK"), catalogRoot);
    insertChild(first, catalogRoot);
    CatalogNode* second = node("WORK:");
    insertChild(second, catalogRoot);  // goes before the first
    // Of two equal names the later insert stands first and is the one found. WORK without the
    // colon is a name of its own, case counts, and a null parent gives null instead of a crash.
    EXPECT_EQ(findChild("WORK:", catalogRoot), second);
    EXPECT_EQ(findChild("work:", catalogRoot), nullptr);
    EXPECT_EQ(findChild("WORK:X", catalogRoot), nullptr);
    EXPECT_EQ(findChild("X", nullptr), nullptr);
}

TEST_F(CatalogTreeTest, FindDirectoryTakesTheVolumeUpToItsColon) {
    CatalogNode* work = node("WORK:");
    insertChild(work, catalogRoot);
    CatalogNode* util = node("C:\\UTIL:");
    insertChild(util, catalogRoot);
    // Adds a directory the way the catalog keeps it: the name is empty and the text holds the full
    // path, beginning with the volume's name.
    auto addDir = [&](CatalogNode* volume, const std::string& text) {
        CatalogNode* d = node("");
        setNodeText(d, text);
        insertChild(d, volume);
        return d;
    };
    CatalogNode* top = addDir(work, "WORK:");
    CatalogNode* sub = addDir(work, "WORK:\\UTIL");
    CatalogNode* src = addDir(util, "C:\\UTIL:\\SRC");
    EXPECT_EQ(findDirectory("WORK:"), top);
    EXPECT_EQ(findDirectory("WORK:\\UTIL"), sub);
    EXPECT_EQ(findDirectory("C:\\UTIL:\\SRC"), src);
    EXPECT_EQ(findDirectory("WORK"), nullptr);           // no colon
    EXPECT_EQ(findDirectory("WORK:\\util"), nullptr);    // case counts
    EXPECT_EQ(findDirectory("OTHER:\\UTIL"), nullptr);   // no such volume
    // The volume's own name has a colon inside. Stopping at the first one would give C:, which is
    // no volume here, and \SRC would not be found.
    EXPECT_EQ(volumePart("C:\\UTIL:\\SRC"), "C:\\UTIL:");
    EXPECT_EQ(volumePart("WORK:\\UTIL"), "WORK:");
    EXPECT_EQ(volumePart("WORK"), "");
}

TEST_F(CatalogTreeTest, AVolumeCutTo12CharactersFindsNoneOfItsDirectories) {
    // A path of 12 characters leaves no room for the closing colon.
    CatalogNode* volume = node("C:\\UTIL\\SRC1:");
    EXPECT_EQ(volume->name(), "C:\\UTIL\\SRC1");
    insertChild(volume, catalogRoot);
    CatalogNode* d = node("");
    setNodeText(d, "C:\\UTIL\\SRC1");
    insertChild(d, volume);
    // The directory is there and its text is equal, yet the lookup fails: the only colon left is
    // the one after C, and the part up to it is not the volume's name.
    EXPECT_EQ(findDirectory("C:\\UTIL\\SRC1"), nullptr);
}

TEST_F(CatalogTreeTest, AnInodeAndAnIdentityShareTheLongNamesRecordAndAreNotCharged) {
    const CatalogRecordCounts none = catalogRecordsInUse();
    uint32_t before = memoryFree();
    CatalogNode* n = node("X.TXT");
    // An inode alone is enough to make a host record, but it adds nothing to the charge.
    setNodeInode(n, 0x123456789ABCDEFull);
    EXPECT_EQ(n->inode(), 0x123456789ABCDEFull);
    EXPECT_EQ(n->longName(), "");
    EXPECT_FALSE(n->hasLongName());
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(NodeSize));
    EXPECT_EQ(catalogRecordsInUse().hostRecords, none.hostRecords + 1);
    // Each fact stays while another changes, names of any length among them.
    for (const std::string& name : {std::string("x.txt"), std::string(255, 'y'), std::string(300, 'z'), std::string()}) {
        // The names go from 5 to 255 to 300 bytes and then to none, and the inode must be carried
        // along each time. The empty name at the end removes the name and its charge, while the
        // record stays for the inode.
        setNodeLongName(n, name);
        EXPECT_EQ(n->longName(), name) << name.size();
        EXPECT_EQ(n->hasLongName(), !name.empty()) << name.size();
        EXPECT_EQ(n->inode(), 0x123456789ABCDEFull) << name.size();
        EXPECT_EQ(before - memoryFree(), NodeSize + (name.empty() ? 0 : longNameCharge(name.size()))) << name.size();
        EXPECT_EQ(catalogRecordsInUse().hostRecords, none.hostRecords + 1) << name.size();
    }
    setNodeLongName(n, "readme.txt");
    // Zero takes the inode away; the record remains because the name still needs it.
    setNodeInode(n, 0);
    EXPECT_EQ(n->longName(), "readme.txt");
    EXPECT_EQ(n->inode(), 0u);
    setNodeLongName(n, "");
    EXPECT_EQ(n->hostRecord(), nullptr);  // no fact left, no record
    // A volume's identity: its file system's and its top folder's inode.
    CatalogNode* v = node("V:");
    setVolumeIdentity(v, "0f3c-77aa", 0);
    EXPECT_EQ(v->fileSystemId(), "0f3c-77aa");
    EXPECT_EQ(v->inode(), 0u);
    // Given again, the identity is replaced as a whole, in the same call as the inode.
    setVolumeIdentity(v, "0f3c-77aa", 4711);
    EXPECT_EQ(v->inode(), 4711u);
    EXPECT_EQ(v->fileSystemId(), "0f3c-77aa");
    // Only the two nodes are charged: the volume's identity and inode are free, and the other node
    // has no facts left.
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(2 * NodeSize));
    freeSubtree(v);
    freeSubtree(n);
    EXPECT_EQ(memoryFree(), before);
    EXPECT_EQ(catalogRecordsInUse(), none);
}

// The size is compared exactly, so a change to the node's fields that makes it larger or smaller
// shows up here.
TEST(CatalogNodeLayoutTest, ANodeIsSmall) {
    // Large catalogs hold millions of these: the text and the host record
    // share one place.
    EXPECT_EQ(sizeof(CatalogNode), 56u);
}

TEST_F(CatalogTreeTest, TextAndHostFactsKeepEachOtherThroughEveryChange) {
    const CatalogRecordCounts none = catalogRecordsInUse();
    const uint32_t before = memoryFree();
    // At 153 characters this is too long for setNodeText, so the loop below gives it to
    // setNodePath.
    const std::string longPath = "W:\\" + std::string(150, 'P');
    // Each node: its facts, then a text set, changed (short to long and
    // back), cleared; the facts and the name stay throughout, and a fact
    // set while the text is there is read back once it has gone.
    struct Case {
        std::string longName;
        // The four cases are no facts, a name only, an inode only, and both with a name past 255
        // bytes.
        uint64_t inode;
    } cases[] = {{"", 0}, {"readme.txt", 0}, {"", 42}, {std::string(300, 'n'), 7}};
    for (const Case& c : cases) {
        CatalogNode* n = node("A.TXT");
        setNodeHostFacts(n, {c.longName, c.inode, {}});
        for (const std::string& text : {std::string("a comment"), longPath, std::string("")}) {
            if (text.size() > kTextMax)
                setNodePath(n, text);
            else
                setNodeText(n, text);
            // The last of the three texts is empty and still counts as a text.
            EXPECT_TRUE(n->hasText());
            EXPECT_EQ(n->textView(), text);
            EXPECT_EQ(n->longName(), c.longName);
            EXPECT_EQ(n->inode(), c.inode);
            EXPECT_EQ(n->name(), "A.TXT");
        }
        // In the first case the node has no facts yet, so this makes its first host record, with
        // inode 1, while the text is in place. The name is changed at the same time to show that
        // neither disturbs the other.
        setNodeInode(n, c.inode + 1);
        n->setName("B.TXT");
        EXPECT_TRUE(n->hasText());
        // Only now does the text leave the place it shares with the host record; the new inode and
        // the long name must still be there.
        clearNodeText(n);
        EXPECT_FALSE(n->hasText());
        EXPECT_EQ(n->textView(), "");
        EXPECT_EQ(n->longName(), c.longName);
        EXPECT_EQ(n->inode(), c.inode + 1);
        EXPECT_EQ(n->name(), "B.TXT");
        freeSubtree(n);
    }
    // A text moved between two nodes with facts of their own: each keeps
    // its own facts, the text goes across (in place of the other's text).
    CatalogNode* from = node("FROM");
    CatalogNode* to = node("TO");
    setNodeHostFacts(from, {"from's long name", 1, {}});
    setNodeHostFacts(to, {"to's long name", 2, {}});
    setNodeText(from, "moved");
    setNodeText(to, "replaced");
    // The target's old text is given up along with its charge, and only the text crosses over, not
    // the name or the inode.
    moveNodeText(from, to);
    EXPECT_FALSE(from->hasText());
    EXPECT_EQ(to->textView(), "moved");
    EXPECT_EQ(from->longName(), "from's long name");
    EXPECT_EQ(from->inode(), 1u);
    EXPECT_EQ(to->longName(), "to's long name");
    EXPECT_EQ(to->inode(), 2u);
    setNodeLongName(to, "");
    setNodeInode(to, 0);
    // The last fact goes while a text is present: the record is dropped and the text must stay
    // readable.
    EXPECT_EQ(to->hostRecord(), nullptr);
    EXPECT_EQ(to->textView(), "moved");
    moveNodeText(from, to);  // nothing to move: the other's text goes
    EXPECT_FALSE(to->hasText());
    freeSubtree(from);
    freeSubtree(to);
    // Both balances are needed, since inodes take up records without being charged and a lost one
    // would not show in the memory figure.
    EXPECT_EQ(memoryFree(), before);
    EXPECT_EQ(catalogRecordsInUse(), none);
}

}  // namespace
