#include "platform/files/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kLockSuffix = ".tavix-lock";

// The lock file to be locked is the one under the name: one that was
// removed (by the holder before, as it let go) after it was opened here is
// no lock any more.
bool stillUnderName(int fd, const std::string& path) {
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The lock file, made when it is not there; open for writing where the user
// may (an exclusive lock over NFS needs it), else for reading. -1 when it
// can be neither made nor opened, or is no regular file (a link or a pipe
// put in its place).
int openLockFile(const std::string& path) {
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void pauseMs(int64_t ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);  // woken early by a signal: the next try comes sooner
}

}  // namespace

FileLock::~FileLock() { unlockFile(*this); }

std::string lockFilePath(const std::string& filePath) {
    size_t slash = filePath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : filePath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    return dir + "." + name + std::string(kLockSuffix);
}

bool isLockFileName(std::string_view hostName) {
    return hostName.size() > kLockSuffix.size() + 1 && hostName[0] == '.' &&
           hostName.substr(hostName.size() - kLockSuffix.size()) == kLockSuffix;
}

LockResult tryLockFile(FileLock& lock, const std::string& filePath, LockKind kind) {
    unlockFile(lock);
    const std::string path = lockFilePath(filePath);
    // Each round that finds its lock file removed meanwhile is one holder
    // more that came and went: a few rounds, then it counts as busy.
    for (int round = 0; round < 8; ++round) {
        int fd = openLockFile(path);
        if (fd < 0) return LockResult::NoLock;
        if (::flock(fd, (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? LockResult::Busy : LockResult::NoLock;
        }
        if (stillUnderName(fd, path)) {
            lock.fd = fd;
            lock.kind = kind;
            lock.path = path;
            return LockResult::Taken;
        }
        ::close(fd);
    }
    return LockResult::Busy;
}

LockResult waitForFileLock(FileLock& lock, const std::string& filePath, LockKind kind, int64_t waitMs,
                           bool (*stillWaiting)(bool first)) {
    const auto start = std::chrono::steady_clock::now();
    int64_t pause = 5;
    for (bool first = true;; first = false) {
        LockResult result = tryLockFile(lock, filePath, kind);
        if (result != LockResult::Busy) return result;
        int64_t waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (waited >= waitMs) return LockResult::Busy;
        if (stillWaiting && !stillWaiting(first)) return LockResult::Busy;
        pauseMs(std::min(pause, waitMs - waited));
        pause = std::min<int64_t>(pause * 2, 100);
    }
}

void unlockFile(FileLock& lock) {
    if (lock.fd < 0) return;
    int saved = errno;
    // The lock file goes with its last holder: an exclusive one, or a shared
    // one that finds itself alone (the change to exclusive lets the shared
    // lock go whether or not it succeeds, which is what is wanted here).
    // Whoever has it open meanwhile finds it gone and makes a new one.
    bool alone = lock.kind == LockKind::Exclusive || ::flock(lock.fd, LOCK_EX | LOCK_NB) == 0;
    if (alone && stillUnderName(lock.fd, lock.path)) ::unlink(lock.path.c_str());
    ::close(lock.fd);
    lock.fd = -1;
    lock.path.clear();
    errno = saved;
}
