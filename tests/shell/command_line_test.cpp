// The program's command line, run as a separate process: --help and
// --version, the subcommands' parameters and help, the catalog file they
// read and the failures of their output.
#include <gtest/gtest.h>

#include <archive.h>
#include <blkid/blkid.h>
#define NCURSES_NOMACROS 1  // the version only, none of its short names
#include <curses.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/dos_text.h"
#include "support/command_run.h"
#include "support/temp_dir.h"

namespace {

struct ProgramRun {
    std::string output;
    int exitCode;
};

ProgramRun runThroughShell(const std::string& arguments, const std::string& environment = "") {
    std::string command = environment + std::string(TAVIX_BINARY) + " " + arguments + " </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ProgramRun run{"", -1};
    if (!pipe) return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CommandLineTest, HelpListsTheEnvironment) {
    ProgramRun run = runThroughShell("--help");
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word : {"Usage: tavix", "TAVIX_CATALOG", "TAVIX_DRIVE_X", "TAVIX_MEMORY", "TAVIX_PRINTER", "TAVIX_READ_AHEAD", "TAVIX_ARCHIVE_LIMIT", "TAVIX_ASCII", "COMSPEC"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

TEST(CommandLineTest, HelpListsTheSubcommands) {
    ProgramRun run = runThroughShell("--help");
    for (const char* line : {"tavix find [--json] MASK [CATALOG-FILE]", "tavix find [--json] --comment TEXT",
                             "tavix find [--json] --free BYTES", "tavix list [--json] [CATALOG-FILE [VOLUME]]",
                             "tavix read DIR [--label NAME] [--wait SECONDS] [CATALOG-FILE]"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line;
}

// The program's version, then the libraries it runs with, one line each:
// those of this machine, which the tests were built against too.
TEST(CommandLineTest, VersionPrintsTheVersionAndTheLibraries) {
    ProgramRun run = runThroughShell("--version");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "tavix 4.1.0\n"
                          "ncurses " NCURSES_VERSION "." + std::to_string(NCURSES_VERSION_PATCH) + "\n"
                          "libarchive " ARCHIVE_VERSION_ONLY_STRING "\n"
                          "libblkid " BLKID_VERSION "\n");
}

TEST(CommandLineTest, AnUnknownOptionIsAnErrorWithAUsageLine) {
    for (const char* option : {"--bogus", "-x", "--", "--help=all"}) {
        ProgramRun run = runThroughShell(std::string("'") + option + "' SOME.CAT");
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_EQ(run.output, std::string("tavix: unknown option '") + option +
                                  "'\nUsage: tavix [CATALOG-FILE] | find ... | list ... | read ... | --help | --version\n")
            << option;
    }
}

TEST(CommandLineTest, AnUnreadableMemoryBudgetIsAnErrorNamingTheVariable) {
    for (const char* value : {"abc", "12x", "-5", "10 K"}) {
        ProgramRun run = runThroughShell(std::string("SOME.CAT"), std::string("TAVIX_MEMORY='") + value + "' ");
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.output, std::string("tavix: TAVIX_MEMORY=") + value +
                                  " is not a number of bytes (with an optional K, M or G)\n")
            << value;
    }
    // A readable value starts the program (which then finds no terminal).
    ProgramRun run = runThroughShell("SOME.CAT", "TAVIX_MEMORY=64K ");
    EXPECT_EQ(run.output.find("TAVIX_MEMORY"), std::string::npos) << run.output;
}

TEST(CommandLineTest, AnUnreadableReadAheadSettingIsAnErrorNamingTheVariable) {
    for (const char* value : {"many", "65", "-2"}) {
        ProgramRun run = runThroughShell(std::string("SOME.CAT"), std::string("TAVIX_READ_AHEAD='") + value + "' ");
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.output, std::string("tavix: TAVIX_READ_AHEAD=") + value + " is not a number of threads from 0 to 64\n")
            << value;
    }
    ProgramRun run = runThroughShell("SOME.CAT", "TAVIX_READ_AHEAD=0 ");
    EXPECT_EQ(run.output.find("TAVIX_READ_AHEAD"), std::string::npos) << run.output;
}

TEST(CommandLineTest, AnUnreadableArchiveLimitIsAnErrorNamingTheVariable) {
    for (const char* value : {"much", "1T", "-1", "2 G"}) {
        ProgramRun run = runThroughShell(std::string("SOME.CAT"), std::string("TAVIX_ARCHIVE_LIMIT='") + value + "' ");
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.output, std::string("tavix: TAVIX_ARCHIVE_LIMIT=") + value +
                                  " is not a number of bytes (with an optional K, M or G)\n")
            << value;
    }
    ProgramRun run = runThroughShell("SOME.CAT", "TAVIX_ARCHIVE_LIMIT=0 ");
    EXPECT_EQ(run.output.find("TAVIX_ARCHIVE_LIMIT"), std::string::npos) << run.output;
}

// A message to standard error shows a control character as the screen and
// the text output show it (ESC as an arrow, BEL as a bullet): a defaults
// file, a setting or a parameter from someone else can hold escape
// sequences, which must not reach the user's terminal as such.
TEST(CommandLineTest, ControlCharactersInMessagesShowAsTheirGlyphs) {
    TempDir work;
    work.write("TAVIX.DEF", "\x1B]0;PWNED\x07X.CAT\r\n");
    const std::string esc = "\u2190", bel = "\u2022";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::string err;
    } cases[] = {
        {{"list"}, {}, "tavix: " + esc + "]0;PWNED" + bel + "X.CAT: File not found\n"},
        // A catalog named on the command line has them as "_", as host names.
        {{"find", "x", "\x1B[2Jmy.cat"}, {}, "tavix: _[2JMY.CAT: File not found\n"},
        {{"list"}, {{"TAVIX_MEMORY", "\x1B[31m"}},
         "tavix: TAVIX_MEMORY=" + esc + "[31m is not a number of bytes (with an optional K, M or G)\n"},
        {{"--x\x07"}, {}, "tavix: unknown option '--x" + bel + "'\n"},
        // The controls of 128 to 159 and a byte that is no UTF-8.
        {{"--\xC2\x9B" "1m\xFF\u00E9"}, {}, "tavix: unknown option '--\uFFFD" "1m\uFFFD\u00E9'\n"},
        {{"find", "--\x1B"}, {}, "tavix find: unknown option '--" + esc + "'\n"},
    };
    for (const Case& c : cases) {
        CommandResult result = runTavix(c.args, {.workDir = work.path(), .env = c.env});
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.err);
        for (char ch : result.err)
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << "code " << int(ch) << " in " << result.err;
    }
}

TEST(CommandLineTest, WithoutATerminalItSaysSoAndFails) {
    ProgramRun run = runThroughShell("SOME.CAT");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("tavix: "), std::string::npos);
}

// Each subcommand's --help: its usage first, on standard output, status 0.
TEST(SubcommandTest, EachHasItsOwnHelp) {
    const std::pair<const char*, const char*> cases[] = {
        {"find", "Usage: tavix find [--json] MASK [CATALOG-FILE]\n"},
        {"list", "Usage: tavix list [--json] [CATALOG-FILE [VOLUME]]\n"},
        {"read", "Usage: tavix read DIR [--label NAME] [--wait SECONDS] [CATALOG-FILE]\n"},
    };
    for (const auto& [name, usage] : cases) {
        CommandResult result = runTavix({name, "--help"});
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.out.rfind(usage, 0), 0u) << name << ": " << result.out;
        EXPECT_NE(result.out.find("Exit status"), std::string::npos) << name;
        EXPECT_EQ(result.err, "") << name;
    }
}

TEST(SubcommandTest, MistakesInTheParametersAreUsageErrors) {
    TempDir work;
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"find"}, "tavix find: a MASK is needed\n"},
        {{"find", "--bogus", "x"}, "tavix find: unknown option '--bogus'\n"},
        {{"find", "x", "A.CAT", "B"}, "tavix find: too many parameters ('B')\n"},
        {{"find", "--comment"}, "tavix find: --comment needs a value\n"},
        {{"find", "--json=1", "x"}, "tavix find: --json takes no value\n"},
        {{"find", "--comment", "a", "--free", "1"},
         "tavix find: --comment and --free search for different things: give one\n"},
        {{"find", "--free", "1", "A.CAT", "B"}, "tavix find: too many parameters ('B')\n"},
        {{"list", "A.CAT", "V", "W"}, "tavix list: too many parameters ('W')\n"},
        {{"list", "--label", "x"}, "tavix list: unknown option '--label'\n"},
        {{"read"}, "tavix read: a DIR to read is needed\n"},
        {{"read", "--json", "."}, "tavix read: unknown option '--json'\n"},
        {{"read", ".", "A.CAT", "B"}, "tavix read: too many parameters ('B')\n"},
        {{"read", ".", "--wait"}, "tavix read: --wait needs a value\n"},
        {{"read", ".", "--wait", "soon"}, "tavix read: --wait takes a whole number of seconds, not 'soon'\n"},
        {{"read", ".", "--wait=-1"}, "tavix read: --wait takes a whole number of seconds, not '-1'\n"},
        {{"read", ".", "--wait", "1.5"}, "tavix read: --wait takes a whole number of seconds, not '1.5'\n"},
        {{"read", ".", "--wait="}, "tavix read: --wait takes a whole number of seconds, not ''\n"},
        {{"read", ".", "--wait", "1000000000"},
         "tavix read: --wait takes a whole number of seconds, not '1000000000'\n"},
    };
    for (const auto& [args, message] : cases) {
        CommandResult result = runTavix(args, {.workDir = work.path()});
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_EQ(result.out, "") << message;
        EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
        EXPECT_NE(result.err.find("Usage: tavix " + args[0]), std::string::npos) << result.err;
    }
    // Nothing was made where the program ran.
    EXPECT_FALSE(work.exists("A.CAT"));
    EXPECT_FALSE(work.exists("CATALOG.CAT"));
}

// The catalog file a subcommand reads: the one named, in any case, else the
// default one of the defaults file, else CATALOG.CAT; one that cannot be
// read whole is an error, and none of it is printed.
TEST(SubcommandTest, TheCatalogFileAndItsFailures) {
    TempDir work;
    const std::string oneVolume = "24      100 0 FFFONE:\r\n";
    work.write("MY.CAT", oneVolume);
    work.write("CATALOG.CAT", "24      200 0 FFFBUILTIN:\r\n");
    CommandOptions here{.workDir = work.path()};

    EXPECT_EQ(runTavix({"list", "my.cat"}, here).out, "ONE:\t100\t\n");
    EXPECT_EQ(runTavix({"list", work.file("my.cat")}, here).out, "ONE:\t100\t\n");
    EXPECT_EQ(runTavix({"list"}, here).out, "BUILTIN:\t200\t\n");
    // The defaults file of the working directory names the default catalog.
    work.write("TAVIX.DEF", "MY.CAT\r\n");
    EXPECT_EQ(runTavix({"list"}, here).out, "ONE:\t100\t\n");
    EXPECT_EQ(runTavix({"find", "--free", "0"}, here).out, "ONE:\t100\t\n");
    // An empty catalog file is an empty catalog: nothing to list.
    work.write("EMPTY.CAT", "");
    CommandResult result = runTavix({"list", "empty.cat"}, here);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");

    const std::pair<std::string, std::string> broken[] = {
        // A line the reader cannot take.
        {"24 x 0 FFFONE:\r\n", "not a catalog file, or a damaged one (a line cannot be read)"},
        // Children promised, and the file ends.
        {"24      100 0 FFTTWO:\r\n", "the catalog file ends early (it is damaged or cut short)"},
        // An entry with children: deeper than a catalog goes.
        {"24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n32 5 0 FFTX\r\n32 5 0 FFFY\r\n",
         "not a catalog file, or a damaged one (a line cannot be read)"},
    };
    // Each after a good volume, which is not printed either.
    const std::string firstOfTwo = "24      100 0 FTFONE:\r\n";
    for (const auto& [text, message] : broken) {
        work.write("BROKEN.CAT", firstOfTwo + text);
        result = runTavix({"find", "*", "broken.cat"}, here);
        EXPECT_EQ(result.status, 2) << text;
        EXPECT_EQ(result.out, "") << text;
        EXPECT_EQ(result.err, "tavix: BROKEN.CAT: " + message + "\n") << text;
        result = runTavix({"list", "broken.cat"}, here);
        EXPECT_EQ(result.status, 2) << text;
        EXPECT_EQ(result.out, "") << text;
    }

    result = runTavix({"list", "missing.cat"}, here);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: MISSING.CAT: File not found\n");
    result = runTavix({"find", "x", "nowhere/x.cat"}, here);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: NOWHERE/X.CAT: Path not found\n");
    work.mkdir("DIR.CAT");
    result = runTavix({"list", "dir.cat"}, here);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: DIR.CAT: Access denied\n");

    // More nodes than the memory budget pays for.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "24        0 0 FTFV" + std::to_string(i) + ":\r\n";
    work.write("MANY.CAT", many + oneVolume);
    CommandOptions small = here;
    small.env = {{"TAVIX_MEMORY", "4K"}};
    result = runTavix({"list", "many.cat"}, small);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tavix: MANY.CAT: not enough memory to read this catalog (TAVIX_MEMORY sets the budget)\n");
}

// TAVIX_CATALOG names the catalog of find, list and read from any folder:
// when none is named on the command line and the working folder holds no
// defaults file, whatever drives are mapped.
TEST(SubcommandTest, TavixCatalogNamesTheCatalogFromAnyFolder) {
    TempDir store, work, disk;
    store.write("Main.Cat", "24      100 0 FFFSTORED:\r\n");
    work.write("CATALOG.CAT", "24      200 0 FFFBUILTIN:\r\n");
    work.write("MY.CAT", "24      300 0 FFFMINE:\r\n");
    disk.write("a.txt", "a");
    const std::string setting = store.file("Main.Cat");
    using Env = std::vector<std::pair<std::string, std::string>>;
    const std::pair<const char*, Env> cases[] = {
        {"C: the host's root", {{"TAVIX_CATALOG", setting}}},
        {"started on a drive of its own", {{"TAVIX_CATALOG", setting}, {"TAVIX_DRIVE_A", work.path()}}},
        {"on no drive", {{"TAVIX_CATALOG", setting}, {"TAVIX_DRIVE_C", work.path()}}},
    };
    for (const auto& [name, env] : cases) {
        SCOPED_TRACE(name);
        CommandOptions options{.workDir = work.path(), .env = env};
        CommandResult result = runTavix({"list"}, options);
        EXPECT_EQ(result.out, "STORED:\t100\t\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(runTavix({"find", "--free", "0"}, options).out, "STORED:\t100\t\n");
        EXPECT_EQ(runTavix({"list", "my.cat"}, options).out, "MINE:\t300\t\n");  // the command line wins
    }

    // read saves the volume there, and makes the file where there is none.
    CommandOptions options{.workDir = work.path(), .env = {{"TAVIX_CATALOG", setting}}};
    CommandResult result = runTavix({"read", disk.path(), "--label", "DISK"}, options);
    EXPECT_EQ(result.out, "DISK:\tadded\n") << result.err;
    std::string listed = runTavix({"list"}, options).out;
    EXPECT_EQ(listed.rfind("DISK:\t", 0), 0u) << listed;
    EXPECT_NE(listed.find("\nSTORED:\t100\t\n"), std::string::npos) << listed;
    options.env = {{"TAVIX_CATALOG", store.file("new.cat")}};
    EXPECT_EQ(runTavix({"read", disk.path(), "--label", "DISK"}, options).out, "DISK:\tadded\n");
    EXPECT_TRUE(store.exists("NEW.CAT"));
    EXPECT_FALSE(work.exists("NEW.CAT"));

    // A defaults file in the working folder names its own catalog.
    work.write("TAVIX.DEF", "MY.CAT\r\n");
    options.env = {{"TAVIX_CATALOG", setting}};
    EXPECT_EQ(runTavix({"list"}, options).out, "MINE:\t300\t\n");
    std::filesystem::remove(work.file("TAVIX.DEF"));

    // One that is not there is the error of any catalog file not there.
    options.env = {{"TAVIX_CATALOG", store.file("none.cat")}};
    result = runTavix({"list"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: " + upperAscii(store.file("none.cat")) + ": File not found\n");
}

// A catalog of many lines of output, so that the output runs past a pipe's
// buffer.
std::string manyEntries(int count) {
    std::string text = "24        0 0 FFTV:\r\n0        0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < count; ++i)
        text += std::string("32      100 4706 F") + (i + 1 < count ? "T" : "F") + "F" + std::to_string(100000 + i) +
                ".TXT\r\n";
    return text;
}

// find | head: the reader goes away after its lines, and the program ends
// quietly with status 2, not killed by SIGPIPE halfway through a line.
TEST(SubcommandTest, AReaderThatGoesAwayEndsTheOutputQuietly) {
    TempDir work;
    work.write("BIG.CAT", manyEntries(20000));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // gone before the first line
    CommandResult result = runTavix({"find", "*", "big.cat"}, {.workDir = work.path(), .stdoutFd = fds[1]});
    close(fds[1]);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "");

    // Gone while a block is being written: the pipe holds one page, so the
    // write is under way (and waits for room) by the time the reader has its
    // first byte; the reader then leaves, and the write ends part done.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);  // the program gets the write end alone
        ASSERT_GT(fcntl(fds[0], F_SETPIPE_SZ, 4096), 0);
        std::thread reader([readEnd = fds[0]] {
            char byte;
            while (read(readEnd, &byte, 1) < 0 && errno == EINTR) {
            }
            close(readEnd);
        });
        result = runTavix({"find", "*", "big.cat"}, {.workDir = work.path(), .stdoutFd = fds[1]});
        close(fds[1]);
        reader.join();
        EXPECT_EQ(result.status, 2) << "round " << round;  // 141 when SIGPIPE ended it
        EXPECT_EQ(result.err, "") << "round " << round;
    }

    // Read in part through the shell, as a user's pipeline does.
    std::string command = "cd '" + work.path() + "' && '" + TAVIX_BINARY + "' find '*' big.cat | head -n 3";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string head;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) head.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(head, "V:\\100000.TXT\t100\t1989-03-02\t\tV:/100000.TXT\nV:\\100001.TXT\t100\t1989-03-02\t\tV:/100001.TXT\n"
                    "V:\\100002.TXT\t100\t1989-03-02\t\tV:/100002.TXT\n");
}

TEST(SubcommandTest, AFullDiskForTheOutputIsAnError) {
    TempDir work;
    work.write("BIG.CAT", manyEntries(20000));
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    CommandResult result = runTavix({"find", "*", "big.cat"}, {.workDir = work.path(), .stdoutFd = full});
    close(full);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: standard output: Disk write error - Disk Full ?\n");
    // A short output fails only at its end, when it is written.
    work.write("ONE.CAT", manyEntries(1));
    full = open("/dev/full", O_WRONLY);
    result = runTavix({"list", "one.cat"}, {.workDir = work.path(), .stdoutFd = full});
    close(full);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: standard output: Disk write error - Disk Full ?\n");
    // Standard output closed (>&-).
    result = runTavix({"list", "one.cat"}, {.workDir = work.path(), .closeStdout = true});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavix: standard output: Access denied\n");
}

}  // namespace
