/*
 * Reads a regular file one byte at a time through a block buffer. Opening resolves the DOS name to
 * a host path and hands the descriptor to adoptByteFile, which checks it and resets the position
 * and buffer. Seeking only moves the position; the next readByte decides whether the buffer still
 * covers it.
 */
#include "platform/files/byte_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"

const int kByteFileOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool openByteFile(ByteFile& file, std::string_view dosName) {
    file.fd = -1;
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Existing, hostPath)) return false;
    int fd = open(hostPath.c_str(), kByteFileOpenFlags);
    if (fd < 0) {
        setIoResult(dosCodeFromErrno(errno));  // a link: ELOOP, "Access denied"
        return false;
    }
    return adoptByteFile(file, fd);
}

bool adoptByteFile(ByteFile& file, int fd) {
    // Checking the open descriptor rather than the path means the file tested is the one that will
    // be read.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        setIoResult(kDosAccessDenied);
        return false;
    }
    file.fd = fd;
    file.size = static_cast<uint64_t>(st.st_size);
    file.position = 0;
    file.bufferStart = 0;
    file.bufferLength = 0;
    return true;
}

uint64_t byteFileSize(const ByteFile& file) { return file.size; }

void seekByteFile(ByteFile& file, uint64_t position) { file.position = position; }

bool readByte(ByteFile& file, uint8_t& byte) {
    if (file.fd < 0) return false;
    // With bufferStart 4096 and bufferLength 100, positions 4096 to 4195 come from memory; 4196 or
    // 4095 causes a new pread starting exactly there.
    if (file.position < file.bufferStart || file.position >= file.bufferStart + file.bufferLength) {
        ssize_t n;
        do {
            n = pread(file.fd, file.buffer, sizeof file.buffer, static_cast<off_t>(file.position));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            file.bufferLength = 0;
            // End of file returns false without setting a code, which lets callers tell it from a
            // failed read.
            if (n < 0) setIoResult(kDosReadError);
            return false;
        }
        file.bufferStart = file.position;
        file.bufferLength = static_cast<uint32_t>(n);
    }
    byte = file.buffer[file.position - file.bufferStart];
    ++file.position;
    return true;
}

void closeByteFile(ByteFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}
