// tavix find and tavix list, run as the real program on a fixture catalog
// file; and find against the browse screen's own Find and Next-find.
#include "shell/catalog_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "browse/browse_screen.h"
#include "browse/entry_list.h"
#include "browse/list_box.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_stream.h"
#include "platform/term/console.h"
#include "platform/host/dos_text.h"
#include "support/catalog_trailer_text.h"
#include "platform/files/text_file.h"
#include "platform/host/memory_budget.h"
#include "platform/host/std_streams.h"
#include "shell/command_catalog.h"
#include "support/command_run.h"
#include "support/file_test.h"
#include "support/harness.h"
#include "support/random_catalog.h"
#include "support/temp_dir.h"

namespace {

// Three volumes in their order under the root: BACKUP 89: (a blank inside
// its name, a comment), DISK1: (no directories) and WORK:, whose directory
// nodes stand newest first (the archive's, \UTIL, then the top directory).
// FIND.COM's comment holds a quotation mark, a backslash, a tab and an
// accented letter (code page 437); OLD.TXT's a control character; PKX.EXE,
// an archive member, has no date; README.TXT's date word has its top bit
// set (15 June 2050).
const std::string kCatalog =
    "24     5000 0 TTTBACKUP 89:\r\n"
    "old backups\r\n"
    "0        0 0 TFT\r\n"
    "BACKUP 89:\r\n"
    "32      100 4706 TFFOLD.TXT\r\n"
    "x\x01y\r\n"
    "24        0 0 FTFDISK1:\r\n"
    "24  1234567 0 TFTWORK:\r\n"
    "the work disk\r\n"
    "0        0 0 TTT\r\n"
    "WORK:\\UTIL\\TOOLS.ARC\r\n"
    "0      300 0 FFFPKX.EXE\r\n"
    "0        0 0 TTT\r\n"
    "WORK:\\UTIL\r\n"
    "32     2048 4706 TTFFIND.COM\r\n"
    "finds \"files\"\\ in\tcaf\x82\r\n"
    "32     9000 4706 FFFTOOLS.ARC\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "32      512 -29489 FTFREADME.TXT\r\n"
    "16       -1 4706 FFFUTIL\r\n";

// The entries' lines as find prints them, in catalog order.
const std::string kOld = "BACKUP 89:\\OLD.TXT\t100\t1989-03-02\tx\u263Ay\tBACKUP 89:/OLD.TXT\n";
const std::string kPkx = "WORK:\\UTIL\\TOOLS.ARC\\PKX.EXE\t300\t\t\tWORK:/UTIL/TOOLS.ARC/PKX.EXE\n";
const std::string kFind =
    "WORK:\\UTIL\\FIND.COM\t2048\t1989-03-02\tfinds \"files\"\\ in\u25CBcaf\u00E9\tWORK:/UTIL/FIND.COM\n";
const std::string kTools = "WORK:\\UTIL\\TOOLS.ARC\t9000\t1989-03-02\t\tWORK:/UTIL/TOOLS.ARC\n";
const std::string kReadme = "WORK:\\README.TXT\t512\t2050-06-15\t\tWORK:/README.TXT\n";
const std::string kUtil = "WORK:\\UTIL\t<DIR>\t1989-03-02\t\tWORK:/UTIL\n";

const std::string kBackupVolume = "BACKUP 89:\t5000\told backups\n";
const std::string kDiskVolume = "DISK1:\t0\t\n";
const std::string kWorkVolume = "WORK:\t1234567\tthe work disk\n";

class CatalogQueryTest : public ::testing::Test {
protected:
    void SetUp() override { work.write("FIX.CAT", kCatalog); }
    CommandResult run(const std::vector<std::string>& args) { return runTavix(args, {.workDir = work.path()}); }
    TempDir work;
};

struct QueryCase {
    std::vector<std::string> args;
    int status;
    std::string out;
};

TEST_F(CatalogQueryTest, FindAndListPrintTheirLinesInCatalogOrder) {
    const QueryCase cases[] = {
        // Every name, in the order of the View command's catalog list.
        {{"find", "*", "fix.cat"}, 0, kOld + kPkx + kFind + kTools + kReadme + kUtil},
        // A text without wildcards matches the names that begin with it, in
        // any case of a to z.
        {{"find", "read", "fix.cat"}, 0, kReadme},
        {{"find", "T", "fix.cat"}, 0, kTools},
        {{"find", "*.arc", "FIX.CAT"}, 0, kTools},
        {{"find", "???.*", "fix.cat"}, 0, kOld + kPkx},
        {{"find", "*.*", "fix.cat"}, 0, kOld + kPkx + kFind + kTools + kReadme},  // UTIL has no dot
        {{"find", "nothing*", "fix.cat"}, 1, ""},
        // Comments, in any case; a volume's comment is not an entry's.
        {{"find", "--comment", "FILES", "fix.cat"}, 0, kFind},
        {{"find", "--comment=caf\u00C9", "fix.cat"}, 1, ""},  // only a to z compare in capitals
        {{"find", "--comment=caf\u00E9", "fix.cat"}, 0, kFind},
        {{"find", "--comment", "old backups", "fix.cat"}, 1, ""},
        // Free space: the volumes with more than so many bytes free.
        {{"find", "--free", "1000", "fix.cat"}, 0, kBackupVolume + kWorkVolume},
        {{"find", "--free", "1e6", "fix.cat"}, 0, kWorkVolume},
        {{"find", "--free", "5000", "fix.cat"}, 0, kWorkVolume},
        {{"find", "--free", "-1", "fix.cat"}, 0, kBackupVolume + kDiskVolume + kWorkVolume},
        {{"find", "--free", "2e6", "fix.cat"}, 1, ""},
        // The volumes, and one volume's entries.
        {{"list", "fix.cat"}, 0, kBackupVolume + kDiskVolume + kWorkVolume},
        {{"list", "fix.cat", "WORK:"}, 0, kPkx + kFind + kTools + kReadme + kUtil},
        {{"list", "fix.cat", "work"}, 0, kPkx + kFind + kTools + kReadme + kUtil},
        {{"list", "fix.cat", "backup 89"}, 0, kOld},
        {{"list", "fix.cat", "DISK1"}, 1, ""},
        // Options after the parameters, and "--" before a mask that begins
        // with "-".
        {{"find", "fix.cat", "--free", "1e6"}, 0, kWorkVolume},
        {{"find", "--", "-x", "fix.cat"}, 1, ""},
    };
    for (const QueryCase& c : cases) {
        CommandResult result = run(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(result.status, c.status) << shown << result.err;
        EXPECT_EQ(result.out, c.out) << shown;
        EXPECT_EQ(result.err, "") << shown;
    }
}

TEST_F(CatalogQueryTest, JsonLinesHoldEveryFieldWithItsEscapes) {
    CommandResult result = run({"find", "--json", "*", "fix.cat"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"volume\":\"BACKUP 89:\",\"path\":\"BACKUP 89:\\\\OLD.TXT\",\"name\":\"OLD.TXT\",\"size\":100,"
              "\"date\":\"1989-03-02\",\"comment\":\"x\\u0001y\",\"long_name\":null,\"long_path\":\"BACKUP 89:/OLD.TXT\"}\n"
              "{\"volume\":\"WORK:\",\"path\":\"WORK:\\\\UTIL\\\\TOOLS.ARC\\\\PKX.EXE\",\"name\":\"PKX.EXE\",\"size\":300,"
              "\"date\":null,\"comment\":\"\",\"long_name\":null,\"long_path\":\"WORK:/UTIL/TOOLS.ARC/PKX.EXE\"}\n"
              "{\"volume\":\"WORK:\",\"path\":\"WORK:\\\\UTIL\\\\FIND.COM\",\"name\":\"FIND.COM\",\"size\":2048,"
              "\"date\":\"1989-03-02\",\"comment\":\"finds \\\"files\\\"\\\\ in\\tcaf\u00E9\",\"long_name\":null,"
              "\"long_path\":\"WORK:/UTIL/FIND.COM\"}\n"
              "{\"volume\":\"WORK:\",\"path\":\"WORK:\\\\UTIL\\\\TOOLS.ARC\",\"name\":\"TOOLS.ARC\",\"size\":9000,"
              "\"date\":\"1989-03-02\",\"comment\":\"\",\"long_name\":null,\"long_path\":\"WORK:/UTIL/TOOLS.ARC\"}\n"
              "{\"volume\":\"WORK:\",\"path\":\"WORK:\\\\README.TXT\",\"name\":\"README.TXT\",\"size\":512,"
              "\"date\":\"2050-06-15\",\"comment\":\"\",\"long_name\":null,\"long_path\":\"WORK:/README.TXT\"}\n"
              "{\"volume\":\"WORK:\",\"path\":\"WORK:\\\\UTIL\",\"name\":\"UTIL\",\"size\":null,"
              "\"date\":\"1989-03-02\",\"comment\":\"\",\"long_name\":null,\"long_path\":\"WORK:/UTIL\"}\n");

    result = run({"list", "fix.cat", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"volume\":\"BACKUP 89:\",\"free\":5000,\"comment\":\"old backups\"}\n"
              "{\"volume\":\"DISK1:\",\"free\":0,\"comment\":\"\"}\n"
              "{\"volume\":\"WORK:\",\"free\":1234567,\"comment\":\"the work disk\"}\n");

    result = run({"find", "--free=1e6", "--json", "fix.cat"});
    EXPECT_EQ(result.out, "{\"volume\":\"WORK:\",\"free\":1234567,\"comment\":\"the work disk\"}\n");
}

TEST_F(CatalogQueryTest, AnUnknownVolumeAndABadAmountAreErrors) {
    CommandResult result = run({"list", "fix.cat", "NOPE"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tavix: no volume NOPE in FIX.CAT\n");

    result = run({"find", "--free", "12x", "fix.cat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: --free: '12x' is not a number of bytes\n");
}

// An entry erased in a browse session and saved so is no entry any more.
TEST_F(CatalogQueryTest, ErasedEntriesAreLeftOut) {
    work.write("ERASED.CAT",
               "24        0 0 FFTV:\r\n"
               "0        0 0 TFT\r\n"
               "V:\r\n"
               "32        0 0 TTF\xAF" "DELETED\xAE\r\n"
               "the comment survives erasing\r\n"
               "32        5 4706 FFFZ.TXT\r\n");
    EXPECT_EQ(run({"find", "*", "erased.cat"}).out, "V:\\Z.TXT\t5\t1989-03-02\t\tV:/Z.TXT\n");
    EXPECT_EQ(run({"find", "--comment", "survives", "erased.cat"}).status, 1);
    EXPECT_EQ(run({"list", "erased.cat", "V"}).out, "V:\\Z.TXT\t5\t1989-03-02\t\tV:/Z.TXT\n");
}

// A volume as a Linux tree gives it: long names of every sort, kept in the
// trailer, a directory node with its host path among them.
const std::string kDocLines =
    "24     1000 0 FFTDOC:\r\n"
    "0        0 0 TTT\r\n"
    "DOC:\\LIBSTD~1\r\n"
    "32        1 4706 FTFBAD~1\r\n"
    "32      100 4706 FTFCHANGE~1.GZ\r\n"
    "32        7 4706 FTFREADME\r\n"
    "32        9 4706 FFF__.TXT\r\n"
    "0        0 0 TFT\r\n"
    "DOC:\r\n"
    "32      200 4706 FTFCHANGE~1.GZ\r\n"
    "16       -1 4706 FFFLIBSTD~1\r\n";
const std::vector<std::string> kDocRecords = {"N 2 /libstdc++6",         "N 3 bad\\xFF\\x09name",
                                              "N 4 changelog.Debian.gz", "N 6 \u65E5\u672C.txt",
                                              "N 8 changelog.Debian.gz", "N 9 libstdc++6"};

TEST_F(CatalogQueryTest, LongNamesAreFoundAsTheyWereGivenAndEachEntryTellsItsLongPath) {
    work.write("DOC.CAT", kDocLines + catalogTrailer(kDocLines, 9, kDocRecords));
    const std::string inner = "DOC:\\LIBSTD~1\\CHANGE~1.GZ\t100\t1989-03-02\t\tDOC:/libstdc++6/changelog.Debian.gz\n";
    const std::string top = "DOC:\\CHANGE~1.GZ\t200\t1989-03-02\t\tDOC:/changelog.Debian.gz\n";
    const QueryCase cases[] = {
        {{"find", "changelog.Debian*", "doc.cat"}, 0, inner + top},
        {{"find", "CHANGE~1*", "doc.cat"}, 0, inner + top},  // the short names find them too
        {{"find", "libstdc*", "doc.cat"}, 0, "DOC:\\LIBSTD~1\t<DIR>\t1989-03-02\t\tDOC:/libstdc++6\n"},
        // Characters code page 437 lacks are matched as given.
        {{"find", "\u65E5\u672C*", "doc.cat"}, 0, "DOC:\\LIBSTD~1\\__.TXT\t9\t1989-03-02\t\tDOC:/libstdc++6/\u65E5\u672C.txt\n"},
        {{"find", "\u65E5\u65E5*", "doc.cat"}, 1, ""},
        // A tab as the screen's glyph, a byte of no character as U+FFFD.
        {{"find", "bad*", "doc.cat"}, 0, "DOC:\\LIBSTD~1\\BAD~1\t1\t1989-03-02\t\tDOC:/libstdc++6/bad\uFFFD\u25CBname\n"},
        // No long name: the short name stands in the long path.
        {{"list", "doc.cat", "DOC"}, 0,
         "DOC:\\LIBSTD~1\\BAD~1\t1\t1989-03-02\t\tDOC:/libstdc++6/bad\uFFFD\u25CBname\n" + inner +
             "DOC:\\LIBSTD~1\\README\t7\t1989-03-02\t\tDOC:/libstdc++6/README\n"
             "DOC:\\LIBSTD~1\\__.TXT\t9\t1989-03-02\t\tDOC:/libstdc++6/\u65E5\u672C.txt\n" +
             top + "DOC:\\LIBSTD~1\t<DIR>\t1989-03-02\t\tDOC:/libstdc++6\n"},
    };
    for (const QueryCase& c : cases) {
        CommandResult result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[1] << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[1];
        EXPECT_EQ(result.err, "") << c.args[1];
    }
    CommandResult json = run({"find", "--json", "b*", "doc.cat"});
    EXPECT_EQ(json.out,
              "{\"volume\":\"DOC:\",\"path\":\"DOC:\\\\LIBSTD~1\\\\BAD~1\",\"name\":\"BAD~1\",\"size\":1,"
              "\"date\":\"1989-03-02\",\"comment\":\"\",\"long_name\":\"bad\uFFFD\\tname\","
              "\"long_path\":\"DOC:/libstdc++6/bad\uFFFD\\tname\"}\n");
    json = run({"find", "--json", "readme", "doc.cat"});
    EXPECT_NE(json.out.find("\"long_name\":null,\"long_path\":\"DOC:/libstdc++6/README\"}"), std::string::npos)
        << json.out;
}

TEST_F(CatalogQueryTest, ATrailerThatDoesNotFitIsSaidAndTheCatalogServesWithShortNames) {
    work.write("DOC.CAT", kDocLines + catalogTrailer(kDocLines + "edited", 9, kDocRecords));
    CommandResult result = run({"find", "changelog*", "doc.cat"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavix: DOC.CAT: the long names at the end of the catalog file do not fit it; short names only\n");
    result = run({"find", "change~1*", "doc.cat"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "DOC:\\LIBSTD~1\\CHANGE~1.GZ\t100\t1989-03-02\t\tDOC:/LIBSTD~1/CHANGE~1.GZ\n"
                          "DOC:\\CHANGE~1.GZ\t200\t1989-03-02\t\tDOC:/CHANGE~1.GZ\n");
}

// A volume under the erase mark's name is hidden by the screen's lists, and
// so are its entries here: it is no volume any more.
TEST_F(CatalogQueryTest, ErasedVolumesAndTheirEntriesAreLeftOut) {
    work.write("ERASED.CAT",
               "24      700 0 TTT\xAF" "OLD:\r\n"
               "gone volume\r\n"
               "0        0 0 TFT\r\n"
               "\xAF" "OLD:\r\n"
               "32        7 4706 TFFGONE.TXT\r\n"
               "gone comment\r\n"
               "24      900 0 FFTV:\r\n"
               "0        0 0 TFT\r\n"
               "V:\r\n"
               "32        5 4706 FFFZ.TXT\r\n");
    const QueryCase cases[] = {
        {{"list", "erased.cat"}, 0, "V:\t900\t\n"},
        {{"find", "*", "erased.cat"}, 0, "V:\\Z.TXT\t5\t1989-03-02\t\tV:/Z.TXT\n"},
        {{"find", "--comment", "gone", "erased.cat"}, 1, ""},
        {{"find", "--free", "0", "erased.cat"}, 0, "V:\t900\t\n"},
        {{"list", "erased.cat", "\u00BBOLD"}, 2, ""},
    };
    for (const QueryCase& c : cases) {
        CommandResult result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(result.out, c.out) << c.args[0] << " " << c.args[1];
    }
}

// The catalog file is read to its end before anything is printed: a file
// broken after thousands of good lines prints none of them. An answer longer
// than the memory holds beside the catalog is printed whole all the same.
TEST_F(CatalogQueryTest, ABrokenFilePrintsNothingAndAnAnswerTooLongToHoldIsPrintedWhole) {
    const int kEntries = 5000;
    std::string lines = "24     1000 0 FFTV:\r\n0        0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < kEntries; ++i)
        lines += "32       10 4706 F" + std::string(i + 1 < kEntries ? "T" : "F") + "FE" + std::to_string(i) + ".TXT\r\n";
    work.write("BIG.CAT", lines);
    CommandResult whole = run({"find", "*", "big.cat"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), kEntries);
    const std::string first = "V:\\E0.TXT\t10\t1989-03-02\t\tV:/E0.TXT\n";
    EXPECT_EQ(whole.out.substr(0, first.size()), first);

    // The last line cut short after its text flag.
    work.write("CUT.CAT", lines.substr(0, lines.rfind("FFE4999") + 1));
    CommandResult cut = run({"find", "*", "cut.cat"});
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, "tavix: CUT.CAT: the catalog file ends early (it is damaged or cut short)\n");

    // The catalog's charges (the root, the volume, the directory node and its
    // text, the entries), find's list, and a little more: far less than the
    // answer's 200 KB.
    const uint64_t charges = 2 * NodeSize + TextSize + NodeSize + TextSize + uint64_t{kEntries} * NodeSize;
    const uint64_t budget = charges + (4 * kEntries + 2) + kCatalogReadThreshold + 1000;
    CommandResult tight = runTavix({"find", "*", "big.cat"},
                                   {.workDir = work.path(), .env = {{"TAVIX_MEMORY", std::to_string(budget)}}});
    EXPECT_EQ(tight.status, 0) << tight.err;
    EXPECT_TRUE(tight.out == whole.out);
    EXPECT_EQ(tight.err, "");
}

// --- The stream against the tree ----------------------------------------------

// find and list run in this process, as runFind and runList run them, with
// standard output and standard error collected in files.
struct Answer {
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << "status " << a.status << ", out " << testing::PrintToString(a.out) << ", err "
        << testing::PrintToString(a.err);
}

// What is asked: find of a kind (F, C or S) for the text; list; or list of
// the volume named by the text.
struct Query {
    char what;
    std::string text;
    bool json = false;
};

class StreamAgainstTreeTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        setTextBufferSize(4096);  // the files are small, and each reader has its buffer
        for (int i = 0; i < 2; ++i)
            fds_[i] = ::open(dir.file(i == 0 ? "stdout" : "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    void TearDown() override {
        resetStdStreams();
        for (int fd : fds_) ::close(fd);
        FolderTest::TearDown();
    }

    Answer answer(const std::function<int()>& run) {
        for (int fd : fds_) {
            EXPECT_EQ(::ftruncate(fd, 0), 0);
            ::lseek(fd, 0, SEEK_SET);
        }
        resetStdStreams();
        redirectStdStream(StdStream::Out, fds_[0]);
        redirectStdStream(StdStream::Err, fds_[1]);
        Answer a;
        a.status = finishStdStreams(run());
        resetStdStreams();
        std::string* texts[2] = {&a.out, &a.err};
        for (int i = 0; i < 2; ++i) {
            char block[65536];
            for (off_t at = 0;;) {
                ssize_t n = ::pread(fds_[i], block, sizeof block, at);
                if (n <= 0) break;
                texts[i]->append(block, static_cast<size_t>(n));
                at += n;
            }
        }
        return a;
    }

    // Today's way: the catalog read into a tree, then searched or listed.
    Answer fromTree(const Query& q, uint64_t memory) {
        resetProgramData(memory);
        return answer([&] {
            std::string catalog = commandCatalogName(std::string("r.cat"));
            if (!readCommandCatalog(catalog, false)) return kStatusError;
            if (q.what == 'L') return listVolumes(q.json);
            if (q.what == 'V') return listVolumeEntries(argumentText(q.text), q.json);
            return findInCatalog(static_cast<SearchKind>(q.what), q.text, q.json);
        });
    }

    // The stream's, as tavix find and tavix list run.
    Answer fromStream(const Query& q, uint64_t memory) {
        resetProgramData(memory);
        return answer([&] {
            std::string catalog = commandCatalogName(std::string("r.cat"));
            if (q.what == 'L') return listCatalogFile(catalog, q.json);
            if (q.what == 'V') return listVolumeInCatalogFile(catalog, argumentText(q.text), q.json);
            return findInCatalogFile(catalog, static_cast<SearchKind>(q.what), q.text, q.json);
        });
    }

private:
    int fds_[2] = {-1, -1};  // standard output's file and standard error's
};

// Every query on random catalogs, whole and damaged, with memory to spare,
// with too little for the catalog or for find's list, and with enough for
// the catalog but not for the answer (which is then printed by a second
// walk): the lines, the status and the messages of today's way exactly.
TEST_F(StreamAgainstTreeTest, FindAndListAnswerAsTheTreeDoesOverRandomCatalogs) {
    const Query queries[] = {
        {'F', "*"},
        {'F', "*", true},
        {'F', "*.TXT"},
        {'F', "read"},
        {'F', "?"},
        {'F', "*notes*", true},
        {'F', "caf\u00E9*"},
        {'F', "\u65E5*"},
        {'F', "nothing*"},
        {'C', "backup"},
        {'C', "\""},
        {'C', "caf\x82", true},
        {'S', "0"},
        {'S', "-1", true},
        {'S', "1e12"},
        {'S', "12x"},
        {'L', ""},
        {'L', "", true},
        {'V', "WORK"},
        {'V', "work:", true},
        {'V', "W"},
        {'V', "\u00BBOLD"},
        {'V', "NOPE"},
    };
    std::mt19937 random(24);
    int found = 0, nothing = 0;
    std::vector<std::string> messages;
    for (int round = 0; round < 120; ++round) {
        RandomCatalogFile file = makeRandomCatalog(random);
        dir.write("R.CAT", file.bytes);
        resetProgramData(1 << 20);
        newCatalog();
        loadCatalogFile("R.CAT", catalogRoot);
        // Budgets: to spare; too little for the catalog; just too little for
        // the catalog or just enough; enough for the catalog and less than
        // find's list of its entries takes.
        const uint64_t used = (uint64_t{1} << 20) - memoryFree();
        const uint64_t listCharge = entryListCharge(static_cast<uint64_t>(countEntries()));
        const uint64_t budgets[] = {uint64_t{1} << 20, 600 + random() % 4000,
                                    used + kCatalogReadThreshold + 1 - random() % 3,
                                    used + kCatalogReadThreshold + 1 + random() % (listCharge + 1)};
        for (const Query& q : queries) {
            for (uint64_t memory : budgets) {
                Answer tree = fromTree(q, memory);
                Answer stream = fromStream(q, memory);
                EXPECT_EQ(stream, tree) << q.what << " " << q.text << (q.json ? " --json" : "") << ", memory " << memory
                                        << ", catalog " << testing::PrintToString(file.bytes);
                found += tree.status == kStatusFound;
                nothing += tree.status == kStatusNothing;
                if (!tree.err.empty() && std::find(messages.begin(), messages.end(), tree.err) == messages.end())
                    messages.push_back(tree.err);
            }
        }
    }
    EXPECT_GT(found, 500);
    EXPECT_GT(nothing, 500);
    // Every message the two ways can give.
    for (const char* message :
         {"a line cannot be read", "ends early", "not enough memory", "do not fit", "no volume", "is not a number"}) {
        bool met = false;
        for (const std::string& m : messages) met = met || m.find(message) != std::string::npos;
        EXPECT_TRUE(met) << message << " never met among " << testing::PrintToString(messages);
    }
}

// find's list of the catalog's entries, which the stream does not make, is
// charged as before (erased entries counted): a budget that holds the
// catalog and not the list is too little memory for find, and for list
// (which makes none) enough.
TEST_F(StreamAgainstTreeTest, AListTheMemoryWouldNotPayForIsTooLittleMemoryAsBefore) {
    std::string lines = "24     1000 0 FFTV:\r\n0        0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < 200; ++i)
        lines += "32        1 4706 F" + std::string(i + 1 < 200 ? "T" : "F") + "F" +
                 (i % 5 == 0 ? std::string("\xAF" "DELETED\xAE") : "F" + std::to_string(i) + ".TXT") + "\r\n";
    dir.write("R.CAT", lines);
    resetProgramData(1 << 20);
    newCatalog();
    ASSERT_TRUE(loadCatalogFile("R.CAT", catalogRoot));
    const uint64_t used = (uint64_t{1} << 20) - memoryFree();
    int tooLittle = 0;
    for (uint64_t spare = kCatalogReadThreshold + 1; spare < entryListCharge(200) + 8; spare += 37) {
        for (const Query& q : {Query{'F', "*"}, Query{'C', "x"}, Query{'L', ""}, Query{'V', "V"}}) {
            Answer tree = fromTree(q, used + spare);
            EXPECT_EQ(fromStream(q, used + spare), tree) << q.what << ", spare " << spare;
            tooLittle += tree.err == "tavix: too little memory for this operation (TAVIX_MEMORY sets the budget)\n";
        }
    }
    EXPECT_GT(tooLittle, 5);
}

TEST(IsoDateTest, TheDateWordUnsignedAndNoneWhereItHoldsNoDate) {
    struct Case {
        uint16_t word;
        const char* text;
    } cases[] = {
        {33, "1980-01-01"},
        {4706, "1989-03-02"},
        {(63 << 9) | (12 << 5) | 31, "2043-12-31"},
        {(64 << 9) | (1 << 5) | 1, "2044-01-01"},  // the top bit: a later date, not a negative one
        {(127 << 9) | (12 << 5) | 31, "2107-12-31"},
        {0, ""},                     // an archive member without a date, an erased entry
        {(9 << 9) | (13 << 5) | 1, ""},  // month 13
        {(9 << 9) | (0 << 5) | 1, ""},   // month 0
        {(9 << 9) | (3 << 5) | 0, ""},   // day 0
    };
    for (const Case& c : cases) EXPECT_EQ(isoDate(c.word), c.text) << c.word;
}

}  // namespace

// The browse screen's Find (F, F for file names, the mask, Enter) and then
// Next-find until it finds no more, on the same catalog, recorded from the
// screen: the info window shows each entry found, row 23 the end.
class ScreenFindTest : public CatalogQueryTest {
protected:
    // The headless console, noting before each key what the screen shows:
    // the entry in the info window and the status line.
    class RecordingConsole : public HeadlessBackend {
    public:
        using HeadlessBackend::HeadlessBackend;
        struct Shot {
            size_t strokesLeft;
            std::string entry;
            std::string status;
        };
        std::vector<Shot> shots;
        void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) override {
            if (wait) shots.push_back({strokesLeft(), infoWindowEntry(), screenLine(23)});
            HeadlessBackend::collectKeys(buffer, pasted, wait);
        }
        // The volume, path and name of the info window as one DOS path (the
        // window shows the volume without its colon).
        static std::string infoWindowEntry() {
            std::string name = screenText(3, 35, 12);
            name = name.substr(0, name.find(cp::H));
            auto trimmed = [](std::string text) {
                while (!text.empty() && text.back() == ' ') text.pop_back();
                return text;
            };
            return trimmed(screenText(4, 41, 39)) + ":" + trimmed(screenText(5, 41, 39)) + "\\" + name;
        }
    };

    // The DOS paths the screen finds for the mask, in order; false when the
    // screen did not end with "... not found." after them.
    bool screenFinds(const std::string& mask, size_t expected, std::vector<std::string>& found) {
        std::string script = "IFf" + mask + "{Enter}";
        for (size_t i = 0; i < expected; ++i) script += "N";
        script += "{Esc}{Esc}";
        resetProgramState();
        resetListBoxState();
        resetSearchState();
        std::vector<KeyStroke> strokes = parseKeyScript(script);
        const size_t total = strokes.size();
        auto console = std::make_unique<RecordingConsole>(strokes);
        RecordingConsole* recorder = console.get();
        setConsoleBackend(std::move(console));
        newCatalog();
        EXPECT_TRUE(loadCatalogFile(work.file("FIX.CAT"), catalogRoot));
        EXPECT_TRUE(runsToEnd([] { viewCatalog(); })) << screenDump();
        // The shot taken before stroke k was delivered.
        auto before = [&](size_t k) -> const RecordingConsole::Shot* {
            for (const auto& shot : recorder->shots)
                if (shot.strokesLeft == total - k) return &shot;
            return nullptr;
        };
        size_t firstNext = 3 + mask.size() + 1;  // I F f, the mask, Enter
        found.clear();
        for (size_t i = 0; i < expected; ++i) {
            const RecordingConsole::Shot* shot = before(firstNext + i);
            if (!shot || shot->status.find("not found.") != std::string::npos) return false;
            found.push_back(shot->entry);
        }
        const RecordingConsole::Shot* end = before(firstNext + expected);
        return end && end->status == upperAscii(mask) + " not found.";
    }
};

TEST_F(ScreenFindTest, FindGivesTheEntriesOfFindAndNextFindWalkedToTheEnd) {
    for (const std::string mask : {"*", "read", "*.arc", "t", "*.*", "???.*", "nothing*"}) {
        CommandResult result = run({"find", mask, "fix.cat"});
        std::vector<std::string> paths;
        for (size_t at = 0; at < result.out.size();) {
            size_t end = result.out.find('\n', at);
            std::string line = result.out.substr(at, end - at);
            paths.push_back(line.substr(0, line.find('\t')));
            at = end + 1;
        }
        EXPECT_EQ(result.status, paths.empty() ? 1 : 0) << mask;
        std::vector<std::string> screen;
        EXPECT_TRUE(screenFinds(mask, paths.size(), screen)) << mask << "\n" << screenDump();
        EXPECT_EQ(screen, paths) << mask;
    }
}
