#include "support/archive_tools.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

bool toolInstalled(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string missingTool(const std::vector<std::string>& programs) {
    for (const std::string& program : programs)
        if (!toolInstalled(program)) return program;
    return "";
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int shellIn(const std::string& dir, const std::string& command, std::string* output) {
    std::string ignored;
    return runProgram({"/bin/sh", "-c", "cd " + shellQuoted(dir) + " && " + command}, output ? output : &ignored);
}

int pythonIn(const std::string& dir, const std::string& program, std::string* output) {
    std::string ignored;
    return runProgram({"/bin/sh", "-c", "cd " + shellQuoted(dir) + " && exec python3 -"}, output ? output : &ignored,
                      program);
}

namespace {

bool setDate(const std::string& path, int year, int month, int day) {
    tm noon{};
    noon.tm_year = year - 1900;
    noon.tm_mon = month - 1;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    time_t when = mktime(&noon);
    timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace

void writeMemberTree(const TempDir& dir, const std::string& top) {
    std::string base = top.empty() ? std::string() : top + "/";
    dir.write(base + "a.txt", "hello\n");
    dir.write(base + "Read Me.txt", "x\n");
    dir.write(base + "docs/caf\xC3\xA9.txt", "caf\xC3\xA9");
    dir.write(base + "docs/deep/f.dat", "deep\n");
    dir.mkdir(base + "empty");
    for (const char* file : {"a.txt", "Read Me.txt", "docs/caf\xC3\xA9.txt", "docs/deep", "docs", "empty"})
        setTestDate(dir.file(base + file));
    setDate(dir.file(base + "docs/deep/f.dat"), 2010, 12, 24);
    if (!top.empty()) setTestDate(dir.file(top));
}

std::vector<std::string> memberTreeLines(const std::string& top) {
    std::string base = top.empty() ? std::string() : top + "/";
    std::vector<std::string> lines = {base + "a.txt 6", base + "Read Me.txt 2", base + "docs/",
                                      base + "docs/caf\xC3\xA9.txt 5", base + "docs/deep/",
                                      base + "docs/deep/f.dat 5", base + "empty/"};
    if (!top.empty()) lines.push_back(base);
    std::sort(lines.begin(), lines.end());
    return lines;
}
