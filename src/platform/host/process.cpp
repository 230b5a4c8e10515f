#include "platform/host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/io_result.h"

extern char** environ;

namespace {

constexpr int kDosNotEnoughMemory = 8;

// The DOS code of a start that failed with the host error `err`.
int startFailureCode(int err) {
    if (err == ENOMEM || err == EAGAIN) return kDosNotEnoughMemory;
    return dosCodeFromErrno(err);
}

// The signals a foreground job starts with in their default action, as a
// shell starts its jobs, whatever this program does with them.
constexpr int kDefaultInChild[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGPIPE};

void setAction(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, previous);
}

// In the child, before anything can be delivered to it: no handler of this
// program runs there (one would write to the program's signal pipe or
// restore the terminal under the child), and no descriptor of the program
// stays open in the child once it runs (a pipe to the printer command kept
// open would never end that command's input).
void prepareChild() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) != 0) continue;
        bool caught = (action.sa_flags & SA_SIGINFO) != 0 ||
                      (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (caught) setAction(sig, SIG_DFL, nullptr);
    }
    for (int sig : kDefaultInChild) setAction(sig, SIG_DFL, nullptr);
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        long last = sysconf(_SC_OPEN_MAX);
        if (last < 0 || last > 65536) last = 65536;
        for (int fd = 3; fd < last; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// The child has stopped (a stop key at a program that does not ignore it, or
// a stop signal). Nobody else can continue it: its parent is this program.
// So the terminal comes back here and this program stops in turn, with the
// default action of the stop key, which the system drops when no shell with
// job control could continue this program (its process group is orphaned).
// Once this program goes on, or at once, the terminal goes back to the group
// that had it, in the modes it had, and the child's group goes on.
void relayStop(pid_t child, bool jobControl) {
    termios childModes;
    bool haveModes = jobControl && tcgetattr(STDIN_FILENO, &childModes) == 0;
    pid_t foreground = jobControl ? tcgetpgrp(STDIN_FILENO) : -1;
    if (jobControl) tcsetpgrp(STDIN_FILENO, getpgrp());
    struct sigaction previous;
    setAction(SIGTSTP, SIG_DFL, &previous);
    sigset_t stop, mask;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, &mask);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGTSTP, &previous, nullptr);
    if (jobControl) {
        if (haveModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &childModes);
        tcsetpgrp(STDIN_FILENO, foreground > 0 ? foreground : child);
        kill(-child, SIGCONT);
    } else {
        kill(child, SIGCONT);
    }
}

}  // namespace

const char* const* environmentBlock() { return environ; }

int runForegroundProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // A job of its own only on the terminal this program controls from its
    // foreground; otherwise (no controlling terminal) the child shares this
    // program's process group, which then ignores interrupt and quit while
    // it waits, as the C library's system() does.
    bool jobControl = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();

    // The child reports a failed exec through this pipe; a successful one
    // closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return startFailureCode(errno);

    // Everything is blocked across the fork, so that nothing reaches the
    // child before its signals are reset; taking the terminal back from the
    // background must not stop this program (SIGTTOU); and a SIGCHLD that
    // this program was started ignoring would take the child's status away.
    sigset_t all, callerMask, waitMask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &callerMask);
    waitMask = callerMask;
    sigaddset(&waitMask, SIGTTOU);
    struct sigaction previousChild, previousInterrupt, previousQuit;
    setAction(SIGCHLD, SIG_DFL, &previousChild);

    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        prepareChild();
        if (jobControl) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());  // SIGTTOU is still blocked
        }
        sigprocmask(SIG_SETMASK, &callerMask, nullptr);
        execvp(argv[0], argv.data());
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    int forkError = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        sigaction(SIGCHLD, &previousChild, nullptr);
        sigprocmask(SIG_SETMASK, &callerMask, nullptr);
        return startFailureCode(forkError);
    }
    if (jobControl) {
        // Both sides set the group, whichever runs first.
        setpgid(pid, pid);
        tcsetpgrp(STDIN_FILENO, pid);
    } else {
        setAction(SIGINT, SIG_IGN, &previousInterrupt);
        setAction(SIGQUIT, SIG_IGN, &previousQuit);
    }
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);

    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    for (;;) {
        int status = 0;
        pid_t ended = waitpid(pid, &status, WUNTRACED);
        if (ended < 0 && errno == EINTR) continue;
        if (ended == pid && WIFSTOPPED(status)) {
            relayStop(pid, jobControl);
            continue;
        }
        break;
    }

    if (jobControl) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
    } else {
        sigaction(SIGINT, &previousInterrupt, nullptr);
        sigaction(SIGQUIT, &previousQuit, nullptr);
    }
    sigaction(SIGCHLD, &previousChild, nullptr);
    sigprocmask(SIG_SETMASK, &callerMask, nullptr);
    return got == static_cast<ssize_t>(sizeof execError) ? startFailureCode(execError) : 0;
}
