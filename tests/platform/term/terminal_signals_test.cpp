// The signal handlers of the terminal: a signal that ends the program ends
// it however it was sent.
#include "platform/term/terminal_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits for the child to end, for twenty seconds at most (a child that
// lives on is then killed); its wait status, or -1 when it had to be killed.
int waitForEnd(pid_t child) {
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return status;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// The terminal hangs up (its other end, here a pseudo-terminal's master,
// goes away): the kernel sends SIGHUP to the session's leader with the code
// SI_KERNEL, not as a process sends it. The program ends at once, also in
// the middle of long work that waits for no key.
TEST(TerminalSignalsTest, AHangUpOfTheTerminalEndsTheProgram) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slaveName = ptsname(master);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(master);  // the parent's alone, so that its close hangs the terminal up
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);  // the session's controlling terminal
        if (slave < 0) _exit(3);
        signal(SIGHUP, SIG_DFL);  // as a program started from a shell has it
        installSignalHandlers();
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        // Work that waits for no key: signals that are handled and not
        // ending only wake the pause.
        for (int i = 0; i < 100000; ++i) pause();
        _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(master);  // the hang-up
    int status = waitForEnd(child);
    ASSERT_NE(status, -1) << "the program lived on after the hang-up";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

}  // namespace
