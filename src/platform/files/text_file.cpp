#include "platform/files/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/atomic_replace.h"
#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"

namespace {

size_t bufferSize = size_t{1} << 20;

void resetFile(TextFile& file) {
    file.fd = -1;
    file.writing = false;
    file.failed = false;
    file.hostEnd = false;
    file.hostOffset = 0;
    file.pos = 0;
    file.end = 0;
    file.summing = false;
    file.checksum = 1;
    file.summedTo = 0;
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

uint32_t textChecksumOf(std::string_view bytes, uint32_t start) {
    // The sums are taken modulo 65521 only every 5552 bytes: no more can
    // pass before the second sum could overflow 32 bits.
    constexpr uint32_t kModulus = 65521;
    constexpr size_t kRun = 5552;
    uint32_t first = start & 0xFFFF, second = start >> 16;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        size_t run = left < kRun ? left : kRun;
        left -= run;
        // Blocks of 32 bytes at a time: the bytes' sum and their sum
        // weighted 32 down to 1 are what the 32 steps add, taken without a
        // step depending on the one before.
        for (; run >= 32; run -= 32, p += 32) {
            uint32_t sum = 0, weighted = 0;
            for (int i = 0; i < 32; ++i) {
                sum += p[i];
                weighted += static_cast<uint32_t>(32 - i) * p[i];
            }
            second += 32 * first + weighted;
            first += sum;
        }
        for (; run > 0; --run) {
            first += *p++;
            second += first;
        }
        first %= kModulus;
        second %= kModulus;
    }
    return (second << 16) | first;
}

void sumTextBytes(TextFile& file, size_t upTo) {
    if (!file.summing || upTo <= file.summedTo) return;
    file.checksum = textChecksumOf(std::string_view(file.buffer.get() + file.summedTo, upTo - file.summedTo), file.checksum);
    file.summedTo = upTo;
}

void beginTextChecksum(TextFile& file) {
    file.summing = true;
    file.checksum = 1;
    file.summedTo = file.writing ? file.end : file.pos;
}

uint32_t textChecksum(TextFile& file) {
    sumTextBytes(file, file.writing ? file.end : file.pos);
    return file.checksum;
}

void setTextBufferSize(size_t bytes) { bufferSize = bytes < 2 ? 2 : bytes; }

size_t textBufferSize() { return bufferSize; }

bool textFileOpen(const TextFile& file) { return file.fd >= 0; }

bool openTextFile(TextFile& file, std::string_view dosName) {
    if (file.fd >= 0) discardTextFile(file);
    resetFile(file);
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Existing, hostPath)) return false;
    // Only a regular file is a text file here; anything else is refused
    // before it is opened, since opening a device can do something of its
    // own (a tape rewinds).
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        setIoResult(kDosAccessDenied);  // a directory or device where a file was meant
        return false;
    }
    // Not blocking, so that a pipe put in its place meanwhile cannot hold
    // the program up; what was opened is checked again.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        setIoResult(errno == EISDIR ? kDosAccessDenied : dosCodeFromErrno(errno));
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setIoResult(kDosAccessDenied);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    takeBuffer(file);
    file.fd = fd;
    return true;
}

bool openTextFileAgain(TextFile& second, const TextFile& file, uint64_t offset) {
    if (second.fd >= 0) discardTextFile(second);
    resetFile(second);
    int fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        setIoResult(dosCodeFromErrno(errno));
        return false;
    }
    takeBuffer(second);
    second.fd = fd;
    second.hostOffset = offset;
    return true;
}

uint64_t textFileSize(const TextFile& file) {
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t textReadOffset(const TextFile& file) { return file.hostOffset - (file.end - file.pos); }

size_t readTextBytesAt(const TextFile& file, uint64_t offset, char* out, size_t length) {
    size_t done = 0;
    while (done < length && file.fd >= 0) {
        ssize_t n = ::pread(file.fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            setIoResult(dosCodeFromErrno(errno));
            break;
        }
    }
    return done;
}

bool createTextFile(TextFile& file, std::string_view dosName) {
    if (file.fd >= 0) discardTextFile(file);
    resetFile(file);
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Create, hostPath)) return false;
    // What may be replaced, and how, is the replacement's to decide: a
    // regular file or a new name only, a symbolic link followed to its
    // target, the old file's owner and permissions kept.
    if (!openReplacement(file.replacement, hostPath)) {
        setIoResult(dosCodeFromErrno(errno));
        return false;
    }
    takeBuffer(file);
    file.fd = file.replacement.fd;
    file.writing = true;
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
    file.fd = -1;
    bool replaced = commitReplacement(file.replacement);
    if (!replaced) setIoResult(dosCodeFromErrno(errno));
    resetFile(file);
    return replaced;
}

void discardTextFile(TextFile& file) {
    if (file.fd >= 0) {
        if (file.writing)
            abandonReplacement(file.replacement);
        else
            ::close(file.fd);
    }
    resetFile(file);
}
