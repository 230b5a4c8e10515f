// Writing a DOS text file made by createTextFile (text_file.h): everything
// goes through the file's buffer to the new file beside the one named, which
// closeTextFile puts in its place. After a failed write, later writes do
// nothing.
#pragma once

#include <string_view>

struct TextFile;

// Writing. Texts and numbers are right-aligned in `width` characters, wider
// when they need more. A real is rounded to a whole number and written
// without a decimal point.
void writeText(TextFile& file, std::string_view text, int width = 0);
void writeTextChar(TextFile& file, char c);
void writeTextInteger(TextFile& file, long long value, int width = 0);
void writeTextReal(TextFile& file, double value, int width = 0);
void writeTextLineEnd(TextFile& file);

// Writes what the buffer holds to the new file (closeTextFile does, before
// the new file takes the old one's place).
void flushTextFile(TextFile& file);
