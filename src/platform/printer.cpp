/*
 * Works out where a listing goes and tests whether that place can be used: the destination is read
 * from the environment afresh on each call, then a command is looked up on the PATH and a path is
 * opened as a trial.
 */
#include "platform/printer.h"

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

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
        // An empty PATH entry means the current directory: "/bin::/usr/bin" tries "./lp" second.
        if (dir.empty()) dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

std::string firstWord(const std::string& command) {
    size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    size_t end = command.find_first_of(" \t", start);
    return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

PrinterDestination printerDestination() {
    const char* setting = std::getenv("TAVIX_PRINTER");
    if (setting && *setting) {
        std::string value(setting);
        // A lone "|" gives a command with an empty target, which printerIsReady reports as not
        // ready.
        if (value[0] == '|') return {true, true, value.substr(1)};
        return {true, false, value};
    }
    if (programFound("lp")) return {true, true, "lp"};
    return {false, false, {}};
}

bool printerIsReady() {
    PrinterDestination destination = printerDestination();
    if (!destination.present) return false;
    if (destination.isCommand) return programFound(firstWord(destination.target));
    // O_NONBLOCK keeps the check from hanging, as on a FIFO without a reader, where the open fails
    // at once. O_CREAT lets a new path count as ready, and leaves it as an empty file.
    int fd = open(destination.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}
