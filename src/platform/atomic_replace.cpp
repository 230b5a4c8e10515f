#include "platform/atomic_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Flushes the directory entry of a rename to the disk; where the file system
// cannot (some refuse fsync on a directory), the rename itself has been done.
void syncDirectoryOf(const std::string& path) {
    int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Removes the new file after a failure, keeping the failure's errno.
void removeKeepingErrno(const std::string& newPath) {
    int saved = errno;
    ::unlink(newPath.c_str());
    errno = saved;
}

}  // namespace

int openReplacement(const std::string& targetPath, std::string& newPath, unsigned mode) {
    // A hidden name of this process and a counter; a name that exists
    // already (left by an earlier process of the same number) is passed
    // over for the next.
    static unsigned counter = 0;
    std::string dir = directoryOf(targetPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = dir + (dir.back() == '/' ? "" : "/") + ".tavix-" + std::to_string(::getpid()) + "-" +
                  std::to_string(++counter) + ".new";
        int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool commitReplacement(int fd, const std::string& newPath, const std::string& targetPath) {
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        removeKeepingErrno(newPath);
        return false;
    }
    if (::close(fd) != 0 || ::rename(newPath.c_str(), targetPath.c_str()) != 0) {
        removeKeepingErrno(newPath);
        return false;
    }
    syncDirectoryOf(targetPath);
    return true;
}

void abandonReplacement(int fd, const std::string& newPath) {
    if (fd >= 0) ::close(fd);
    ::unlink(newPath.c_str());
}
