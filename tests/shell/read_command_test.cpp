// tavix read, run as the real program on fixture folders: a volume added
// and updated with its comments kept, its name, the defaults file's masks
// and switches, and every failure leaving the catalog file as it was.
#include "shell/read_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "catalog/scratch_mount.h"
#include "platform/files/dos_drives.h"
#include "platform/files/file_lock.h"
#include "support/run_as_nobody.h"
#include "reader/masks.h"
#include "settings/defaults_file.h"
#include "support/command_run.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

class ReadCommandTest : public ::testing::Test {
protected:
    CommandResult run(const std::vector<std::string>& args, CommandOptions options = {}) {
        if (options.workDir.empty()) options.workDir = work.path();
        // The name rules of a host that tells no volume's identity, whatever
        // this host tells, unless the test is about identities.
        if (!identifying) options.env.emplace_back("TAVIX_IDENTIFY", "0");
        return runTavix(args, options);
    }
    bool identifying = false;
    // The folder to be read: files dated 2 March 1989.
    void makeDisk(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, bytes] : files) {
            disk.write(name, bytes);
            ASSERT_TRUE(setTestDate(disk.file(name)));
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.path()))
            if (entry.is_directory()) {
                ASSERT_TRUE(setTestDate(entry.path().string()));
            }
    }
    // A catalog file's text with one line replaced (the test fails when the
    // line is not there). Its trailer of long names, which would no longer
    // fit the lines before it, goes: the file is as a catalog written
    // without long names.
    void replaceLine(const std::string& file, const std::string& line, const std::string& with) {
        std::string text = work.read(file);
        if (size_t mark = text.find("\r\n\x1A\r\n"); mark != std::string::npos) text.resize(mark + 2);
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        work.write(file, text.replace(at, line.size(), with));
    }
    // Every name in the work folder, sorted.
    std::vector<std::string> workNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(work.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir work, disk;
};

TEST_F(ReadCommandTest, AVolumeAddedThenUpdatedKeepsTheCommentsOfWhatIsStillThere) {
    makeDisk({{".tavix-label", "WORK\n"}, {"readme.txt", "0123456789"}, {"util/x.com", "12345"},
              {"util/old.txt", "old"}});
    CommandResult result = run({"read", disk.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "WORK:\tadded\n");
    EXPECT_EQ(result.err, "");
    std::string file = work.read("CATALOG.CAT");
    const std::string tail =
        "0        0 0 TTT\r\n"
        "WORK:\\UTIL\r\n"
        "32        3 4706 FTFOLD.TXT\r\n"
        "32        5 4706 FFFX.COM\r\n"
        "0        0 0 TFT\r\n"
        "WORK:\r\n"
        "32       10 4706 FTFREADME.TXT\r\n"
        "16       -1 4706 FFFUTIL\r\n";
    // The names in small letters are long names, in the trailer.
    const size_t trailer = file.find("\x1A\r\nTAVIX-TRAILER 1 7 ");
    ASSERT_NE(trailer, std::string::npos) << file;
    EXPECT_NE(file.find("\r\nN 2 /util\r\nN 3 old.txt\r\nN 4 x.com\r\nN 6 readme.txt\r\nN 7 util\r\nE 5 ", trailer),
              std::string::npos)
        << file;
    file.resize(trailer);
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
    EXPECT_EQ(file.rfind("24 ", 0), 0u) << file;  // the volume, its free bytes first

    // Comments on the volume, README.TXT and OLD.TXT, as the screen's C
    // writes them; then OLD.TXT goes and NEW.TXT comes.
    replaceLine("CATALOG.CAT", "FFTWORK:\r\n", "TFTWORK:\r\nthe work disk\r\n");
    replaceLine("CATALOG.CAT", "FTFREADME.TXT\r\n", "TTFREADME.TXT\r\nread me first\r\n");
    replaceLine("CATALOG.CAT", "FTFOLD.TXT\r\n", "TTFOLD.TXT\r\nan old one\r\n");
    std::filesystem::remove(disk.file("util/old.txt"));
    makeDisk({{"util/new.txt", "new!"}});

    result = run({"read", disk.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "WORK:\tupdated\n");
    // One volume of the name still, with its comment.
    std::string volumes = run({"list"}).out;
    EXPECT_EQ(volumes.rfind("WORK:\t", 0), 0u) << volumes;
    EXPECT_EQ(volumes.find('\n'), volumes.size() - 1) << volumes;
    EXPECT_NE(volumes.find("\tthe work disk\n"), std::string::npos) << volumes;
    EXPECT_EQ(run({"list", "CATALOG.CAT", "WORK"}).out,
              "WORK:\\UTIL\\NEW.TXT\t4\t1989-03-02\t\tWORK:/util/new.txt\n"
              "WORK:\\UTIL\\X.COM\t5\t1989-03-02\t\tWORK:/util/x.com\n"
              "WORK:\\README.TXT\t10\t1989-03-02\tread me first\tWORK:/readme.txt\n"
              "WORK:\\UTIL\t<DIR>\t1989-03-02\t\tWORK:/util\n");
    EXPECT_EQ(run({"find", "--comment", "old one"}).status, 1);
}

// The reproduction of comments that followed a shifted short name to
// another file: three files whose short names are made up, a comment on
// the second, the first deleted, and the folder read again.
TEST_F(ReadCommandTest, ACommentStaysWithItsFileWhenASiblingGoes) {
    makeDisk({{"longname_a.txt", "a"}, {"longname_b.txt", "b"}, {"longname_c.txt", "c"}});
    ASSERT_EQ(run({"read", disk.path(), "--label", "V", "C.CAT"}).status, 0);
    EXPECT_EQ(run({"list", "C.CAT", "V"}).out,
              "V:\\LONGNA~1.TXT\t1\t1989-03-02\t\tV:/longname_a.txt\n"
              "V:\\LONGNA~2.TXT\t1\t1989-03-02\t\tV:/longname_b.txt\n"
              "V:\\LONGNA~3.TXT\t1\t1989-03-02\t\tV:/longname_c.txt\n");
    // The comment on LONGNA~2.TXT, as the browse screen's C and then W
    // give it.
    unmapAllDrives();
    mapDrive('W', work.path());
    newCatalog();
    ASSERT_TRUE(loadCatalogFile("W:\\C.CAT", catalogRoot));
    CatalogNode* entry = catalogRoot->firstChild->firstChild->firstChild->next;
    ASSERT_EQ(entry->name(), "LONGNA~2.TXT");
    setNodeText(entry, "the second one");
    ASSERT_TRUE(saveCatalogFile("W:\\C.CAT", catalogRoot));

    std::filesystem::remove(disk.file("longname_a.txt"));
    CommandResult again = run({"read", disk.path(), "--label", "V", "C.CAT"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    // The comment is on longname_b.txt still, whose short name stayed.
    EXPECT_EQ(run({"find", "--comment", "second", "C.CAT"}).out,
              "V:\\LONGNA~2.TXT\t1\t1989-03-02\tthe second one\tV:/longname_b.txt\n");
    EXPECT_EQ(run({"list", "C.CAT", "V"}).out,
              "V:\\LONGNA~2.TXT\t1\t1989-03-02\tthe second one\tV:/longname_b.txt\n"
              "V:\\LONGNA~3.TXT\t1\t1989-03-02\t\tV:/longname_c.txt\n");
}

TEST_F(ReadCommandTest, TheVolumesNameTheLabelGivenItsOwnOrTheNextFreeDiskN) {
    TempDir other, labelled, accented;
    disk.write("a.txt", "a");
    other.write("b.txt", "b");
    labelled.write(".tavix-label", "photos\n");
    accented.write("c.txt", "c");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"read", disk.path()}, "DISK1:\tadded\n"},    // no label of its own
        {{"read", other.path()}, "DISK2:\tadded\n"},   // DISK1 is taken
        {{"read", disk.path()}, "DISK3:\tadded\n"},    // an unlabelled folder is not known again
        {{"read", labelled.path()}, "PHOTOS:\tadded\n"},  // its label file, in capitals
        {{"read", other.path(), "--label", "backup 89  "}, "BACKUP 89:\tadded\n"},
        {{"read", "--label=backup 89", other.path()}, "BACKUP 89:\tupdated\n"},
        // The volume's name as the output shows it, its colon and all.
        {{"read", other.path(), "--label", "BACKUP 89:"}, "BACKUP 89:\tupdated\n"},
        {{"read", accented.path(), "--label", "caf\u00E9"}, "CAF\u00E9:\tadded\n"},  // a to z only in capitals
        {{"read", accented.path(), "--label", "ELEVEN CHAR"}, "ELEVEN CHAR:\tadded\n"},
        {{"read", accented.path(), "--label", "eleven char:"}, "ELEVEN CHAR:\tupdated\n"},
        {{"read", accented.path(), "--label", ""}, "DISK4:\tadded\n"},  // as Enter on the dialog's empty line
    };
    for (const Case& c : cases) {
        CommandResult result = run(c.args);
        EXPECT_EQ(result.status, 0) << c.out << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    EXPECT_FALSE(std::filesystem::exists(disk.file(".tavix-label")));  // nothing is written into a folder read
    CommandResult list = run({"list"});
    EXPECT_EQ(list.status, 0);
    std::string names;
    for (size_t at = 0; at < list.out.size(); at = list.out.find('\n', at) + 1)
        names += list.out.substr(at, list.out.find('\t', at) - at) + " ";
    EXPECT_EQ(names, "BACKUP 89: CAF\u00E9: DISK1: DISK2: DISK3: DISK4: ELEVEN CHAR: PHOTOS: ");
}

TEST_F(ReadCommandTest, ALabelLongerThanElevenCharactersIsRefused) {
    disk.write("a.txt", "a");
    work.write("CATALOG.CAT", "24      100 0 FFFOLD:\r\n");
    for (const char* label : {"TWELVE CHARS", "caf\u00E9 au lait"}) {
        CommandResult result = run({"read", disk.path(), "--label", label});
        EXPECT_EQ(result.status, 2) << label;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("is longer than 11 characters"), std::string::npos) << result.err;
        EXPECT_EQ(work.read("CATALOG.CAT"), "24      100 0 FFFOLD:\r\n");
    }
}

// The masks and the archive switch of the defaults file in the working
// directory apply, as on the Update screen.
TEST_F(ReadCommandTest, TheDefaultsFilesMasksAndSwitchesApply) {
    std::string arc = "\x1A\x08" + std::string("PKX.EXE") + std::string(6, '\0');
    arc += std::string("\x03\x00\x00\x00", 4) + std::string("\x62\x12\x00\x60\xEF\xBE", 6) +
           std::string("\x03\x00\x00\x00", 4) + "zzz" + std::string("\x1A\x00", 2);
    makeDisk({{".tavix-label", "WORK\n"}, {"keep.txt", "k"}, {"old.bak", "b"}, {"tools.arc", arc}});

    // The built-in settings: every file, the archive read for its member.
    CommandResult result = run({"read", disk.path(), "BUILTIN.CAT"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(run({"list", "builtin.cat", "WORK"}).out,
              "WORK:\\TOOLS.ARC\\PKX.EXE\t3\t1989-03-02\t\tWORK:/tools.arc/PKX.EXE\n"
              "WORK:\\KEEP.TXT\t1\t1989-03-02\t\tWORK:/keep.txt\n"
              "WORK:\\OLD.BAK\t1\t1989-03-02\t\tWORK:/old.bak\n"
              "WORK:\\TOOLS.ARC\t" + std::to_string(arc.size()) + "\t1989-03-02\t\tWORK:/tools.arc\n");

    // The exclude list on with *.BAK, archive reading off.
    resetProgramState();
    unmapAllDrives();
    excludeActive = true;
    maskSet.exclude[0] = "*.BAK";
    archiveReadOn = false;
    defaultCatalogName = "MASKED.CAT";
    writeDefaults(work.file("TAVIX.DEF"));
    ASSERT_TRUE(work.exists("TAVIX.DEF"));
    result = run({"read", disk.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(run({"list", "masked.cat", "WORK"}).out,
              "WORK:\\KEEP.TXT\t1\t1989-03-02\t\tWORK:/keep.txt\n"
              "WORK:\\TOOLS.ARC\t" + std::to_string(arc.size()) + "\t1989-03-02\t\tWORK:/tools.arc\n");
}

TEST_F(ReadCommandTest, ACatalogFileNotThereYetIsMadeUnderItsNameInCapitals) {
    disk.write(".tavix-label", "WORK\n");
    CommandResult result = run({"read", disk.path(), "my.cat"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(work.exists("MY.CAT"));
    EXPECT_FALSE(work.exists("my.cat"));
    // Where the name's folder is missing, there is nothing to make it in.
    result = run({"read", disk.path(), "nowhere/my.cat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: NOWHERE/MY.CAT: Path not found\n");
}

TEST_F(ReadCommandTest, WhatCannotBeReadLeavesTheCatalogFileAsItWas) {
    const std::string before = "24      100 0 FFFOLD:\r\n";
    disk.write("a.txt", "a");
    work.write("CATALOG.CAT", before);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"read", disk.file("missing")}, "tavix: " + disk.file("missing") + ": Path not found\n"},
        {{"read", disk.file("a.txt")}, "tavix: " + disk.file("a.txt") + ": Path not found\n"},
    };
    for (const auto& [args, message] : cases) {
        CommandResult result = run(args);
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(work.read("CATALOG.CAT"), before);
    }
    // A damaged catalog is not replaced by one that holds only the new
    // volume.
    work.write("DAMAGED.CAT", "24      100 0 FFTOLD:\r\n");
    CommandResult result = run({"read", disk.path(), "damaged.cat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: DAMAGED.CAT: the catalog file ends early (it is damaged or cut short)\n");
    EXPECT_EQ(work.read("DAMAGED.CAT"), "24      100 0 FFTOLD:\r\n");
    // Too little memory for the volume.
    for (int i = 0; i < 300; ++i) disk.write("many/" + std::to_string(i) + ".txt", "x");
    CommandOptions small{.env = {{"TAVIX_MEMORY", "16K"}}};
    result = run({"read", disk.path()}, small);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: " + disk.path() + ": too little memory for this operation (TAVIX_MEMORY sets the budget)\n");
    EXPECT_EQ(work.read("CATALOG.CAT"), before);
}

// A part of the folder that cannot be read (a directory that cannot be
// listed or entered, an archive that may not be opened) would come into the
// catalog empty, and an update would drop the comments of everything in it:
// the read fails instead, naming it. Root reads everything, so this runs as
// nobody.
TEST_F(ReadCommandTest, APartThatCannotBeReadFailsTheRead) {
    const std::string before = "24      100 0 FFFOLD:\r\n";
    disk.write(".tavix-label", "WORK\n");
    disk.write("open/a.txt", "a");
    disk.write("shut/b.txt", "b");
    disk.write("closed/c.txt", "c");
    disk.write("noexec/d.txt", "d");
    disk.write("open/secret.arc", std::string("\x1A\x00", 2));
    work.write("CATALOG.CAT", before);
    for (const std::string& path : {disk.path(), disk.file("open"), disk.file("shut"), disk.file("closed"),
                                    disk.file("noexec"), work.path()})
        openToEveryone(path);
    chmod(work.path().c_str(), 0777);  // the catalog could be saved there
    chmod(work.file("CATALOG.CAT").c_str(), 0666);
    std::string whyNot;
    std::optional<std::string> program = programForNobody(whyNot);
    if (!program) GTEST_SKIP() << whyNot;
    const CommandOptions asNobody{.workDir = work.path(), .binary = *program};
    struct Case {
        const char* path;
        unsigned mode;
        std::string message;
    } cases[] = {
        {"shut", 0311, "SHUT cannot be read"},  // may be entered, not listed
        {"closed", 0000, "CLOSED cannot be read"},
        {"noexec", 0644, "NOEXEC cannot be read"},  // may be listed, not entered
        {"open/secret.arc", 0600, "OPEN\\SECRET.ARC cannot be read"},
    };
    for (const Case& c : cases) {
        struct stat st;
        ASSERT_EQ(stat(disk.file(c.path).c_str(), &st), 0);
        chmod(disk.file(c.path).c_str(), c.mode);
        std::optional<std::string> outcome = runAsNobody([&] {
            CommandResult result = runTavix({"read", disk.path()}, asNobody);
            return std::to_string(result.status) + "|" + result.out + "|" + result.err;
        });
        chmod(disk.file(c.path).c_str(), st.st_mode & 07777);
        if (!outcome) GTEST_SKIP() << "cannot run as nobody here";
        EXPECT_EQ(*outcome, "2||tavix: " + disk.path() + ": " + c.message + "; the catalog is left as it was\n");
        EXPECT_EQ(work.read("CATALOG.CAT"), before);
    }
    // The top directory itself, and a control: a folder that reads whole
    // is saved as nobody.
    chmod(disk.file("shut").c_str(), 0311);
    std::optional<std::string> outcome = runAsNobody([&] {
        CommandResult top = runTavix({"read", disk.file("shut")}, asNobody);
        CommandResult open = runTavix({"read", disk.file("open"), "OPEN.CAT"}, asNobody);
        if (open.status != 0) return "as nobody a catalog cannot be saved here: " + open.err;
        return std::to_string(top.status) + "|" + top.err;
    });
    chmod(disk.file("shut").c_str(), 0755);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, "2|tavix: " + disk.file("shut") + ": the directory cannot be read; the catalog is left as it was\n");
    EXPECT_EQ(work.read("CATALOG.CAT"), before);
}

// With no thread to be had (the user's process limit reached, which root is
// not held to: the program runs as nobody, under prlimit), the read goes on
// without its threads and saves the catalog the walk alone saves.
TEST_F(ReadCommandTest, AReadWithNoThreadToBeHadSavesTheSameCatalog) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
    disk.write(".tavix-label", "WORK\n");
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 30; ++f) disk.write("dir" + std::to_string(d) + "/sub/file" + std::to_string(f) + ".txt", "x");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.path()))
        if (entry.is_directory()) openToEveryone(entry.path().string());
    openToEveryone(disk.path());
    openToEveryone(work.path());
    chmod(work.path().c_str(), 0777);
    std::string whyNot;
    std::optional<std::string> program = programForNobody(whyNot);
    if (!program) GTEST_SKIP() << whyNot;
    std::optional<std::string> outcome = runAsNobody([&] {
        // (The sanitizer build's leak check wants a thread of its own at the
        // end, which the limit does not give.)
        CommandOptions limited{.workDir = work.path(),
                               .env = {{"TAVIX_READ_AHEAD", "16"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                               .binary = "/usr/bin/prlimit"};
        CommandResult noThreads = runTavix({"--nproc=0", *program, "read", disk.path(), "LIMITED.CAT"}, limited);
        CommandOptions alone{.workDir = work.path(), .env = {{"TAVIX_READ_AHEAD", "0"}}, .binary = *program};
        CommandResult walk = runTavix({"read", disk.path(), "ALONE.CAT"}, alone);
        return std::to_string(noThreads.status) + "|" + noThreads.out + "|" + noThreads.err + "|" +
               std::to_string(walk.status);
    });
    if (!outcome) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(*outcome, "0|WORK:\tadded\n||0");
    // Every entry, as list gives them (the volume's free space, which the
    // host changes between two reads, aside).
    CommandResult limited = run({"list", "LIMITED.CAT", "WORK"});
    CommandResult alone = run({"list", "ALONE.CAT", "WORK"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_GT(alone.out.size(), 1000u);
    EXPECT_EQ(limited.out, alone.out);
}

// A full disk on saving: the old catalog file stays whole, and nothing is
// left beside it.
TEST_F(ReadCommandTest, AFullDiskOnSavingLeavesTheOldCatalogFile) {
    ScratchMount mount(work.file("small"), "64k");
    if (!mount.mounted()) GTEST_SKIP() << mount.whyNot();
    const std::string before = "24      100 0 FFFOLD:\r\n";
    work.write("small/CAT.CAT", before);
    for (int i = 0; i < 3000; ++i) disk.write(std::to_string(100000 + i) + ".txt", "");
    CommandResult result = run({"read", disk.path(), "small/cat.cat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tavix: SMALL/CAT.CAT: Disk write error - Disk Full ?; the catalog file is as it was\n");
    EXPECT_EQ(work.read("small/CAT.CAT"), before);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.file("small")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"CAT.CAT"});
}

// Standard output that fails once the catalog is saved (a full disk, or
// closed): the catalog file is the new one, so the status is 0 and the
// message says the catalog was saved.
TEST_F(ReadCommandTest, AnOutputThatFailsAfterTheSaveSaysTheCatalogIsSaved) {
    disk.write(".tavix-label", "WORK\n");
    disk.write("a.txt", "a");
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    struct Case {
        CommandOptions options;
        std::string err;
    } cases[] = {
        {{.stdoutFd = full}, "tavix: standard output: Disk write error - Disk Full ?; CATALOG.CAT is saved with WORK: added\n"},
        {{.closeStdout = true}, "tavix: standard output: Access denied; CATALOG.CAT is saved with WORK: updated\n"},
    };
    for (const Case& c : cases) {
        CommandResult result = run({"read", disk.path()}, c.options);
        EXPECT_EQ(result.status, 0) << c.err;
        EXPECT_EQ(result.err, c.err);
        // The volume is in the catalog file.
        CommandResult found = run({"find", "a.txt"});
        EXPECT_EQ(found.status, 0);
        EXPECT_EQ(found.out.rfind("WORK:\\A.TXT\t1\t", 0), 0u) << found.out;
    }
    close(full);
}

// A run with standard error on a terminal of its own, standard output to
// out.txt in the work folder; the exit status and what the terminal showed.
std::pair<int, std::string> runOnTerminal(const std::string& workDir, const std::vector<std::string>& args) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {-1, "no terminal"};
    std::string slaveName = ptsname(master);
    pid_t pid = fork();
    if (pid < 0) return {-1, "no fork"};
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        dup2(slave, STDERR_FILENO);
        int out = open((workDir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(TAVIX_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(TAVIX_BINARY, argv.data());
        _exit(127);
    }
    std::string terminal;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has closed the terminal
        terminal.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, terminal};
}

// Standard error a terminal: a progress line while the volume is read,
// cleared at the end; standard output the volume's name as always.
TEST_F(ReadCommandTest, AProgressLineOnATerminal) {
    disk.write(".tavix-label", "WORK\n");
    for (int i = 0; i < 50; ++i) disk.write("sub" + std::to_string(i) + "/a.txt", "a");
    auto [status, terminal] = runOnTerminal(work.path(), {"read", disk.path()});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(work.read("out.txt"), "WORK:\tadded\n");
    EXPECT_EQ(terminal.rfind("\rReading " + disk.path(), 0), 0u) << terminal;
    EXPECT_NE(terminal.find(" entries\x1B[K"), std::string::npos) << terminal;
    ASSERT_GE(terminal.size(), 4u);
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1B[K") << terminal;
}

// --- reads side by side -------------------------------------------------------

// The names of the volumes `tavix list` shows, in its order.
std::vector<std::string> volumeNames(const std::string& listed) {
    std::vector<std::string> names;
    for (size_t at = 0; at < listed.size();) {
        size_t end = listed.find('\n', at);
        if (end == std::string::npos) end = listed.size();
        names.push_back(listed.substr(at, listed.find('\t', at) - at));
        at = end + 1;
    }
    return names;
}

// Two reads of different folders into one catalog at once, as a script or
// a rule run for each drive plugged in would start them: they take turns,
// and both volumes land, every time.
TEST_F(ReadCommandTest, TwoReadsAtOnceIntoOneCatalogBothLand) {
    TempDir first, a, b;
    first.write("x.txt", "x");
    for (int i = 0; i < 1500; ++i) {
        a.write("a" + std::to_string(i) + ".txt", "");
        b.write("b" + std::to_string(i) + ".txt", "");
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(work.file("C2.CAT"));
        ASSERT_EQ(run({"read", first.path(), "--label", "FIRST", "C2.CAT"}).status, 0);
        StartedCommand readA = startTavix({"read", a.path(), "--label", "A", "C2.CAT"}, {.workDir = work.path()});
        StartedCommand readB = startTavix({"read", b.path(), "--label", "B", "C2.CAT"}, {.workDir = work.path()});
        CommandResult resultA = finishTavix(readA), resultB = finishTavix(readB);
        EXPECT_EQ(resultA.status, 0) << resultA.err;
        EXPECT_EQ(resultA.out, "A:\tadded\n");
        EXPECT_EQ(resultB.status, 0) << resultB.err;
        EXPECT_EQ(resultB.out, "B:\tadded\n");
        CommandResult listed = run({"list", "C2.CAT"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(volumeNames(listed.out), (std::vector<std::string>{"A:", "B:", "FIRST:"})) << listed.out;
    }
    EXPECT_EQ(workNames(), (std::vector<std::string>{"C2.CAT"})) << "no lock file left";
}

// While another program holds the catalog's lock, a read waits for it as
// long as --wait says, then changes nothing: the catalog is in use. On a
// terminal it says first that it waits.
TEST_F(ReadCommandTest, AReadThatWaitsInVainForItsCatalogChangesNothing) {
    const std::string before = "24      100 0 FFFOLD:\r\n";
    work.write("CATALOG.CAT", before);
    disk.write("a.txt", "a");
    FileLock holder;
    const std::string catalog = std::filesystem::canonical(work.file("CATALOG.CAT")).string();
    ASSERT_EQ(tryLockFile(holder, catalog, LockKind::Shared), LockResult::Taken);
    CommandResult result = run({"read", disk.path(), "--wait", "0"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tavix: CATALOG.CAT: the catalog is in use by another program (waited 0 seconds); nothing was changed\n");
    EXPECT_EQ(work.read("CATALOG.CAT"), before);
    auto [status, terminal] = runOnTerminal(work.path(), {"read", "--wait=1", disk.path()});
    EXPECT_EQ(status, 2);
    EXPECT_EQ(terminal,
              "tavix: CATALOG.CAT is in use by another program; waiting for it (at most 1 second)\r\n"
              "tavix: CATALOG.CAT: the catalog is in use by another program (waited 1 second); nothing was changed\r\n");
    EXPECT_EQ(work.read("out.txt"), "");
    EXPECT_EQ(work.read("CATALOG.CAT"), before);

    unlockFile(holder);
    result = run({"read", disk.path(), "--wait", "0"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "DISK1:\tadded\n");
}

// A holder killed with SIGKILL while it holds the catalog's lock blocks no
// later read: the kernel let the lock go with the process.
TEST_F(ReadCommandTest, AHolderKilledWithSigkillNeverBlocksTheNextRead) {
    disk.write("a.txt", "a");
    const std::string catalog = std::filesystem::canonical(work.path()).string() + "/CATALOG.CAT";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        FileLock lock;
        char taken = tryLockFile(lock, catalog, LockKind::Exclusive) == LockResult::Taken ? 'y' : 'n';
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    EXPECT_EQ(taken, 'y');
    CommandResult result = run({"read", disk.path(), "--wait", "0"});
    EXPECT_EQ(result.status, 2) << "the holder holds it";
    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(work.exists(".CATALOG.CAT.tavix-lock")) << "the killed holder's lock file stays";
    result = run({"read", disk.path(), "--wait", "0"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "DISK1:\tadded\n");
    EXPECT_EQ(workNames(), (std::vector<std::string>{"CATALOG.CAT"})) << "and goes with the next one";
}

// find and list read whatever whole catalog is there while reads save it
// again and again, one after another: never half a file. The catalog is
// larger than what one write puts on the disk, so that a file written in
// place would be caught half written.
TEST_F(ReadCommandTest, FindAndListNeverSeeHalfACatalogWhileReadsSaveIt) {
    constexpr int kEntries = 60000;
    // A small volume A, which the reads update, and a large one B.
    std::string catalog = "24      100 0 FTFA:\r\n24      100 0 FFTB:\r\n0        0 0 TFT\r\nB:\r\n";
    for (int i = 0; i < kEntries; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "32       10 4706 F%cFF%07d.TXT\r\n", i + 1 < kEntries ? 'T' : 'F', i);
        catalog += line;
    }
    ASSERT_GT(catalog.size(), size_t{1} << 20);  // the program writes a file 1 MiB at a time
    work.write("BIG.CAT", catalog);
    disk.write("a.txt", "a");
    const std::string last = "B:\\F0059999.TXT\t10\t1989-03-02\t\tB:/F0059999.TXT\n";

    constexpr int kSaves = 10;
    int saves = 0;
    int looks = 0;
    StartedCommand writer = startTavix({"read", disk.path(), "--label", "A", "BIG.CAT"}, {.workDir = work.path()});
    while (saves < kSaves) {
        SCOPED_TRACE("look " + std::to_string(looks) + ", save " + std::to_string(saves));
        if (looks++ % 2 == 0) {
            CommandResult found = run({"find", "f0059999", "BIG.CAT"});
            ASSERT_EQ(found.status, 0) << found.err;
            ASSERT_EQ(found.out, last);
        } else {
            CommandResult listed = run({"list", "BIG.CAT"});
            ASSERT_EQ(listed.status, 0) << listed.err;
            ASSERT_EQ(volumeNames(listed.out), (std::vector<std::string>{"A:", "B:"})) << listed.out;
        }
        if (!tavixEnded(writer)) continue;
        CommandResult written = finishTavix(writer);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "A:\tupdated\n");
        if (++saves < kSaves)
            writer = startTavix({"read", disk.path(), "--label", "A", "BIG.CAT"}, {.workDir = work.path()});
    }
}

// --- the same disk and the same file, however renamed -------------------

constexpr const char* kDiskUuid = "0b2e5c4d-1f3a-4e6b-8a9c-7d5e3f1a2b4c";

// Folders and files dated 2 March 1989 below `root`.
void makeFiles(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) {
        std::filesystem::path path = std::filesystem::path(root) / name;
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ASSERT_TRUE(setTestDate(path.string()));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_directory()) {
            ASSERT_TRUE(setTestDate(entry.path().string()));
        }
}

class IdentityReadTest : public ReadCommandTest {
protected:
    IdentityReadTest() { identifying = true; }
    // The volumes of the catalog file, by name.
    std::vector<std::string> volumes(const std::string& catalog = "CATALOG.CAT") {
        return volumeNames(run({"list", catalog}).out);
    }
};

TEST_F(IdentityReadTest, ADiskReadAgainIsOneVolumeWhateverItsLabelNow) {
    TempDir base;
    Ext4Image image(base.file("disk"), "FIRSTLBL", kDiskUuid);
    if (!image.mounted()) GTEST_SKIP() << image.whyNot();
    makeFiles(image.path(), {{"readme.txt", "read me"}});
    // Its label from the file system, though no by-label link names it here.
    CommandResult first = run({"read", image.path(), "U.CAT"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "FIRSTLBL:\tadded\n");
    // Its identity in the trailer: the UUID, the top folder's inode.
    struct stat top;
    ASSERT_EQ(stat(image.path().c_str(), &top), 0);
    EXPECT_NE(work.read("U.CAT").find("\r\nV 1 " + std::to_string(top.st_ino) + " " + kDiskUuid + "\r\n"),
              std::string::npos)
        << work.read("U.CAT");
    EXPECT_EQ(run({"read", image.path(), "U.CAT"}).out, "FIRSTLBL:\tupdated\n");
    // Relabelled: the same disk still, under the name it is catalogued by.
    ASSERT_TRUE(image.relabel("NEWLBL"));
    CommandResult relabelled = run({"read", image.path(), "U.CAT"});
    EXPECT_EQ(relabelled.out, "FIRSTLBL:\tupdated\n");
    EXPECT_EQ(relabelled.err, "");
    // A label given does not make it another volume either, and is said to
    // go unused.
    CommandResult named = run({"read", image.path(), "--label", "other", "U.CAT"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "FIRSTLBL:\tupdated\n");
    EXPECT_EQ(named.err, "tavix: " + image.path() +
                             " is FIRSTLBL: in the catalog (the same file system and folder); it is updated under "
                             "that name, not as OTHER:\n");
    EXPECT_EQ(volumes("U.CAT"), (std::vector<std::string>{"FIRSTLBL:"}));
}

TEST_F(IdentityReadTest, ADiskOrAFolderWithoutALabelReadTwiceIsOneVolume) {
    TempDir base;
    Ext4Image image(base.file("disk"), "", kDiskUuid);
    if (!image.mounted()) GTEST_SKIP() << image.whyNot();
    makeFiles(image.path(), {{"photos/a.jpg", "a"}, {"b.txt", "b"}});
    const std::string folder = image.path() + "/photos";
    struct Case {
        std::string directory;
        std::string out;
    } cases[] = {
        {image.path(), "DISK1:\tadded\n"},  // no label at all
        {image.path(), "DISK1:\tupdated\n"},
        {folder, "DISK2:\tadded\n"},  // a folder of it: another volume, known by its inode
        {folder, "DISK2:\tupdated\n"},
        {image.path(), "DISK1:\tupdated\n"},
    };
    for (const Case& c : cases) {
        CommandResult result = run({"read", c.directory});
        EXPECT_EQ(result.status, 0) << c.directory << result.err;
        EXPECT_EQ(result.out, c.out) << c.directory;
    }
    EXPECT_EQ(volumes(), (std::vector<std::string>{"DISK1:", "DISK2:"}));
    // Where the host tells no identity (a tmpfs), a folder read again is
    // not known again: a new DISKn, as before.
    ScratchMount tmpfs(base.file("mem"), "1m");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.whyNot();
    makeFiles(tmpfs.path(), {{"c.txt", "c"}});
    EXPECT_EQ(run({"read", tmpfs.path()}).out, "DISK3:\tadded\n");
    EXPECT_EQ(run({"read", tmpfs.path()}).out, "DISK4:\tadded\n");
}

// Renames and moves on a real file system: ext4 on a loop device, whose
// identity lets the same inode tell a file again, and a tmpfs, which has
// none, so that only the one file of its size and date (the one folder of
// its names) is taken.
enum class DiskKind { kExt4, kTmpfs };

class RenamedEntriesTest : public IdentityReadTest, public ::testing::WithParamInterface<DiskKind> {
protected:
    // Mounts the disk of the kind; false (the test skips) where it may not.
    bool mountDisk(std::string& whyNot) {
        if (GetParam() == DiskKind::kExt4) {
            ext4 = std::make_unique<Ext4Image>(base.file("disk"), "", kDiskUuid);
            whyNot = ext4->whyNot();
            root = ext4->path();
            return ext4->mounted();
        }
        tmpfs = std::make_unique<ScratchMount>(base.file("mem"), "4m");
        whyNot = tmpfs->whyNot();
        root = tmpfs->path();
        return tmpfs->mounted();
    }
    // Gives entries of the catalog comments, by their long paths, as the
    // screen's C does, and saves it.
    void comment(const std::vector<std::pair<std::string, std::string>>& comments) {
        mapDrive('W', work.path());
        newCatalog();
        ASSERT_TRUE(loadCatalogFile("W:\\CATALOG.CAT", catalogRoot));
        for (const auto& [path, text] : comments) {
            CatalogNode* found = nullptr;
            for (CatalogNode* dir = catalogRoot->firstChild->firstChild; dir && !found; dir = dir->next) {
                std::string dirPath = dir->hasLongName() ? std::string(dir->longName()) : "";
                for (CatalogNode* e = dir->firstChild; e && !found; e = e->next)
                    if (dirPath + "/" + std::string(hostNameOf(e)) == path) found = e;
            }
            ASSERT_NE(found, nullptr) << path;
            setNodeText(found, text);
        }
        ASSERT_TRUE(saveCatalogFile("W:\\CATALOG.CAT", catalogRoot));
    }
    // The lines of the volume's entries that have a comment.
    std::string commentsFound() {
        std::string listed = run({"list", "CATALOG.CAT", "WORK"}).out, found;
        for (size_t at = 0; at < listed.size();) {
            size_t end = listed.find('\n', at) + 1;
            std::string line = listed.substr(at, end - at);
            size_t field = 0;
            for (int tab = 0; tab < 3; ++tab) field = line.find('\t', field) + 1;
            if (line[field] != '\t') found += line;
            at = end;
        }
        return found;
    }
    void move(const std::string& from, const std::string& to) {
        ASSERT_EQ(std::rename((root + "/" + from).c_str(), (root + "/" + to).c_str()), 0) << from;
    }
    void copy(const std::string& from, const std::string& to) {
        std::filesystem::copy_file(root + "/" + from, root + "/" + to);
        ASSERT_TRUE(setTestDate(root + "/" + to));
    }
    TempDir base;
    std::unique_ptr<Ext4Image> ext4;
    std::unique_ptr<ScratchMount> tmpfs;
    std::string root;
};

TEST_P(RenamedEntriesTest, RenamedAndMovedEntriesKeepTheirCommentsWhereTheyAreCertain) {
    std::string whyNot;
    if (!mountDisk(whyNot)) GTEST_SKIP() << whyNot;
    // A tmpfs has no label, nor an identity to know it by: it is named.
    makeFiles(root, {{"holiday.jpg", std::string(11, 'h')},
                     {"notes/plan.txt", std::string(22, 'p')},
                     {"archive/keep.txt", "k"},
                     {"photos/a.jpg", std::string(33, 'a')},
                     {"photos/b.jpg", std::string(44, 'b')},
                     {"report.doc", std::string(55, 'r')},
                     {"same1.txt", std::string(66, '1')},
                     {"same2.txt", std::string(66, '2')}});
    ASSERT_EQ(run({"read", root, "--label", "work"}).out, "WORK:\tadded\n");
    comment({{"/holiday.jpg", "crete"},
             {"/notes/plan.txt", "the plan"},
             {"/photos", "my photos"},
             {"/photos/a.jpg", "photo a"},
             {"/photos/b.jpg", "photo b"},
             {"/report.doc", "the report"},
             {"/same1.txt", "one"},
             {"/same2.txt", "two"}});
    // Read again unchanged: every comment found by name, and the inodes of
    // the entries that carry one kept with them.
    CommandResult unchanged = run({"read", root, "--label", "work"});
    EXPECT_EQ(unchanged.out, "WORK:\tupdated\n");
    EXPECT_EQ(unchanged.err, "");

    move("holiday.jpg", "2019 Crete, day 1.jpg");   // renamed
    move("notes/plan.txt", "archive/plan.txt");     // moved to another folder
    move("photos", "pictures");                     // a folder renamed
    copy("report.doc", "report copy 1.doc");        // two new copies of one file
    copy("report.doc", "report copy 2.doc");
    ASSERT_EQ(std::remove((root + "/report.doc").c_str()), 0);
    move("same1.txt", "renamed1.txt");  // two files of one size and date, both renamed
    move("same2.txt", "renamed2.txt");
    CommandResult updated = run({"read", root, "--label", "work"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.out, "WORK:\tupdated\n");
    const bool inodes = GetParam() == DiskKind::kExt4;
    EXPECT_EQ(updated.err, inodes ? "tavix: WORK: 7 comments moved with renamed or moved entries, 1 dropped for "
                                    "want of a certain match\n"
                                  : "tavix: WORK: 5 comments moved with renamed or moved entries, 3 dropped for "
                                    "want of a certain match\n");
    std::string expected =
        "WORK:\\PICTURES\\A.JPG\t33\t1989-03-02\tphoto a\tWORK:/pictures/a.jpg\n"
        "WORK:\\PICTURES\\B.JPG\t44\t1989-03-02\tphoto b\tWORK:/pictures/b.jpg\n"
        "WORK:\\ARCHIVE\\PLAN.TXT\t22\t1989-03-02\tthe plan\tWORK:/archive/plan.txt\n"
        "WORK:\\2019CR~1.JPG\t11\t1989-03-02\tcrete\tWORK:/2019 Crete, day 1.jpg\n"
        "WORK:\\PICTURES\t<DIR>\t1989-03-02\tmy photos\tWORK:/pictures\n";
    if (inodes)  // the same inode tells each of the two apart
        expected +=
            "WORK:\\RENAMED1.TXT\t66\t1989-03-02\tone\tWORK:/renamed1.txt\n"
            "WORK:\\RENAMED2.TXT\t66\t1989-03-02\ttwo\tWORK:/renamed2.txt\n";
    EXPECT_EQ(commentsFound(), expected);
}

INSTANTIATE_TEST_SUITE_P(OnExt4AndTmpfs, RenamedEntriesTest, ::testing::Values(DiskKind::kExt4, DiskKind::kTmpfs),
                         [](const ::testing::TestParamInfo<DiskKind>& kind) {
                             return kind.param == DiskKind::kExt4 ? std::string("Ext4") : std::string("Tmpfs");
                         });

}  // namespace
