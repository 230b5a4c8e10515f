// tavix find and tavix list, run as the real program on a fixture catalog
// file; and find against the browse screen's own Find and Next-find.
#include "shell/catalog_query.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse_screen.h"
#include "browse/list_box.h"
#include "catalog/catalog_format.h"
#include "platform/term/console.h"
#include "platform/host/dos_text.h"
#include "support/catalog_trailer_text.h"
#include "support/command_run.h"
#include "support/harness.h"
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
