#include "reader/read_disks.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "platform/volume/volume_info.h"
#include "reader/archive_reader.h"
#include "reader/masks.h"
#include "reader/scan_fixture.h"
#include "screen/colors.h"
#include "screen/text_helpers.h"
#include "screen/text_window.h"
#include "support/archive_tools.h"
#include "support/env_setting.h"
#include "support/harness.h"
#include "support/read_ahead_setting.h"
#include "support/run_as_nobody.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Every volume of the catalog with its comment, each directory and entry.
Lines describeCatalog() {
    Lines lines;
    for (const CatalogNode* v = catalogRoot->firstChild; v; v = v->next) {
        std::string line = "<" + std::string(v->name()) + ">";
        if (v->hasText()) line += " {" + std::string(v->textView()) + "}";
        lines.push_back(line);
        for (const std::string& l : describeVolume(v)) lines.push_back(l);
    }
    return lines;
}

int volumeCount() {
    int n = 0;
    for (const CatalogNode* v = catalogRoot->firstChild; v; v = v->next) ++n;
    return n;
}

class ReadDisksTest : public ::testing::Test {
protected:
    void SetUp() override { start(""); }
    void TearDown() override { forgetHostListings(); }
    void start(std::string_view script) {
        resetProgramState(script);
        newCatalog();
        unmapAllDrives();
        forgetHostListings();
        mapDrive('A', disk.path());
        mapDrive('C', home.path());
        home.mkdir("WORK");
        ASSERT_TRUE(changeDirectory("C:\\WORK"));
    }
    // Resets the program and runs the read-disks screen on the script; true
    // when the screen ended (rather than waiting for more keys).
    bool run(std::string_view script) {
        typeKeys(script);
        return runsToEnd([] { readDisks(); });
    }
    void insertDisks(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            CatalogNode* v = newNode();
            v->setName(name);
            insertChild(v, catalogRoot);
        }
    }
    void makeDisk() {
        disk.write("COMMAND.COM", std::string(100, 'c'));
        disk.mkdir("UTIL");
        disk.write("UTIL/TOOLS.TXT", "t");
        disk.write("UTIL/OLD.TXT", "o");
    }
    TempDir disk;
    TempDir home;
    // The name rules of a host that tells no volume's identity, whatever
    // this host tells (IdentityTest below has its own).
    EnvSetting namesAlone{"TAVIX_IDENTIFY", "0"};
};

TEST_F(ReadDisksTest, TheScreenShowsItsBoxAndTheSwitches) {
    includeActive = true;
    EXPECT_FALSE(run("a"));  // waiting for the next key
    EXPECT_EQ(screenText(4, 10, 2), std::string(1, cp::TL) + cp::H);
    EXPECT_EQ(screenText(4, 68, 1), std::string(1, cp::TR));
    EXPECT_EQ(screenText(5, 10, 59), std::string(1, cp::V) + std::string(17, ' ') + "Read disks into catalog" +
                                         std::string(17, ' ') + cp::V);
    EXPECT_EQ(screenText(7, 11, 17), "  Catalog file  :");
    EXPECT_EQ(screenText(8, 11, 17), "  Last Vol. Read:");
    EXPECT_EQ(screenText(9, 11, 17), "  Source drive  :");
    EXPECT_EQ(screenText(7, 29, 11), "CATALOG.CAT");
    EXPECT_EQ(screenText(8, 29, 12), "<none>      ");
    EXPECT_EQ(screenText(9, 29, 1), "A");
    EXPECT_EQ(screenText(10, 10, 1), "\xC3");
    EXPECT_EQ(screenText(10, 68, 1), "\xB4");
    EXPECT_EQ(screenText(20, 10, 1), std::string(1, cp::BL));
    EXPECT_EQ(screenText(13, 13, 32), "Press A-D to select source drive");
    EXPECT_EQ(screenText(15, 13, 46), "Press <ENTER> to begin reading source diskette");
    EXPECT_EQ(screenText(17, 20, 28), "      Exclude mask: Inactive");
    EXPECT_EQ(screenText(18, 20, 28), "      Include mask: Active  ");
    EXPECT_EQ(screenText(19, 20, 26), "      Archive read: Active");
    EXPECT_EQ(screenText(24, 65, 13), "<ESC> to exit");
    EXPECT_EQ(attrAt(5, 30), attrOf(kWindowBackground, kWindowText));
}

TEST_F(ReadDisksTest, ALabelledDriveIsReadWithAAndEnterAndTheDirectoryComesBack) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    EXPECT_TRUE(run("a{Enter}{Esc}"));
    Lines texts = directoryTexts(catalogRoot->firstChild);
    EXPECT_EQ(texts, (Lines{"WORK:\\UTIL", "WORK:"}));
    EXPECT_EQ(entryNames(catalogRoot->firstChild, "WORK:"), (Lines{"COMMAND.COM", "UTIL"}));
    EXPECT_EQ(entryNames(catalogRoot->firstChild, "WORK:\\UTIL"), (Lines{"OLD.TXT", "TOOLS.TXT"}));
    const CatalogNode* volume = catalogRoot->firstChild;
    EXPECT_EQ(volume->name(), "WORK:");
    EXPECT_EQ(volume->attr, 0x18);
    EXPECT_GT(volume->size, 0.0);  // the free bytes
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(lastVolumeRead, "WORK");
    EXPECT_EQ(currentDirectoryText(), "C:\\WORK");
    EXPECT_EQ(screenText(4, 10, 5), "     ");  // the box is cleared
}

TEST_F(ReadDisksTest, LastVolumeReadAndTheStatusLineFollowTheDialog) {
    makeDisk();
    disk.write(".tavix-label", "BACKUP 89\n");
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenText(8, 29, 12), "BACKUP 89   ");
    EXPECT_EQ(screenText(24, 30, 14), " <ESC> to exit");
    EXPECT_EQ(catalogRoot->firstChild->name(), "BACKUP 89:");
}

TEST_F(ReadDisksTest, EnterWithoutASourceDoesNothingAndAnyLetterIsASource) {
    EXPECT_TRUE(run("{Enter}{Esc}"));
    EXPECT_EQ(volumeCount(), 0);
    EXPECT_FALSE(changesMade);
    // Z is taken although the prompt names A-D; it is not mapped.
    EXPECT_FALSE(run("z{Enter}"));
    EXPECT_EQ(screenLine(23), std::string(33, ' ') + "INVALID DRIVE");
    EXPECT_EQ(screenText(24, 20, 42), " Correct and press any key to continue ...");
    EXPECT_EQ(lastVolumeRead, "<none>");
}

TEST_F(ReadDisksTest, TheKeyThatDismissesAnErrorIsTheScreensNextKey) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    mapDrive('B', home.file("not-there"));
    // B: is "Drive not ready"; the A that dismisses the message selects A:.
    EXPECT_TRUE(run("B{Enter}A{Enter}{Esc}"));
    EXPECT_EQ(volumeCount(), 1);
    EXPECT_EQ(lastVolumeRead, "WORK");
}

TEST_F(ReadDisksTest, AnUnlabelledDiskGetsTheFirstFreeDiskNameAndNIsNotWritten) {
    makeDisk();
    insertDisks({"DISK1:", "DISK3:"});
    EXPECT_FALSE(run("A{Enter}{Enter}"));
    EXPECT_EQ(screenText(12, 13, 24), "This volume has no label");
    EXPECT_EQ(screenText(13, 13, 39), "Enter a new label name or press <ENTER>");
    EXPECT_EQ(screenText(14, 13, 34), "to generate a unique label: DISK2:");
    EXPECT_EQ(screenText(16, 19, 26), "Write label to disk? (Y/N)");
    start("");
    insertDisks({"DISK1:", "DISK3:"});
    EXPECT_TRUE(run("A{Enter}{Enter}xN{Esc}"));  // keys other than Y, N and Esc are passed over
    EXPECT_NE(findChild("DISK2:", catalogRoot), nullptr);
    EXPECT_EQ(volumeCount(), 3);
    EXPECT_FALSE(disk.exists(".tavix-label"));
    EXPECT_EQ(lastVolumeRead, "DISK2");
}

TEST_F(ReadDisksTest, ATypedLabelIsWrittenWithY) {
    makeDisk();
    EXPECT_TRUE(run("A{Enter}work{Enter}Y{Esc}"));
    EXPECT_EQ(disk.read(".tavix-label"), "WORK\n");
    ASSERT_EQ(volumeCount(), 1);
    EXPECT_EQ(catalogRoot->firstChild->name(), "WORK:");
    EXPECT_EQ(directoryTexts(catalogRoot->firstChild), (Lines{"WORK:\\UTIL", "WORK:"}));
    // Read again, the disk now has its label.
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenText(12, 13, 28), "Volume WORK: already exists.");
}

TEST_F(ReadDisksTest, EscAtTheLabelQuestionDropsTheUnlabelledVolume) {
    makeDisk();
    EXPECT_TRUE(run("A{Enter}{Esc}{Esc}"));
    EXPECT_EQ(volumeCount(), 0);
    EXPECT_FALSE(changesMade);
    EXPECT_EQ(lastVolumeRead, "<no label>");
    EXPECT_TRUE(run("A{Enter}{Enter}{Esc}{Esc}"));  // Esc at the Y/N question
    EXPECT_EQ(volumeCount(), 0);
}

TEST_F(ReadDisksTest, UpdateKeepsTheCommentsOfUnchangedEntriesAndOfTheVolume) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    CatalogNode* volume = catalogRoot->firstChild;
    setNodeText(volume, "the work disk");
    setNodeText(findEntry(volume, "WORK:\\UTIL", "TOOLS.TXT"), "tools");
    setNodeText(findEntry(volume, "WORK:\\UTIL", "OLD.TXT"), "old one");
    setNodeText(findEntry(volume, "WORK:", "COMMAND.COM"), "shell");
    changesMade = false;
    // OLD.TXT goes, NEW.TXT (of another size) comes, COMMAND.COM moves into
    // UTIL: the one file of its size and date that went, the one that came.
    std::remove(disk.file("UTIL/OLD.TXT").c_str());
    std::rename(disk.file("COMMAND.COM").c_str(), disk.file("UTIL/COMMAND.COM").c_str());
    disk.write("NEW.TXT", "new");
    EXPECT_FALSE(run("A{Enter}U"));  // back at the screen after the update
    EXPECT_EQ(screenLine(23), "1 comment moved with renamed entries, 1 dropped: no certain match");
    EXPECT_EQ(screenText(24, 30, 14), " <ESC> to exit");
    EXPECT_TRUE(run("{Esc}"));
    EXPECT_EQ(volumeCount(), 1);
    volume = catalogRoot->firstChild;
    EXPECT_EQ(volume->textView(), "the work disk");
    EXPECT_EQ(findEntry(volume, "WORK:\\UTIL", "TOOLS.TXT")->textView(), "tools");
    EXPECT_EQ(findEntry(volume, "WORK:\\UTIL", "COMMAND.COM")->textView(), "shell");
    EXPECT_FALSE(findEntry(volume, "WORK:", "NEW.TXT")->hasText());
    EXPECT_EQ(findEntry(volume, "WORK:\\UTIL", "OLD.TXT"), nullptr);
    EXPECT_TRUE(changesMade);
}

// The corruption mark is the reader's finding at each reading: an archive
// mended since loses it, one damaged since gets it, and a comment the user
// wrote on an archive's entry stays, damaged or not.
TEST_F(ReadDisksTest, TheCorruptionMarkIsMadeAnewAtEveryReading) {
    const std::string damaged = "no archive";
    disk.write(".tavix-label", "WORK\n");
    disk.write("MENDED.ARC", damaged);
    disk.write("BROKEN.ARC", oneMemberArchive());
    disk.write("NOTED.ARC", oneMemberArchive());
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    CatalogNode* volume = catalogRoot->firstChild;
    EXPECT_EQ(findEntry(volume, "WORK:", "MENDED.ARC")->textView(), kCorruptedArchive);
    EXPECT_FALSE(findEntry(volume, "WORK:", "BROKEN.ARC")->hasText());
    setNodeText(findEntry(volume, "WORK:", "NOTED.ARC"), "my note");
    disk.write("MENDED.ARC", oneMemberArchive());
    disk.write("BROKEN.ARC", damaged);
    disk.write("NOTED.ARC", damaged);
    ASSERT_TRUE(run("A{Enter}U{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    volume = catalogRoot->firstChild;
    EXPECT_FALSE(findEntry(volume, "WORK:", "MENDED.ARC")->hasText());
    EXPECT_EQ(entryNames(volume, "WORK:\\MENDED.ARC"), (Lines{"PKX.EXE"}));
    EXPECT_EQ(findEntry(volume, "WORK:", "BROKEN.ARC")->textView(), kCorruptedArchive);
    EXPECT_EQ(findEntry(volume, "WORK:", "NOTED.ARC")->textView(), "my note");
}

// Members of an archive are entries as files are: an update gives each its
// comment back by its own name, and its short name too, while a member new
// to its folder that would take it gives way; the archive's own comment and
// a folder's inside it stay as well.
TEST_F(ReadDisksTest, AnUpdateKeepsTheCommentsOnArchiveMembersAsOnFiles) {
    if (!toolInstalled("zip")) GTEST_SKIP() << "zip is not installed";
    disk.write(".tavix-label", "WORK\n");
    writeMemberTree(disk, "src");
    ASSERT_EQ(shellIn(disk.path(), "mkdir UTIL && zip -qr UTIL/tools.zip src"), 0);
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    CatalogNode* volume = catalogRoot->firstChild;
    const std::string src = "WORK:\\UTIL\\TOOLS.ZIP\\SRC";
    ASSERT_NE(findEntry(volume, src + "\\DOCS\\DEEP", "F.DAT"), nullptr) << joinLines(describeCatalog());
    setNodeText(findEntry(volume, src + "\\DOCS\\DEEP", "F.DAT"), "deep down");
    setNodeText(findEntry(volume, src, "README~1.TXT"), "read me");
    setNodeText(findEntry(volume, src, "DOCS"), "the documents");
    setNodeText(findEntry(volume, "WORK:\\UTIL", "TOOLS.ZIP"), "the tools");
    // A member new to the folder whose name sorts first: read alone it
    // would be README~1.TXT.
    disk.write("src/Read Me 0.txt", "new");
    ASSERT_EQ(shellIn(disk.path(), "rm UTIL/tools.zip && zip -qr UTIL/tools.zip src"), 0);
    ASSERT_TRUE(run("A{Enter}U{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    volume = catalogRoot->firstChild;
    EXPECT_EQ(findEntry(volume, src + "\\DOCS\\DEEP", "F.DAT")->textView(), "deep down");
    CatalogNode* readMe = findEntry(volume, src, "README~1.TXT");
    ASSERT_NE(readMe, nullptr) << joinLines(describeCatalog());
    EXPECT_EQ(readMe->longName(), "Read Me.txt");
    EXPECT_EQ(readMe->textView(), "read me");
    CatalogNode* newcomer = findEntry(volume, src, "README~2.TXT");
    ASSERT_NE(newcomer, nullptr) << joinLines(describeCatalog());
    EXPECT_EQ(newcomer->longName(), "Read Me 0.txt");
    EXPECT_FALSE(newcomer->hasText());
    EXPECT_EQ(findEntry(volume, src, "DOCS")->textView(), "the documents");
    EXPECT_EQ(findEntry(volume, "WORK:\\UTIL", "TOOLS.ZIP")->textView(), "the tools");
}

// An update that cannot read a part of the volume this time (a folder the
// user may not enter, an archive the user may not open) keeps what the
// catalog holds of it, comments and all, and says so once. Root enters every
// folder, so the second reading runs as nobody.
TEST_F(ReadDisksTest, AnUpdateKeepsWhatItCouldNotReadThisTime) {
    disk.write(".tavix-label", "WORK\n");
    disk.write("CLOSED/INSIDE.TXT", "i");
    disk.write("CLOSED/DEEPER/DEEP.TXT", "d");
    disk.write("OPEN/A.TXT", "a");
    disk.write("SECRET.ARC", oneMemberArchive());
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    CatalogNode* volume = catalogRoot->firstChild;
    setNodeText(findEntry(volume, "WORK:\\CLOSED", "INSIDE.TXT"), "inside");
    setNodeText(findEntry(volume, "WORK:\\CLOSED\\DEEPER", "DEEP.TXT"), "deep");
    setNodeText(findEntry(volume, "WORK:\\SECRET.ARC", "PKX.EXE"), "member");
    setNodeText(findEntry(volume, "WORK:", "CLOSED"), "the folder");
    disk.write("OPEN/B.TXT", "b");
    for (const std::string& path : {disk.path(), disk.file("OPEN"), home.path(), home.file("WORK")}) openToEveryone(path);
    chmod(disk.file("CLOSED").c_str(), 0700);     // root's: nobody may not enter it
    chmod(disk.file("SECRET.ARC").c_str(), 0600);  // nor read this
    std::optional<std::string> result = runAsNobody([this] {
        // The first reading stops at the message, which waits for its key.
        if (run("A{Enter}")) return std::string("no wait");
        std::string out = screenLine(23) + "\n" + screenLine(24) + "\n";
        // The second goes on past it to the update.
        if (!run("A{Enter}xU{Esc}")) return out + "the screen did not end";
        out += std::to_string(volumeCount()) + "\n";
        const CatalogNode* v = catalogRoot->firstChild;
        auto comment = [v](const std::string& dir, const std::string& name) {
            const CatalogNode* e = findEntry(v, dir, name);
            return e ? (e->hasText() ? std::string(e->textView()) : "(none)") : "(missing)";
        };
        out += comment("WORK:\\CLOSED", "INSIDE.TXT") + "|" + comment("WORK:\\CLOSED\\DEEPER", "DEEP.TXT") + "|" +
               comment("WORK:\\SECRET.ARC", "PKX.EXE") + "|" + comment("WORK:", "CLOSED") + "|" +
               comment("WORK:", "SECRET.ARC") + "|" + comment("WORK:\\OPEN", "B.TXT") + "\n";
        return out;
    });
    chmod(disk.file("CLOSED").c_str(), 0755);
    if (!result) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(*result, std::string(25, ' ') + "CANNOT READ \\CLOSED AND 1 MORE\n" + std::string(15, ' ') +
                           " Correct and press any key to continue ...\n"
                           "1\n"
                           "inside|deep|member|the folder|(none)|(none)\n");
}

// The entries of a directory as "SHORT=long" (or "SHORT"), in list order,
// with " {comment}" where there is one.
std::string namesAndComments(const CatalogNode* volume, const std::string& text) {
    std::string out;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
        if (d->textView() != text) continue;
        for (const CatalogNode* e = d->firstChild; e; e = e->next) {
            out += std::string(e->name());
            if (e->hasLongName()) out += "=" + std::string(e->longName());
            if (e->hasText()) out += " {" + std::string(e->textView()) + "}";
            out += "; ";
        }
    }
    return out;
}

TEST_F(ReadDisksTest, UpdateFindsEntriesByTheirHostNamesAndGivesThemBackTheirShortNames) {
    disk.write(".tavix-label", "WORK\n");
    for (const char* name : {"longname_a.txt", "longname_b.txt", "longname_c.txt"}) disk.write(name, "x");
    disk.write("Long Folder A/x.txt", "x");
    disk.write("Long Folder B/inner file.txt", "x");
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    CatalogNode* volume = catalogRoot->firstChild;
    EXPECT_EQ(namesAndComments(volume, "WORK:"),
              "LONGFO~1=Long Folder A; LONGFO~2=Long Folder B; LONGNA~1.TXT=longname_a.txt; "
              "LONGNA~2.TXT=longname_b.txt; LONGNA~3.TXT=longname_c.txt; ");
    setNodeText(findEntry(volume, "WORK:", "LONGNA~2.TXT"), "the b one");
    setNodeText(findEntry(volume, "WORK:", "LONGNA~3.TXT"), "the c one");
    setNodeText(findEntry(volume, "WORK:\\LONGFO~2", "INNERF~1.TXT"), "inside B");
    // Siblings go and come: a and Long Folder A go, d comes, and a file
    // whose own name is LONGNA~3.TXT, a name valid as it stands.
    std::remove(disk.file("longname_a.txt").c_str());
    std::remove(disk.file("Long Folder A/x.txt").c_str());
    std::remove(disk.file("Long Folder A").c_str());
    disk.write("longname_d.txt", "x");
    disk.write("LONGNA~3.TXT", "x");
    ASSERT_TRUE(run("A{Enter}U{Esc}"));
    EXPECT_EQ(volumeCount(), 1);
    volume = catalogRoot->firstChild;
    // b keeps its short name and its comment, and so does Long Folder B
    // with the comment inside it; c's name is the new file's own now, so c
    // takes a free one, its comment with it; d, new, takes another.
    EXPECT_EQ(namesAndComments(volume, "WORK:"),
              "LONGFO~2=Long Folder B; LONGNA~1.TXT=longname_c.txt {the c one}; LONGNA~2.TXT=longname_b.txt {the b one}; "
              "LONGNA~3.TXT; LONGNA~4.TXT=longname_d.txt; ");
    EXPECT_EQ(namesAndComments(volume, "WORK:\\LONGFO~2"), "INNERF~1.TXT=inner file.txt {inside B}; ");
    EXPECT_EQ(directoryTexts(volume), (Lines{"WORK:\\LONGFO~2", "WORK:"}));
    EXPECT_EQ(catalogRoot->firstChild->firstChild->longName(), "/Long Folder B");
}

TEST_F(ReadDisksTest, AnUpdateGivesBackTheShortNamesOfADirectoryAndEverythingBelowIt) {
    disk.write(".tavix-label", "WORK\n");
    disk.write("Photos 2023/Summer Trip/beach day.jpeg", "x");
    disk.write("Photos 2024/Winter Trip/snow day.jpeg", "x");
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    CatalogNode* volume = catalogRoot->firstChild;
    setNodeText(findEntry(volume, "WORK:\\PHOTOS~2\\WINTER~1", "SNOWDA~1.JPE"), "snow");
    EXPECT_EQ(directoryTexts(volume),
              (Lines{"WORK:\\PHOTOS~2\\WINTER~1", "WORK:\\PHOTOS~2", "WORK:\\PHOTOS~1\\SUMMER~1", "WORK:\\PHOTOS~1", "WORK:"}));
    // 2023 goes: 2024 would be PHOTOS~1 now, but keeps PHOTOS~2, and the
    // paths below it with it.
    std::remove(disk.file("Photos 2023/Summer Trip/beach day.jpeg").c_str());
    std::remove(disk.file("Photos 2023/Summer Trip").c_str());
    std::remove(disk.file("Photos 2023").c_str());
    ASSERT_TRUE(run("A{Enter}U{Esc}"));
    volume = catalogRoot->firstChild;
    EXPECT_EQ(directoryTexts(volume), (Lines{"WORK:\\PHOTOS~2\\WINTER~1", "WORK:\\PHOTOS~2", "WORK:"}));
    EXPECT_EQ(namesAndComments(volume, "WORK:\\PHOTOS~2\\WINTER~1"), "SNOWDA~1.JPE=snow day.jpeg {snow}; ");
    EXPECT_EQ(namesAndComments(volume, "WORK:"), "PHOTOS~2=Photos 2024; ");
    EXPECT_EQ(volume->firstChild->longName(), "/Photos 2024/Winter Trip");
    EXPECT_EQ(volume->firstChild->next->longName(), "/Photos 2024");
}

TEST_F(ReadDisksTest, ReadAndUpdateGiveTheSameCatalogWithTheReadAheadAndNoThreadOutlivesTheRead) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 5; ++f) disk.write("D" + std::to_string(d) + "/SUB/F" + std::to_string(f) + ".TXT", "f");
    Lines read[2], updated[2];
    for (int threads : {0, kDefaultReadAheadThreads}) {
        SCOPED_TRACE(threads);
        ReadAheadSetting setting(threads);
        start("");
        ASSERT_TRUE(run("A{Enter}{Esc}"));
        read[threads ? 1 : 0] = describeCatalog();
        setNodeText(findEntry(catalogRoot->firstChild, "WORK:\\D3\\SUB", "F2.TXT"), "kept");
        disk.write("D7/NEW.TXT", "n");
        ASSERT_TRUE(run("A{Enter}U{Esc}"));
        updated[threads ? 1 : 0] = describeCatalog();
        EXPECT_EQ(readAheadStats().threadsStarted, threads ? static_cast<size_t>(threads) : 0u);
        EXPECT_EQ(aheadThreadCount(), 0);
        std::remove(disk.file("D7/NEW.TXT").c_str());
    }
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(updated[1], updated[0]);
    // The comment came through the update, with the read-ahead too.
    EXPECT_TRUE(std::any_of(updated[1].begin(), updated[1].end(),
                            [](const std::string& l) { return l.find("F2.TXT") != std::string::npos && l.ends_with(" {kept}"); }))
        << ::testing::PrintToString(updated[1]);
    // The screen waits for a key once the volume is read ("already exists"):
    // by then every thread has ended.
    ReadAheadSetting setting(kDefaultReadAheadThreads);
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_GT(readAheadStats().threadsStarted, 0u);
    EXPECT_EQ(aheadThreadCount(), 0);
    EXPECT_EQ(readAheadThreadsRunning(), 0u);
}

TEST_F(ReadDisksTest, LRelabelsTheDiskAndEscLeavesTheCatalogAsItWas) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    lastVolumeRead = "<none>";
    // Esc at the prompt: dropped, but "Last Vol. Read" shows the name.
    EXPECT_TRUE(run("A{Enter}{Esc}{Esc}"));
    EXPECT_EQ(volumeCount(), 1);
    EXPECT_EQ(lastVolumeRead, "WORK");
    // L, then a name that is taken too: the prompt comes back; then a free one.
    EXPECT_TRUE(run("A{Enter}Lwork{Enter}NLdisk2{Enter}N{Esc}"));
    EXPECT_EQ(volumeCount(), 2);
    EXPECT_NE(findChild("DISK2:", catalogRoot), nullptr);
    EXPECT_NE(findChild("WORK:", catalogRoot), nullptr);
    EXPECT_EQ(directoryTexts(findChild("DISK2:", catalogRoot)), (Lines{"DISK2:\\UTIL", "DISK2:"}));
    EXPECT_EQ(disk.read(".tavix-label"), "WORK\n");  // N: the disk keeps its label
    // Esc in the label dialog comes back to the prompt.
    EXPECT_FALSE(run("A{Enter}L{Esc}"));
    EXPECT_EQ(screenText(12, 13, 28), "Volume WORK: already exists.");
    EXPECT_EQ(screenText(14, 13, 30), "U: Update WORK: in CATALOG.CAT");
    EXPECT_EQ(screenText(15, 13, 28), "L: Label diskette in drive A");
}

TEST_F(ReadDisksTest, ALongCatalogNameStaysInsideTheBoxAndTheDialog) {
    // A name from the command line may hold 80 characters; the fields end
    // inside the box (column 67) and the dialog (column 66).
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    currentCatalogName = "C:\\CATALOGS\\" + std::string(64, 'N') + ".CAT";
    ASSERT_EQ(currentCatalogName.size(), 80u);
    EXPECT_FALSE(run("A{Enter}"));  // waits at "already exists"
    EXPECT_EQ(screenText(7, 29, 39), currentCatalogName.substr(0, 39));
    EXPECT_EQ(screenText(7, 68, 1), std::string(1, cp::V));
    EXPECT_EQ(screenText(8, 29, 12), "WORK        ") << "no tail of the name on the next row";
    EXPECT_EQ(screenText(8, 11, 17), "  Last Vol. Read:");
    EXPECT_EQ(screenText(14, 13, 54), ("U: Update WORK: in " + currentCatalogName).substr(0, 54));
    EXPECT_EQ(screenText(14, 67, 2), std::string(" ") + cp::V);
    EXPECT_EQ(screenText(15, 13, 28), "L: Label diskette in drive A");
}

TEST_F(ReadDisksTest, PathModeNamesTheVolumeAfterThePath) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    disk.mkdir("UTIL/SUB");
    EXPECT_TRUE(run("*{Enter}a:\\util{Enter}{Esc}"));
    EXPECT_TRUE(pathMode);
    EXPECT_EQ(assignedPath, "A:\\UTIL");
    ASSERT_EQ(volumeCount(), 1);
    const CatalogNode* volume = catalogRoot->firstChild;
    EXPECT_EQ(volume->name(), "A:\\UTIL:");
    EXPECT_EQ(volume->size, 0.0);
    EXPECT_EQ(directoryTexts(volume), (Lines{"A:\\UTIL:\\SUB", "A:\\UTIL:"}));
    EXPECT_EQ(entryNames(volume, "A:\\UTIL:"), (Lines{"OLD.TXT", "SUB", "TOOLS.TXT"}));
    EXPECT_EQ(findDirectory("A:\\UTIL:\\SUB"), volume->firstChild);
    EXPECT_EQ(lastVolumeRead, "A:\\UTIL");
    // Esc at the path prompt reads nothing.
    EXPECT_TRUE(run("*{Enter}{Esc}{Esc}"));
    EXPECT_EQ(volumeCount(), 1);
    // A path that does not exist.
    EXPECT_FALSE(run("*{Enter}a:\\nothing{Enter}"));
    EXPECT_EQ(screenLine(23), std::string(33, ' ') + "PATH NOT FOUND");
}

// A path of 12 characters, the most the prompt takes: the volume's name
// keeps its colon, so that its directories are found by it and an update
// keeps their comments.
TEST_F(ReadDisksTest, APathOfTwelveCharactersKeepsTheColonOfItsVolumeName) {
    disk.write("UTIL/TOOL/X.TXT", "x");
    EXPECT_TRUE(run("*{Enter}a:\\util\\tool{Enter}{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    EXPECT_EQ(catalogRoot->firstChild->name(), "A:\\UTIL\\TOO:");
    CatalogNode* top = findDirectory("A:\\UTIL\\TOO:");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->firstChild, nullptr);
    setNodeText(top->firstChild, "kept");
    EXPECT_TRUE(run("*{Enter}a:\\util\\tool{Enter}U{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    CatalogNode* entry = findEntry(catalogRoot->firstChild, "A:\\UTIL\\TOO:", "X.TXT");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->textView(), "kept");
}

TEST_F(ReadDisksTest, LowMemoryDropsTheWholeVolume) {
    for (int i = 0; i < 200; ++i) disk.write("F" + std::to_string(i) + ".TXT", "");
    disk.write(".tavix-label", "BIG\n");
    setMemoryBudget(5000 + 60 * NodeSize);
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenLine(23), std::string(22, ' ') + "TOO LITTLE MEMORY FOR THIS OPERATION");
    EXPECT_EQ(screenText(24, 16, 42), " Correct and press any key to continue ...");
    // The dialog as the scan left it.
    EXPECT_EQ(screenText(13, 26, 26), "Reading Volume in drive A:");
    EXPECT_EQ(screenText(16, 13, 14), "Volume   : BIG");
    EXPECT_EQ(screenText(15, 13, 11), "Directory: ");
    EXPECT_EQ(screenText(15, 24, 43), std::string(43, ' '));  // the top directory's empty path
    start("");
    disk.write(".tavix-label", "");  // now without a label
    setMemoryBudget(5000 + 60 * NodeSize);
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenText(16, 24, 17), "<no volume label>");
    start("");
    disk.write(".tavix-label", "BIG\n");
    setMemoryBudget(5000 + 60 * NodeSize);
    EXPECT_TRUE(run("A{Enter}{Esc}"));  // the key that dismisses it ends the screen
    EXPECT_EQ(volumeCount(), 0);
    EXPECT_FALSE(changesMade);
    EXPECT_EQ(lastVolumeRead, "<none>");
    EXPECT_EQ(memoryFree(), 5000u + 60 * NodeSize);  // everything read was given back
}

TEST_F(ReadDisksTest, TheDialogFollowsTheScanWithTheDirectoryBeingReadAndTheFreeMemory) {
    // Memory runs short in the subdirectory, so the dialog stays as the scan
    // left it while the message waits.
    disk.write("TOP.TXT", "");
    disk.mkdir("SUB");
    for (int i = 0; i < 200; ++i) disk.write("SUB/F" + std::to_string(i) + ".TXT", "");
    disk.write(".tavix-label", "BIG\n");
    setMemoryBudget(5000 + 20 * NodeSize + 2 * TextSize);
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenLine(23), std::string(22, ' ') + "TOO LITTLE MEMORY FOR THIS OPERATION");
    EXPECT_EQ(screenText(15, 13, 11 + 43), "Directory: " + padRight("\\SUB", 43));
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(screenText(2, 70, 8), padRight(std::to_string(memoryFree()), 8)) << "the figure after the last node";
}

// The update by index against plain walks with findDirectory and findChild, on trees
// with repeated names, repeated directory texts and a volume name whose
// colons send findDirectory to another volume.
void buildCatalogForUpdate(unsigned seed, CatalogNode*& newVolume) {
    std::mt19937 random(seed);
    newCatalog();
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* names[] = {"A.TXT", "B.TXT", "C", "A.TXT", "D.DOC"};
    const char* paths[] = {"", "\\X", "\\Y", "\\X", "\\X\\Z"};
    auto fill = [&](CatalogNode* volume, bool prefix, bool comments) {
        for (int d = 0; d < 6; ++d) {
            CatalogNode* dir = newNode();
            std::string start = prefix ? std::string(volume->name()) : std::string();
            // Texts of "A:B:C:" under the volume "A:B:", where findDirectory looks for them.
            if (start == "A:B:" && pick(2)) start = "A:B:C:";
            std::string text = start + paths[pick(5)];
            setNodeText(dir, text);
            insertChild(dir, volume);
            for (int e = 0; e < 5; ++e) {
                CatalogNode* entry = newNode();
                entry->setName(names[pick(5)]);
                if (comments && pick(2)) setNodeText(entry, "c" + std::to_string(d) + "." + std::to_string(e));
                insertChild(entry, dir);
            }
        }
    };
    for (const char* name : {"WORK:", "A:B:", "A:B:C:"}) {
        CatalogNode* volume = newNode();
        volume->setName(name);
        setNodeText(volume, std::string("comment of ") + name);
        fill(volume, true, true);
        insertChild(volume, catalogRoot);
    }
    newVolume = newNode();
    newVolume->setName(seed % 2 ? "WORK:" : "A:B:C:");
    fill(newVolume, false, false);
}

void naiveUpdate(CatalogNode* volume) {
    CatalogNode* old = findChild(volume->name(), catalogRoot);
    if (old && old->hasText()) moveNodeText(old, volume);
    for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        CatalogNode* oldDir = findDirectory(std::string(volume->name()) + std::string(dir->textView()));
        if (!oldDir) continue;
        for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) {
            CatalogNode* oldEntry = findChild(entry->name(), oldDir);
            if (oldEntry && oldEntry->hasText()) moveNodeText(oldEntry, entry);
        }
    }
    if (CatalogNode* namesake = findChild(volume->name(), catalogRoot)) freeSubtree(namesake);
}

TEST_F(ReadDisksTest, TheIndexedUpdateGivesWhatTheWrittenLookupsGive) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        CatalogNode* fresh;
        buildCatalogForUpdate(seed, fresh);
        naiveUpdate(fresh);
        Lines expected = describeCatalog();
        Lines expectedNew = describeVolume(fresh);
        freeSubtree(fresh);
        buildCatalogForUpdate(seed, fresh);
        updateVolume(fresh);
        EXPECT_EQ(describeCatalog(), expected) << "seed " << seed;
        EXPECT_EQ(describeVolume(fresh), expectedNew) << "seed " << seed;
        freeSubtree(fresh);
    }
}

TEST_F(ReadDisksTest, PrefixDirectoryPathsKeepsThePathsWhole) {
    CatalogNode* volume = newNode();
    volume->setName("C:\\LONGPATH12");
    for (const std::string& text : {std::string(""), std::string("\\UTIL"), "\\" + std::string(75, 'X')}) {
        CatalogNode* dir = newNode();
        setNodeText(dir, text);
        insertChild(dir, volume);
    }
    uint32_t before = memoryFree();
    prefixDirectoryPaths(volume);
    Lines texts = directoryTexts(volume);
    EXPECT_EQ(texts[0], "C:\\LONGPATH1\\" + std::string(75, 'X'));  // 88 characters
    EXPECT_EQ(texts[1], "C:\\LONGPATH1\\UTIL");
    EXPECT_EQ(texts[2], "C:\\LONGPATH1");
    EXPECT_EQ(before - memoryFree(), static_cast<uint32_t>(TextSize)) << "the long one is charged twice 81";
    freeSubtree(volume);
}

// The volume DEEP: with DIRNAME1 to DIRNAME8 (77 characters of path with the
// volume's name) and below them ALPHA1 and ALPHA2, whose paths differ only
// after the 80th character.
class DeepUpdateTest : public ReadDisksTest {
protected:
    void makeDeepDisk(bool withAlpha2) {
        disk.write(".tavix-label", "DEEP\n");
        disk.write("TOP.TXT", "");
        disk.write(kDeep + "/ALPHA1/ONE.TXT", "");
        disk.write(kDeep + "/ALPHA1/SAME.TXT", "");
        if (!withAlpha2) return;
        disk.write(kDeep + "/ALPHA2/TWO.TXT", "");
        disk.write(kDeep + "/ALPHA2/SAME.TXT", "");
    }
    static std::string dosPath(const std::string& below) {
        std::string path = "DEEP:";
        for (int i = 1; i <= 8; ++i) path += "\\DIRNAME" + std::to_string(i);
        return path + below;
    }
    // Comments on the entries, by directory path and name.
    void comment(const std::string& dir, const std::string& name, const std::string& text) {
        CatalogNode* entry = findEntry(catalogRoot->firstChild, dir, name);
        ASSERT_NE(entry, nullptr) << dir << " " << name;
        setNodeText(entry, text);
    }
    std::string commentOf(const std::string& dir, const std::string& name) {
        CatalogNode* entry = findEntry(catalogRoot->firstChild, dir, name);
        return entry ? std::string(entry->textView()) : "<no entry>";
    }
    // The volume's paths as a catalog written before paths were kept whole
    // holds them: cut to 80 characters.
    void cutPathsAsAnOldCatalogHoldsThem() {
        for (CatalogNode* dir = catalogRoot->firstChild->firstChild; dir; dir = dir->next)
            setNodeText(dir, std::string(dir->textView()));
    }
    const std::string kDeep = "DIRNAME1/DIRNAME2/DIRNAME3/DIRNAME4/DIRNAME5/DIRNAME6/DIRNAME7/DIRNAME8";
};

TEST_F(DeepUpdateTest, TheDirectoryLineShowsTheEndOfAPathLongerThanItself) {
    // Memory runs short in ALPHA1, so the dialog stays as the scan left it.
    makeDeepDisk(false);
    for (int i = 0; i < 100; ++i) disk.write(kDeep + "/ALPHA1/F" + std::to_string(i) + ".TXT", "");
    setMemoryBudget(5000 + 30 * NodeSize + 10 * TextSize);
    EXPECT_FALSE(run("A{Enter}"));
    ASSERT_EQ(screenLine(23), std::string(22, ' ') + "TOO LITTLE MEMORY FOR THIS OPERATION");
    const std::string path = dosPath("\\ALPHA1").substr(5);  // without the volume's name: 79 characters
    EXPECT_EQ(screenText(15, 13, 11 + 43), "Directory: ..." + path.substr(path.size() - 40));
}

TEST_F(DeepUpdateTest, CommentsGoBackToTheirOwnDirectoriesPast80Characters) {
    makeDeepDisk(true);
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    ASSERT_EQ(dosPath("\\ALPHA1").size(), 84u);
    comment(dosPath("\\ALPHA1"), "ONE.TXT", "one");
    comment(dosPath("\\ALPHA1"), "SAME.TXT", "the first");
    comment(dosPath("\\ALPHA2"), "SAME.TXT", "the second");
    comment("DEEP:", "TOP.TXT", "top");
    EXPECT_TRUE(run("A{Enter}U{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    EXPECT_EQ(commentOf(dosPath("\\ALPHA1"), "ONE.TXT"), "one");
    EXPECT_EQ(commentOf(dosPath("\\ALPHA1"), "SAME.TXT"), "the first");
    EXPECT_EQ(commentOf(dosPath("\\ALPHA2"), "SAME.TXT"), "the second");
    EXPECT_EQ(commentOf(dosPath("\\ALPHA2"), "TWO.TXT"), "");
    EXPECT_EQ(commentOf("DEEP:", "TOP.TXT"), "top");
}

TEST_F(DeepUpdateTest, ACatalogWithCutPathsGivesItsCommentsBackWhereTheCutTellsOneDirectory) {
    // One directory past 80 characters: its cut text can stand for no other.
    makeDeepDisk(false);
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    comment(dosPath("\\ALPHA1"), "ONE.TXT", "one");
    comment("DEEP:", "TOP.TXT", "top");
    cutPathsAsAnOldCatalogHoldsThem();
    EXPECT_TRUE(run("A{Enter}U{Esc}"));
    EXPECT_EQ(commentOf(dosPath("\\ALPHA1"), "ONE.TXT"), "one");
    EXPECT_EQ(commentOf("DEEP:", "TOP.TXT"), "top");
    EXPECT_EQ(directoryTexts(catalogRoot->firstChild)[0], dosPath("\\ALPHA1")) << "read whole again";
}

TEST_F(DeepUpdateTest, ACatalogWithCutPathsGivesNoCommentToADirectoryItCannotTellApart) {
    // ALPHA1 and ALPHA2 were cut to one text: neither is given the other's
    // comments, nor its own, which cannot be told from the other's.
    makeDeepDisk(true);
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    comment(dosPath("\\ALPHA1"), "SAME.TXT", "the first");
    comment(dosPath("\\ALPHA2"), "SAME.TXT", "the second");
    comment("DEEP:", "TOP.TXT", "top");
    cutPathsAsAnOldCatalogHoldsThem();
    EXPECT_TRUE(run("A{Enter}U{Esc}"));
    EXPECT_EQ(commentOf(dosPath("\\ALPHA1"), "SAME.TXT"), "");
    EXPECT_EQ(commentOf(dosPath("\\ALPHA2"), "SAME.TXT"), "");
    EXPECT_EQ(commentOf("DEEP:", "TOP.TXT"), "top");
}

TEST_F(DeepUpdateTest, ACutPathIsNotTakenForANewDirectoryOnceTheCatalogHoldsWholePaths) {
    // The old volume holds a path past 80: it was written with whole paths,
    // so an old text of exactly 80 characters is a directory of its own.
    makeDeepDisk(false);
    disk.write(kDeep + "/AL/X.TXT", "");  // DEEP:\DIRNAME1...\DIRNAME8\AL: 80 characters
    ASSERT_TRUE(run("A{Enter}{Esc}"));
    ASSERT_EQ(dosPath("\\AL").size(), 80u);
    comment(dosPath("\\AL"), "X.TXT", "x");
    comment(dosPath("\\ALPHA1"), "ONE.TXT", "one");
    // ALPHA1 and AL go, ALPHA9 comes with a file of the same name as AL's.
    std::remove(disk.file(kDeep + "/ALPHA1/ONE.TXT").c_str());
    std::remove(disk.file(kDeep + "/ALPHA1/SAME.TXT").c_str());
    std::remove(disk.file(kDeep + "/ALPHA1").c_str());
    std::remove(disk.file(kDeep + "/AL/X.TXT").c_str());
    std::remove(disk.file(kDeep + "/AL").c_str());
    disk.write(kDeep + "/ALPHA9/X.TXT", "");
    EXPECT_TRUE(run("A{Enter}U{Esc}"));
    EXPECT_EQ(commentOf(dosPath("\\ALPHA9"), "X.TXT"), "");
}

// --- a volume known by its identity ----------------------------------------

// The screen on a host that tells the disk's identity (here made up, so
// that the test runs on any host; the real ones are the host layer's and
// tavix read's tests).
bool madeUpIdentity(VolumeIdentity& identity) {
    identity.fileSystem = "made-up-uuid";
    identity.topInode = 4711;
    return true;
}

class IdentityScreenTest : public ReadDisksTest {
protected:
    IdentityScreenTest() {
        namesAlone.set(std::nullopt);
        volumeIdentityOverride = madeUpIdentity;
    }
    ~IdentityScreenTest() override { volumeIdentityOverride = nullptr; }
};

TEST_F(IdentityScreenTest, TheSameDiskIsOfferedForUpdateByItsCataloguedNameWhateverItsLabel) {
    makeDisk();
    // Unlabelled: the first free name, and the identity kept with it.
    ASSERT_TRUE(run("A{Enter}{Enter}N{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    CatalogNode* volume = catalogRoot->firstChild;
    EXPECT_EQ(volume->name(), "DISK1:");
    EXPECT_EQ(volume->fileSystemId(), "made-up-uuid");
    EXPECT_EQ(volume->inode(), 4711u);
    setNodeText(findEntry(volume, "DISK1:\\UTIL", "TOOLS.TXT"), "tools");
    // Read again, unlabelled still: no label is asked for; the prompt names
    // the volume it is.
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenText(12, 13, 29), "Volume DISK1: already exists.");
    EXPECT_EQ(screenText(14, 13, 31), "U: Update DISK1: in CATALOG.CAT");
    EXPECT_EQ(screenText(15, 13, 28), "L: Label diskette in drive A");
    // Labelled since, and a label typed at L: the prompt comes back for it;
    // Y writes the label onto the disk.
    disk.write(".tavix-label", "PHOTOS\n");
    EXPECT_FALSE(run("A{Enter}Lholiday{Enter}Y"));
    EXPECT_EQ(disk.read(".tavix-label"), "HOLIDAY\n");
    EXPECT_EQ(screenText(12, 13, 29), "Volume DISK1: already exists.");
    // U: updated under its catalogued name, its comment kept.
    EXPECT_TRUE(run("A{Enter}U{Esc}"));
    ASSERT_EQ(volumeCount(), 1);
    volume = catalogRoot->firstChild;
    EXPECT_EQ(volume->name(), "DISK1:");
    EXPECT_EQ(findEntry(volume, "DISK1:\\UTIL", "TOOLS.TXT")->textView(), "tools");
    EXPECT_EQ(lastVolumeRead, "DISK1");
    // Esc at the prompt drops it, as for a namesake.
    EXPECT_TRUE(run("A{Enter}{Esc}{Esc}"));
    EXPECT_EQ(volumeCount(), 1);
}

TEST_F(IdentityScreenTest, ALabelledNamesakeOfAnotherIdentityIsANamesakeAsEver) {
    makeDisk();
    disk.write(".tavix-label", "WORK\n");
    insertDisks({"WORK:"});  // catalogued without an identity
    EXPECT_FALSE(run("A{Enter}"));
    EXPECT_EQ(screenText(12, 13, 28), "Volume WORK: already exists.");
    // L with a free name: a volume of its own.
    EXPECT_TRUE(run("A{Enter}Lother{Enter}N{Esc}"));
    EXPECT_EQ(volumeCount(), 2);
    EXPECT_EQ(findChild("OTHER:", catalogRoot)->fileSystemId(), "made-up-uuid");
}

}  // namespace
