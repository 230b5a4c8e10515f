#include "platform/host/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Runs a shell command line through runForegroundProcess.
int runShell(const std::string& command) { return runForegroundProcess("/bin/sh", {"-c", command}); }

TEST(ProcessTest, AProgramThatRanGivesZeroAndAFailedStartItsDosCode) {
    TempDir dir;
    dir.write("plain.txt", "not a program\n");
    dir.mkdir("folder");
    dir.write("locked", "#!/bin/sh\n");
    chmod(dir.file("locked").c_str(), 0644);
    dir.write("script", "exit 3\n");  // executable but no program: run by the shell
    chmod(dir.file("script").c_str(), 0755);
    struct Case { std::string program; int code; };
    const Case cases[] = {
        {"/bin/true", 0},
        {"/bin/false", 0},  // its exit status is not a start failure
        {"true", 0},        // found on the PATH
        {dir.file("script"), 0},
        {dir.file("missing"), 2},
        {"tavix-no-such-program", 2},
        {"", 2},
        {dir.file("plain.txt") + "/inner", 3},
        {dir.file("locked"), 5},
        {dir.file("folder"), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(runForegroundProcess(c.program, {}), c.code) << c.program;
}

TEST(ProcessTest, TheParametersFollowTheProgramsNameAndItIsWaitedFor) {
    TempDir dir;
    // The file appears only after a pause: it is there when the call returns.
    EXPECT_EQ(runShell("sleep 0.2; printf '%s|' \"$0\" \"$@\" > '" + dir.file("args") + "'"), 0);
    EXPECT_EQ(dir.read("args"), "/bin/sh|");
    EXPECT_EQ(runForegroundProcess("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", dir.file("two"), "a b", ""}), 0);
    EXPECT_EQ(dir.read("two"), "a b||");
}

TEST(ProcessTest, TheChildGetsDefaultSignalsAndNoneOfTheDescriptors) {
    TempDir dir;
    // What this program may do for itself: ignore SIGPIPE and SIGCHLD, catch
    // SIGUSR1, hold a descriptor that is not close-on-exec.
    struct sigaction ignore = {}, caught = {}, oldPipe, oldChild, oldUser;
    ignore.sa_handler = SIG_IGN;
    caught.sa_handler = [](int) {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGCHLD, &ignore, &oldChild);
    sigaction(SIGUSR1, &caught, &oldUser);
    int fd = open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 3);

    // A shell that sends itself SIGPIPE ends there and writes nothing.
    EXPECT_EQ(runShell("kill -PIPE $$; : > '" + dir.file("pipe") + "'"), 0);
    EXPECT_FALSE(dir.exists("pipe"));
    // The inherited descriptor is not open in the child.
    std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(runShell("test -e " + fdPath + " || : > '" + dir.file("closed") + "'"), 0);
    EXPECT_TRUE(dir.exists("closed"));
    // With SIGCHLD ignored here, the child is still waited for.
    EXPECT_EQ(runShell("sleep 0.2; : > '" + dir.file("waited") + "'"), 0);
    EXPECT_TRUE(dir.exists("waited"));

    // The program's own actions are as they were.
    struct sigaction now;
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGTTOU));
    EXPECT_FALSE(sigismember(&mask, SIGCHLD));

    close(fd);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGCHLD, &oldChild, nullptr);
    sigaction(SIGUSR1, &oldUser, nullptr);
}

TEST(ProcessTest, TheEnvironmentBlockHoldsTheVariablesAndReachesTheChild) {
    setenv("TAVIX_PROCESS_TEST", "seen", 1);
    bool found = false;
    for (const char* const* entry = environmentBlock(); *entry != nullptr; ++entry)
        if (std::string_view(*entry) == "TAVIX_PROCESS_TEST=seen") found = true;
    EXPECT_TRUE(found);
    TempDir dir;
    EXPECT_EQ(runShell("printf %s \"$TAVIX_PROCESS_TEST\" > '" + dir.file("env") + "'"), 0);
    EXPECT_EQ(dir.read("env"), "seen");
    unsetenv("TAVIX_PROCESS_TEST");
}

}  // namespace
