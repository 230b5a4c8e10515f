/*
 * Pins down how raw terminal bytes become key codes: a plain key gives one code page 437 byte, a
 * special key a 0 followed by its scan code. Helpers feed the decoder either one finished burst or
 * a series of reads, where the unused tail is kept and joined to the next read. One shared table
 * is decoded row by row, joined into a single stream, and cut at each position. Further tests
 * cover cut-off input and pastes, whose text goes to a separate buffer while a PasteState is
 * carried from call to call.
 */
#include "platform/term/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/key_codes.h"

namespace {

using Codes = std::vector<uint8_t>;

// Decodes a whole burst that is followed by silence.
Codes decodeQuiet(const std::string& bytes) {
    Codes keys;
    // The true says that no more bytes are coming, so the decoder has to settle everything:
    // nothing may stay unused or pending.
    KeyDecodeResult result = decodeKeys(bytes, true, keys);
    EXPECT_EQ(result.used, bytes.size());
    EXPECT_FALSE(result.pending);
    return keys;
}

// Feeds the chunks one after another as a terminal reader does (keeping the
// unused tail for the next read), then lets the input go quiet.
Codes decodeChunks(const std::vector<std::string>& chunks) {
    Codes keys;
    std::string buffer;
    for (const std::string& chunk : chunks) {
        buffer += chunk;
        // The false says that more may follow, so an incomplete sequence at the end must stay
        // unused instead of being guessed at.
        KeyDecodeResult result = decodeKeys(buffer, false, keys);
        EXPECT_LE(result.used, buffer.size());
        // Pending and a leftover tail go together: one without the other would make a reader wait
        // for nothing or lose bytes.
        EXPECT_EQ(result.pending, result.used < buffer.size());
        // Only the used bytes go. With ESC [ in one read and A in the next, nothing is used at
        // first, and the second call then sees the whole arrow sequence.
        buffer.erase(0, result.used);
    }
    // The silence settles what is left, such as a lone Esc. The buffer may also be empty here,
    // which must give no key.
    KeyDecodeResult result = decodeKeys(buffer, true, keys);
    EXPECT_EQ(result.used, buffer.size());
    return keys;
}

// Special keys take two bytes, and the leading 0 tells the scan code apart from a typed character
// with the same number.
Codes ext(uint8_t scan) { return {0, scan}; }

// The bytes are a std::string because one row holds a NUL, which would end a C string early. Empty
// codes mean that the input gives no key at all.
struct Case {
    const char* name;
    std::string bytes;
    Codes codes;
};

// Three tests share this table, so a new row is also joined to its neighbours and cut into pieces.
// It has to end with a complete key, or be left out of the joined test as the lone Esc is.
const std::vector<Case>& cases() {
    // Where a hex escape is followed by a letter that is also a hex digit, the literal is split,
    // or the compiler would read both as one escape. Rows ending in z show that an unknown
    // sequence is dropped whole and the next key still arrives. Shift and Ctrl forms of a cursor
    // or function key give the same code as the plain key.
    static const std::vector<Case> table = {
        {"letters and digits", "aZ5 ~", {'a', 'Z', '5', ' ', '~'}},
        {"Enter as CR", "\r", {13}},
        {"Enter as LF", "\n", {13}},
        {"Backspace as DEL", "\x7f", {8}},
        {"Backspace as BS", "\b", {8}},
        {"Tab", "\t", {9}},
        {"Ctrl-A and Ctrl-Z", "\x01\x1a", {1, 26}},
        {"Ctrl-Space dropped", std::string("\0x", 2), {'x'}},
        {"lone Esc", "\x1b", {27}},
        {"Esc twice", "\x1b\x1b", {27, 27}},
        {"Esc then an arrow", "\x1b\x1b[A", {27, 0, kScanUp}},
        // cursor keys, normal and application mode
        {"Up CSI", "\x1b[A", ext(kScanUp)},
        {"Down CSI", "\x1b[B", ext(kScanDown)},
        {"Right CSI", "\x1b[C", ext(kScanRight)},
        {"Left CSI", "\x1b[D", ext(kScanLeft)},
        {"Up SS3", "\x1bOA", ext(kScanUp)},
        {"Down SS3", "\x1bOB", ext(kScanDown)},
        {"Right SS3", "\x1bOC", ext(kScanRight)},
        {"Left SS3", "\x1bOD", ext(kScanLeft)},
        {"Ctrl-Up xterm", "\x1b[1;5A", ext(kScanUp)},
        {"Shift-Left xterm", "\x1b[1;2D", ext(kScanLeft)},
        {"Shift-Up rxvt", "\x1b[a", ext(kScanUp)},
        {"Ctrl-Down rxvt", "\x1bOb", ext(kScanDown)},
        // Home and End in their many spellings
        {"Home CSI H", "\x1b[H", ext(kScanHome)},
        {"Home SS3 H", "\x1bOH", ext(kScanHome)},
        {"Home 1~", "\x1b[1~", ext(kScanHome)},
        {"Home 7~ rxvt", "\x1b[7~", ext(kScanHome)},
        {"End CSI F", "\x1b[F", ext(kScanEnd)},
        {"End SS3 F", "\x1bOF", ext(kScanEnd)},
        {"End 4~", "\x1b[4~", ext(kScanEnd)},
        {"End 8~ rxvt", "\x1b[8~", ext(kScanEnd)},
        {"Ctrl-End xterm", "\x1b[1;5F", ext(kScanEnd)},
        {"Ins", "\x1b[2~", ext(kScanIns)},
        {"Del", "\x1b[3~", ext(kScanDel)},
        {"PgUp", "\x1b[5~", ext(kScanPgUp)},
        {"PgDn", "\x1b[6~", ext(kScanPgDn)},
        {"Ctrl-PgDn xterm", "\x1b[6;5~", ext(kScanPgDn)},
        {"Shift-Del rxvt", "\x1b[3$", ext(kScanDel)},
        {"Ctrl-Ins rxvt", "\x1b[2^", ext(kScanIns)},
        // function keys
        {"F1 SS3", "\x1bOP", ext(59)},
        {"F2 SS3", "\x1bOQ", ext(60)},
        {"F3 SS3", "\x1bOR", ext(61)},
        {"F4 SS3", "\x1bOS", ext(62)},
        {"F1 11~", "\x1b[11~", ext(59)},
        {"F2 12~", "\x1b[12~", ext(60)},
        {"F3 13~", "\x1b[13~", ext(61)},
        {"F4 14~", "\x1b[14~", ext(62)},
        {"F5", "\x1b[15~", ext(63)},
        {"F6", "\x1b[17~", ext(64)},
        {"F7", "\x1b[18~", ext(65)},
        {"F8", "\x1b[19~", ext(66)},
        {"F9", "\x1b[20~", ext(67)},
        {"F10", "\x1b[21~", ext(68)},
        {"Shift-F1 xterm", "\x1b[1;2P", ext(59)},
        {"Shift-F1 old SS3", "\x1bO2P", ext(59)},
        {"linux console F1", "\x1b[[A", ext(59)},
        {"linux console F5", "\x1b[[E", ext(63)},
        {"F11 not a key here", "\x1b[23~", {}},
        // application keypad
        {"keypad Enter", "\x1bOM", {13}},
        {"keypad 7", "\x1bOw", {'7'}},
        {"keypad minus", "\x1bOm", {'-'}},
        // Alt letters
        {"Alt-x as ESC x", "\x1bx", ext(45)},
        {"Alt-C as ESC C", "\x1b" "C", ext(46)},
        {"Alt-Q as meta bit", "\xf1", ext(16)},
        {"Alt-A as meta bit", "\xc1", ext(30)},
        {"Alt-O alone", "\x1bO", ext(24)},
        {"Alt-digit dropped", "\x1b" "1", {}},
        {"Alt-Enter dropped", "\x1b\r", {}},
        {"Alt-accented letter dropped", "\x1b\xc3\xa9", {}},
        // UTF-8
        {"e acute", "\xc3\xa9", {130}},
        {"accented sentence", "caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xaf" "ve \xc2\xa3" "5 \xc2\xbd",
         {'c', 'a', 'f', 130, ' ', 129, 'b', 'e', 'r', ' ', 'n', 'a', 139, 'v', 'e', ' ', 156, '5', ' ', 171}},
        {"C cedilla, n tilde, sharp s", "\xc3\x87\xc3\xb1\xc3\x9f", {128, 164, 225}},
        {"degree, inverted question mark, micro", "\xc2\xb0\xc2\xbf\xc2\xb5", {248, 168, 230}},
        {"Greek small pi and capital sigma", "\xcf\x80\xce\xa3", {227, 228}},
        {"oe ligature ignored", "\xc5\x93", {}},
        {"box corner", "\xe2\x94\x8c", {218}},
        {"full block", "\xe2\x96\x88", {219}},
        {"no-break space", "\xc2\xa0", {255}},
        {"euro sign ignored", "\xe2\x82\xac", {}},
        {"emoji ignored", "\xf0\x9f\x98\x80", {}},
        {"euro between letters", "a\xe2\x82\xac" "b", {'a', 'b'}},
        {"overlong slash ignored", "\xc0\xaf" "x", {'x'}},
        {"stray continuation ignored", "\xa9x", {'x'}},
        // dropped whole
        {"unknown CSI final", "\x1b[1;5Yz", {'z'}},
        {"unknown CSI number", "\x1b[99~z", {'z'}},
        {"cursor count is not a key", "\x1b[2Az", {'z'}},
        {"CSI with intermediate", "\x1b[1 qz", {'z'}},
        {"focus in", "\x1b[Iz", {'z'}},
        {"focus out", "\x1b[Oz", {'z'}},
        {"paste markers", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
        {"SGR mouse press", "\x1b[<0;12;5Mz", {'z'}},
        {"SGR mouse release", "\x1b[<0;12;5mz", {'z'}},
        {"urxvt mouse", "\x1b[32;12;5Mz", {'z'}},
        {"X10 mouse with letters", "\x1b[M#YNz", {'z'}},
        {"device attributes answer", "\x1b[?62;22cz", {'z'}},
        {"unknown SS3", "\x1bOZz", {'z'}},
        {"CSI broken by Enter", "\x1b[12\rz", {13, 'z'}},
        {"CSI broken by a new sequence", "\x1b[12\x1b[Bz", {0, kScanDown, 'z'}},
    };
    return table;
}

TEST(KeyDecoder, DecodesEveryKnownSequence) {
    for (const Case& c : cases()) {
        // The name identifies a failing row, whose bytes would be hard to read in the message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeQuiet(c.bytes), c.codes);
    }
}

TEST(KeyDecoder, AllSequencesTogetherDecodeAsOne) {
    // A sequence that took one byte too many or too few would shift all the codes after it. The
    // order of the rows matters as well: a meta-bit byte such as 0xF1 directly before a
    // continuation byte could be read as the start of a UTF-8 character.
    std::string all;
    Codes expected;
    for (const Case& c : cases()) {
        // Each case ends with a complete key, except the lone Esc and the
        // lone Alt-O, which need the silence after them.
        if (c.bytes == "\x1b" || c.bytes == "\x1bO" || c.bytes == "\x1b\x1b") continue;
        all += c.bytes;
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    }
    EXPECT_EQ(decodeQuiet(all), expected);
}

TEST(KeyDecoder, ASequenceSplitAnywhereDecodesTheSame) {
    for (const Case& c : cases()) {
        // Both parts are non-empty, so a row of one byte has no cut and is skipped here.
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            EXPECT_EQ(decodeChunks({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.codes);
        }
        // For two bytes the single cut above is already byte by byte.
        if (c.bytes.size() >= 3) {
            SCOPED_TRACE(std::string(c.name) + ", byte by byte");
            std::vector<std::string> single;
            for (char b : c.bytes) single.push_back(std::string(1, b));
            EXPECT_EQ(decodeChunks(single), c.codes);
        }
    }
}

TEST(KeyDecoder, ACutOffSequenceIsPendingAndUsesNothingOfIt) {
    // The used count covers only the complete keys before the cut-off sequence, and codes holds
    // just those keys.
    struct Partial {
        std::string bytes;
        size_t used;
        Codes codes;
    };
    // In the fifth row the x is used and delivered, while the three bytes from the Esc on wait.
    // ESC O has to wait because it is either Alt-O or the start of a longer key. An Esc before a
    // cut-off UTF-8 character waits together with it.
    const Partial partials[] = {
        {"\x1b", 0, {}},
        {"ab\x1b", 2, {'a', 'b'}},
        {"\x1b[", 0, {}},
        {"\x1b[1;5", 0, {}},
        {"x\x1b[2", 1, {'x'}},
        {"\x1bO", 0, {}},
        {"\x1b[[", 0, {}},
        {"\x1b[M#Y", 0, {}},
        {"\xe2\x94", 0, {}},
        {"q\xc3", 1, {'q'}},
        {"\x1b\xe2\x82", 0, {}},
    };
    for (const Partial& p : partials) {
        SCOPED_TRACE(p.bytes);
        Codes keys;
        KeyDecodeResult result = decodeKeys(p.bytes, false, keys);
        EXPECT_TRUE(result.pending);
        EXPECT_EQ(result.used, p.used);
        EXPECT_EQ(keys, p.codes);
    }
}

TEST(KeyDecoder, SilenceSettlesWhatWasCutOff) {
    // A lone Esc is the Esc key; ESC O alone is Alt-O; a letter byte with the
    // meta bit is Alt with the letter; every other cut-off sequence is
    // dropped and none of its bytes becomes typed text.
    EXPECT_EQ(decodeQuiet("\x1b"), Codes{27});
    EXPECT_EQ(decodeQuiet("\x1bO"), ext(24));
    // 0xE1 is the letter a (0x61) with the meta bit 0x80, but it is also a lead byte of a
    // three-byte UTF-8 character. With nothing after it, it counts as Alt-A; 0xE2 0x94 below
    // already has a continuation byte, so it is a cut-off character and is dropped.
    EXPECT_EQ(decodeQuiet("\xe1"), ext(30));
    EXPECT_EQ(decodeQuiet("\x1b["), Codes{});
    EXPECT_EQ(decodeQuiet("\x1b[1;5"), Codes{});
    EXPECT_EQ(decodeQuiet("\x1b[[" ), Codes{});
    EXPECT_EQ(decodeQuiet("\x1b[M#Y"), Codes{});
    EXPECT_EQ(decodeQuiet("\xe2\x94"), Codes{});
    EXPECT_EQ(decodeQuiet("\x1bO1;"), Codes{});
}

TEST(KeyDecoder, EscapeFollowedLaterByTextStaysApart) {
    // Esc, a pause, then "[A" typed: the Esc was settled by the silence, so
    // the later bytes are plain text and not an arrow.
    Codes keys;
    // Each call appends to keys and does not clear it, so the second result lands behind the 27.
    // The same three bytes in a single call would give an arrow.
    decodeKeys("\x1b", true, keys);
    decodeKeys("[A", true, keys);
    EXPECT_EQ(keys, (Codes{27, '[', 'A'}));
}

TEST(KeyDecoder, ALongUnknownSequenceNeverLeaksItsBytes) {
    // Parameter bytes of any length belong to the sequence until its final
    // byte, even when they arrive a few at a time.
    std::string sequence = "\x1b[";
    // This makes 2 + 200 * 3 + 1 = 603 bytes. In chunks of 7 that is 86 full ones and a last one
    // holding only the final Y, so the sequence stays open through 86 reads.
    for (int i = 0; i < 200; ++i) sequence += "12;";
    sequence += "Y";
    std::vector<std::string> chunks;
    for (size_t i = 0; i < sequence.size(); i += 7) chunks.push_back(sequence.substr(i, 7));
    // Typed text right after the sequence shows where it ended: losing the o or gaining a digit
    // would both fail.
    chunks.push_back("ok");
    EXPECT_EQ(decodeChunks(chunks), (Codes{'o', 'k'}));
}

TEST(KeyDecoder, EveryAltLetterHasItsScanCode) {
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        SCOPED_TRACE(letter);
        uint8_t scan = altScanCode(letter);
        // A scan code of 0 means that the letter has none, and the checks below would then compare
        // against a meaningless value, so the test stops here.
        ASSERT_NE(scan, 0);
        EXPECT_EQ(decodeQuiet(std::string("\x1b") + letter), ext(scan));
        // Alt with a capital gives the same scan code as with the small letter.
        char capital = static_cast<char>(letter - 'a' + 'A');
        EXPECT_EQ(decodeQuiet(std::string("\x1b") + capital), ext(scan));
        // The meta bit on the letter byte, where it is not a UTF-8 lead
        // byte followed by its continuation.
        EXPECT_EQ(decodeQuiet(std::string(1, static_cast<char>(letter | 0x80)) + "."), (Codes{0, scan, '.'}));
    }
}

TEST(KeyDecoder, EveryCodePage437CharacterTypedInUtf8GivesItsCode) {
    // The characters of codes 128-254 as the terminal sends them.
    static const char32_t kUpper[] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
        0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0,
    };
    // The position in the array is the code: entry i belongs to 128 + i, so 127 entries reach 254.
    // A missing or extra entry would shift those after it. Code 255, the no-break space, is
    // covered by the table above.
    static_assert(sizeof(kUpper) / sizeof(kUpper[0]) == 127);
    for (int i = 0; i < 127; ++i) {
        std::string utf8;
        char32_t ch = kUpper[i];
        // All entries lie between U+0080 and U+FFFF, so two or three bytes are enough. U+00C7
        // becomes C3 87, and U+2591 becomes E2 96 91.
        if (ch < 0x800) {
            utf8 += static_cast<char>(0xC0 | (ch >> 6));
        } else {
            utf8 += static_cast<char>(0xE0 | (ch >> 12));
            utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        }
        utf8 += static_cast<char>(0x80 | (ch & 0x3F));
        SCOPED_TRACE(128 + i);
        EXPECT_EQ(decodeQuiet(utf8), (Codes{static_cast<uint8_t>(128 + i)}));
    }
}

// --- pastes --------------------------------------------------------------

struct Decoded {
    // Each buffer keeps its own order, but how typed keys and pasted text were interleaved is not
    // recorded.
    Codes typed, pasted;
    bool operator==(const Decoded&) const = default;
};

// Google Test uses this to print a failed comparison. Typed codes appear as numbers, as they
// include zeros and scan codes; pasted bytes appear as text, with a question mark for what is not
// printable ASCII.
std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    out << "typed";
    for (uint8_t c : d.typed) out << ' ' << int(c);
    out << " pasted \"";
    for (uint8_t c : d.pasted) out << (c >= 32 && c < 127 ? static_cast<char>(c) : '?');
    return out << '"';
}

// The bytes are taken over unchanged, so this suits ASCII; expected codes above 127 are written as
// numbers instead.
Codes text(std::string_view s) { return Codes(s.begin(), s.end()); }

// Feeds the chunks one after another with pastes told apart, then lets the
// input go quiet; the paste's state is carried from read to read.
Decoded decodeWithPastes(const std::vector<std::string>& chunks, PasteState* left = nullptr) {
    Decoded d;
    // One state serves all the calls, because the start marker, the text and the end marker may
    // arrive in different reads.
    PasteState paste;
    std::string buffer;
    for (const std::string& chunk : chunks) {
        buffer += chunk;
        KeyDecodeResult result = decodeKeys(buffer, false, d.typed, d.pasted, paste);
        buffer.erase(0, result.used);
    }
    // The silence settles the tail of the buffer but does not close an open paste.
    KeyDecodeResult result = decodeKeys(buffer, true, d.typed, d.pasted, paste);
    EXPECT_EQ(result.used, buffer.size());
    if (left) *left = paste;
    return d;
}

// Wraps the text in the markers a terminal sends in bracketed paste mode. An end marker inside the
// text would close the paste early.
std::string pasteOf(std::string_view text) { return "\x1b[200~" + std::string(text) + "\x1b[201~"; }

TEST(KeyDecoder, APasteIsTextApartFromTheKeysTypedAroundIt) {
    struct PasteCase {
        const char* name;
        std::string bytes;
        Decoded decoded;
    };
    // A run of line ends turns into one blank, but at the start or end of a paste it vanishes, so
    // two pastes with line ends between them join as onetwo. Tabs are not merged: two give two
    // blanks. Control characters and characters without a code are dropped, while the printable
    // rest of an escape sequence stays as text. ESC [ 201 y only resembles the end marker, so the
    // paste goes on.
    const PasteCase pasteCases[] = {
        {"a sentence", pasteOf("A pasted sentence."), {{}, text("A pasted sentence.")}},
        {"typed keys before and after", "a" + pasteOf("bc") + "\x1b[Ad", {{'a', 0, kScanUp, 'd'}, text("bc")}},
        {"line ends inside are one blank each run", pasteOf("one\r\ntwo\nthree\rfour\n\n\r\nfive"),
         {{}, text("one two three four five")}},
        {"line ends at the start and the end go", pasteOf("\r\n\nlead and trail\r\n"), {{}, text("lead and trail")}},
        {"a tab is a blank", pasteOf("a\tb\t\tc"), {{}, text("a b  c")}},
        {"control keys are no commands", pasteOf("x\x01\x02\x7f\b\x1b\x1b[201y"), {{}, text("x[201y")}},
        {"an arrow's sequence is text", pasteOf("\x1b[Aup"), {{}, text("[Aup")}},
        {"UTF-8 in code page 437", pasteOf("caf\xc3\xa9 \xc2\xbd \xc5\x93!"), {{}, {'c', 'a', 'f', 130, ' ', 171, ' ', '!'}}},
        {"bytes that are no UTF-8 go", pasteOf("a\xff\xc3(b"), {{}, text("a(b")}},
        {"an empty paste", pasteOf("") + "z", {{'z'}, {}}},
        {"two pastes", pasteOf("one\n") + pasteOf("\ntwo"), {{}, text("onetwo")}},
        {"an end marker alone is dropped", "\x1b[201~q", {{'q'}, {}}},
    };
    for (const PasteCase& c : pasteCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeWithPastes({c.bytes}), c.decoded);
        // However the reads cut it, markers included.
        for (size_t cut = 1; cut < c.bytes.size(); ++cut)
            EXPECT_EQ(decodeWithPastes({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.decoded) << "cut at " << cut;
        std::vector<std::string> single;
        for (char b : c.bytes) single.push_back(std::string(1, b));
        EXPECT_EQ(decodeWithPastes(single), c.decoded) << "byte by byte";
    }
}

TEST(KeyDecoder, APasteWithoutItsEndYetStaysOpenAndItsCutOffEndIsPending) {
    PasteState paste;
    // The helper ends with a quiet call, yet the paste has to stay open: a long paste may come
    // with pauses.
    Decoded d = decodeWithPastes({"\x1b[200~first part"}, &paste);
    EXPECT_EQ(d, (Decoded{{}, text("first part")}));
    EXPECT_TRUE(paste.inPaste);
    // The end marker cut off after its Esc waits for the rest.
    Codes typed, pasted;
    // The four letters are delivered at once, and only the possible start of the end marker is
    // held back.
    KeyDecodeResult result = decodeKeys("more\x1b[20", false, typed, pasted, paste);
    EXPECT_TRUE(result.pending);
    EXPECT_EQ(result.used, 4u);
    EXPECT_EQ(pasted, text("more"));
    // The caller passes the whole marker again, as a reader would after joining the kept tail to
    // the new bytes. The x behind it counts as typed because the paste is closed by then.
    result = decodeKeys("\x1b[201~x", false, typed, pasted, paste);
    EXPECT_FALSE(paste.inPaste);
    EXPECT_EQ(typed, Codes{'x'});
}

TEST(KeyDecoder, WithoutAPasteBufferThePasteIsTypedAsBefore) {
    // The plain decoder drops the markers and reads what is between them.
    EXPECT_EQ(decodeQuiet(pasteOf("ab\r")), (Codes{'a', 'b', 13}));
}

TEST(KeyDecoder, TheCutOffStartOfAPasteMarkerIsKnown) {
    // This may still turn out to be another key, such as Ins, which is ESC [ 2 ~, so true means
    // only that a marker is possible.
    EXPECT_TRUE(beginsPasteMarker("\x1b[2"));
    EXPECT_TRUE(beginsPasteMarker("\x1b[20"));
    EXPECT_TRUE(beginsPasteMarker("\x1b[200"));
    EXPECT_FALSE(beginsPasteMarker("\x1b["));    // any sequence begins so
    EXPECT_FALSE(beginsPasteMarker("\x1b[200~"));  // whole: no longer cut off
    // ESC [ 21 can no longer become a marker; it is the beginning of F10.
    EXPECT_FALSE(beginsPasteMarker("\x1b[21"));
    EXPECT_FALSE(beginsPasteMarker(""));
}

}  // namespace
