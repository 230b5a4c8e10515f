// The trailer's lines taken apart as texts: the escaping of names, the
// header and the record lines.
#include "catalog/catalog_trailer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the trailer's text form through both directions without a catalog or a file. Names go
// through appendEscapedName and back through unescapeName; header and record lines go through
// their parsers, and the append functions are compared with the exact text they write. Those
// functions add to the string they are given and put no line end after their text. The reader
// accepts slightly more than the writer makes, such as small hex digits, so the tables fix both
// what is written and what is still read.
TEST(CatalogTrailerTest, NamesAreEscapedWhereTheyMustBeAndComeBackExactly) {
    struct Case {
        std::string bytes;
        std::string escaped;
    };
    // Each row is checked both ways. Whether a high byte stays depends on the whole character: in
    // \xC3( the first byte lacks its second, so it alone is escaped and the bracket stays, while
    // the cut-off \xE6\x97 has both bytes escaped. The row that starts with a zero byte gives its
    // length, 3, because a plain literal would end there.
    const Case cases[] = {
        {"readme.txt", "readme.txt"},
        {"Holiday Photo.jpeg", "Holiday Photo.jpeg"},                  // a blank inside stays
        {"caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80"},  // UTF-8 stays
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},                         // control characters
        {std::string("\0\x1A\x7F", 3), "\\x00\\x1A\\x7F"},
        {"back\\slash", "back\\x5Cslash"},
        {" both ends ", "\\x20both ends\\x20"},                        // blanks an editor would lose
        {"bad\xFF\xC3(\xE6\x97", "bad\\xFF\\xC3(\\xE6\\x97"},         // bytes that begin no character
        {"\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},         // an overlong form, a surrogate
    };
    for (const Case& c : cases) {
        // The string already holds text, which shows that escaping appends and leaves the blank
        // before the name alone.
        std::string out = "N 1 ";
        appendEscapedName(out, c.bytes);
        EXPECT_EQ(out, "N 1 " + c.escaped);
        std::string back;
        ASSERT_TRUE(unescapeName(c.escaped, back)) << c.escaped;
        EXPECT_EQ(back, c.bytes) << c.escaped;
    }
    // Every byte value, and 255 bytes of them.
    std::string every;
    // This gives 256 bytes with the zero byte first; substr(1) below drops that one and leaves
    // 255.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    for (const std::string& bytes : {every, every.substr(1), std::string(255, '\xFF'), std::string(255, 'z')}) {
        std::string escaped, back;
        appendEscapedName(escaped, bytes);
        // A line break left raw would split one record into two lines.
        EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
        ASSERT_TRUE(unescapeName(escaped, back));
        EXPECT_EQ(back, bytes);
    }
    // Escapes a writer never makes are refused; small hex digits are taken.
    for (const char* odd : {"\\", "a\\", "\\x", "\\x4", "\\x4g", "\\q41", "\\X41", "\\\\"}) {
        std::string back;
        // A valid escape is a backslash, a small x and two hex digits. Even a doubled backslash is
        // refused, since the written form of a backslash is \x5C.
        EXPECT_FALSE(unescapeName(odd, back)) << odd;
    }
    std::string back;
    ASSERT_TRUE(unescapeName("\\x5c\\x0a", back));
    EXPECT_EQ(back, "\\\n");
}

TEST(CatalogTrailerTest, TheHeaderAndTheRecordLinesReadOnlyInTheirOwnForm) {
    TrailerHeader header;
    // 4294967295 is the largest 32-bit value; the same header with 4294967296 is among the refused
    // ones below.
    ASSERT_TRUE(parseTrailerHeader("TAVIX-TRAILER 1 1001010 4294967295", header));
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.nodeLines, 1001010u);
    EXPECT_EQ(header.checksum, 4294967295u);
    std::string written;
    appendTrailerHeader(written, header);
    EXPECT_EQ(written, "TAVIX-TRAILER 1 1001010 4294967295");
    // The fields are parted by exactly one blank, with nothing after the last. Signs are refused,
    // and so is a count of twenty nines, which is too large for 64 bits and must not wrap round to
    // a smaller number.
    for (const char* bad : {"", "TAVIX-TRAILER", "TAVIX-TRAILER 1 2", "TAVIX-TRAILER 1 2 3 4", "TAVIX-TRAILER 1 2 4294967296",
                            "TAVIX-TRAILER  1 2 3", "TAVIX-TRAILER 1 2 3 ", "TAVIX-TRAILER +1 2 3", "tavix-trailer 1 2 3",
                            "TAVIX-TRAILER 1 -2 3", "TAVIX-TRAILER 1 99999999999999999999 3"}) {
        TrailerHeader h;
        EXPECT_FALSE(parseTrailerHeader(bad, h)) << '"' << bad << '"';
    }

    struct Case {
        const char* line;
        TrailerLineKind kind;
        // The field after the tag. For kOther and kMalformed rows the 0 is only a filler and is
        // not compared.
        uint64_t number;
        std::string name;
    };
    const Case cases[] = {
        {"N 7 readme.txt", TrailerLineKind::kLongName, 7, "readme.txt"},
        {"N 12 Holiday Photo 1.jpeg", TrailerLineKind::kLongName, 12, "Holiday Photo 1.jpeg"},
        {"N 3 a\\x0Ab", TrailerLineKind::kLongName, 3, "a\nb"},
        {"N 3  x", TrailerLineKind::kLongName, 3, " x"},  // read as it stands, though never written so
        {"E 4 12345", TrailerLineKind::kEnd, 4, ""},
        {"E 0 1", TrailerLineKind::kEnd, 0, ""},
        {"V 1 0 0f3c-77aa", TrailerLineKind::kVolumeIdentity, 1, "0f3c-77aa"},
        {"V 9 4711 a b\\x5C", TrailerLineKind::kVolumeIdentity, 9, "a b\\"},
        {"I 3 18446744073709551615", TrailerLineKind::kInode, 3, ""},
        // Later records: passed over by this reader, whatever they hold.
        {"U 1 0f3c-77aa", TrailerLineKind::kOther, 0, ""},
        {"INODE", TrailerLineKind::kOther, 0, ""},
        // Known tags with fields that do not read, and no tag at all.
        {"N 0 zero", TrailerLineKind::kMalformed, 0, ""},
        {"N 3", TrailerLineKind::kMalformed, 0, ""},
        {"N 3 ", TrailerLineKind::kMalformed, 0, ""},
        {"N x name", TrailerLineKind::kMalformed, 0, ""},
        {"N 3 bad\\q", TrailerLineKind::kMalformed, 0, ""},
        {"N", TrailerLineKind::kMalformed, 0, ""},
        {"V 1 0", TrailerLineKind::kMalformed, 0, ""},
        {"V 1 0 ", TrailerLineKind::kMalformed, 0, ""},
        {"V 0 0 u", TrailerLineKind::kMalformed, 0, ""},
        {"V 1 -1 u", TrailerLineKind::kMalformed, 0, ""},
        {"I 3 0", TrailerLineKind::kMalformed, 0, ""},
        {"I 3", TrailerLineKind::kMalformed, 0, ""},
        {"I 3 4 5", TrailerLineKind::kMalformed, 0, ""},
        {"I 3 18446744073709551616", TrailerLineKind::kMalformed, 0, ""},
        {"E 4", TrailerLineKind::kMalformed, 0, ""},
        {"E 4 5 6", TrailerLineKind::kMalformed, 0, ""},
        {"E 4 4294967296", TrailerLineKind::kMalformed, 0, ""},
        {"", TrailerLineKind::kMalformed, 0, ""},
        {" N 3 x", TrailerLineKind::kMalformed, 0, ""},
    };
    for (const Case& c : cases) {
        TrailerLine line;
        EXPECT_EQ(parseTrailerLine(c.line, line), c.kind) << '"' << c.line << '"';
        if (c.kind != TrailerLineKind::kOther && c.kind != TrailerLineKind::kMalformed) {
            EXPECT_EQ(line.number, c.number) << c.line;
        }
        if (c.kind == TrailerLineKind::kLongName || c.kind == TrailerLineKind::kVolumeIdentity) {
            EXPECT_EQ(line.name, c.name) << c.line;
        }
    }
    // The table has no column for the checksum or the inode, so these fields are checked
    // separately from here on.
    TrailerLine end;
    ASSERT_EQ(parseTrailerLine("E 4 12345", end), TrailerLineKind::kEnd);
    EXPECT_EQ(end.checksum, 12345u);

    TrailerLine inodes;
    ASSERT_EQ(parseTrailerLine("V 9 4711 u", inodes), TrailerLineKind::kVolumeIdentity);
    EXPECT_EQ(inodes.inode, 4711u);
    // The same TrailerLine is parsed into again, so the 4711 left by the V line has to be
    // overwritten.
    ASSERT_EQ(parseTrailerLine("I 3 18446744073709551615", inodes), TrailerLineKind::kInode);
    EXPECT_EQ(inodes.inode, UINT64_MAX);

    std::string record;
    appendLongNameLine(record, 42, "a\\b");
    EXPECT_EQ(record, "N 42 a\\x5Cb");
    record.clear();
    appendVolumeIdentityLine(record, 1, 0, " 0f3c\n");
    // An escape takes just two digits: after \x20 the characters 0f3c are plain text again, though
    // they too are hex digits.
    EXPECT_EQ(record, "V 1 0 \\x200f3c\\x0A");
    record.clear();
    appendInodeLine(record, 7, 123456789012);
    EXPECT_EQ(record, "I 7 123456789012");
    std::string ending;
    appendTrailerEnd(ending, 3, 99);
    EXPECT_EQ(ending, "E 3 99");
}

}  // namespace
