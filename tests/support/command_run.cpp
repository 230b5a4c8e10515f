#include "support/command_run.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void collect(int fd, std::string& into, bool& open) {
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        open = false;
        return;
    }
    into.append(buffer, static_cast<size_t>(n));
}

}  // namespace

CommandResult runTavix(const std::vector<std::string>& args, const CommandOptions& options) {
    CommandResult result;
    int outPipe[2] = {-1, -1}, errPipe[2];
    if (options.stdoutFd < 0 && pipe(outPipe) != 0) return result;
    if (pipe(errPipe) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(options.stdoutFd >= 0 ? options.stdoutFd : outPipe[1], STDOUT_FILENO);
        if (options.closeStdout) close(STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string binary = TAVIX_BINARY;
        argv.push_back(binary.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (outPipe[1] >= 0) close(outPipe[1]);
    close(errPipe[1]);
    bool outOpen = outPipe[0] >= 0, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) collect(outPipe[0], result.out, outOpen);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) collect(errPipe[0], result.err, errOpen);
    }
    if (outPipe[0] >= 0) close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}
