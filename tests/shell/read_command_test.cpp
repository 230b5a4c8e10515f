// tavix read, run as the real program on fixture folders: a volume added
// and updated with its comments kept, its name, the defaults file's masks
// and switches, and every failure leaving the catalog file as it was.
#include "shell/read_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/scratch_mount.h"
#include "platform/files/dos_drives.h"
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
        return runTavix(args, options);
    }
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
    // line is not there).
    void replaceLine(const std::string& file, const std::string& line, const std::string& with) {
        std::string text = work.read(file);
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        work.write(file, text.replace(at, line.size(), with));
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
              "WORK:\\UTIL\\NEW.TXT\t4\t1989-03-02\t\n"
              "WORK:\\UTIL\\X.COM\t5\t1989-03-02\t\n"
              "WORK:\\README.TXT\t10\t1989-03-02\tread me first\n"
              "WORK:\\UTIL\t<DIR>\t1989-03-02\t\n");
    EXPECT_EQ(run({"find", "--comment", "old one"}).status, 1);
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
        {{"read", accented.path(), "--label", "caf\u00E9"}, "CAF\u00E9:\tadded\n"},  // a to z only in capitals
        {{"read", accented.path(), "--label", "ELEVEN CHAR"}, "ELEVEN CHAR:\tadded\n"},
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
              "WORK:\\TOOLS.ARC\\PKX.EXE\t3\t1989-03-02\t\n"
              "WORK:\\KEEP.TXT\t1\t1989-03-02\t\n"
              "WORK:\\OLD.BAK\t1\t1989-03-02\t\n"
              "WORK:\\TOOLS.ARC\t" + std::to_string(arc.size()) + "\t1989-03-02\t\n");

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
              "WORK:\\KEEP.TXT\t1\t1989-03-02\t\n"
              "WORK:\\TOOLS.ARC\t" + std::to_string(arc.size()) + "\t1989-03-02\t\n");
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

// A directory that cannot be listed would come into the catalog as an empty
// one, and an update would drop the comments of everything in it: the read
// fails instead. Root reads every directory, so this runs as nobody.
TEST_F(ReadCommandTest, ADirectoryThatCannotBeListedFailsTheRead) {
    const std::string before = "24      100 0 FFFOLD:\r\n";
    disk.write(".tavix-label", "WORK\n");
    disk.write("open/a.txt", "a");
    disk.write("shut/b.txt", "b");
    work.write("CATALOG.CAT", before);
    openToEveryone(disk.path());
    openToEveryone(disk.file("open"));
    openToEveryone(work.path());
    chmod(work.path().c_str(), 0777);  // the catalog could be saved there
    chmod(work.file("CATALOG.CAT").c_str(), 0666);
    chmod(disk.file("shut").c_str(), 0311);  // may be entered, not listed
    std::optional<std::string> outcome = runAsNobody([this] {
        CommandResult shut = runTavix({"read", disk.path()}, {.workDir = work.path()});
        CommandResult top = runTavix({"read", disk.file("shut")}, {.workDir = work.path()});
        CommandResult open = runTavix({"read", disk.file("open"), "OPEN.CAT"}, {.workDir = work.path()});
        if (open.status != 0) return "as nobody a catalog cannot be saved here: " + open.err;
        return std::to_string(shut.status) + "|" + shut.err + "|" + std::to_string(top.status) + "|" + top.err;
    });
    if (!outcome) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(*outcome, "2|tavix: " + disk.path() + ": SHUT cannot be read; the catalog is left as it was\n|2|tavix: " +
                            disk.file("shut") + ": the directory cannot be read; the catalog is left as it was\n");
    EXPECT_EQ(work.read("CATALOG.CAT"), before);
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

// Standard error a terminal: a progress line while the volume is read,
// cleared at the end; standard output the volume's name as always.
TEST_F(ReadCommandTest, AProgressLineOnATerminal) {
    disk.write(".tavix-label", "WORK\n");
    for (int i = 0; i < 50; ++i) disk.write("sub" + std::to_string(i) + "/a.txt", "a");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slaveName = ptsname(master);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        dup2(slave, STDERR_FILENO);
        int out = open(work.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        if (chdir(work.path().c_str()) != 0) _exit(126);
        execl(TAVIX_BINARY, TAVIX_BINARY, "read", disk.path().c_str(), static_cast<char*>(nullptr));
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(work.read("out.txt"), "WORK:\tadded\n");
    EXPECT_EQ(terminal.rfind("\rReading " + disk.path(), 0), 0u) << terminal;
    EXPECT_NE(terminal.find(" entries\x1B[K"), std::string::npos) << terminal;
    ASSERT_GE(terminal.size(), 4u);
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1B[K") << terminal;
}

}  // namespace
