// The catalog listing, read back byte for byte from the listing file and
// from the printer's destination: the page header, the field texts and
// their columns, long comments, form feeds, Esc, and every failure.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/files/printer.h"
#include "platform/files/text_file.h"
#include "print/catalog_listing.h"
#include "print/print_dialog.h"
#include "print/print_fixture.h"
#include "print/print_layout.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "support/printer_setting.h"

namespace {

const std::string kDashes80(80, '-');
const std::string kLongComment = std::string(40, 'x') + std::string(30, 'y');  // 70 characters

constexpr uint16_t kMarch2nd1989 = (9 << 9) | (3 << 5) | 2;

// The lines of a listing without their CR LF ends.
std::vector<std::string> linesOf(const std::string& listing) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find("\r\n", start);
        if (end == std::string::npos) end = listing.size();
        lines.push_back(listing.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class ListingTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        work = addVolume("WORK:", 1234567);
        CatalogNode* top = directoryOf(work, "WORK:");
        readme = addFile(top, "README.TXT", 512, kMarch2nd1989);
        setNodeText(readme, "the read-me file");
        util = addSubdirectory(top, "UTIL");
        find = addFile(addDirectory(work, "WORK:\\UTIL"), "FIND.COM", 6000, kMarch2nd1989);
        setNodeText(find, kLongComment);
        data = addVolume("DATA:", 0);
    }

    CatalogNode* work = nullptr;
    CatalogNode* data = nullptr;
    CatalogNode* readme = nullptr;
    CatalogNode* util = nullptr;
    CatalogNode* find = nullptr;
};

// README.TXT and FIND.COM with the built-in layout.
std::string builtInListing() {
    return crlfLines({
        headerDateLine(),
        std::string(74, ' ') + "Page 1",
        padded("    Filename            Size      Date   Comments", 80),
        kDashes80,
        padded("    README.TXT           512   3- 2-89 the read-me file", 80),
        "    FIND.COM            6000   3- 2-89 " + std::string(40, 'x') + " ",
        std::string(39, ' ') + std::string(30, 'y') + std::string(10, ' '),
    });
}

TEST_F(ListingTest, TheBuiltInLayoutIsEightyColumnsWithALongCommentContinued) {
    EXPECT_EQ(listingOf(listOf({readme, find})), builtInListing());
    EXPECT_FALSE(toListingFile);
}

TEST_F(ListingTest, VolumeStylePagesAreTitledVolumeAndFreeSpace) {
    // The volume list: the number in eight characters, then the words,
    // which a Size width of 9 cuts off.
    EXPECT_EQ(listingOf(listOf({work, data})),
              crlfLines({
                  headerDateLine(),
                  std::string(74, ' ') + "Page 1",
                  padded("    Volume         Free Spac      Date   Comments", 80),
                  kDashes80,
                  padded("    WORK:           1234567    0- 0-80", 80),
                  padded("    DATA:                 0    0- 0-80", 80),
              }));

    // One entry a page: the page a subdirectory entry begins is a volume
    // page; the next, begun by a file, is not. Size -1 in the volume form.
    printItem(kItemLinesPerPage).width = 4;
    EXPECT_EQ(listingOf(listOf({util, readme})),
              crlfLines({
                  headerDateLine(),
                  std::string(74, ' ') + "Page 1",
                  padded("    Volume         Free Spac      Date   Comments", 80),
                  kDashes80,
                  padded("    UTIL                 -1    3- 2-89", 80),
                  "\f",
                  headerDateLine(),
                  std::string(74, ' ') + "Page 2",
                  padded("    Filename            Size      Date   Comments", 80),
                  kDashes80,
                  padded("    README.TXT           512   3- 2-89 the read-me file", 80),
              }));
}

TEST_F(ListingTest, NoFieldSelectedGivesEmptyLines) {
    for (int k = 1; k <= kPrintFieldCount; ++k) printItem(k).mark = ' ';
    EXPECT_EQ(listingOf(listOf({readme, find})), crlfLines({headerDateLine(), "Page 1", "", "", "", ""}));
}

TEST_F(ListingTest, AFilenameWidthOfTwentyIsPrintedAndStoredAsTwelve) {
    selectOnly(kItemFilename, 5, 20);
    printItem(kItemLinesPerPage).width = 4;
    // The listing's lines and the first header are 25 wide, from the width
    // as it was; the second header is 17 wide.
    EXPECT_EQ(listingOf(listOf({readme, find})),
              crlfLines({
                  headerDateLine(),
                  padded("", 19) + "Page 1",
                  padded("    Filename", 25),
                  std::string(25, '-'),
                  padded("    README.TXT", 25),
                  "\f",
                  headerDateLine(),
                  "           Page 2",
                  "    Filename     ",
                  std::string(17, '-'),
                  padded("    FIND.COM", 25),
              }));
    EXPECT_EQ(printItem(kItemFilename).width, 12);
}

TEST_F(ListingTest, FieldWidthsAreLimitedToEachFieldsMaximum) {
    struct Case {
        int k;
        int width;
        int stored;
    } cases[] = {
        {kItemFilename, 13, 13}, {kItemFilename, 14, 14}, {kItemFilename, 15, 12}, {kItemSize, 11, 10},
        {kItemDate, 200, 10},    {kItemComments, 81, 80}, {kItemVolume, 15, 14},  {kItemPath, 66, 65},
        {kItemPath, 65, 65},
    };
    for (const Case& c : cases) {
        printItem(c.k).width = static_cast<int16_t>(c.width);
        clampFieldWidth(c.k);
        EXPECT_EQ(printItem(c.k).width, c.stored) << "field " << c.k << " width " << c.width;
    }
}

TEST_F(ListingTest, EntryLinesForEachFieldAndForValuesOutsideTheLine) {
    CatalogNode* year2000 = addFile(directoryOf(work, "WORK:"), "NEW.TXT", 1, (20 << 9) | (1 << 5) | 1);
    CatalogNode* year2107 = addFile(directoryOf(work, "WORK:"), "LATE.TXT", 1, (127 << 9) | (12 << 5) | 31);
    CatalogNode* year2026 = addFile(directoryOf(work, "WORK:"), "NOW.TXT", 1, (46 << 9) | (12 << 5) | 25);
    CatalogNode* big = addFile(directoryOf(work, "WORK:"), "BIG.DAT", 123456789012.0);
    CatalogNode* erased = addFile(directoryOf(work, "WORK:"), "GONE.TXT");
    erased->setName(kErasedName);
    CatalogNode* deep = addFile(addDirectory(work, "WORK:\\" + std::string(300, 'D')), "DEEP.TXT");
    struct Row {
        const char* what;
        int k, start, width;
        CatalogNode* node;
        std::string line;
    } rows[] = {
        // The year in its last two digits, as a date of the 1980s has it.
        {"date of the 21st century", kItemDate, 1, 9, year2000, "  1- 1-00 "},
        {"a date with the word's top bit set", kItemDate, 1, 9, year2107, " 12-31-07 "},
        {"a date of 2026", kItemDate, 1, 9, year2026, " 12-25-26 "},
        {"an erased entry under its erase-mark name", kItemFilename, 1, 12, erased, "\xAF" "DELETED" "\xAE    "},
        {"a size longer than its width loses its end", kItemSize, 1, 9, big, "123456789 "},
        {"volume of the directory", kItemVolume, 2, 14, find, " WORK           "},
        {"path of the directory", kItemPath, 1, 12, find, "WORK:\\UTIL   "},
        {"a path past 80 characters cut to its width", kItemPath, 1, 65, deep, "WORK:\\" + std::string(59, 'D') + " "},
        {"the volume of a path past 80 characters", kItemVolume, 1, 14, deep, "WORK           "},
        {"comment cut to its width", kItemComments, 1, 5, readme, "the r "},
        {"start column 0: the first character is dropped", kItemFilename, 0, 14, readme, "EADME.TXT     "},
        {"negative start column", kItemFilename, -3, 14, readme, "ME.TXT     "},
        {"beyond column 255: dropped", kItemFilename, 250, 14, readme, std::string(249, ' ') + "README"},
    };
    for (const Row& row : rows) {
        selectOnly(row.k, row.start, row.width);
        std::vector<std::string> lines = linesOf(listingOf(listOf({row.node})));
        ASSERT_GE(lines.size(), 5u) << row.what;
        EXPECT_EQ(lines[4], row.line) << row.what;
    }
}

TEST_F(ListingTest, ACommentFieldPastColumn255KeepsItsLinesInside) {
    selectOnly(kItemComments, 250, 40);
    std::vector<std::string> lines = linesOf(listingOf(listOf({find})));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], std::string(249, ' ') + "Page 1");
    EXPECT_EQ(lines[2], std::string(249, ' ') + "  Comm");
    EXPECT_EQ(lines[3], std::string(255, '-'));
    EXPECT_EQ(lines[4], std::string(249, ' ') + "xxxxxx");
    EXPECT_EQ(lines[5], std::string(249, ' ') + "yyyyyy");
}

TEST_F(ListingTest, ACommentWidthBelowOneAddsNoLines) {
    for (int width : {0, -4}) {
        selectOnly(kItemComments, 1, width);
        printItem(kItemFilename) = {kSelectedMark, 1, 12};
        EXPECT_EQ(listingOf(listOf({find})), crlfLines({headerDateLine(), "       Page 1", padded("Filename", 13),
                                                        std::string(13, '-'), padded("FIND.COM", 13)}))
            << "width " << width;
    }
}

TEST_F(ListingTest, APageHoldsItsLengthLessTheHeaderPlusOneEntryLine) {
    // The page test is made before each entry, when the line counter has
    // passed the page length: six lines a page hold the header and three
    // entries (60 lines hold 57).
    selectOnly(kItemFilename, 1, 12);
    printItem(kItemLinesPerPage).width = 6;
    std::vector<std::string> lines = linesOf(listingOf(listOf({readme, readme, readme, find, find})));
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[1], "       Page 1");
    EXPECT_EQ(lines[6], "README.TXT   ");
    EXPECT_EQ(lines[7], "\f");
    EXPECT_EQ(lines[9], "       Page 2");
    EXPECT_EQ(lines[12], "FIND.COM     ");
    EXPECT_EQ(lines[13], "FIND.COM     ");
}

TEST_F(ListingTest, TheHeaderNamesTheCatalogAndTodaysDate) {
    currentCatalogName = "C:\\DATA\\MY.CAT";
    std::vector<std::string> lines = linesOf(listingOf(listOf({readme})));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], headerDateLine("C:\\DATA\\MY.CAT"));
}

TEST_F(ListingTest, AnEmptyListGivesAnEmptyFile) {
    dir.write("OUT.LST", "an older listing");
    EXPECT_EQ(listingOf(EntryList{}), "");
    EXPECT_TRUE(dir.exists("OUT.LST"));
}

TEST_F(ListingTest, EscStopsAfterTheEntryBeingPrintedAndTheFileIsStillWritten) {
    typeKeys("[x{Esc}]");
    ASSERT_EQ(getKey(), 'x');  // Esc is now waiting
    std::vector<std::string> lines = linesOf(listingOf(listOf({find, readme, readme})));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4].substr(0, 12), "    FIND.COM");
    EXPECT_FALSE(keyReady());
    EXPECT_FALSE(toListingFile);
}

TEST_F(ListingTest, TheStatusLineOffersEsc) {
    listingOf(listOf({readme}));
    EXPECT_EQ(screenLine(23), "");
    EXPECT_EQ(screenLine(24), std::string(25, ' ') + "press <ESC> to abort printing");
}

TEST_F(ListingTest, AListingFileThatCannotBeCreatedIsReportedAndNothingIsPrinted) {
    dir.mkdir("SUB");
    ASSERT_EQ(mkfifo(dir.file("PIPE.LST").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("NULL.LST").c_str()), 0);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"NODIR\\X.LST", "PATH NOT FOUND"},
        {"SUB", "ACCESS DENIED"},
        {"PIPE.LST", "ACCESS DENIED"},  // a FIFO is never replaced
        {"NULL.LST", "ACCESS DENIED"},  // nor a device, through a link
    };
    for (const Case& c : cases) {
        flushKeyboard();  // the key that dismissed the message before
        HeadlessBackend* keys = headless();
        int waits = keys->waits;
        typeKeys("x");
        std::vector<std::string> before = namesIn(dir.path());
        toListingFile = true;
        listingFileName = c.name;
        printListing(listOf({readme}));
        EXPECT_NE(screenLine(23).find(c.message), std::string::npos) << c.name << "\n" << screenDump();
        EXPECT_EQ(screenLine(24), std::string(19, ' ') + " Correct and press any key to continue ...") << c.name;
        EXPECT_EQ(keys->waits, waits + 1) << c.name;
        EXPECT_EQ(keys->strokesLeft(), 0u) << c.name;
        EXPECT_EQ(namesIn(dir.path()), before) << c.name;
        EXPECT_FALSE(toListingFile);
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("PIPE.LST").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ListingTest, AWriteThatFailsMidListingIsReportedOnceAndStopsIt) {
    dir.write("OUT.LST", "the older listing");
    setTextBufferSize(256);
    EntryList list = listOf({});
    for (int i = 0; i < 500; ++i) {
        list.entries.push_back(readme);
        ++list.count;
    }
    HeadlessBackend* keys = headless();
    typeKeys("xy");
    // The host lets no file grow past 4 KiB: the listing's writes fail part
    // of the way through.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string listing = listingOf(list);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(listing, "the older listing");  // the old file stays whole
    EXPECT_EQ(keys->waits, 1);                // one message
    EXPECT_EQ(keys->strokesLeft(), 1u);
    EXPECT_EQ(screenLine(24), std::string(19, ' ') + " Correct and press any key to continue ...");
    // The key that dismissed the message is still waiting: no entry was
    // printed after it (each would have taken it as a possible Esc).
    EXPECT_TRUE(keyReady());
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"OUT.LST"});
    EXPECT_FALSE(toListingFile);
}

// --- to the printer ---------------------------------------------------------

TEST_F(ListingTest, ThePrinterGetsTheSetUpStringTheSameLinesAndAFormFeedAsOneJobPerListing) {
    PrinterSetting printer(dir.file("printer.out"));
    printerSetup = "\x1B" "E";
    printListing(listOf({readme, find}));
    std::string job = "\x1B" "E" + builtInListing() + "\f";
    EXPECT_EQ(dir.read("printer.out"), job);
    EXPECT_FALSE(printerJobOpen());
    printListing(listOf({readme, find}));
    EXPECT_EQ(dir.read("printer.out"), job + job);
}

TEST_F(ListingTest, ACommandPrinterReadsTheListing) {
    PrinterSetting printer("|cat > '" + dir.file("job.out") + "'");
    printerSetup = "\x1B" "E";
    printListing(listOf({readme, find}));
    EXPECT_EQ(dir.read("job.out"), "\x1B" "E" + builtInListing() + "\f");
    EXPECT_EQ(screenLine(23), "");  // no message
}

TEST_F(ListingTest, AnEmptyListSendsTheSetUpStringAndOneFormFeed) {
    PrinterSetting printer(dir.file("printer.out"));
    printerSetup = "\x1B" "E";
    printListing(EntryList{});
    EXPECT_EQ(dir.read("printer.out"), "\x1B" "E\f");
}

TEST_F(ListingTest, NoPrinterShowsPrinterNotReadyAndPrintsNothing) {
    PrinterSetting printer(dir.file("no-such-folder/printer.out"));
    HeadlessBackend* keys = headless();
    typeKeys("x");
    printListing(listOf({readme}));
    EXPECT_EQ(screenText(23, 32, 17), "PRINTER NOT READY");
    EXPECT_EQ(keys->waits, 1);
    EXPECT_FALSE(printerJobOpen());
    EXPECT_FALSE(dir.exists("no-such-folder"));
}

TEST_F(ListingTest, AFailingPrinterIsShownAtEveryPageHeaderAndAtTheEnd) {
    PrinterSetting printer("/dev/full");
    printItem(kItemLinesPerPage).width = 4;  // one entry a page
    HeadlessBackend* keys = headless();
    typeKeys("abcd");
    EXPECT_TRUE(runsToEnd([&] { printListing(listOf({readme, readme, readme})); })) << screenDump();
    EXPECT_EQ(keys->waits, 4);  // three headers and the end
    EXPECT_NE(screenLine(23).find("DEVICE WRITE FAULT"), std::string::npos) << screenDump();
}

TEST_F(ListingTest, ACommandThatExitsEarlyIsShownAtTheNextPageHeader) {
    // The command takes 1000 bytes and goes; the first page (4997 entries)
    // is far more than a pipe holds, so its writes fail, and the error shows
    // at the headers of pages 2 and 3 and once more at the end.
    PrinterSetting printer("|head -c 1000 > /dev/null");
    EntryList list = listOf({});
    for (int i = 0; i < 14000; ++i) {
        list.entries.push_back(readme);
        ++list.count;
    }
    HeadlessBackend* keys = headless();
    typeKeys("abc");
    printItem(kItemLinesPerPage).width = 5000;
    EXPECT_TRUE(runsToEnd([&] { printListing(list); })) << screenDump();
    EXPECT_EQ(keys->waits, 3);
    EXPECT_NE(screenLine(23).find("DEVICE WRITE FAULT"), std::string::npos) << screenDump();
}

// The shell decides what a command is: one with a setting in front of it
// prints, one the shell cannot run is shown when the listing ends. The
// shell is held on a read of the header's first line before it fails to
// run the program, so that the failure cannot come before the header's own
// error check (where an at once failing printer is shown as well).
TEST_F(ListingTest, ACommandIsTheShellsToRun) {
    PrinterSetting printer("|LC_ALL=C cat > '" + dir.file("job.out") + "'");
    EXPECT_TRUE(runsToEnd([&] { printListing(listOf({readme, find})); })) << screenDump();
    EXPECT_EQ(dir.read("job.out"), builtInListing() + "\f");
    EXPECT_EQ(screenLine(23), "");
    printer.set("|read line; no-such-program-for-tavix");
    typeKeys("a");
    EXPECT_TRUE(runsToEnd([&] { printListing(listOf({readme})); })) << screenDump();
    EXPECT_NE(screenLine(23).find("DEVICE WRITE FAULT"), std::string::npos) << screenDump();
}

// A printer that takes nothing (a pipe nobody reads, here of one page): an
// Esc typed while the listing waits for it ends the wait at once, and the
// listing, without a message; the Esc is taken, so that it does not act on
// the screens after the listing.
TEST_F(ListingTest, EscEndsTheWaitForAPrinterThatTakesNothing) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    PrinterSetting printer(dir.file("fifo"));
    setPrinterTimeoutMs(10000);  // without the Esc: ten seconds, then "DEVICE WRITE FAULT"
    selectOnly(kItemComments, 255, 1);  // a line of 255 characters for each character of a comment
    setNodeText(find, std::string(80, 'c'));
    typeKeys("{Esc}");
    waitForKey();  // the Esc waits in the keyboard buffer
    EXPECT_TRUE(runsToEnd([&] { printListing(listOf({find, readme})); })) << screenDump();
    EXPECT_EQ(screenLine(23), "");
    EXPECT_FALSE(keyReady());
    EXPECT_FALSE(printerJobOpen());
    close(reader);
}

TEST_F(ListingTest, ACommandThatFailsAfterReadingIsShownWhenTheListingEnds) {
    PrinterSetting printer("|cat > /dev/null; exit 3");
    HeadlessBackend* keys = headless();
    typeKeys("a");
    EXPECT_TRUE(runsToEnd([&] { printListing(listOf({readme})); }));
    EXPECT_EQ(keys->waits, 1);
    EXPECT_NE(screenLine(23).find("DEVICE WRITE FAULT"), std::string::npos) << screenDump();
}

}  // namespace
