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

// Decodes one UTF-8 character from text at `pos`; advances pos. Returns
// U+FFFD for a malformed sequence (consuming one byte).
char32_t decodeUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t ch);
// Appends `text` to `out` run by run: each run of the bytes for which
// `plain` holds as it stands, and each other character as `other` (given
// its place) appends it, returning where the next character begins. Most
// texts are one plain run.
template <typename Plain, typename Other>
void appendInRuns(std::string& out, std::string_view text, Plain plain, Other other) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && plain(static_cast<unsigned char>(text[end]))) ++end;
        out.append(text.data() + at, end - at);
        if (end == text.size()) break;
        at = other(end);
    }
}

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
// Appends a host name (a long name, as the file system gave its bytes) in
// well-formed UTF-8: its UTF-8 characters as they are, U+FFFD for each byte
// that begins none, and with `controlGlyphs` the control characters as
// appendCp437Utf8 has them and the controls 128 to 159 as U+FFFD.
void appendHostTextUtf8(std::string& out, std::string_view text, bool controlGlyphs = false);
