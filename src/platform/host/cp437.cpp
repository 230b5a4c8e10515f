/*
 * Converts between code page 437 and Unicode, and reads and writes UTF-8. One glyph table serves
 * the way out, and a sorted table built from its upper half serves the way back. The functions for
 * whole texts go through appendInRuns, which copies plain stretches as they are and calls back for
 * each other character. Host texts are decoded as UTF-8 there, but their control characters are
 * handed to appendCp437Utf8, so that both kinds of text show the same glyphs.
 */
#include "platform/host/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Indexed by the code, eight to a row. The codes below 32 hold the signs the screen shows, not
// control characters: 13 is U+266A. Both 0 and 255 hold a plain blank, so code that needs the
// no-break space for 255 has to put it in itself.
constexpr char16_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,
};
static_assert(sizeof(kGlyphs) / sizeof(kGlyphs[0]) == 256);

// The codes 128-255 sorted by their Unicode character, for the way back.
struct ReverseEntry {
    char16_t unicode;
    uint8_t code;
};
std::array<ReverseEntry, 128> buildReverse() {
    std::array<ReverseEntry, 128> table{};
    for (int i = 0; i < 128; ++i) table[static_cast<size_t>(i)] = {kGlyphs[128 + i], static_cast<uint8_t>(128 + i)};
    // The table above has a blank for 255, which would be an ASCII character here. This must come
    // before the sort, while place 127 still belongs to code 255.
    table[127].unicode = 0x00A0;  // 255 is the no-break space
    std::sort(table.begin(), table.end(),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.unicode < b.unicode; });
    return table;
}

}  // namespace

char32_t cp437Glyph(uint8_t code) { return kGlyphs[code]; }

char cp437AsciiFallback(uint8_t code) {
    if (code >= 32 && code < 127) return static_cast<char>(code);
    char32_t g = kGlyphs[code];
    // Code 196 (U+2500) becomes -, and code 201 (U+2554), a corner, becomes +.
    if (g >= 0x2500 && g <= 0x257F) {
        // Box drawing: lines become - and |, corners and joints +.
        if (g == 0x2500 || g == 0x2550) return '-';
        if (g == 0x2502 || g == 0x2551) return '|';
        return '+';
    }
    // The shades 176 to 178 and the blocks 219 to 223.
    if (g >= 0x2580 && g <= 0x2593) return '#';
    // 26 and 27 are the arrows right and left; the arrows up and down (24 and 25) end as question
    // marks.
    if (code == 26) return '>';
    if (code == 27) return '<';
    if (code == 0 || code == 255) return ' ';
    return '?';
}

int cp437FromUnicode(char32_t ch) {
    if (ch < 128) return static_cast<int>(ch);
    // Built and sorted once, at the first call with a non-ASCII character. It holds the codes from
    // 128 on alone, so U+263A, the glyph of code 1, gives -1, while U+00E9 gives 130.
    static const std::array<ReverseEntry, 128> reverse = buildReverse();
    auto it = std::lower_bound(reverse.begin(), reverse.end(), ch,
                               [](const ReverseEntry& e, char32_t c) { return e.unicode < c; });
    // lower_bound stops at the first entry not below ch, which may be the end or a larger
    // character, so both are tested.
    if (it != reverse.end() && it->unicode == ch) return it->code;
    return -1;
}

// `pos` must lie inside the text, as its byte is read unchecked. Every path moves `pos` on by at
// least one, so a loop over a text comes to its end.
char32_t decodeUtf8(std::string_view text, size_t& pos) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    int length;
    char32_t ch;
    if (lead < 0x80) { ++pos; return lead; }
    // The high bits of the lead byte give the length and its low bits begin the character: 0xE2
    // means three bytes and starts with 2. A continuation byte in this place, or 0xF8 and above,
    // begins no character.
    if ((lead & 0xE0) == 0xC0) { length = 2; ch = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; ch = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; ch = lead & 0x07; }
    else { ++pos; return 0xFFFD; }
    // A character cut off by the end of the text is malformed; this test also keeps the loop below
    // inside the text.
    if (pos + static_cast<size_t>(length) > text.size()) { ++pos; return 0xFFFD; }
    for (int i = 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[pos + static_cast<size_t>(i)]);
        if ((c & 0xC0) != 0x80) { ++pos; return 0xFFFD; }
        ch = (ch << 6) | (c & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMinimum is indexed by the length. The bytes C0 AF give 0x2F, which is below 0x80 and so
    // needed only one byte: they are refused as overlong.
    if (ch < kMinimum[length] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) { ++pos; return 0xFFFD; }
    pos += static_cast<size_t>(length);
    return ch;
}

// Splits the character into groups of six bits, the highest first: U+00E9 becomes C3 A9. The range
// is not checked, so the caller must pass a valid character.
void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendCp437Utf8(out, text);
    return out;
}

void appendCp437Utf8(std::string& out, std::string_view text, bool controlGlyphs) {
    // Without `controlGlyphs` all codes below 128 are copied as they are; with it, 0 to 31 and 127
    // are left to the function below.
    auto plain = [controlGlyphs](unsigned char u) { return u < 128 && (!controlGlyphs || (u >= 32 && u != 127)); };
    appendInRuns(out, text, plain, [&](size_t at) {
        unsigned char u = static_cast<unsigned char>(text[at]);
        // 255 is written as U+00A0, the character cp437FromUnicode maps back to 255.
        appendUtf8(out, u == 255 ? char32_t(0x00A0) : char32_t(kGlyphs[u]));
        return at + 1;
    });
}

namespace {

// A host text (UTF-8 as the host gave it) in well-formed UTF-8: its UTF-8
// characters as they are and U+FFFD for each byte that begins none; with
// `controlGlyphs` the control characters as appendCp437Utf8 has them (line
// feeds kept where `keepLineFeeds`), and the controls 128 to 159, which some
// terminals obey as the introducers of escape sequences, as U+FFFD too.
void appendHostText(std::string& out, std::string_view text, bool controlGlyphs, bool keepLineFeeds) {
    auto plain = [controlGlyphs, keepLineFeeds](unsigned char u) {
        return u < 128 && (!controlGlyphs || (u >= 32 && u != 127) || (keepLineFeeds && u == '\n'));
    };
    appendInRuns(out, text, plain, [&](size_t at) {
        // Reached only with `controlGlyphs`, since otherwise each byte below 128 counts as plain.
        if (static_cast<unsigned char>(text[at]) < 128) {  // a control character
            appendCp437Utf8(out, text.substr(at, 1), true);
            return at + 1;
        }
        size_t next = at;
        char32_t ch = decodeUtf8(text, next);
        // A valid character from 128 on takes at least two bytes, so a step of one means a
        // malformed byte. E2 82 41 thus gives U+FFFD twice and then A. A U+FFFD already in the
        // text takes three bytes and is copied.
        if (next - at == 1 || (controlGlyphs && ch >= 0x80 && ch < 0xA0))
            appendUtf8(out, 0xFFFD);
        else
            out.append(text.data() + at, next - at);
        return next;
    });
}

}  // namespace

void appendUtf8ControlGlyphs(std::string& out, std::string_view text) { appendHostText(out, text, true, true); }

// Line feeds are not kept here: with `controlGlyphs` one becomes U+25D9, so the name stays on one
// line.
void appendHostTextUtf8(std::string& out, std::string_view text, bool controlGlyphs) {
    appendHostText(out, text, controlGlyphs, false);
}
