#include "platform/term/terminal_signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t continuedPending = 0;
volatile sig_atomic_t terminalTaken = 0;

namespace {

termios savedInputModes;
termios savedOutputModes;
int wakePipe[2] = {-1, -1};

// Leaves the alternate screen, shows the cursor, resets the colours and
// switches bracketed paste off: built by the backend at start-up.
char restoreSequence[256];
size_t restoreLength = 0;

struct HandledSignal {
    int number;
    void (*handler)(int, siginfo_t*, void*);
    bool keepIgnored;  // a signal the program was started ignoring stays ignored
};
struct sigaction previousActions[NSIG];
bool installed[NSIG];

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void wakeMainLoop() {
    int savedErrno = errno;
    char byte = 0;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

// Whether the signal is a fault that an instruction raised (a positive
// code of its own, or the kernel's code for a protection fault): it happens
// again when the handler returns, with the fault's own details.
bool raisedByInstruction(int sig, const siginfo_t* info) {
    if (info == nullptr || info->si_code <= 0) return false;  // sent by a process
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// Termination, hang-up, interrupt and the fatal faults: give the terminal
// back, then let the action that was there before (normally: end the
// program) take the signal.
void onEndingSignal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    giveTerminalBack();
    sigaction(sig, &previousActions[sig], nullptr);
    // A fault raised by an instruction happens again when the handler
    // returns, now under the previous action. Any other signal is raised
    // again (it is delivered once this handler returns): one sent by a
    // process, and one the kernel sends, as the hang-up of the terminal
    // (SI_KERNEL), which would otherwise be lost and leave the program
    // running until its next wait for a key.
    if (!raisedByInstruction(sig, info)) raise(sig);
    errno = savedErrno;
}

void onResize(int, siginfo_t*, void*) {
    resizePending = 1;
    wakeMainLoop();
}

void onContinue(int, siginfo_t*, void*) {
    continuedPending = 1;
    wakeMainLoop();
}

// A stop request from outside (Ctrl-Z gives no signal in raw mode): the
// terminal is given back while the program is stopped; it is taken again on
// continuing.
void onStop(int, siginfo_t*, void*) {
    int savedErrno = errno;
    bool wasTaken = terminalTaken;
    giveTerminalBack();
    raise(SIGSTOP);
    if (wasTaken) continuedPending = 1;
    wakeMainLoop();
    errno = savedErrno;
}

const HandledSignal kHandledSignals[] = {
    {SIGTERM, onEndingSignal, true}, {SIGHUP, onEndingSignal, true},  {SIGINT, onEndingSignal, true},
    {SIGQUIT, onEndingSignal, true}, {SIGSEGV, onEndingSignal, false}, {SIGBUS, onEndingSignal, false},
    {SIGFPE, onEndingSignal, false}, {SIGILL, onEndingSignal, false}, {SIGABRT, onEndingSignal, false},
    {SIGWINCH, onResize, false},     {SIGCONT, onContinue, false},    {SIGTSTP, onStop, true},
};

}  // namespace

bool saveTerminalModes() {
    return tcgetattr(STDIN_FILENO, &savedInputModes) == 0 && tcgetattr(STDOUT_FILENO, &savedOutputModes) == 0;
}

void restoreTerminalModes() {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedInputModes);
    tcsetattr(STDOUT_FILENO, TCSANOW, &savedOutputModes);
}

void clearRestoreSequence() { restoreLength = 0; }

void appendRestoreSequence(const char* bytes, size_t length) {
    if (restoreLength + length >= sizeof restoreSequence) return;
    std::memcpy(restoreSequence + restoreLength, bytes, length);
    restoreLength += length;
}

bool openWakePipe() { return pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) == 0; }

void closeWakePipe() {
    if (wakePipe[0] >= 0) close(wakePipe[0]);
    if (wakePipe[1] >= 0) close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

int wakeFd() { return wakePipe[0]; }

void drainWakePipe() {
    char drain[64];
    while (read(wakePipe[0], drain, sizeof drain) > 0) {
    }
}

void giveTerminalBack() {
    if (!terminalTaken) return;
    terminalTaken = 0;
    writeAll(STDOUT_FILENO, restoreSequence, restoreLength);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedInputModes);
    tcsetattr(STDOUT_FILENO, TCSANOW, &savedOutputModes);
}

void installSignalHandlers() {
    for (const HandledSignal& s : kHandledSignals) {
        struct sigaction previous;
        if (sigaction(s.number, nullptr, &previous) != 0) continue;
        if (s.keepIgnored && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = s.handler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        previousActions[s.number] = previous;
        if (sigaction(s.number, &action, nullptr) == 0) installed[s.number] = true;
    }
}

void removeSignalHandlers() {
    for (const HandledSignal& s : kHandledSignals) {
        if (!installed[s.number]) continue;
        sigaction(s.number, &previousActions[s.number], nullptr);
        installed[s.number] = false;
    }
}
