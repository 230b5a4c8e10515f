#include "platform/files/printer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/std_streams.h"

extern char** environ;

namespace {

// The job being printed: the destination's descriptor (the path, or the
// write end of the command's input pipe) and the command's process.
int jobFd = -1;
pid_t jobPid = -1;
// Commands that outlived the wait at the end of their job; reaped when they
// have finished.
std::vector<pid_t> stillRunning;
int timeoutMs = 30000;
// While a hook is set, a wait is cut into slices of this length, the hook
// asked between them.
constexpr int kWaitSliceMs = 20;
// The shell that runs a command.
constexpr const char* kShell = "/bin/sh";

bool waitEnded() { return printerWaitEnded && printerWaitEnded(); }

// True when `program` names an executable file, directly or on the PATH.
bool programFound(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// Not blocking, so that a FIFO without a reader is "not ready" instead of
// holding the program up; never the controlling terminal.
int openDestinationPath(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
}

long long monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void reapFinished() {
    for (size_t i = 0; i < stillRunning.size();) {
        int status;
        if (waitpid(stillRunning[i], &status, WNOHANG) != 0)
            stillRunning.erase(stillRunning.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// Starts the command through /bin/sh with a pipe to its standard input.
bool startCommand(const std::string& command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    // A session of its own (no controlling terminal to read from or write
    // to), the usual signal dispositions and no blocked signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGCONT})
        sigaddset(&defaults, sig);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string shell = "sh", dashC = "-c", text = command;
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kShell, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return false;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    jobFd = fds[1];
    jobPid = pid;
    return true;
}

bool beginJob() {
    reapFinished();
    PrinterDestination destination = printerDestination();
    if (!destination.present) return false;
    if (destination.isCommand) return startCommand(destination.target);
    jobFd = openDestinationPath(destination.target);
    return jobFd >= 0;
}

}  // namespace

PrinterDestination printerDestination() {
    const char* setting = std::getenv("TAVIX_PRINTER");
    if (setting && *setting) {
        std::string value(setting);
        if (value[0] == '|') return {true, true, value.substr(1)};
        return {true, false, value};
    }
    if (programFound("lp")) return {true, true, "lp"};
    return {false, false, {}};
}

bool printerIsReady() {
    PrinterDestination destination = printerDestination();
    if (!destination.present) return false;
    if (destination.isCommand)
        return destination.target.find_first_not_of(" \t") != std::string::npos && access(kShell, X_OK) == 0;
    int fd = openDestinationPath(destination.target);
    if (fd < 0) return false;
    close(fd);
    return true;
}

uint8_t printerPortWrite(const char* data, size_t length, size_t& accepted) {
    accepted = 0;
    if (length == 0) return kPrinterPrinted;
    if (jobFd < 0 && !beginJob()) return kPrinterWriteFailed;
    long long deadline = monotonicMs() + timeoutMs;
    while (accepted < length) {
        ssize_t n = writeWithoutSigpipe(jobFd, data + accepted, length - accepted);
        if (n > 0) {
            accepted += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The destination is busy (a full pipe, a slow device): wait
            // for it as a printer port waits, up to the time-out.
            long long left = deadline - monotonicMs();
            if (left <= 0 || waitEnded()) return kPrinterWriteFailed;
            if (printerWaitEnded && left > kWaitSliceMs) left = kWaitSliceMs;
            pollfd ready{jobFd, POLLOUT, 0};
            if (poll(&ready, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX)) < 0 && errno != EINTR)
                return kPrinterWriteFailed;
            continue;
        }
        return kPrinterWriteFailed;  // EPIPE, ENOSPC, EIO, ...
    }
    return kPrinterPrinted;
}

bool endPrinterJob() {
    bool ok = true;
    if (jobFd >= 0) {
        if (close(jobFd) != 0 && errno != EINTR) ok = false;
        jobFd = -1;
    }
    if (jobPid > 0) {
        long long deadline = monotonicMs() + timeoutMs;
        for (;;) {
            int status = 0;
            pid_t done = waitpid(jobPid, &status, WNOHANG);
            if (done == jobPid) {
                ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
                break;
            }
            if (done < 0 && errno != EINTR) break;
            if (monotonicMs() >= deadline || waitEnded()) {
                stillRunning.push_back(jobPid);
                break;
            }
            timespec pause{0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        jobPid = -1;
    }
    return ok;
}

bool printerJobOpen() { return jobFd >= 0; }

void setPrinterTimeoutMs(int ms) { timeoutMs = ms < 1 ? 1 : ms; }

bool (*printerWaitEnded)() = nullptr;
