#include "platform/text_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_replace.h"
#include "platform/dos_drives.h"
#include "platform/io_result.h"

namespace {

size_t bufferSize = size_t{1} << 20;

void resetFile(TextFile& file) {
    file.fd = -1;
    file.writing = false;
    file.failed = false;
    file.hostEnd = false;
    file.targetPath.clear();
    file.newPath.clear();
    file.pos = 0;
    file.end = 0;
}

void takeBuffer(TextFile& file) {
    if (!file.buffer || file.capacity != bufferSize) {
        file.buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
        file.capacity = bufferSize;
    }
}

}  // namespace

TextFile::~TextFile() {
    if (fd >= 0) discardTextFile(*this);
}

void setTextBufferSize(size_t bytes) { bufferSize = bytes < 2 ? 2 : bytes; }

size_t textBufferSize() { return bufferSize; }

bool textFileOpen(const TextFile& file) { return file.fd >= 0; }

bool openTextFile(TextFile& file, std::string_view dosName) {
    if (file.fd >= 0) discardTextFile(file);
    resetFile(file);
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Existing, hostPath)) return false;
    // Not blocking, so that a pipe of that name cannot hold the program up;
    // only a regular file is a text file here.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        setIoResult(errno == EISDIR ? kDosAccessDenied : dosCodeFromErrno(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setIoResult(kDosAccessDenied);  // a directory or device where a file was meant
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    takeBuffer(file);
    file.fd = fd;
    file.targetPath = hostPath;
    return true;
}

bool createTextFile(TextFile& file, std::string_view dosName) {
    if (file.fd >= 0) discardTextFile(file);
    resetFile(file);
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Create, hostPath)) return false;
    // A name that is a symbolic link replaces the file it points to, so the
    // link stays a link.
    struct stat link;
    if (::lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char target[PATH_MAX];
        if (::realpath(hostPath.c_str(), target)) hostPath = target;
    }
    struct stat old;
    bool replacing = ::stat(hostPath.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        setIoResult(kDosAccessDenied);
        return false;
    }
    // DOS refuses to replace a file the user may not write, where writing
    // over it would have failed too.
    if (replacing && ::access(hostPath.c_str(), W_OK) != 0) {
        setIoResult(dosCodeFromErrno(errno));
        return false;
    }
    std::string newPath;
    int fd = openReplacement(hostPath, newPath);
    if (fd < 0) {
        setIoResult(dosCodeFromErrno(errno));
        return false;
    }
    if (replacing) {
        // The replacement keeps the old file's owner and permissions where
        // the host allows it.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* only root may; a user keeps their own */ }
        ::fchmod(fd, old.st_mode & 07777);
    }
    takeBuffer(file);
    file.fd = fd;
    file.writing = true;
    file.targetPath = hostPath;
    file.newPath = newPath;
    return true;
}

bool closeTextFile(TextFile& file) {
    if (file.fd < 0) return true;
    if (!file.writing) {
        ::close(file.fd);
        resetFile(file);
        return true;
    }
    if (file.failed) {
        discardTextFile(file);
        return false;
    }
    flushTextFile(file);
    if (file.failed) {
        discardTextFile(file);
        return false;
    }
    int fd = file.fd;
    file.fd = -1;
    bool replaced = commitReplacement(fd, file.newPath, file.targetPath);
    if (!replaced) setIoResult(dosCodeFromErrno(errno));
    resetFile(file);
    return replaced;
}

void discardTextFile(TextFile& file) {
    if (file.fd >= 0) {
        if (file.writing)
            abandonReplacement(file.fd, file.newPath);
        else
            ::close(file.fd);
    }
    resetFile(file);
}
