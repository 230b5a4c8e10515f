// Running the real program as a shell or a script runs it: parameters, a
// working directory, environment settings, and standard output and
// standard error collected apart, with the exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CommandOptions {
    std::string workDir = {};                                   // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env = {};  // set for the program
    // Where standard output goes: -1 a pipe collected into `out`; else this
    // descriptor (a pipe's write end, /dev/full...).
    int stdoutFd = -1;
    bool closeStdout = false;  // standard output closed, as `>&-` leaves it
};

struct CommandResult {
    int status = -1;  // the exit status; 128 + n after signal n; -1 when it could not run
    std::string out;
    std::string err;
};

// Runs the program built with the tests (TAVIX_BINARY) with these
// parameters after its name; standard input is empty.
CommandResult runTavix(const std::vector<std::string>& args, const CommandOptions& options = {});
