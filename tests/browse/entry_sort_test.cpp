/*
 * Holds the list sort to an exact permutation, not just to a sorted result. The sort exchanges
 * entries a gap apart and is not stable, so where entries compare equal the outcome depends on
 * which exchanges were made. Two plain versions of it, one on entries and one on 64-bit keys,
 * therefore run on copies of the same input, and the results must match slot for slot. Other tests
 * pin down entryGreater, the comparison underneath, and drive sortDialog with typed keys, looking
 * at the screen and the list.
 */
#include "browse/entry_sort.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "browse/browse_fixture.h"
#include "screen/colors.h"

namespace {

using EntrySortTest = BrowseTest;

// The sort exactly as written: one entryGreater per comparison, exchanges
// of entries `gap` apart.
void writtenSort(std::vector<CatalogNode*>& e, char field, char order) {
    int n = static_cast<int>(e.size()) - 1;  // e[1] to e[n]
    // The gap halves down to 1 and then 0: with 7 entries it is 3, then 1. A list of one entry
    // gives 0 at once and is left alone.
    int gap = n / 2;
    while (gap > 0) {
        for (int i = 1; i <= n - gap; ++i) {
            // Only a strictly greater entry is exchanged. The smaller one is then followed back in
            // steps of the gap until the entry before it is not greater. For 3 1 2 with gap 1: 3
            // and 1 change places, then 3 and 2, and comparing 1 with 2 ends it.
            if (entryGreater(e[i], order, e[i + gap], field)) {
                int j = i;
                do {
                    std::swap(e[j], e[j + gap]);
                    // j may now be 0 or less. The condition below tests that first, so neither the
                    // null in slot 0 nor a place before the vector is compared.
                    j = j - gap;
                } while (!(j < 1 || !entryGreater(e[j], order, e[j + gap], field)));
            }
        }
        gap = gap / 2;
    }
}

EntryList listOf(CatalogNode* dir) { return buildChildList(dir, countChildren(dir)); }

TEST_F(EntrySortTest, EntryGreaterByField) {
    CatalogNode* volume = addVolume("WORK:");
    CatalogNode* util = addDirectory(volume, "WORK:\\UTIL");
    CatalogNode* utilX = addDirectory(volume, "WORK:\\UTIL\\X");
    CatalogNode* readme = addFile(util, "README", 10, 5);
    CatalogNode* zbat = addFile(util, "Z.BAT", 10, 5);
    CatalogNode* atxt = addFile(util, "A.TXT", 10, 5);
    CatalogNode* btxt = addFile(util, "B.TXT", 10, 5);
    CatalogNode* abcdefg = addFile(util, "ABC.DEFG", 10, 5);
    CatalogNode* abcdefz = addFile(util, "ABD.DEFZ", 10, 5);
    CatalogNode* xb = addFile(utilX, "B.TXT", 10, 5);
    CatalogNode* underscore = addFile(util, "_X", 10, 5);
    CatalogNode* upperZ = addFile(util, "Z", 10, 5);
    CatalogNode* lowerA = addFile(util, "a", 10, 5);
    CatalogNode* readmeTxt = addFile(util, "README.TXT", 10, 5);
    struct Case {
        CatalogNode* a;
        CatalogNode* b;
        char field;
        bool aGreaterAscending;
    };
    // Path joins directory and name with nothing between them. WORK:\UTIL has 10 characters, so
    // the eleventh decides: A is 65, the backslash 92 and the underscore 95, which puts the
    // entries of the subdirectory between A.TXT and _X of its parent.
    const Case cases[] = {
        {zbat, readme, 'E', true},        // no extension is the smallest
        {atxt, zbat, 'E', true},          // .TXT after .BAT
        {btxt, atxt, 'E', true},          // equal extensions: by name
        {abcdefz, abcdefg, 'E', true},    // .DEF both: by name
        {readmeTxt, readme, 'F', true},   // a leading part is the smaller
        {lowerA, upperZ, 'F', true},      // by character codes
        {xb, atxt, 'P', true},            // WORK:\UTIL\XB.TXT after WORK:\UTILA.TXT
        {underscore, xb, 'P', true},      // "_" (95) after "\" (92)
        {atxt, atxt, 'P', false},
        {atxt, atxt, 'F', false},
        {atxt, btxt, 'Q', false},         // no such field
        {btxt, atxt, 'Q', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entryGreater(c.a, 'A', c.b, c.field), c.aGreaterAscending) << c.a->name() << " " << c.field;
        // Of two different entries exactly one is the greater, and order D swaps them. An entry
        // against itself, or an unknown field, gives false in both orders.
        if (c.a != c.b && c.field != 'Q') {
            EXPECT_EQ(entryGreater(c.b, 'A', c.a, c.field), !c.aGreaterAscending) << c.a->name() << " " << c.field;
            EXPECT_EQ(entryGreater(c.b, 'D', c.a, c.field), c.aGreaterAscending) << c.a->name() << " " << c.field;
        } else {
            EXPECT_FALSE(entryGreater(c.a, 'D', c.b, c.field));
        }
    }
}

TEST_F(EntrySortTest, EntryGreaterOnDatesAndSizes) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    // The year stands in bits 9 to 15, counted from 1980: 0x7FFF gives 63 and so 2043, 0x8000
    // gives 64 and so 2044. Read as a signed 16-bit number, 0x8000 would come before all the
    // others.
    CatalogNode* year2043 = addFile(top, "A", 0, 0x7FFF);
    CatalogNode* year2044 = addFile(top, "B", 0, 0x8000);  // bit 15 set: a later year, not a negative number
    CatalogNode* year2100 = addFile(top, "H", 0, (120 << 9) | (1 << 5) | 1);
    CatalogNode* sameDateC = addFile(top, "C", 0, 0x1000);
    CatalogNode* sameDateD = addFile(top, "D", 0, 0x1000);
    CatalogNode* volumeDate = addFile(top, "Y", 0, 0);
    EXPECT_TRUE(entryGreater(year2044, 'A', year2043, 'D'));
    EXPECT_FALSE(entryGreater(year2043, 'A', year2044, 'D'));
    EXPECT_TRUE(entryGreater(year2100, 'A', year2044, 'D'));
    EXPECT_TRUE(entryGreater(year2043, 'A', sameDateC, 'D'));
    EXPECT_TRUE(entryGreater(sameDateC, 'A', volumeDate, 'D'));  // date 0 still first
    EXPECT_TRUE(entryGreater(sameDateD, 'A', sameDateC, 'D'));
    EXPECT_TRUE(entryGreater(sameDateC, 'D', sameDateD, 'D'));  // the tie-break reverses too

    CatalogNode* dirEntry = addFile(top, "Z", -1);
    CatalogNode* empty = addFile(top, "E", 0);
    CatalogNode* big = addFile(top, "F", 549755813888.0);
    CatalogNode* bigger = addFile(top, "G", 549755813889.0);
    EXPECT_TRUE(entryGreater(empty, 'A', dirEntry, 'S'));  // -1 before 0 whatever the names
    EXPECT_TRUE(entryGreater(bigger, 'A', big, 'S'));
    EXPECT_TRUE(entryGreater(empty, 'A', sameDateD, 'S'));  // equal sizes: E after D
}

TEST_F(EntrySortTest, SortingByEachFieldGivesTheDocumentedOrders) {
    CatalogNode* volume = addVolume("WORK:");
    CatalogNode* util = addDirectory(volume, "WORK:\\UTIL");
    CatalogNode* utilX = addDirectory(volume, "WORK:\\UTIL\\X");
    addFile(util, "README", 300, 0x0100);
    addFile(util, "Z.BAT", -1, 0x8100);
    addFile(util, "A.TXT", 0, 0);
    addFile(util, "B.TXT", 300, 0x7000);
    addFile(utilX, "B.TXT", 0, 0x0100);
    addFile(util, "_X", 5, 0x0100);
    struct Case {
        char field, order;
        const char* names;
    };
    const Case cases[] = {
        {'F', 'A', "A.TXT B.TXT B.TXT README Z.BAT _X"},
        {'E', 'A', "README _X Z.BAT A.TXT B.TXT B.TXT"},
        {'E', 'D', "B.TXT B.TXT A.TXT Z.BAT _X README"},
        {'P', 'A', "A.TXT B.TXT README Z.BAT B.TXT _X"},  // WORK:\UTILx ... WORK:\UTIL\XB.TXT, WORK:\UTIL_X
        {'D', 'A', "A.TXT B.TXT README _X B.TXT Z.BAT"},  // 0x8100 is in 2044: the latest
        {'S', 'A', "Z.BAT A.TXT B.TXT _X B.TXT README"},
        {'S', 'D', "README B.TXT _X B.TXT A.TXT Z.BAT"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so every sort starts from catalog order and not from the
        // result of the one before.
        EntryList list = buildEntryList(countEntries());
        sortEntries(list, c.field, c.order);
        EXPECT_EQ(namesOf(list), c.names) << c.field << c.order;
        // The two B.TXT of the Path sort: the one of WORK:\UTIL first.
        if (c.field == 'P') {
            EXPECT_EQ(list.entries[2]->parent, util);
        }
        releaseEntryList(list);
    }
}

TEST_F(EntrySortTest, PathsAreComparedWholePastTheirFirst255Characters) {
    // Two directories whose paths agree in their first 300 characters: the
    // entries of \...\A come first, whatever order they stood in.
    CatalogNode* volume = addVolume("V:");
    const std::string deep = "V:\\" + std::string(300, 'D');
    CatalogNode* inB = addFile(addDirectory(volume, deep + "\\B"), "X.TXT");
    CatalogNode* inA = addFile(addDirectory(volume, deep + "\\A"), "X.TXT");
    CatalogNode* inA2 = addFile(directoryOf(volume, deep + "\\A"), "Y.TXT");
    EXPECT_TRUE(entryGreater(inB, 'A', inA, 'P'));
    EXPECT_FALSE(entryGreater(inA, 'A', inB, 'P'));
    EXPECT_TRUE(entryGreater(inA, 'D', inB, 'P'));
    for (int first = 0; first < 3; ++first) {
        EntryList list;
        list.count = 3;
        list.entries = {nullptr, inB, inA2, inA};
        // Rotating from slot 1 leaves the null in place and gives three starting orders. With
        // first at 1 the list starts as inA2, inA, inB.
        std::rotate(list.entries.begin() + 1, list.entries.begin() + 1 + first, list.entries.end());
        sortEntries(list, 'P', 'A');
        EXPECT_EQ(list.entries, (std::vector<CatalogNode*>{nullptr, inA, inA2, inB})) << first;
        sortEntries(list, 'P', 'D');
        EXPECT_EQ(list.entries, (std::vector<CatalogNode*>{nullptr, inB, inA2, inA})) << first;
    }
}

TEST_F(EntrySortTest, ShortListsAndUnknownFieldsStayAsTheyAre) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    EntryList empty = listOf(top);
    sortEntries(empty, 'F', 'D');
    EXPECT_EQ(empty.count, 0);
    addFile(top, "B");
    EntryList one = listOf(top);
    sortEntries(one, 'F', 'D');
    EXPECT_EQ(namesOf(one), "B");
    addFile(top, "A");
    addFile(top, "C");
    EntryList three = listOf(top);
    // No comparison is true for an unknown field, so nothing is exchanged, and order D does not
    // turn the list round either.
    sortEntries(three, 'X', 'D');
    EXPECT_EQ(namesOf(three), "A B C");
    sortEntries(three, 'F', 'D');
    EXPECT_EQ(namesOf(three), "C B A");
    sortEntries(three, 'F', 'A');
    EXPECT_EQ(namesOf(three), "A B C");
}

// Random catalogs whose entries share few names, extensions, dates, sizes
// and directories, so that most comparisons meet ties.
void buildTiedCatalog(std::mt19937& random, int entries) {
    // Names with a zero character test the packing of short texts with
    // zeros; directory texts longer than 32 characters, one a leading part
    // of another, the keys told apart beyond the packed part.
    static const std::string names[] = {"A", "A.TXT", "B.TXT", "AB", "A.T", "Z.BAT", "README", "X.TXTS", ".C",
                                        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end the \xAF
                                        "\xAF" "DELETED" "\xAE", std::string("A\0", 2), std::string("A\0B", 3), "\\Z",
                                        std::string("A.\0", 3), "B."};
    static const uint16_t dates[] = {0, 0x1262, 0x8000, 0xFFFF, 0x7FFF, 0x1262};
    // 512 and 512.5 differ only in the fraction and 1e12 is past 32 bits, so a sort that cut sizes
    // to whole or 32-bit numbers could give another order.
    static const double sizes[] = {-1, 0, 0, 512, 1e12, 512.5};
    const std::string longPath = "\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<CatalogNode*> dirs;
    for (const char* volumeName : {"V:", "W:"}) {
        CatalogNode* volume = addVolume(volumeName);
        std::string name(volumeName);
        dirs.push_back(directoryOf(volume, name));
        dirs.push_back(addDirectory(volume, name + "\\A"));
        dirs.push_back(addDirectory(volume, name + "\\A\\B"));
        dirs.push_back(addDirectory(volume, name + "\\A.T"));
        dirs.push_back(addDirectory(volume, name + longPath));
        dirs.push_back(addDirectory(volume, name + longPath + "\\Z"));
        dirs.push_back(addDirectory(volume, name + longPath + "A"));
        // Paths past 255 characters, which the key no longer cuts.
        const std::string deepPath = "\\" + std::string(300, 'D');
        dirs.push_back(addDirectory(volume, name + deepPath));
        dirs.push_back(addDirectory(volume, name + deepPath + "\\A"));
        dirs.push_back(addDirectory(volume, name + deepPath + "\\B"));
    }
    for (int i = 0; i < entries; ++i) {
        CatalogNode* dir = dirs[random() % dirs.size()];
        // The order in which these arguments draw their random numbers is left to the compiler, so
        // the catalog may differ between builds. That does no harm, as the test compares two sorts
        // of the same list.
        addFile(dir, names[random() % std::size(names)], sizes[random() % std::size(sizes)],
                dates[random() % std::size(dates)]);
    }
}

TEST_F(EntrySortTest, TheRankedSortGivesTheWrittenSortsPermutationForEveryFieldAndOrder) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 12; ++round) {
        start();
        int entries = 1 + static_cast<int>(random() % 700);
        buildTiedCatalog(random, entries);
        EntryList original = buildEntryList(countEntries());
        std::shuffle(original.entries.begin() + 1, original.entries.end(), random);
        for (char field : {'F', 'E', 'P', 'D', 'S'}) {
            for (char order : {'A', 'D'}) {
                // Both sorts get their own copy of the shuffled list, because the places of equal
                // entries depend on the order they started in.
                std::vector<CatalogNode*> expected = original.entries;
                writtenSort(expected, field, order);
                EntryList list = original;
                sortEntries(list, field, order);
                ASSERT_EQ(list.entries, expected) << field << order << " with " << entries << " entries";
            }
        }
    }
}

// Keys with a rank in the upper half and a serial number in the lower one,
// sorted as written (indices from 0 here).
void writtenKeySort(std::vector<uint64_t>& keys) {
    // Only the ranks are compared. The serial numbers have no say in the order but make every key
    // different, so a wrong exchange among equal ranks becomes visible.
    auto greater = [&keys](size_t x, size_t y) { return (keys[x] >> 32) > (keys[y] >> 32); };
    size_t n = keys.size();
    size_t gap = n / 2;
    while (gap > 0) {
        for (size_t i = 0; i + gap < n; ++i) {
            if (greater(i, i + gap)) {
                // Signed, because the step back can pass below 0. A size_t would wrap to a huge
                // index, and the test for j < 0 could never be true.
                long j = static_cast<long>(i);
                do {
                    std::swap(keys[static_cast<size_t>(j)], keys[static_cast<size_t>(j) + gap]);
                    j = j - static_cast<long>(gap);
                } while (!(j < 0 || !greater(static_cast<size_t>(j), static_cast<size_t>(j) + gap)));
            }
        }
        gap = gap / 2;
    }
}

TEST_F(EntrySortTest, APassCutShortByTheExchangeLimitEndsWhereTheFullPassWould) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        size_t n = 1 + random() % 3000;
        uint32_t ranks = 1 + random() % 20;  // few ranks: ties everywhere
        std::vector<uint64_t> keys(n);
        for (size_t i = 0; i < n; ++i) keys[i] = (static_cast<uint64_t>(random() % ranks) << 32) | i;
        // The whole key is compared here, so the serial numbers fall along with the ranks.
        if (round % 4 == 0) std::sort(keys.begin(), keys.end(), std::greater<>());  // reversed: many exchanges
        std::vector<uint64_t> expected = keys;
        writtenKeySort(expected);
        // The limits run from 0 to one that no pass can reach, with n / 3 and 5 * n between them.
        // A limit may change how shellSortKeys gets to the end, but not the order it leaves.
        for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{n / 3}, uint64_t{5 * n}, ~uint64_t{0}}) {
            std::vector<uint64_t> sorted = keys;
            shellSortKeys(sorted, limit);
            ASSERT_EQ(sorted, expected) << "n " << n << " limit " << limit;
        }
    }
}

// Comparing a NaN with any size is false both ways, so it has no consistent rank. The outcome then
// depends on which pairs are compared and when, and following the same sequence of comparisons is
// what makes the two results agree.
TEST_F(EntrySortTest, SizesThatAreNotNumbersAreSortedByTheComparisonsThemselves) {
    CatalogNode* top = directoryOf(addVolume("V:"), "V:");
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i)
        addFile(top, std::string(1, static_cast<char>('A' + random() % 5)), i % 7 == 0 ? std::nan("") : random() % 4);
    EntryList list = listOf(top);
    std::shuffle(list.entries.begin() + 1, list.entries.end(), random);
    for (char order : {'A', 'D'}) {
        std::vector<CatalogNode*> expected = list.entries;
        writtenSort(expected, 'S', order);
        EntryList sorted = list;
        sortEntries(sorted, 'S', order);
        EXPECT_EQ(sorted.entries, expected) << order;
    }
}

class SortDialogTest : public BrowseTest {
protected:
    // rebuild() does the whole set-up, so a test can call it again halfway to get a fresh screen
    // and an unsorted list.
    void SetUp() override { rebuild(); }
    void rebuild() {
        start();
        CatalogNode* top = directoryOf(addVolume("V:"), "V:");
        // The fields give three different orders: A.C B.B C.A by name, C.A B.B A.C by extension,
        // A.C C.A B.B by size. The resulting list thus shows which field was used.
        addFile(top, "C.A", 2);
        addFile(top, "A.C", 1);
        addFile(top, "B.B", 3);
        list = listOf(top);  // A.C B.B C.A
    }
    // Runs the dialog; true when it returned.
    bool runDialog(std::string_view script) {
        // When the script ends before the dialog does, the result is false and a test can look at
        // the question still on the screen. The list is kept between runs unless rebuild() is
        // called.
        typeKeys(script);
        return runsToEnd([&] { sortDialog(list); });
    }
    EntryList list;
};

TEST_F(SortDialogTest, AsksForTheFieldThenTheOrder) {
    ASSERT_FALSE(runDialog(""));
    EXPECT_EQ(screenText(15, 39, 32), "\xDA" + std::string(12, '\xC4') + " Sort " + std::string(12, '\xC4') + "\xBF");
    EXPECT_EQ(screenText(16, 39, 32), "\xB3" + std::string(30, ' ') + "\xB3");
    EXPECT_EQ(screenText(17, 39, 32), "\xB3 Sort on which field?         \xB3");
    EXPECT_EQ(screenText(20, 39, 32), "\xB3" + std::string(30, ' ') + "\xB3");
    EXPECT_EQ(screenText(21, 39, 32), "\xC0" + std::string(30, '\xC4') + "\xD9");
    EXPECT_EQ(attrAt(17, 41), windowAttr());
    EXPECT_EQ(screenLine(23), "  Filename   Extension   Path   Date   Size");
    EXPECT_EQ(screenText(24, 65, 13), "<ESC> to exit");

    rebuild();
    ASSERT_FALSE(runDialog("xe"));  // x is read and ignored
    EXPECT_EQ(screenText(17, 41, 21), "Sort field: Extension");
    EXPECT_EQ(screenText(18, 41, 12), "Sort order? ");
    EXPECT_EQ(screenLine(23), "  Ascending  Descending");
    // Choosing a field sorts nothing yet; the order has to be answered first.
    EXPECT_EQ(namesOf(list), "A.C B.B C.A");
}

TEST_F(SortDialogTest, SortsByTheChosenFieldAndOrderAndRemovesTheBox) {
    // x at the first question and q at the second name no choice and are passed over. Capital and
    // small letters count alike.
    ASSERT_TRUE(runDialog("xEqA"));
    EXPECT_EQ(namesOf(list), "C.A B.B A.C");  // .A .B .C
    for (int row = 15; row <= 21; ++row) EXPECT_EQ(screenText(row, 39, 42), std::string(42, ' ')) << row;
    EXPECT_EQ(screenLine(23), "");
    ASSERT_TRUE(runDialog("sa"));
    EXPECT_EQ(namesOf(list), "A.C C.A B.B");  // sizes 1 2 3
}

TEST_F(SortDialogTest, EscAtEitherQuestionLeavesTheListAndRemovesTheBox) {
    for (const char* script : {"{Esc}", "e{Esc}", "xs{Esc}"}) {
        rebuild();
        ASSERT_TRUE(runDialog(script)) << script;
        EXPECT_EQ(namesOf(list), "A.C B.B C.A") << script;
        for (int row = 15; row <= 21; ++row) EXPECT_EQ(screenText(row, 39, 42), std::string(42, ' ')) << script;
    }
}

TEST_F(SortDialogTest, AnExtendedKeyAnswersWithItsScanCode) {
    // Down (80) answers P; Del (83) answers S; F10 (68) answers D at either step.
    ASSERT_TRUE(runDialog("{Del}{F10}"));
    // The scan codes are read as character codes: 83 is S and 68 is D, so this was size,
    // descending.
    EXPECT_EQ(namesOf(list), "B.B C.A A.C");  // size descending: 3 2 1
    ASSERT_FALSE(runDialog("{F10}"));
    EXPECT_EQ(screenText(17, 41, 21), "Sort field: Date     ");
    // The run before stopped at the second question with its box still open, so the next one needs
    // a fresh start.
    rebuild();
    ASSERT_FALSE(runDialog("{Down}"));
    EXPECT_EQ(screenText(17, 41, 21), "Sort field: Path     ");
}

}  // namespace
