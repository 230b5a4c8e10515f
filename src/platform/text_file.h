// DOS text files: the catalog file, the defaults file and the listing file
// are read and written only through these services.
//
// A file is named by its DOS name, found without regard to case (as on DOS)
// through the drive table. Every failure leaves its DOS code as the pending
// I/O result (setIoResult), which the caller takes with reportIoError; no
// operation shows anything itself.
//
// Reading: lines end with CR LF or with LF alone. Past the end of the file a
// number reads as 0, a character as code 26 and a text as empty, with no
// error; endOfText tells the caller that the end was reached.
//
// Writing replaces a file as a whole and never in place: the lines go to a
// new file beside the one named, and only a successful closeTextFile flushes
// that new file to the disk and renames it over the old one. Any failure
// removes the new file and leaves the old one as it was. Lines end with
// CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct TextFile {
    int fd = -1;
    bool writing = false;
    // Writing: a write failed; later writes do nothing and closing discards.
    // Reading: the host file gave an error; it reads as ended.
    bool failed = false;
    bool hostEnd = false;       // reading: the host file has no more bytes to give
    std::string targetPath;     // the host file the DOS name stands for
    std::string newPath;        // writing: the new file beside it
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t pos = 0;             // reading: the next unread byte
    size_t end = 0;             // reading: end of the bytes held; writing: bytes held

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // A file still open is closed; one being written is discarded (the old
    // file stays), since only closeTextFile may replace it.
    ~TextFile();
};

// Opens an existing file for reading (codes 2, 3, 5 for a directory, 15, 152...).
bool openTextFile(TextFile& file, std::string_view dosName);
// Starts replacing the named file, or creating it: a new file is opened beside
// it. Fails at once where the file could not be replaced (a directory or a
// file the user may not write: 5; a read-only file system: 150; ...).
bool createTextFile(TextFile& file, std::string_view dosName);
// Reading: closes. Writing: writes what is held, flushes the new file to the
// disk and renames it over the old one; false (code pending, new file
// removed) when any of that fails, and false without a new code when an
// earlier write had already failed.
bool closeTextFile(TextFile& file);
// Writing: gives up the new file; the old one stays as it was. Reading: closes.
void discardTextFile(TextFile& file);
bool textFileOpen(const TextFile& file);

// Reading. endOfText: no byte left. seekEndOfText: blanks, tabs and line ends
// are skipped first. endOfLine: the next byte is a line end, or none is left.
bool endOfText(TextFile& file);
bool seekEndOfText(TextFile& file);
bool endOfLine(TextFile& file);
// A decimal number: blanks, tabs and line ends are skipped, then the number
// runs to the first blank or control character. Anything else in it, or no
// digit at all, leaves kDosInvalidNumber and reads as 0.
long long readTextInteger(TextFile& file);
// As readTextInteger, with a fraction and an exponent allowed.
double readTextReal(TextFile& file);
// The next character of the line; 13 at a line end (which stays unread), 26
// past the end of the file.
char readTextChar(TextFile& file);
// Up to maxLen characters of the current line into `out`; the rest of the
// line, and its end, stay unread. Returns the count.
size_t readTextChars(TextFile& file, char* out, size_t maxLen);
std::string readTextString(TextFile& file, size_t maxLen);
// Goes past the next line end (or to the end of the file).
void skipTextLine(TextFile& file);
// readTextString, then skipTextLine.
std::string readTextLine(TextFile& file, size_t maxLen);

// Writing. Texts and numbers are right-aligned in `width` characters, wider
// when they need more. A real is rounded to a whole number and written
// without a decimal point.
void writeText(TextFile& file, std::string_view text, int width = 0);
void writeTextChar(TextFile& file, char c);
void writeTextInteger(TextFile& file, long long value, int width = 0);
void writeTextReal(TextFile& file, double value, int width = 0);
void writeTextLineEnd(TextFile& file);

// The size of the buffer of files opened from now on (tests use tiny ones to
// reach every refill and flush). At least 2.
void setTextBufferSize(size_t bytes);
size_t textBufferSize();
