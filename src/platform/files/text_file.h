// DOS text files: the catalog file, the defaults file and the listing file
// are read and written only through these services: the file record and
// opening, creating and closing here, reading in text_reader.h, writing in
// text_writer.h (both included here).
//
// A file is named by its DOS name, found without regard to case (as on DOS)
// through the drive table. Every failure leaves its DOS code as the pending
// I/O result (setIoResult), which the caller takes with reportIoError; no
// operation shows anything itself.
//
// Writing replaces a file as a whole and never in place: the lines go to a
// new file beside the one named, and only a successful closeTextFile flushes
// that new file to the disk and renames it over the old one. Any failure
// removes the new file and leaves the old one as it was
// (atomic_replace.h). Lines end with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/atomic_replace.h"
#include "platform/files/text_reader.h"
#include "platform/files/text_writer.h"
#include "platform/host/byte_words.h"

// The longest number token taken apart: a real as the writer writes it has
// at most 309 digits and a sign (the largest double), so every file written
// reads back; longer tokens are malformed.
constexpr size_t kMaxNumberToken = 400;

struct TextFile {
    int fd = -1;
    bool writing = false;
    // Writing: a write failed; later writes do nothing and closing discards.
    // Reading: the host file gave an error; it reads as ended.
    bool failed = false;
    bool hostEnd = false;       // reading: the host file has no more bytes to give
    uint64_t hostOffset = 0;    // reading: where in the host file the next read begins
    // Reading on a thread beside the program's own (openTextFileAgain): a
    // failed read leaves its DOS code here, not pending, which is the
    // program's own thread's.
    bool keepsFailureCode = false;
    int failureCode = 0;
    FileReplacement replacement;  // writing: the new file (its descriptor is fd)
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t pos = 0;             // reading: the next unread byte
    size_t end = 0;             // reading: end of the bytes held; writing: bytes held
    // The checksum of the bytes read or written since beginTextChecksum,
    // taken of the buffer's bytes up to `summedTo` (textChecksumOf).
    bool summing = false;
    uint32_t checksum = 1;
    size_t summedTo = 0;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // A file still open is closed; one being written is discarded (the old
    // file stays), since only closeTextFile may replace it.
    ~TextFile();
};

// Reading: the bytes held from the next unread one on, at least `count` of
// them while the file has that many more and the buffer can hold them (it
// is filled as far as that needs), fewer at the end of the file; the view
// lasts until the next operation on the file. passTextBytes goes past
// `count` of them. Inline, as a reader of many short lines asks at each.
inline std::string_view heldTextBytes(TextFile& file, size_t count) {
    if (file.end - file.pos >= count) return std::string_view(file.buffer.get() + file.pos, file.end - file.pos);
    return fillTextBytes(file, count);
}
inline void passTextBytes(TextFile& file, size_t count) {
    file.pos += count < file.end - file.pos ? count : file.end - file.pos;
}

// Reading: the rest of the current line as the buffer holds it, without
// its line end, when the whole line and its line end are held (the buffer
// is filled as far as that needs); false, with nothing taken, for a line
// longer than the buffer and for one that the end of the file cuts short.
// `line` views the buffer: it lasts until the next operation on the file.
// passTextLine goes past the line it gave, `length` its characters, and
// past its line end. Inline where the line is held already, as most are.
inline bool peekTextLine(TextFile& file, std::string_view& line) {
    const char* start = file.buffer.get() + file.pos;
    size_t held = file.end - file.pos;
    if (held >= 64) {
        size_t n = lineEndIn(start, 64);
        // A CR as the last byte held may be the first half of a CR LF that
        // is not held yet: the general case.
        if (n < 63 || (n == 63 && start[n] == '\n')) {
            line = std::string_view(start, n);
            return true;
        }
    }
    return peekTextLineFilling(file, line);
}
inline void passTextLine(TextFile& file, size_t length) {
    file.pos += length;
    if (file.pos >= file.end) return;
    char c = file.buffer[file.pos];
    if (c != '\r' && c != '\n') return;
    ++file.pos;
    if (c == '\r' && file.pos < file.end && file.buffer[file.pos] == '\n') ++file.pos;
}

// Opens an existing file for reading (codes 2, 3, 5 for a directory or
// anything else that is not a regular file, 15, 152...).
bool openTextFile(TextFile& file, std::string_view dosName);
// A second reader of the file that `file` reads, the same file even when
// another has taken its name since, reading from byte `offset` on; each of
// the two goes its own way. False with the DOS code pending when no second
// descriptor can be had.
bool openTextFileAgain(TextFile& second, const TextFile& file, uint64_t offset);
// Reading: the size of the file in bytes, and the offset of the next
// unread byte.
uint64_t textFileSize(const TextFile& file);
uint64_t textReadOffset(const TextFile& file);
// Reading: up to `length` bytes from `offset` into `out`, past what the
// reader holds and without moving it; the count read (fewer at the end of
// the file), with the DOS code pending when the host read fails.
size_t readTextBytesAt(const TextFile& file, uint64_t offset, char* out, size_t length);
// Starts replacing the named file, or creating it: a new file is opened beside
// it. Fails at once where the file could not be replaced: only a regular file
// or a name not in use yet is (a directory, a device, a FIFO or a socket,
// also through a symbolic link, or a file the user may not write: 5; a
// read-only file system: 150; ...).
bool createTextFile(TextFile& file, std::string_view dosName);
// Reading: closes. Writing: writes what is held, flushes the new file to the
// disk and renames it over the old one; false (code pending, new file
// removed) when any of that fails, and false without a new code when an
// earlier write had already failed.
bool closeTextFile(TextFile& file);
// Writing: gives up the new file; the old one stays as it was. Reading: closes.
void discardTextFile(TextFile& file);
bool textFileOpen(const TextFile& file);

// The checksum of a file's bytes: Adler-32, the sum of the bytes and the
// sum of those sums, each modulo 65521, as (second << 16) | first; 1 for no
// bytes. `start` is the checksum of the bytes before these.
uint32_t textChecksumOf(std::string_view bytes, uint32_t start = 1);
// For tests: the checksum taken 32 bytes a step in one register where the
// processor can (AVX2, the default there), or 16 bytes a step. False when
// the processor cannot take the route asked for.
bool setTextChecksumWide(bool wide);
// From now on the bytes read (past the next unread one) or written (after
// the last one written) are summed; textChecksum gives their checksum so
// far.
void beginTextChecksum(TextFile& file);
uint32_t textChecksum(TextFile& file);
// For the reader and the writer: the buffer's bytes up to `upTo` summed,
// before they leave the buffer.
void sumTextBytes(TextFile& file, size_t upTo);

// The size of the buffer of files opened from now on (tests use tiny ones to
// reach every refill and flush). At least 2.
void setTextBufferSize(size_t bytes);
size_t textBufferSize();
