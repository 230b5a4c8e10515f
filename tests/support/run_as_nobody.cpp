/*
 * Forks a child that gives up root, runs a function there and sends its string back through a
 * pipe. On top of this, a copy of the program is made, opened to other users and tried out by a
 * call to runAsNobody. A copy that passed is kept in statics, so later calls return the same path.
 */
#include "support/run_as_nobody.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/temp_dir.h"

namespace {

// The literal is in two parts because a hex escape swallows the hex digits after it, and the c of
// cannot is one.
constexpr const char* kCannotDrop = "\x01" "cannot drop privileges";

// A sanitizer build's options may name a file in the checkout (the TSan
// build's suppressions), which nobody cannot read where the checkout is
// closed to others: the program run as nobody would only say so and stop.
// The file is copied beside the program, readable by everyone, and the
// options name the copy for every child from here on.
void shareSanitizerFiles(const TempDir& dir) {
    for (const char* variable : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = std::getenv(variable);
        if (!value) continue;
        std::string options = value;
        const std::string key = "suppressions=";
        size_t at = options.find(key);
        if (at == std::string::npos) continue;
        size_t start = at + key.size();
        char quote = '\0';
        if (start < options.size() && (options[start] == '\'' || options[start] == '"')) quote = options[start];
        size_t pathStart = start + (quote ? 1 : 0);
        // Without a quote the path ends at a blank or colon: suppressions=/a/b.supp:x=1 gives
        // /a/b.supp.
        size_t end = quote ? options.find(quote, pathStart) : options.find_first_of(" :", pathStart);
        if (end == std::string::npos) end = options.size();
        const std::string copy = dir.file(std::string(variable) + ".supp");
        std::error_code ec;
        std::filesystem::copy_file(options.substr(pathStart, end - pathStart), copy,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) continue;
        chmod(copy.c_str(), 0644);
        // The span replaced takes in the old quotes, since the new value brings its own pair.
        options.replace(start, (quote && end < options.size() ? end + 1 : end) - start, "'" + copy + "'");
        setenv(variable, options.c_str(), 1);
    }
}

}  // namespace

std::optional<std::string> runAsNobody(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(fds[0]);
        std::string result;
        bool dropped = true;
        if (geteuid() == 0) {
            // The groups go first: changing them needs the privilege that setresuid gives up.
            dropped = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                      setresuid(65534, 65534, 65534) == 0 && geteuid() == 65534;
        }
        result = dropped ? body() : std::string(kCannotDrop);
        size_t done = 0;
        while (done < result.size()) {
            ssize_t n = write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        // _exit runs no static destructors, so the child does not remove folders the parent still
        // uses.
        _exit(0);
    }
    // While the parent held a write end itself, the read below would never see the end.
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading, as a child with a long result blocks in write until the pipe is
    // emptied.
    waitpid(child, &status, 0);
    if (output == kCannotDrop) return std::nullopt;
    if (!WIFEXITED(status)) return "child died with signal " + std::to_string(WTERMSIG(status));
    return output;
}

void openToEveryone(const std::string& path) { chmod(path.c_str(), 0755); }

std::optional<std::string> programForNobody(std::string& whyNot) {
    static std::unique_ptr<TempDir> place;
    static std::string copy;
    if (!copy.empty()) return copy;
    auto dir = std::make_unique<TempDir>();
    openToEveryone(dir->path());
    std::string program = dir->file("tavix");
    std::error_code ec;
    std::filesystem::copy_file(TAVIX_BINARY, program, ec);
    if (ec) {
        whyNot = "cannot copy " + std::string(TAVIX_BINARY) + " to " + program + ": " + ec.message();
        return std::nullopt;
    }
    chmod(program.c_str(), 0755);
    shareSanitizerFiles(*dir);
    // The mode of the copy alone does not tell whether the folders above it let nobody through, so
    // a child tries.
    std::optional<std::string> runs =
        runAsNobody([&] { return std::string(access(program.c_str(), X_OK) == 0 ? "yes" : "no"); });
    if (!runs) {
        whyNot = "cannot run as nobody here";
        return std::nullopt;
    }
    if (*runs != "yes") {
        whyNot = "nobody may not run " + program + ": no folder for it that nobody may enter";
        return std::nullopt;
    }
    // Kept after the checks have passed; an early return above leaves the statics empty, and the
    // next call tries again.
    place = std::move(dir);
    copy = program;
    return copy;
}
