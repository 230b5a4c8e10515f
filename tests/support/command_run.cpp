/*
 * Starts the program in a child process with its output on pipes, then gathers the output and the
 * exit status. startTavix forks and hands back the read ends, tavixEnded looks without blocking,
 * and finishTavix drains, closes and reaps; runTavix is the first and last in a row. The
 * StartedCommand carries the descriptors and any status already fetched between them.
 */
#include "support/command_run.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace {

void collect(int fd, std::string& into, bool& open) {
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // An interrupted read leaves the stream open, so the caller's loop polls it again.
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        open = false;
        return;
    }
    into.append(buffer, static_cast<size_t>(n));
}

}  // namespace

StartedCommand startTavix(const std::vector<std::string>& args, const CommandOptions& options) {
    StartedCommand started;
    int outPipe[2] = {-1, -1}, errPipe[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile; a write end held
    // there would delay end of file. The copies dup2 makes do not carry the flag.
    if (options.stdoutFd < 0 && pipe2(outPipe, O_CLOEXEC) != 0) return started;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        if (outPipe[0] >= 0) {
            close(outPipe[0]);
            close(outPipe[1]);
        }
        return started;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(options.stdoutFd >= 0 ? options.stdoutFd : outPipe[1], STDOUT_FILENO);
        if (options.closeStdout) close(STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        // Nothing of the caller's own settings for the program reaches it.
        std::vector<std::string> own;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text = *entry;
            if (text.rfind("TAVIX_", 0) == 0) own.emplace_back(text.substr(0, text.find('=')));
        }
        // Names are gathered first because unsetenv changes the very array the loop above walks.
        for (const std::string& name : own) unsetenv(name.c_str());
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string binary = options.binary.empty() ? std::string(TAVIX_BINARY) : options.binary;
        argv.push_back(binary.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // The parent must drop its write ends, or its reads would never see end of file.
    if (outPipe[1] >= 0) close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        if (outPipe[0] >= 0) close(outPipe[0]);
        close(errPipe[0]);
        return started;
    }
    started.pid = pid;
    started.outFd = outPipe[0];
    started.errFd = errPipe[0];
    return started;
}

bool tavixEnded(StartedCommand& started) {
    if (started.pid < 0) return true;
    if (started.ended) return true;
    // A child can be reaped only once, so the status is kept for finishTavix.
    pid_t got = waitpid(started.pid, &started.waitStatus, WNOHANG);
    if (got == started.pid) started.ended = true;
    return started.ended;
}

CommandResult finishTavix(StartedCommand& started) {
    CommandResult result;
    if (started.pid < 0) return result;
    bool outOpen = started.outFd >= 0, errOpen = true;
    // Both pipes are drained together and before the wait, since a child blocked on a full pipe
    // would never end.
    while (outOpen || errOpen) {
        // poll passes over an entry whose descriptor is -1, which is how a finished stream drops
        // out.
        pollfd fds[2] = {{outOpen ? started.outFd : -1, POLLIN, 0}, {errOpen ? started.errFd : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) collect(started.outFd, result.out, outOpen);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) collect(started.errFd, result.err, errOpen);
    }
    if (started.outFd >= 0) close(started.outFd);
    close(started.errFd);
    int status = started.waitStatus;
    if (!started.ended)
        while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
        }
    // A program killed by signal 9 reports 137, as in a shell.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    // Cleared so that a second call returns status -1 and closes nothing twice.
    started = StartedCommand{};
    return result;
}

CommandResult runTavix(const std::vector<std::string>& args, const CommandOptions& options) {
    StartedCommand started = startTavix(args, options);
    return finishTavix(started);
}
