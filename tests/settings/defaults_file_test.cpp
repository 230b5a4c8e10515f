// The defaults file: its 41 lines as written with the built-in settings,
// writing and reading back, files that are short or broken, out-of-range
// colours kept as read, the start-up read, and writing that fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse_screen.h"
#include "catalog/catalog_tree.h"
#include "catalog/scratch_mount.h"
#include "platform/files/dos_drives.h"
#include "platform/host/host_info.h"
#include "platform/host/io_result.h"
#include "platform/files/text_file.h"
#include "print/print_layout.h"
#include "reader/masks.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "settings/defaults_file.h"
#include "shell/start_up.h"
#include "support/env_setting.h"
#include "support/file_test.h"
#include "support/harness.h"

namespace {

const std::string kBlank12(12, ' ');

// Lines joined, each ended by CR LF.
std::string crlf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// The file with the built-in settings, line for line.
const std::vector<std::string> kBuiltInLines = {
    "CATALOG.CAT",                                        // 1
    "0", "15", "1", "10", "7", "4", "3", "10", "14",      // 2-10 colours
    "1", "0", "1", "0", "0",                              // 11-15 switches
    "*   5  14", "*  20   9", "*  30   9", "*  40  40",   // 16-19
    "    0  14", "    0  65", "*   0  60",                // 20-22: a blank, then 0 in four
    kBlank12, "*.COM", kBlank12, "*.EXE", kBlank12, "*.TXT", kBlank12, "*.DOC", kBlank12, "*.ARC",  // slots 1-5
    kBlank12, kBlank12, kBlank12, kBlank12, kBlank12, kBlank12, kBlank12, kBlank12,                 // slots 6-9
    "TAVIX.DEF",                                          // 41
};

// Every saved setting, for comparing two states.
struct SavedSettings {
    std::string catalogName;
    int16_t colors[kColorSlotCount];
    bool switches[5];
    PrintLayout layout;
    MaskSet masks;
};

SavedSettings savedSettings() {
    SavedSettings s;
    s.catalogName = defaultCatalogName;
    for (int i = 0; i < kColorSlotCount; ++i) s.colors[i] = colorScheme.colors[i];
    bool switches[5] = {titleScreenOn, autoSortOn, archiveReadOn, includeActive, excludeActive};
    for (int i = 0; i < 5; ++i) s.switches[i] = switches[i];
    s.layout = printLayout;
    s.masks = maskSet;
    return s;
}

void expectSameSettings(const SavedSettings& a, const SavedSettings& b) {
    EXPECT_EQ(a.catalogName, b.catalogName);
    for (int i = 0; i < kColorSlotCount; ++i) EXPECT_EQ(a.colors[i], b.colors[i]) << "colour " << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.switches[i], b.switches[i]) << "switch line " << 11 + i;
    for (int k = 0; k < kPrintItemCount; ++k) {
        EXPECT_EQ(a.layout.items[k].mark, b.layout.items[k].mark) << "item " << k + 1;
        EXPECT_EQ(a.layout.items[k].startColumn, b.layout.items[k].startColumn) << "item " << k + 1;
        EXPECT_EQ(a.layout.items[k].width, b.layout.items[k].width) << "item " << k + 1;
    }
    for (int i = 0; i < kMaskSlots; ++i) {
        EXPECT_EQ(a.masks.include[i], b.masks.include[i]) << "include " << i + 1;
        EXPECT_EQ(a.masks.exclude[i], b.masks.exclude[i]) << "exclude " << i + 1;
    }
}

// A message as the status line shows it: centred in 79 or 80 columns, with
// the trailing blanks taken off.
std::string centredLine(std::string text) {
    while (text.size() < 79) text = " " + text + " ";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class DefaultsFileTest : public FolderTest {
protected:
    // Settings unlike the built-in ones in every value the file holds.
    void changeEverySetting() {
        defaultCatalogName = "D:\\CATS\\MY.CAT";
        const int16_t colors[kColorSlotCount] = {1, 14, 4, 15, 2, 0, 5, 11, 12};
        for (int i = 0; i < kColorSlotCount; ++i) colorScheme.colors[i] = colors[i];
        titleScreenOn = false;
        autoSortOn = true;
        archiveReadOn = false;
        includeActive = true;
        excludeActive = true;
        printItem(kItemFilename) = {' ', 3, 12};
        printItem(kItemVolume) = {'*', 100, 14};
        printItem(kItemPath) = {'*', 120, 135};  // a width of three digits
        printItem(kItemLinesPerPage) = {'*', 0, 66};
        for (int i = 0; i < kMaskSlots; ++i) {
            maskSet.include[i] = "*.I" + std::to_string(i);
            maskSet.exclude[i] = i % 2 ? " " : "X" + std::to_string(i) + "*.*";
        }
        maskSet.include[8] = "ABCDEFGH.XYZ";  // twelve characters
    }

    // Reads the bytes as the defaults file, from the built-in settings.
    void readBytes(const std::string& bytes) {
        dir.write("TAVIX.DEF", bytes);
        setBuiltInSettings();
        readDefaults("TAVIX.DEF");
    }
};

TEST_F(DefaultsFileTest, TheBuiltInSettingsAreWrittenLineForLine) {
    writeDefaults("TAVIX.DEF");
    EXPECT_EQ(dir.read("TAVIX.DEF"), crlf(kBuiltInLines));
    EXPECT_EQ(kBuiltInLines.size(), static_cast<size_t>(kDefaultsFileLines));
    EXPECT_EQ(kBuiltInLines[15], "*   5  14");  // a star, three blanks, 5, two blanks, 14
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"TAVIX.DEF"}) << "no new file is left";
}

TEST_F(DefaultsFileTest, AFileWrittenAndReadBackRestoresEverySettingButItsName) {
    changeEverySetting();
    SavedSettings written = savedSettings();
    writeDefaults("OTHER.DEF");
    std::string bytes = dir.read("OTHER.DEF");
    EXPECT_NE(bytes.find("\r\n*  20   9\r\n", 0), std::string::npos);
    EXPECT_NE(bytes.find("\r\n* 120 135\r\n", 0), std::string::npos);
    EXPECT_NE(bytes.find("\r\n    3  12\r\n", 0), std::string::npos) << "an unselected item starts with a blank";
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "OTHER.DEF\r\n");

    setBuiltInSettings();
    defaultsFileName = "KEEP.DEF";
    readDefaults("OTHER.DEF");
    expectSameSettings(savedSettings(), written);
    EXPECT_EQ(printItem(kItemFilename).mark, ' ');
    EXPECT_FALSE(itemSelected(kItemFilename));
    EXPECT_EQ(defaultsFileName, "KEEP.DEF") << "line 41 is not read back";
    EXPECT_EQ(peekIoResult(), 0);
}

TEST_F(DefaultsFileTest, ColoursOutsideTheSixteenAreKeptAsReadAndWrittenBackUnchanged) {
    std::vector<std::string> lines = kBuiltInLines;
    const char* colors[] = {"200", "-1", "16", "32767", "-32768", "31", "255", "8", "24"};
    for (int i = 0; i < kColorSlotCount; ++i) lines[1 + static_cast<size_t>(i)] = colors[i];
    readBytes(crlf(lines));
    const int16_t expected[] = {200, -1, 16, 32767, -32768, 31, 255, 8, 24};
    for (int i = 0; i < kColorSlotCount; ++i) EXPECT_EQ(colorScheme.colors[i], expected[i]) << i;
    writeDefaults("TAVIX.DEF");
    EXPECT_EQ(dir.read("TAVIX.DEF"), crlf(lines));
}

// A width that needs four characters came right after a start column that
// fills its four ("*   11000"), and the file no longer read back: the
// start column became 11000 and every value after it 0.
TEST_F(DefaultsFileTest, PrintValuesOfFourCharactersOrMoreStayApartAndReadBack) {
    struct Case {
        int16_t start, width;
        const char* line;
    };
    const Case cases[] = {
        {1, 1000, "*   1 1000"},        {1, -100, "*   1 -100"},   {-999, 1, "*-999   1"},
        {1000, 9, "*1000   9"},         {255, 999, "* 255 999"},    {-99, -99, "* -99 -99"},
        {-32768, 32767, "*-32768 32767"}, {32767, -32768, "*32767 -32768"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = kBuiltInLines;
        lines[16] = c.line;  // line 17: Size
        readBytes(crlf(lines));
        EXPECT_EQ(printItem(kItemSize).startColumn, c.start) << c.line;
        EXPECT_EQ(printItem(kItemSize).width, c.width) << c.line;
        SavedSettings read = savedSettings();
        writeDefaults("TAVIX.DEF");
        EXPECT_EQ(dir.read("TAVIX.DEF"), crlf(lines)) << c.line;
        setBuiltInSettings();
        readDefaults("TAVIX.DEF");
        expectSameSettings(savedSettings(), read);
    }
}

TEST_F(DefaultsFileTest, ASwitchOfAnyValueButZeroIsOnAndIsWrittenAsOne) {
    std::vector<std::string> lines = kBuiltInLines;
    lines[11] = "5";   // line 12: auto-sort
    lines[10] = "-2";  // line 11: title screen
    lines[12] = "0";   // line 13: archive reading
    readBytes(crlf(lines));
    EXPECT_TRUE(autoSortOn);
    EXPECT_TRUE(titleScreenOn);
    EXPECT_FALSE(archiveReadOn);
    writeDefaults("TAVIX.DEF");
    std::vector<std::string> written = kBuiltInLines;
    written[11] = "1";
    written[12] = "0";
    EXPECT_EQ(dir.read("TAVIX.DEF"), crlf(written));
}

TEST_F(DefaultsFileTest, AFileThatEndsAfterLine15LeavesMarks26ZerosAndEmptyMasks) {
    std::vector<std::string> lines(kBuiltInLines.begin(), kBuiltInLines.begin() + 15);
    lines[0] = "SHORT.CAT";
    lines[1] = "2";   // screen background
    lines[13] = "1";  // include list on
    readBytes(crlf(lines));
    EXPECT_EQ(defaultCatalogName, "SHORT.CAT");
    EXPECT_EQ(colorScheme.colors[kScreenBackground], 2);
    EXPECT_TRUE(includeActive);
    for (int k = 1; k <= kPrintItemCount; ++k) {
        EXPECT_EQ(printItem(k).mark, 26) << k;
        EXPECT_EQ(printItem(k).startColumn, 0) << k;
        EXPECT_EQ(printItem(k).width, 0) << k;
    }
    for (int i = 0; i < kMaskSlots; ++i) {
        EXPECT_EQ(maskSet.include[i], "") << i;
        EXPECT_EQ(maskSet.exclude[i], "") << i;
    }
    EXPECT_EQ(peekIoResult(), 0);

    // Written back, the items that the short file left unselected carry a
    // blank, not a Ctrl-Z: the file stays one text of 41 lines.
    writeDefaults("TAVIX.DEF");
    std::string bytes = dir.read("TAVIX.DEF");
    EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
    EXPECT_NE(bytes.find("\r\n    0   0\r\n    0   0\r\n"), std::string::npos);
    setBuiltInSettings();
    readDefaults("TAVIX.DEF");
    for (int k = 1; k <= kPrintItemCount; ++k) EXPECT_FALSE(itemSelected(k)) << k;
    EXPECT_EQ(defaultCatalogName, "SHORT.CAT");
}

TEST_F(DefaultsFileTest, ANumberThatCannotBeReadEndsTheReadingButColoursStayReadable) {
    struct Case {
        const char* what;
        size_t line;  // 0-based
        const char* text;
    } cases[] = {
        {"letters", 4, "abc"},
        {"beyond 16 bits", 4, "70000"},
        {"a sign alone", 4, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = kBuiltInLines;
        lines[1] = "6";
        lines[2] = "12";
        lines[3] = "2";
        lines[c.line] = c.text;  // line 5: window text
        lines[10] = "1";
        readBytes(crlf(lines));
        EXPECT_EQ(colorScheme.colors[kScreenBackground], 6);
        EXPECT_EQ(colorScheme.colors[kScreenText], 12);
        EXPECT_EQ(colorScheme.colors[kWindowBackground], 2);
        // The colours from there on keep the ones in force (built in here),
        // so that the screen never turns black on black.
        for (int i = kWindowText; i < kColorSlotCount; ++i) EXPECT_EQ(colorScheme.colors[i], builtInColors[i]) << i;
        // Everything else comes out as after the end of the file.
        EXPECT_FALSE(titleScreenOn);
        EXPECT_FALSE(archiveReadOn);
        EXPECT_EQ(printItem(kItemFilename).mark, 26);
        EXPECT_EQ(printItem(kItemLinesPerPage).width, 0);
        EXPECT_EQ(maskSet.include[0], "");
        EXPECT_EQ(peekIoResult(), 0) << "nothing is left for a later file operation";
    }
}

TEST_F(DefaultsFileTest, LongLinesAreCutAndLineEndsOfEitherKindRead) {
    std::vector<std::string> lines = kBuiltInLines;
    lines[0] = std::string(90, 'C');
    lines[22] = "TOOLONGMASK.TXT";  // slot 1's exclude mask: cut to 12
    lines[23] = "*.NEW";
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";  // LF alone
    readBytes(bytes);
    EXPECT_EQ(defaultCatalogName, std::string(80, 'C'));
    EXPECT_EQ(maskSet.exclude[0], "TOOLONGMASK.");
    EXPECT_EQ(maskSet.include[0], "*.NEW");
    EXPECT_EQ(maskSet.include[4], "*.ARC");
    EXPECT_EQ(colorScheme.colors[kMenuHighlights], 14);
}

TEST_F(DefaultsFileTest, AFileThatDoesNotOpenChangesNothing) {
    changeEverySetting();
    SavedSettings before = savedSettings();
    dir.mkdir("DIR.DEF");
    for (const char* name : {"NONE.DEF", "DIR.DEF", "NODRIVE:\\X.DEF", "Q:X.DEF"}) {
        SCOPED_TRACE(name);
        readDefaults(name);
        expectSameSettings(savedSettings(), before);
        EXPECT_EQ(peekIoResult(), 0);
    }
}

TEST_F(DefaultsFileTest, StartUpReadsTheFileBeforeTheCommandLineAndWithoutItKeepsTheBuiltIns) {
    EnvSetting noCatalogSetting("TAVIX_CATALOG", std::nullopt);
    const char* args[] = {"tavix"};
    setCommandLine(1, const_cast<char**>(args));
    // No file: every built-in value, the title screen too.
    resetProgramState("x");
    startUp();
    EXPECT_TRUE(titleScreenOn);
    EXPECT_EQ(colorScheme.colors[kScreenBackground], 0);
    EXPECT_EQ(defaultCatalogName, "CATALOG.CAT");
    EXPECT_EQ(peekIoResult(), 0);

    // A file: its values, and no title screen when it says so.
    std::vector<std::string> lines = kBuiltInLines;
    lines[0] = "SAVED.CAT";
    lines[1] = "1";
    lines[10] = "0";
    dir.write("TAVIX.DEF", crlf(lines));
    HeadlessBackend* backend = resetProgramState("");
    startUp();
    EXPECT_EQ(backend->waits, 0) << "the title screen is skipped";
    EXPECT_FALSE(titleScreenOn);
    EXPECT_EQ(currentCatalogName, "SAVED.CAT");
    EXPECT_EQ(attrAt(10, 10) & 0x70, 1 * 16) << "rows 1 to 24 cleared in the file's screen background";

    // The command line wins over the file for the catalog name.
    const char* withName[] = {"tavix", "mycat.cat"};
    setCommandLine(2, const_cast<char**>(withName));
    resetProgramState("");
    startUp();
    EXPECT_EQ(defaultCatalogName, "MYCAT.CAT");
    EXPECT_EQ(colorScheme.colors[kScreenBackground], 1);
    setCommandLine(1, const_cast<char**>(args));
}

TEST_F(DefaultsFileTest, WritingClearsTheStatusLinesAndReplacesAnOldFile) {
    dir.write("TAVIX.DEF", "old contents\r\n");
    writeAt(23, 1, 0x1F, "menu line");
    writeAt(24, 70, 0x1F, "<ESC>");
    ASSERT_TRUE(runsToEnd([] { writeDefaults("tavix.def"); }));
    EXPECT_EQ(screenLine(23), "");
    EXPECT_EQ(screenLine(24), "");
    EXPECT_EQ(attrAt(23, 1), 3 * 16 + 10) << "blanked in the menu colours";
    std::vector<std::string> lines = kBuiltInLines;
    lines[40] = "tavix.def";  // the name as given
    EXPECT_EQ(dir.read("TAVIX.DEF"), crlf(lines)) << "the name is found without regard to case";
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"TAVIX.DEF"});
}

TEST_F(DefaultsFileTest, OnlyARegularFileIsReplaced) {
    dir.mkdir("DIR.DEF");
    ASSERT_EQ(mkfifo(dir.file("PIPE.DEF").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"DIR.DEF", "ACCESS DENIED"},
        {"PIPE.DEF", "ACCESS DENIED"},
        {"NODIR\\X.DEF", "PATH NOT FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessBackend* backend = resetProgramState("x");
        ASSERT_TRUE(runsToEnd([&] { writeDefaults(c.name); }));
        EXPECT_EQ(screenLine(23), centredLine(c.message));
        EXPECT_EQ(backend->waits, 1) << "shown once";
        EXPECT_EQ(peekIoResult(), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("PIPE.DEF").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DIR.DEF", "PIPE.DEF"}));
}

// --- a disk that fails ----------------------------------------------------------

class DefaultsDiskTest : public DefaultsFileTest {
protected:
    void SetUp() override {
        DefaultsFileTest::SetUp();
        mount_ = std::make_unique<ScratchMount>(dir.file("disk"), "64k");
        if (!mount_->mounted()) GTEST_SKIP() << mount_->whyNot();
        setStartDirectory(mount_->path());
        dir.write("disk/TAVIX.DEF", kOldFile);
    }
    void TearDown() override {
        mount_.reset();
        DefaultsFileTest::TearDown();
    }

    // Fills the disk to its last byte.
    void fillDisk() {
        std::ofstream filler(dir.file("disk/FILLER"), std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
        filler.clear();
        filler.close();
        std::ofstream byte(dir.file("disk/FILLER"), std::ios::binary | std::ios::app);
        while (byte.put('f') && byte.flush()) {
        }
    }

    // Writes the defaults with a key for the message; the status line it
    // showed and how often the program waited.
    std::pair<std::string, int> failingWrite() {
        changeEverySetting();
        HeadlessBackend* backend = useHeadlessConsole("x");
        bool ended = runsToEnd([] { writeDefaults("TAVIX.DEF"); });
        EXPECT_TRUE(ended);
        return {screenLine(23), backend->waits};
    }

    static constexpr const char* kOldFile = "the old defaults\r\n";
    std::unique_ptr<ScratchMount> mount_;
};

TEST_F(DefaultsDiskTest, AFullDiskIsReportedOnceAndLeavesTheOldFileWhole) {
    fillDisk();
    // The default buffer holds the whole file, so the close meets the full
    // disk; a buffer of 16 bytes meets it in the middle of the lines.
    for (size_t buffer : {textBufferSize(), size_t{16}}) {
        SCOPED_TRACE(buffer);
        setTextBufferSize(buffer);
        auto [message, waits] = failingWrite();
        EXPECT_EQ(message, centredLine("DISK WRITE ERROR - DISK FULL ?"));
        EXPECT_EQ(screenText(24, 20, 42), " Correct and press any key to continue ...");
        EXPECT_EQ(waits, 1) << "one message, one wait";
        EXPECT_EQ(peekIoResult(), 0);
        EXPECT_EQ(dir.read("disk/TAVIX.DEF"), kOldFile);
        EXPECT_EQ(namesIn(mount_->path()), (std::vector<std::string>{"FILLER", "TAVIX.DEF"})) << "no new file is left";
    }
    // Room again: the same write goes through.
    ::unlink(dir.file("disk/FILLER").c_str());
    auto [message, waits] = failingWrite();
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(message, "");
    setBuiltInSettings();
    changeEverySetting();
    SavedSettings written = savedSettings();
    setBuiltInSettings();
    readDefaults("TAVIX.DEF");
    expectSameSettings(savedSettings(), written);
}

TEST_F(DefaultsDiskTest, AReadOnlyDiskIsReportedAndStillReads) {
    dir.write("disk/TAVIX.DEF", crlf(kBuiltInLines));
    if (!mount_->remountReadOnly()) GTEST_SKIP() << "remounting the tmpfs read-only was refused";
    auto [message, waits] = failingWrite();
    EXPECT_EQ(message, centredLine("DISK IS WRITE PROTECTED"));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(dir.read("disk/TAVIX.DEF"), crlf(kBuiltInLines));
    readDefaults("TAVIX.DEF");
    EXPECT_EQ(defaultCatalogName, "CATALOG.CAT");
    EXPECT_EQ(colorScheme.colors[kScreenText], 15);
}

}  // namespace
