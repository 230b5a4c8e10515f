/*
 * Turns texts and numbers into bytes and gathers them in the buffer of a TextFile, which goes to
 * the file descriptor when the next piece does not fit or a flush is asked for. The public write
 * functions end in putBytes, some by way of putAligned, which puts the blanks in front. Once a
 * write fails, file.failed makes canWrite and flushBuffer turn later calls into no-ops.
 */
#include "platform/files/text_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/host/io_result.h"
#include "platform/files/text_file.h"

namespace {

// Writes every byte or leaves the code and marks the file failed.
void writeAll(TextFile& file, const char* data, size_t length) {
    // write may take only part of the bytes, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (length > 0) {
        ssize_t n = ::write(file.fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A return of 0 sets no errno, so it is reported as a full disk; going round again
            // could loop for ever.
            setIoResult(n < 0 ? dosCodeFromErrno(errno) : kDosDiskFull);
            file.failed = true;
            return;
        }
    }
}

void flushBuffer(TextFile& file) {
    if (file.failed || file.end == 0) return;
    // The checksum is brought up to date while the bytes are still held; end and summedTo then
    // return to 0 together, because the buffer is filled from its start again.
    sumTextBytes(file, file.end);
    writeAll(file, file.buffer.get(), file.end);
    file.end = 0;
    file.summedTo = 0;
}

inline bool canWrite(const TextFile& file) { return file.fd >= 0 && file.writing && !file.failed; }

void putBytes(TextFile& file, const char* data, size_t length) {
    if (!canWrite(file)) return;
    if (file.capacity - file.end < length) {
        flushBuffer(file);
        if (file.failed) return;
        // A piece longer than the whole buffer goes straight out. The flush above keeps the bytes
        // in order, and the checksum is taken here because these bytes never enter the buffer.
        if (length > file.capacity) {
            if (file.summing) file.checksum = textChecksumOf(std::string_view(data, length), file.checksum);
            writeAll(file, data, length);
            return;
        }
    }
    std::memcpy(file.buffer.get() + file.end, data, length);
    file.end += length;
}

void putBlanks(TextFile& file, size_t count) {
    static const char blanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (count > 0) {
        size_t n = count < sizeof blanks ? count : sizeof blanks;
        putBytes(file, blanks, n);
        count -= n;
    }
}

void putAligned(TextFile& file, const char* text, size_t length, int width) {
    // The test for a positive width comes before the cast, which would turn a negative one into a
    // huge count. Width 8 with 3 characters gives 5 blanks.
    if (width > 0 && static_cast<size_t>(width) > length) putBlanks(file, static_cast<size_t>(width) - length);
    putBytes(file, text, length);
}

// The decimal digits of a value, written backwards from `end`; returns where
// they start.
char* formatInteger(long long value, char* end) {
    // Negated as unsigned, since the lowest long long has no positive counterpart in its own type.
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* p = end;
    // The body runs once even for 0, which is thus written as "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

}  // namespace

void flushTextFile(TextFile& file) { flushBuffer(file); }

void writeText(TextFile& file, std::string_view text, int width) { putAligned(file, text.data(), text.size(), width); }

void writeTextChar(TextFile& file, char c) { putBytes(file, &c, 1); }

void writeTextInteger(TextFile& file, long long value, int width) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* start = formatInteger(value, end);
    putAligned(file, start, static_cast<size_t>(end - start), width);
}

void writeTextReal(TextFile& file, double value, int width) {
    // Rounded half away from zero. Every double from 2^53 on is whole, so
    // beyond the 64-bit range the exact decimal expansion is the number.
    if (!std::isfinite(value)) value = 0.0;  // never held; written readable
    double rounded = std::round(value);
    // The bound lies below 2^63 (about 9.22e18), so the cast cannot overflow. A value of -0.3
    // rounds to -0.0 and comes out as "0", without a sign.
    if (std::fabs(rounded) < 9.0e18) {
        writeTextInteger(file, static_cast<long long>(rounded), width);
        return;
    }
    char digits[kMaxNumberToken];
    int length = std::snprintf(digits, sizeof digits, "%.0f", rounded);
    if (length < 0) length = 0;
    putAligned(file, digits, static_cast<size_t>(length), width);
}

void writeTextLineEnd(TextFile& file) { putBytes(file, "\r\n", 2); }
