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
    std::string binary = {};  // empty: the program built with the tests
};

struct CommandResult {
    int status = -1;  // the exit status; 128 + n after signal n; -1 when it could not run
    std::string out;
    std::string err;
};

// Runs the program built with the tests (TAVIX_BINARY) with these
// parameters after its name; standard input is empty. No TAVIX_ variable of
// the test's own environment reaches it, only those of `options`.
CommandResult runTavix(const std::vector<std::string>& args, const CommandOptions& options = {});

// The same in two steps, for runs side by side: started, then waited for.
// Its output is held by pipes (64 KiB each) until it is waited for.
struct StartedCommand {
    int pid = -1;  // -1 when it could not be started
    int outFd = -1;
    int errFd = -1;
    bool ended = false;  // waited for by tavixEnded, with this status
    int waitStatus = 0;
};
StartedCommand startTavix(const std::vector<std::string>& args, const CommandOptions& options = {});
// Collects its output and waits for its end.
CommandResult finishTavix(StartedCommand& started);
// Whether it has ended (its status is kept for finishTavix).
bool tavixEnded(StartedCommand& started);
