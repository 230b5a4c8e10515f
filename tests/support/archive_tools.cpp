/*
 * Looks up and runs the outside tools, and supplies the files and bytes they pack. shellIn and
 * pythonIn both enter the folder through a quoted cd and leave the running to runProgram.
 * writeMemberTree and memberTreeLines describe the same tree separately, so a change to one must
 * be made in the other.
 */
#include "support/archive_tools.h"

#include <algorithm>
#include <cstdlib>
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
        // An empty PATH entry, as between two colons, is skipped; otherwise it would test "/" +
        // program.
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
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int shellIn(const std::string& dir, const std::string& command, std::string* output) {
    std::string ignored;
    // Only the folder is quoted; the command stays open to the shell's pipes and expansions.
    return runProgram({"/bin/sh", "-c", "cd " + shellQuoted(dir) + " && " + command}, output ? output : &ignored);
}

int pythonIn(const std::string& dir, const std::string& program, std::string* output) {
    std::string ignored;
    // The program text goes in as standard input, which "-" makes Python read, so it needs no
    // quoting.
    return runProgram({"/bin/sh", "-c", "cd " + shellQuoted(dir) + " && exec python3 -"}, output ? output : &ignored,
                      program);
}

std::string noiseBytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of this kind of generator repeat after short
        // cycles. Seed 1 gives 1103527590, whose top byte is 65.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

void writeMemberTree(const TempDir& dir, const std::string& top) {
    std::string base = top.empty() ? std::string() : top + "/";
    dir.write(base + "a.txt", "hello\n");
    dir.write(base + "Read Me.txt", "x\n");
    dir.write(base + "docs/caf\xC3\xA9.txt", "caf\xC3\xA9");
    dir.write(base + "docs/deep/f.dat", "deep\n");
    dir.mkdir(base + "empty");
    // Dates come after all the writing, since creating an entry changes its folder's modification
    // time.
    for (const char* file : {"a.txt", "Read Me.txt", "docs/caf\xC3\xA9.txt", "docs/deep", "docs", "empty"})
        setTestDate(dir.file(base + file));
    setNoonDate(dir.file(base + "docs/deep/f.dat"), 2010, 12, 24);
    if (!top.empty()) setTestDate(dir.file(top));
}

std::vector<std::string> memberTreeLines(const std::string& top) {
    std::string base = top.empty() ? std::string() : top + "/";
    std::vector<std::string> lines = {base + "a.txt 6", base + "Read Me.txt 2", base + "docs/",
                                      base + "docs/caf\xC3\xA9.txt 5", base + "docs/deep/",
                                      base + "docs/deep/f.dat 5", base + "empty/"};
    if (!top.empty()) lines.push_back(base);
    // The order is by bytes: with an empty top, "Read Me.txt 2" comes before "a.txt 6".
    std::sort(lines.begin(), lines.end());
    return lines;
}
