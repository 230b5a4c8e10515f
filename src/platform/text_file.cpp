#include "platform/text_file.h"

#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_replace.h"
#include "platform/dos_drives.h"
#include "platform/io_result.h"

namespace {

size_t bufferSize = size_t{1} << 20;

// The longest number token taken apart: a real as this writer writes it has
// at most 309 digits and a sign (the largest double), so every file it wrote
// reads back; longer tokens are malformed.
constexpr size_t kMaxNumberToken = 400;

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

// --- reading -------------------------------------------------------------

// Makes at least `count` unread bytes available when the file still has
// them; false when fewer are left. Unread bytes move to the buffer's start.
bool fillTo(TextFile& file, size_t count) {
    while (file.end - file.pos < count) {
        if (file.hostEnd || file.fd < 0 || file.writing) return false;
        if (file.pos > 0) {
            std::memmove(file.buffer.get(), file.buffer.get() + file.pos, file.end - file.pos);
            file.end -= file.pos;
            file.pos = 0;
        }
        ssize_t n = ::read(file.fd, file.buffer.get() + file.end, file.capacity - file.end);
        if (n > 0) {
            file.end += static_cast<size_t>(n);
        } else if (n == 0) {
            file.hostEnd = true;
        } else if (errno != EINTR) {
            // A failing disk: the error is left once, and the file reads as
            // ended from here on so that no reader loops on it.
            setIoResult(errno == EISDIR ? kDosAccessDenied : dosCodeFromErrno(errno));
            file.failed = true;
            file.hostEnd = true;
        }
    }
    return true;
}

// The next byte (0-255), or -1 past the end.
inline int peekByte(TextFile& file) {
    if (file.pos < file.end || fillTo(file, 1)) return static_cast<unsigned char>(file.buffer[file.pos]);
    return -1;
}

inline bool isBlankOrLineEnd(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A number ends at the first blank or control character.
inline bool endsNumber(int c) { return c <= ' ' || c == 127; }

// A CR at the unread position ends the line when a LF follows it, or when it
// is the file's last byte (a line end cut short).
bool crEndsLine(TextFile& file) {
    if (!fillTo(file, 2)) return true;
    return file.buffer[file.pos + 1] == '\n';
}

void skipBlanksAndLineEnds(TextFile& file) {
    for (;;) {
        if (file.pos == file.end && !fillTo(file, 1)) return;
        if (!isBlankOrLineEnd(static_cast<unsigned char>(file.buffer[file.pos]))) return;
        ++file.pos;
    }
}

// The characters of a number, up to its terminator (which stays unread);
// false when there are more than fit.
bool readNumberToken(TextFile& file, char* token, size_t& length) {
    length = 0;
    bool fits = true;
    for (;;) {
        if (file.pos == file.end && !fillTo(file, 1)) break;
        int c = static_cast<unsigned char>(file.buffer[file.pos]);
        if (endsNumber(c)) break;
        if (length < kMaxNumberToken)
            token[length++] = static_cast<char>(c);
        else
            fits = false;
        ++file.pos;
    }
    return fits;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// --- writing -------------------------------------------------------------

// Writes every byte or leaves the code and marks the file failed.
void writeAll(TextFile& file, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(file.fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            setIoResult(n < 0 ? dosCodeFromErrno(errno) : kDosDiskFull);
            file.failed = true;
            return;
        }
    }
}

void flushBuffer(TextFile& file) {
    if (file.failed || file.end == 0) return;
    writeAll(file, file.buffer.get(), file.end);
    file.end = 0;
}

inline bool canWrite(const TextFile& file) { return file.fd >= 0 && file.writing && !file.failed; }

void putBytes(TextFile& file, const char* data, size_t length) {
    if (!canWrite(file)) return;
    if (file.capacity - file.end < length) {
        flushBuffer(file);
        if (file.failed) return;
        if (length > file.capacity) {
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
    if (width > 0 && static_cast<size_t>(width) > length) putBlanks(file, static_cast<size_t>(width) - length);
    putBytes(file, text, length);
}

// The decimal digits of a value, written backwards from `end`; returns where
// they start.
char* formatInteger(long long value, char* end) {
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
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
    flushBuffer(file);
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

bool endOfText(TextFile& file) { return peekByte(file) < 0; }

bool seekEndOfText(TextFile& file) {
    skipBlanksAndLineEnds(file);
    return peekByte(file) < 0;
}

bool endOfLine(TextFile& file) {
    int c = peekByte(file);
    return c < 0 || c == '\n' || (c == '\r' && crEndsLine(file));
}

namespace {

// The text of a number as both readers take it: blanks and line ends
// skipped, the characters up to the next blank or control character, and an
// optional sign in front. `digits` is where the rest begins.
struct NumberToken {
    char text[kMaxNumberToken];
    size_t length = 0;
    bool fits = false;   // not longer than any number written
    bool negative = false;
    size_t digits = 0;
};

// False at the end of the file, where a number reads as 0 without an error.
bool takeNumberToken(TextFile& file, NumberToken& number) {
    skipBlanksAndLineEnds(file);
    if (peekByte(file) < 0) return false;
    number.fits = readNumberToken(file, number.text, number.length);
    if (number.length > 0 && (number.text[0] == '+' || number.text[0] == '-')) {
        number.negative = number.text[0] == '-';
        number.digits = 1;
    }
    return true;
}

}  // namespace

long long readTextInteger(TextFile& file) {
    NumberToken number;
    if (!takeNumberToken(file, number)) return 0;
    const char* token = number.text;
    size_t length = number.length;
    size_t i = number.digits;
    bool negative = number.negative;
    bool fits = number.fits;
    unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    unsigned long long value = 0;
    bool valid = fits && i < length;
    for (; valid && i < length; ++i) {
        if (!isDigit(token[i])) {
            valid = false;
            break;
        }
        unsigned digit = static_cast<unsigned>(token[i] - '0');
        if (value > (limit - digit) / 10) {
            valid = false;
            break;
        }
        value = value * 10 + digit;
    }
    if (!valid) {
        setIoResult(kDosInvalidNumber);
        return 0;
    }
    return negative ? static_cast<long long>(0ull - value) : static_cast<long long>(value);
}

double readTextReal(TextFile& file) {
    NumberToken number;
    if (!takeNumberToken(file, number)) return 0.0;
    const char* token = number.text;
    size_t length = number.length;
    size_t i = number.digits;
    bool negative = number.negative;
    bool fits = number.fits;
    // A digit must come first ("inf", "nan" and ".5" are no numbers here).
    if (!fits || i >= length || !isDigit(token[i])) {
        setIoResult(kDosInvalidNumber);
        return 0.0;
    }
    // Whole numbers of up to 18 digits, which is what the catalog holds,
    // convert directly and exactly.
    size_t digits = length - i;
    if (digits <= 18) {
        unsigned long long value = 0;
        size_t j = i;
        while (j < length && isDigit(token[j])) value = value * 10 + static_cast<unsigned>(token[j++] - '0');
        if (j == length) {
            double result = static_cast<double>(value);
            return negative ? -result : result;
        }
    }
    double result = 0.0;
    auto [end, ec] = std::from_chars(token + i, token + length, result, std::chars_format::general);
    if (ec != std::errc() || end != token + length || !std::isfinite(result)) {
        setIoResult(kDosInvalidNumber);
        return 0.0;
    }
    return negative ? -result : result;
}

char readTextChar(TextFile& file) {
    int c = peekByte(file);
    if (c < 0) return 26;
    if (c == '\n' || (c == '\r' && crEndsLine(file))) return 13;
    ++file.pos;
    return static_cast<char>(c);
}

size_t readTextChars(TextFile& file, char* out, size_t maxLen) {
    size_t count = 0;
    while (count < maxLen) {
        if (file.pos == file.end && !fillTo(file, 1)) break;
        char c = file.buffer[file.pos];
        if (c == '\n' || (c == '\r' && crEndsLine(file))) break;
        out[count++] = c;
        ++file.pos;
    }
    return count;
}

std::string readTextString(TextFile& file, size_t maxLen) {
    std::string text;
    char chunk[128];
    while (text.size() < maxLen) {
        size_t want = maxLen - text.size() < sizeof chunk ? maxLen - text.size() : sizeof chunk;
        size_t got = readTextChars(file, chunk, want);
        text.append(chunk, got);
        if (got < want) break;
    }
    return text;
}

void skipTextLine(TextFile& file) {
    for (;;) {
        if (file.pos == file.end && !fillTo(file, 1)) return;
        const char* start = file.buffer.get() + file.pos;
        const void* lf = std::memchr(start, '\n', file.end - file.pos);
        if (lf) {
            file.pos += static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
            return;
        }
        file.pos = file.end;
    }
}

std::string readTextLine(TextFile& file, size_t maxLen) {
    std::string text = readTextString(file, maxLen);
    skipTextLine(file);
    return text;
}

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
