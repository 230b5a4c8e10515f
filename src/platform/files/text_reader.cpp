#include "platform/files/text_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "platform/host/byte_words.h"
#include "platform/host/io_result.h"
#include "platform/files/text_file.h"

namespace {

// Makes at least `count` unread bytes available when the file still has
// them; false when fewer are left. Unread bytes move to the buffer's start.
bool fillTo(TextFile& file, size_t count) {
    while (file.end - file.pos < count) {
        if (file.hostEnd || file.fd < 0 || file.writing) return false;
        if (file.pos > 0) {
            sumTextBytes(file, file.pos);
            std::memmove(file.buffer.get(), file.buffer.get() + file.pos, file.end - file.pos);
            file.end -= file.pos;
            file.pos = 0;
            file.summedTo = 0;
        }
        // At the reader's own offset: a second reader of the same file
        // (openTextFileAgain) shares the descriptor's.
        ssize_t n = ::pread(file.fd, file.buffer.get() + file.end, file.capacity - file.end,
                            static_cast<off_t>(file.hostOffset));
        if (n > 0) {
            file.end += static_cast<size_t>(n);
            file.hostOffset += static_cast<uint64_t>(n);
        } else if (n == 0) {
            file.hostEnd = true;
        } else if (errno != EINTR) {
            // A failing disk: the error is left once, and the file reads as
            // ended from here on so that no reader loops on it.
            int code = errno == EISDIR ? kDosAccessDenied : dosCodeFromErrno(errno);
            if (file.keepsFailureCode)
                file.failureCode = code;
            else
                setIoResult(code);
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

// A line ends with CR LF, LF alone or CR alone (a file from a machine that
// ends its lines so); CR LF is one line end.
inline bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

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

}  // namespace

bool endOfText(TextFile& file) { return peekByte(file) < 0; }

int peekTextByte(TextFile& file) { return peekByte(file); }

bool seekEndOfText(TextFile& file) {
    skipBlanksAndLineEnds(file);
    return peekByte(file) < 0;
}

bool endOfLine(TextFile& file) {
    int c = peekByte(file);
    return c < 0 || isLineEnd(c);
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
    if (isLineEnd(c)) return 13;
    ++file.pos;
    return static_cast<char>(c);
}

size_t readTextChars(TextFile& file, char* out, size_t maxLen) {
    size_t count = 0;
    while (count < maxLen) {
        if (file.pos == file.end && !fillTo(file, 1)) break;
        char c = file.buffer[file.pos];
        if (isLineEnd(static_cast<unsigned char>(c))) break;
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

bool readTextLineInto(TextFile& file, std::string& out, size_t maxLen) {
    out.clear();
    for (;;) {
        if (file.pos == file.end && !fillTo(file, 1)) return true;
        const char* start = file.buffer.get() + file.pos;
        size_t held = file.end - file.pos;
        size_t room = maxLen - out.size();
        // The first line end held, CR or LF, by the library's fast search.
        size_t look = held < room + 1 ? held : room + 1;
        const void* lf = std::memchr(start, '\n', look);
        size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : look;
        if (const void* cr = std::memchr(start, '\r', n)) n = static_cast<size_t>(static_cast<const char*>(cr) - start);
        if (n > room) {
            out.append(start, room);
            file.pos += room;
            return false;
        }
        out.append(start, n);
        file.pos += n;
        if (n < held) return true;
    }
}

bool peekTextLineFilling(TextFile& file, std::string_view& line) {
    size_t searched = 0;  // bytes after `pos` held and known to hold no line end
    for (;;) {
        const char* start = file.buffer.get() + file.pos;
        size_t held = file.end - file.pos;
        size_t n = searched + lineEndIn(start + searched, held - searched);
        if (n < held) {
            // A CR as the last byte held may be the first half of a CR LF:
            // the next byte is held too (unless the file ends there), so
            // that passing the line end reads nothing and the view stays
            // good. A full buffer cannot hold it.
            if (start[n] == '\r' && n + 1 == held) {
                if (held == file.capacity) return false;
                if (fillTo(file, held + 1)) continue;
            }
            line = std::string_view(file.buffer.get() + file.pos, n);
            return true;
        }
        searched = held;
        if (held == file.capacity || !fillTo(file, held + 1)) return false;
    }
}

std::string_view fillTextBytes(TextFile& file, size_t count) {
    if (file.end - file.pos < count) fillTo(file, std::min(count, file.capacity));
    return std::string_view(file.buffer.get() + file.pos, file.end - file.pos);
}

void skipTextLine(TextFile& file) {
    for (;;) {
        if (file.pos == file.end && !fillTo(file, 1)) return;
        const char* start = file.buffer.get() + file.pos;
        const char* stop = start + (file.end - file.pos);
        const char* p = start;
        while (p < stop && *p != '\n' && *p != '\r') ++p;
        file.pos += static_cast<size_t>(p - start);
        if (p == stop) continue;
        ++file.pos;
        // The LF of a CR LF belongs to the same line end.
        if (*p == '\r' && peekByte(file) == '\n') ++file.pos;
        return;
    }
}

std::string readTextLine(TextFile& file, size_t maxLen) {
    std::string text = readTextString(file, maxLen);
    skipTextLine(file);
    return text;
}
