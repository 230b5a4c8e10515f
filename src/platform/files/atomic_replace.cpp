#include "platform/files/atomic_replace.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool unnamedAllowed = true;

// As many links as the host itself follows in one path.
constexpr int kMaxLinks = 40;
constexpr char kNewPrefix[] = ".tavix-";
constexpr char kNewSuffix[] = ".new";

void splitPath(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A directory to work in: open for reading where the user may (for the
// flush after the rename and the look for stale new files), else as a place
// only. A directory that is missing is "Path not found".
int openDirectory(int at, const std::string& path) {
    int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) errno = ENOTDIR;
    return fd;
}

void closeKeepingErrno(int& fd) {
    if (fd < 0) return;
    int saved = errno;
    ::close(fd);
    fd = -1;
    errno = saved;
}

bool readLink(int dirFd, const std::string& name, std::string& target) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlinkat(dirFd, name.c_str(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

// Follows the target's name through symbolic links to the directory and
// name of what it finally stands for, which `exists` and `st` describe. A
// link to a missing file leads to the name to create, in the directory the
// link points into. Without `throughLinks` a link is refused.
bool followLinks(FileReplacement& r, struct stat& st, bool& exists, bool throughLinks) {
    for (int links = 0;; ++links) {
        if (r.name.empty() || r.name == "." || r.name == "..") {
            errno = EISDIR;
            return false;
        }
        if (::fstatat(r.directoryFd, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return true;
        }
        if (!throughLinks) {
            errno = EACCES;
            return false;
        }
        if (links == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        std::string target;
        if (!readLink(r.directoryFd, r.name, target)) return false;
        if (target.find('/') == std::string::npos) {
            r.name = target;  // beside the link
            continue;
        }
        std::string dir;
        splitPath(target, dir, r.name);
        // A relative target is relative to the link's directory; openat
        // takes an absolute one as it is.
        int next = openDirectory(r.directoryFd, dir);
        if (next < 0) return false;
        ::close(r.directoryFd);
        r.directoryFd = next;
    }
}

// ".tavix-<pid>-<letters and digits>.new": the new files of this routine,
// and those of earlier versions (".tavix-<pid>-<counter>.new").
bool isNewFileName(const char* name, long& pid) {
    std::string_view n(name);
    constexpr size_t prefix = sizeof kNewPrefix - 1, suffix = sizeof kNewSuffix - 1;
    if (n.size() <= prefix + suffix || n.substr(0, prefix) != kNewPrefix ||
        n.substr(n.size() - suffix) != kNewSuffix)
        return false;
    n = n.substr(prefix, n.size() - prefix - suffix);
    size_t dash = n.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == n.size()) return false;
    pid = 0;
    for (char c : n.substr(0, dash)) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    for (char c : n.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return pid > 0;
}

// Removes the new files that processes no longer running left in the
// directory (killed while they wrote). A process that runs, or one whose
// state this user may not know, keeps its file.
void removeStaleNewFiles(int directoryFd) {
    int fd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a directory this user may not list keeps what it has
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const long self = static_cast<long>(::getpid());
    while (const dirent* entry = ::readdir(dir)) {
        long pid;
        if (!isNewFileName(entry->d_name, pid) || pid == self) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(directoryFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(directoryFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// A name for the new file that no one can guess: 64 random bits.
std::string randomNewName() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // No randomness to be had (very early in a boot): a name that is at
        // least unique in this process.
        static uint64_t counter = 0;
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        bits = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
               (++counter * 0x9E3779B97F4A7C15ull);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return std::string(kNewPrefix) + std::to_string(::getpid()) + "-" + hex + kNewSuffix;
}

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in the directory, where the file system has them and the
// commit will be able to link it in (through /proc/self/fd); -1 otherwise,
// with errno EOPNOTSUPP when a named file should be made instead.
int openUnnamedFile(int directoryFd, unsigned mode) {
    int fd = ::openat(directoryFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        // Not on this file system (or not in this kernel, which takes the
        // flag as a directory opened for writing).
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
        return -1;
    }
    struct stat st;
    if (::stat(procPathOf(fd).c_str(), &st) != 0) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

int openNamedFile(FileReplacement& r, unsigned mode) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = randomNewName();
        int fd = ::openat(r.directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
        if (fd >= 0) {
            r.newName = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the unnamed file a name of its own in the directory, to be renamed
// over the target. Linking by the descriptor needs a privilege; the
// /proc/self/fd path does not.
bool linkUnnamedFile(FileReplacement& r) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = randomNewName();
        if (::linkat(r.fd, "", r.directoryFd, name.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST &&
             ::linkat(AT_FDCWD, procPathOf(r.fd).c_str(), r.directoryFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
            r.newName = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool failed(FileReplacement& r) {
    abandonReplacement(r);
    return false;
}

}  // namespace

void useUnnamedNewFiles(bool on) { unnamedAllowed = on; }

bool openReplacement(FileReplacement& r, const std::string& targetPath, unsigned mode, bool throughLinks) {
    abandonReplacement(r);
    std::string dir;
    splitPath(targetPath, dir, r.name);
    r.directoryFd = openDirectory(AT_FDCWD, dir);
    if (r.directoryFd < 0) return failed(r);

    struct stat old;
    bool exists = false;
    if (!followLinks(r, old, exists, throughLinks)) return failed(r);
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            errno = S_ISDIR(old.st_mode) ? EISDIR : EACCES;  // a device, FIFO or socket
            return failed(r);
        }
        // A file the user may not write is not replaced, as writing over it
        // would fail too.
        if (::faccessat(r.directoryFd, r.name.c_str(), W_OK, 0) != 0) return failed(r);
    }

    removeStaleNewFiles(r.directoryFd);
    if (unnamedAllowed) {
        r.fd = openUnnamedFile(r.directoryFd, mode);
        if (r.fd < 0 && errno != EOPNOTSUPP) return failed(r);
        r.unnamed = r.fd >= 0;
    }
    if (r.fd < 0) r.fd = openNamedFile(r, mode);
    if (r.fd < 0) return failed(r);

    if (exists) {
        // Owner and group where the host lets us (a user keeps their own),
        // then the permission bits alone.
        if (::fchown(r.fd, old.st_uid, old.st_gid) != 0) { /* only root may give a file away */ }
        ::fchmod(r.fd, old.st_mode & 0777);
    }
    return true;
}

bool commitReplacement(FileReplacement& r) {
    if (r.fd < 0) {
        errno = EBADF;
        return failed(r);
    }
    if (::fsync(r.fd) != 0) return failed(r);
    if (r.unnamed && !linkUnnamedFile(r)) return failed(r);
    int fd = r.fd;
    r.fd = -1;
    if (::close(fd) != 0) return failed(r);
    // The target once more, just before the rename: what took its place
    // since the check must not be replaced either.
    struct stat st;
    if (::fstatat(r.directoryFd, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return failed(r);
    }
    if (::renameat(r.directoryFd, r.newName.c_str(), r.directoryFd, r.name.c_str()) != 0) return failed(r);
    r.newName.clear();
    // The rename's directory entry to the disk; where the file system cannot
    // (or the directory is open as a place only), the rename has been done.
    ::fsync(r.directoryFd);
    abandonReplacement(r);
    return true;
}

void abandonReplacement(FileReplacement& r) {
    int saved = errno;
    closeKeepingErrno(r.fd);
    if (!r.newName.empty() && r.directoryFd >= 0) ::unlinkat(r.directoryFd, r.newName.c_str(), 0);
    closeKeepingErrno(r.directoryFd);
    r.name.clear();
    r.newName.clear();
    r.unnamed = false;
    errno = saved;
}
