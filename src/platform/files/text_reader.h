// Reading a DOS text file opened by openTextFile (text_file.h): lines end
// with CR LF, with LF alone or with CR alone. Past the end of the file a number reads as 0,
// a character as code 26 and a text as empty, with no error; endOfText tells
// the caller that the end was reached.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TextFile;

// Reading. endOfText: no byte left. seekEndOfText: blanks, tabs and line ends
// are skipped first. endOfLine: the next byte is a line end, or none is left.
bool endOfText(TextFile& file);
// The next byte (0 to 255) without taking it, or -1 at the end of the file.
int peekTextByte(TextFile& file);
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
// The rest of the current line into `out`, in place of what it held; the
// line end stays unread. False, with the first maxLen characters in `out`
// and the rest of the line unread, when the line holds more.
bool readTextLineInto(TextFile& file, std::string& out, size_t maxLen);
// peekTextLine (text_file.h) where the line is not held whole yet: the
// buffer is filled as far as it needs.
bool peekTextLineFilling(TextFile& file, std::string_view& line);
// The buffer filled to hold at least `count` bytes from the next unread one
// on while the file has that many more and the buffer can hold them, and
// the bytes it holds from there (heldTextBytes, text_file.h).
std::string_view fillTextBytes(TextFile& file, size_t count);
// Goes past the next line end (or to the end of the file).
void skipTextLine(TextFile& file);
// readTextString, then skipTextLine.
std::string readTextLine(TextFile& file, size_t maxLen);
