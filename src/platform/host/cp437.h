// Code page 437: the glyph of every code, and the way back from Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character shown for a code (0 and 255 show as blanks).
char32_t cp437Glyph(uint8_t code);
// The ASCII stand-in for a glyph where the terminal cannot show Unicode.
char cp437AsciiFallback(uint8_t code);
// The code 128-255 of a non-ASCII character, or -1 when code page 437 has
// none. ASCII characters map to themselves.
int cp437FromUnicode(char32_t ch);

// Appends the text: each run of characters for which `plain` (given the
// byte) is true at once, as it is (most texts are nothing else), and every
// other character as `special(out, text, at)` appends it, which gives the
// position after it.
template <typename Plain, typename Special>
void appendInRuns(std::string& out, std::string_view text, Plain plain, Special special) {
    const size_t size = text.size();
    const char* data = text.data();
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && plain(static_cast<unsigned char>(data[end]))) ++end;
        out.append(data + at, end - at);
        if (end == size) break;
        at = special(out, text, end);
    }
}

// Decodes one UTF-8 character from text at `pos`; advances pos. Returns
// U+FFFD for a malformed sequence (consuming one byte).
char32_t decodeUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t ch);
// A code page 437 text in UTF-8 (codes below 32 and 127 as themselves).
std::string cp437ToUtf8(std::string_view text);
// Appends the text in UTF-8 as cp437ToUtf8 gives it; with `controlGlyphs`,
// the codes 1 to 31 and 127 as the glyphs the screen shows for them and 0
// as a blank, so that no control character is left (a tab in a comment
// cannot split a line of tab-separated fields).
void appendCp437Utf8(std::string& out, std::string_view text, bool controlGlyphs = false);
// Appends a UTF-8 text with its control characters (the bytes 1 to 31 and
// 127, which UTF-8 never uses inside a character) as the glyphs the screen
// shows for them and 0 as a blank, as appendCp437Utf8 shows them; line feeds
// stay as they are. The controls 128 to 159 and malformed bytes become the
// replacement character U+FFFD.
void appendUtf8ControlGlyphs(std::string& out, std::string_view text);
