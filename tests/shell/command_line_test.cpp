// The program's --help and --version, run as a separate process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct ProgramRun {
    std::string output;
    int exitCode;
};

ProgramRun runTavix(const std::string& arguments, const std::string& environment = "") {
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
    ProgramRun run = runTavix("--help");
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word : {"Usage: tavix", "TAVIX_DRIVE_X", "TAVIX_MEMORY", "TAVIX_PRINTER", "COMSPEC"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

TEST(CommandLineTest, VersionPrintsTheVersion) {
    ProgramRun run = runTavix("--version");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "tavix 4.1.0\n");
}

TEST(CommandLineTest, AnUnknownOptionIsAnErrorWithAUsageLine) {
    for (const char* option : {"--bogus", "-x", "--", "--help=all"}) {
        ProgramRun run = runTavix(std::string("'") + option + "' SOME.CAT");
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_EQ(run.output, std::string("tavix: unknown option '") + option +
                                  "'\nUsage: tavix [CATALOG-FILE] | --help | --version\n")
            << option;
    }
}

TEST(CommandLineTest, AnUnreadableMemoryBudgetIsAnErrorNamingTheVariable) {
    for (const char* value : {"abc", "12x", "-5", "10 K"}) {
        ProgramRun run = runTavix(std::string("SOME.CAT"), std::string("TAVIX_MEMORY='") + value + "' ");
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.output, std::string("tavix: TAVIX_MEMORY=") + value +
                                  " is not a number of bytes (with an optional K, M or G)\n")
            << value;
    }
    // A readable value starts the program (which then finds no terminal).
    ProgramRun run = runTavix("SOME.CAT", "TAVIX_MEMORY=64K ");
    EXPECT_EQ(run.output.find("TAVIX_MEMORY"), std::string::npos) << run.output;
}

TEST(CommandLineTest, WithoutATerminalItSaysSoAndFails) {
    ProgramRun run = runTavix("SOME.CAT");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("tavix: "), std::string::npos);
}

}  // namespace
