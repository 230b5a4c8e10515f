/*
 * Runs the text file layer over real files: the bytes it writes, what its readers make of awkward
 * input, its checksums, and what a full or read-only disk leaves behind. Bare names such as
 * OUT.TXT are resolved in the start directory, and the tests look at the outcome through `dir`,
 * past the code under test. Open, create and close report success as a bool, while the reason
 * waits in a shared I/O result until takeIoResult fetches and clears it, so a test takes the code
 * straight after the step it checks. Buffer size, unnamed new files and the checksum route are set
 * by calls that name no file, so they come before the file is opened.
 */
#include "platform/files/text_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "catalog/scratch_mount.h"
#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"
#include "support/harness.h"
#include "support/file_test.h"
#include "support/temp_dir.h"

namespace {

// Adds to the folder fixture a way to get the exact bytes that a run of writes produces.
class TextFileTest : public FolderTest {
protected:
    // Creates OUT.TXT, lets `body` write to it and returns its bytes. The file is read only after
    // the close, because the contents appear under their name then and not before. The single
    // check of the I/O result also covers the writes made in `body`. A plain function pointer is
    // taken, so the lambdas passed in cannot capture anything.
    std::string written(void (*body)(TextFile&)) {
        TextFile file;
        EXPECT_TRUE(createTextFile(file, "OUT.TXT"));
        body(file);
        EXPECT_TRUE(closeTextFile(file));
        EXPECT_EQ(takeIoResult(), kDosOk);
        return dir.read("OUT.TXT");
    }

};

// --- writing ---------------------------------------------------------------

TEST_F(TextFileTest, NumbersAndTextsAreRightAlignedInTheirWidthAndLinesEndInCrLf) {
    std::string bytes = written([](TextFile& f) {
        writeTextInteger(f, 32);
        writeTextChar(f, ' ');
        // Eight columns for three digits give five blanks, which with the separate blank before
        // them make the six between 32 and 512.
        writeTextReal(f, 512, 8);
        writeTextChar(f, ' ');
        writeTextInteger(f, -28607);
        writeTextLineEnd(f);
        writeTextReal(f, -1, 8);
        writeTextLineEnd(f);
        writeTextReal(f, 549755813888.0, 8);  // 2^39: wider than the field
        // A width pads but never cuts: 7 in 3 columns becomes two blanks and the digit, "ab" in 4
        // gets two blanks, and "toolong" in 3 is written whole, directly after the text before it.
        writeTextInteger(f, 7, 3);
        writeText(f, "ab", 4);
        writeText(f, "toolong", 3);
        writeTextLineEnd(f);
        // The smallest 64-bit integer has no positive counterpart in its type, so a writer that
        // negates first and then prints digits would go wrong here.
        writeTextInteger(f, LLONG_MIN);
        writeTextChar(f, ' ');
        writeTextInteger(f, LLONG_MAX);
        writeTextLineEnd(f);
    });
    EXPECT_EQ(bytes,
              "32      512 -28607\r\n"
              "      -1\r\n"
              "549755813888  7  abtoolong\r\n"
              "-9223372036854775808 9223372036854775807\r\n");
}

TEST_F(TextFileTest, RealsAreRoundedHalfAwayFromZeroWithoutADecimalPoint) {
    struct Case {
        double value;
        std::string text;
    };
    // 2.5 giving 3 tells this rounding apart from half-to-even, which would give 2, and -0.4 must
    // not come out as "-0". 1e15 + 0.5 is exact in a double, so it is a true half.
    // 9007199254740993 is 2^53 + 1, which no double holds, so the literal is already 2^53 before
    // it is written. From 1e20 on, a conversion through a 64-bit integer would overflow.
    const Case cases[] = {
        {0.0, "0"},           {2.5, "3"},       {-2.5, "-3"},   {2.4999, "2"},  {-0.4, "0"},
        {1e15 + 0.5, "1000000000000001"}, {9007199254740993.0, "9007199254740992"},
        {1e20, "100000000000000000000"},  {-3e19, "-30000000000000000000"},
        {1e22, "1" + std::string(22, '0')},  // exact in a double, past the 64-bit range
    };
    for (const Case& c : cases) {
        TextFile file;
        ASSERT_TRUE(createTextFile(file, "R.TXT"));
        // No width is given, so the text must be the digits alone, without padding.
        writeTextReal(file, c.value);
        ASSERT_TRUE(closeTextFile(file));
        EXPECT_EQ(dir.read("R.TXT"), c.text) << c.value;
    }
}

TEST_F(TextFileTest, ReplacingWritesANewFileBesideTheOldAndRenamesItOnlyOnClose) {
    // The new file is unnamed where the file system allows, else beside the
    // old one under a name of its own.
    for (bool unnamed : {true, false}) {
        useUnnamedNewFiles(unnamed);
        dir.write("CATALOG.CAT", "old contents\r\n");
        TextFile file;
        ASSERT_TRUE(createTextFile(file, "CATALOG.CAT"));
        writeText(file, "new contents");
        writeTextLineEnd(file);
        // The text written so far must not show under the real name: someone reading the catalog
        // before the close still gets the complete old one.
        EXPECT_EQ(dir.read("CATALOG.CAT"), "old contents\r\n");
        // Asks the file which way was taken instead of trusting the setting, since a file system
        // may not allow unnamed files. Unnamed, the folder lists only the old catalog; named, it
        // lists the new file as well.
        EXPECT_EQ(namesIn(dir.path()).size(), file.replacement.unnamed ? 1u : 2u);
        ASSERT_TRUE(closeTextFile(file));
        EXPECT_EQ(dir.read("CATALOG.CAT"), "new contents\r\n");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"CATALOG.CAT"});
    }
    // The setting outlives this test's files, so it is put back for the tests that follow.
    useUnnamedNewFiles(true);
}

TEST_F(TextFileTest, ReplacingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    dir.write("data/REAL.CAT", "old\r\n");
    // Renaming onto LINK.CAT itself would swap the link for a regular file and leave REAL.CAT with
    // its old text, so the replacement has to be made at the link's target, in another folder.
    std::filesystem::create_symlink(dir.file("data/REAL.CAT"), dir.file("LINK.CAT"));
    TextFile file;
    ASSERT_TRUE(createTextFile(file, "LINK.CAT"));
    writeText(file, "new");
    writeTextLineEnd(file);
    ASSERT_TRUE(closeTextFile(file));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("LINK.CAT")));
    EXPECT_EQ(dir.read("data/REAL.CAT"), "new\r\n");
}

TEST_F(TextFileTest, DiscardingOrDestroyingAnUnclosedFileLeavesTheOldOneAsItWas) {
    dir.write("CATALOG.CAT", "old\r\n");
    {
        TextFile file;
        ASSERT_TRUE(createTextFile(file, "CATALOG.CAT"));
        writeText(file, "half of it");
        // An explicit discard closes the file as well as dropping what was written, so no close
        // follows it.
        discardTextFile(file);
        EXPECT_FALSE(textFileOpen(file));
    }
    {
        TextFile file;
        ASSERT_TRUE(createTextFile(file, "CATALOG.CAT"));
        writeText(file, "half of it");
    }  // gone out of scope unclosed, as when a dialog is left half way
    // Checked after both ways of giving up: the old text is intact, and no half-written file stays
    // beside it in the folder.
    EXPECT_EQ(dir.read("CATALOG.CAT"), "old\r\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"CATALOG.CAT"});
}

TEST_F(TextFileTest, ReplacingKeepsTheOldFilesPermissions) {
    dir.write("KEEP.TXT", "x");
    // Replacing puts a new file in the old one's place, and a new file would start with default
    // permissions. 0640 differs from the 0644 that the common umask of 022 gives, so a lost mode
    // shows.
    std::filesystem::permissions(dir.file("KEEP.TXT"), std::filesystem::perms(0640));
    TextFile file;
    ASSERT_TRUE(createTextFile(file, "KEEP.TXT"));
    writeText(file, "y");
    ASSERT_TRUE(closeTextFile(file));
    EXPECT_EQ(std::filesystem::status(dir.file("KEEP.TXT")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

TEST_F(TextFileTest, NamesAreFoundInAnyCaseForReadingAndForReplacing) {
    dir.write("mycat.cat", "1\r\n");
    TextFile reader;
    ASSERT_TRUE(openTextFile(reader, "MYCAT.CAT"));
    EXPECT_EQ(readTextInteger(reader), 1);
    closeTextFile(reader);

    TextFile writer;
    ASSERT_TRUE(createTextFile(writer, "MyCat.Cat"));
    writeText(writer, "2");
    ASSERT_TRUE(closeTextFile(writer));
    // The replacement goes under the spelling already on disk. Using "MyCat.Cat" as given would
    // leave two catalogs that differ only in case, and a later lookup in any case could find
    // either.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mycat.cat"});
    EXPECT_EQ(dir.read("mycat.cat"), "2");

    TextFile fresh;
    ASSERT_TRUE(createTextFile(fresh, "new.cat"));
    ASSERT_TRUE(closeTextFile(fresh));
    EXPECT_TRUE(dir.exists("new.cat")) << "a new file takes the name as given";
}

TEST_F(TextFileTest, FailedOpensAndCreatesLeaveTheirDosCodes) {
    dir.mkdir("SUB");
    ASSERT_EQ(mkfifo(dir.file("PIPE").c_str(), 0600), 0);
    // Q: leads to the test's own folder for the last check below, while M: is not mapped here and
    // stands for an invalid drive.
    mapDrive('Q', dir.path());
    struct Case {
        const char* name;
        bool create;
        int code;
    };
    // The codes separate a missing file from a missing folder before it, and a folder named as if
    // it were a file is refused as access denied both for opening and for creating. An empty name
    // cannot be created and counts as a file not found.
    const Case cases[] = {
        {"MISSING.CAT", false, kDosFileNotFound},
        {"NODIR\\X.CAT", false, kDosPathNotFound},
        {"NODIR\\X.CAT", true, kDosPathNotFound},
        {"M:X.CAT", false, kDosInvalidDrive},
        {"M:X.CAT", true, kDosInvalidDrive},
        {"SUB", false, kDosAccessDenied},
        {"SUB", true, kDosAccessDenied},
        {"PIPE", false, kDosAccessDenied},  // and at once: a pipe would wait for a writer
        {"", true, kDosFileNotFound},
    };
    for (const Case& c : cases) {
        TextFile file;
        bool ok = c.create ? createTextFile(file, c.name) : openTextFile(file, c.name);
        EXPECT_FALSE(ok) << c.name;
        // Taking the code also clears it, so a case cannot pass on the code its predecessor left.
        EXPECT_EQ(takeIoResult(), c.code) << c.name << (c.create ? " (create)" : " (open)");
        EXPECT_FALSE(textFileOpen(file));
    }
    TextFile viaDrive;
    // The drive letter is replaced by its mapped folder and the backslashes separate folders, so
    // this lands in SUB/IN.CAT on the host.
    EXPECT_TRUE(createTextFile(viaDrive, "Q:\\SUB\\IN.CAT"));
    EXPECT_TRUE(closeTextFile(viaDrive));
    EXPECT_TRUE(dir.exists("SUB/IN.CAT"));
}

// --- reading -----------------------------------------------------------------

// What a reader makes of a text, one result per operation: i integer, r
// real, c char, s string of 12, l line of 12, k skip line, e endOfText,
// E seekEndOfText, n endOfLine, L readTextLineInto of 12 ("+" when the
// line holds more); "!code" follows a result that left a code.
std::string readAll(const std::string& ops, TextFile& file) {
    std::string out;
    for (char op : ops) {
        switch (op) {
        case 'i': out += "i" + std::to_string(readTextInteger(file)); break;
        case 'r': {
            // Whole numbers are shown without decimals, but only below 1e18: converting a double
            // beyond the range of long long is undefined. Larger ones go through std::to_string,
            // as in "12345678901234567168.000000", the nearest double to 12345678901234567890.
            double v = readTextReal(file);
            out += "r" + (v == std::floor(v) && std::fabs(v) < 1e18 ? std::to_string(static_cast<long long>(v))
                                                                     : std::to_string(v));
            break;
        }
        // Goes through unsigned char so that bytes from 0x80 up would print as 128 to 255 and not
        // as negative numbers.
        case 'c': out += "c" + std::to_string(static_cast<unsigned char>(readTextChar(file))); break;
        case 's': out += "s[" + readTextString(file, 12) + "]"; break;
        case 'l': out += "l[" + readTextLine(file, 12) + "]"; break;
        case 'k': skipTextLine(file); out += "k"; break;
        case 'e': out += endOfText(file) ? "e1" : "e0"; break;
        case 'E': out += seekEndOfText(file) ? "E1" : "E0"; break;
        case 'n': out += endOfLine(file) ? "n1" : "n0"; break;
        case 'L': {
            // Starts with something in it, so that a read which finds an empty line and fails to
            // clear the text would show as "L[old]".
            std::string line = "old";
            bool whole = readTextLineInto(file, line, 12);
            out += "L[" + line + "]" + (whole ? "" : "+");
            break;
        }
        }
        // Taken after every operation, so a code is pinned to the operation that left it and the
        // next one starts without any.
        int code = takeIoResult();
        if (code != 0) out += "!" + std::to_string(code);
        out += " ";
    }
    return out;
}

// One input with the operations to run on it. `expected` is in the notation of readAll, including
// the blank that follows each result, the last one too.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::string ops;
    std::string expected;
};

// The inputs and their expected results, built once and handed out by reference. In "ab\r\ncd\ne"
// the third c gives 13 without moving on, so n reports a line end and only k passes the CR LF; the
// LF after "cd" is also reported as 13. In "12a -- +" a malformed number gives 0 with code 106 and
// is consumed whole, so the next read starts at the next word. L leaves the line end in place too,
// which is why a second L after "EXACTLY12CHR" gives an empty text.
const std::vector<ReadCase>& readCases() {
    static const std::vector<ReadCase> cases = {
        {"numbers skip blanks, tabs and line ends", "  12\t-7\r\n\r\n +33\n", "iiie",
         "i12 i-7 i33 e0 "},
        {"past the end a number is 0 and a char 26, a line empty, without error", "5", "iiclse",
         "i5 i0 c26 l[] s[] e1 "},
        {"a number ends at a blank or a control character", "12\x01 7 8\x7F", "icic",
         "i12 c1 i7 c32 "},
        {"malformed numbers", "12a -- + 9223372036854775808 -9223372036854775808 9223372036854775807",
         "iiiiii", "i0!106 i0!106 i0!106 i0!106 i-9223372036854775808 i9223372036854775807 "},
        {"reals", "512 -1 549755813888 1.5e3 +2 12345678901234567890", "rrrrrr",
         "r512 r-1 r549755813888 r1500 r2 r12345678901234567168.000000 "},
        {"malformed reals", "inf nan .5 1e999 1,5 1e -", "rrrrrrr",
         "r0!106 r0!106 r0!106 r0!106 r0!106 r0!106 r0!106 "},
        {"a char at a line end is 13 and the line end stays", "ab\r\ncd\ne", "cccnkccckcc",
         "c97 c98 c13 n1 k c99 c100 c13 k c101 c26 "},
        {"lines end in CR LF, LF or a CR alone", "one\r\ntwo\nth\rree\r\n\rfive\n\r", "llllllle",
         "l[one] l[two] l[th] l[ree] l[] l[five] l[] e1 "},
        {"a CR alone ends a line for every reader", "ab\rc\r12\r-3\rd", "cccnkcnEiinkc",
         "c97 c98 c13 n1 k c99 n1 E0 i12 i-3 n1 k c100 "},
        {"a line longer than the maximum is cut and the rest skipped", "ABCDEFGHIJKLMNOP\r\nQ\r\n", "ll",
         "l[ABCDEFGHIJKL] l[Q] "},
        {"reading a string leaves the rest of the line", "ABCDEFGHIJKLMNOP\r\nQ", "snsnkl",
         "s[ABCDEFGHIJKL] n0 s[MNOP] n1 k l[Q] "},
        {"a CR as the last byte ends the line", "last\r", "lne", "l[last] n1 e1 "},
        {"seekEndOfText skips blank lines", "1\r\n  \r\n\r\n", "iEe", "i1 E1 e1 "},
        {"seekEndOfText stops at the next number", "1\r\n\r\n 2", "iEi", "i1 E0 i2 "},
        {"an empty file", "", "eEnicl", "e1 E1 n1 i0 c26 l[] "},
        {"a line read into a text: to its end, or to the maximum and no further",
         "ABCDEFGHIJKLMNOP\r\nQ\r\nEXACTLY12CHR\r\nEXACTLY13CHRS\rlast", "LkLkLLkLkLe",
         "L[ABCDEFGHIJKL]+ k L[Q] k L[EXACTLY12CHR] L[] k L[EXACTLY13CHR]+ k L[last] e1 "},
    };
    return cases;
}

TEST_F(TextFileTest, ReadingFollowsTheTextFileRulesWithEveryBufferSize) {
    // The tiny buffers put every refill on a different byte, CR LF split
    // across two reads included; the results must not change.
    for (size_t size : {size_t{2}, size_t{3}, size_t{5}, size_t{1} << 20}) {
        // At 2 bytes nearly every number and line spans several refills, while at 1 MB each input
        // fits in one.
        setTextBufferSize(size);
        for (const ReadCase& c : readCases()) {
            dir.write("IN.TXT", c.bytes);
            TextFile file;
            ASSERT_TRUE(openTextFile(file, "IN.TXT"));
            EXPECT_EQ(readAll(c.ops, file), c.expected) << c.name << ", buffer of " << size;
            closeTextFile(file);
        }
    }
}

TEST_F(TextFileTest, ANumberLongerThanAnyWrittenOneIsMalformedAndEndsCleanly) {
    // A hundred thousand digits are far beyond the largest double, which has 309, so the value
    // cannot be represented.
    dir.write("IN.TXT", std::string(100000, '7') + " 5");
    TextFile file;
    ASSERT_TRUE(openTextFile(file, "IN.TXT"));
    EXPECT_EQ(readTextReal(file), 0.0);
    EXPECT_EQ(takeIoResult(), kDosInvalidNumber);
    // Getting 5 shows that the long number was consumed to its last digit; stopping early would
    // leave a run of sevens to be read here.
    EXPECT_EQ(readTextInteger(file), 5);
    EXPECT_EQ(takeIoResult(), kDosOk);
}

TEST_F(TextFileTest, WrittenRealsReadBackToTheSameNumber) {
    // Only whole numbers, since writing rounds fractions away. The last two are the largest finite
    // doubles, 309 digits each, so both the writer and the reader have to cope with the longest
    // text a real can produce.
    const double values[] = {0, -1, 1, 512, 549755813888.0, 549755813889.0, 9007199254740992.0,
                             1e20, 1.7976931348623157e308, -1.7976931348623157e308};
    TextFile out;
    ASSERT_TRUE(createTextFile(out, "R.TXT"));
    for (double v : values) {
        writeTextReal(out, v, 8);
        writeTextLineEnd(out);
    }
    ASSERT_TRUE(closeTextFile(out));
    TextFile in;
    ASSERT_TRUE(openTextFile(in, "R.TXT"));
    // Exact equality is meant: the digits written must lead back to the very same double. One
    // check of the code after the loop covers all the reads.
    for (double v : values) EXPECT_EQ(readTextReal(in), v);
    EXPECT_EQ(takeIoResult(), kDosOk);
}

// --- checksums --------------------------------------------------------------------

// Adler-32 the slow way: a sum and a sum of sums, modulo 65521 at each byte.
uint32_t slowChecksum(std::string_view bytes) {
    // The first sum starts at 1, so an empty input gives 1. For "a", which is 97, both sums become
    // 98 and the result is 0x00620062.
    uint32_t first = 1, second = 0;
    for (unsigned char c : bytes) {
        first = (first + c) % 65521;
        second = (second + first) % 65521;
    }
    return (second << 16) | first;
}

TEST_F(TextFileTest, TheChecksumIsAdler32InOnePieceOrManyAndOfWhatWasReadOrWritten) {
    // Long runs of the largest bytes, where the sums come nearest to
    // overflowing, and every length around the runs between two modulos.
    std::string bytes(100000, '\xFF');
    // Breaks up the run of 0xFF at every seventh byte, so that bytes taken in the wrong order
    // change the sum, while most stay at the largest value.
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i * 31);
    std::replace(bytes.begin(), bytes.end(), '\n', 'n');  // one line, for the reading below
    std::replace(bytes.begin(), bytes.end(), '\r', 'r');
    // Both routes the processor may take: 32 bytes a step in one register
    // where it can, 16 bytes a step.
    for (bool wide : {false, true}) {
        // A refusal is acceptable only for the wide route, which the processor may lack; the
        // assertion fails if the narrow one is refused.
        if (!setTextChecksumWide(wide)) {
            ASSERT_TRUE(wide);  // the narrow route is always there
            continue;
        }
        EXPECT_EQ(textChecksumOf(""), 1u);
        // A widely published example value, which guards against the fast and the slow version
        // sharing the same mistake.
        EXPECT_EQ(textChecksumOf("Wikipedia"), 0x11E60398u);
        // 31 to 33 lie around one 32-byte step. 5552 is the most bytes whose sums are sure to fit
        // in 32 bits before a modulo is due, so its neighbours test that boundary.
        for (size_t length : {size_t{1}, size_t{3}, size_t{31}, size_t{32}, size_t{33}, size_t{5551}, size_t{5552},
                              size_t{5553}, size_t{100000}})
            EXPECT_EQ(textChecksumOf(std::string_view(bytes).substr(0, length)), slowChecksum(bytes.substr(0, length)))
                << length << (wide ? " wide" : " narrow");
        // The second argument is the checksum so far, which lets a text be summed in pieces. The
        // cut at 777 is no multiple of 16, so both pieces hold bytes left over from whole steps.
        EXPECT_EQ(
            textChecksumOf(std::string_view(bytes).substr(777), textChecksumOf(std::string_view(bytes).substr(0, 777))),
            slowChecksum(bytes));
        // Every byte value at every place of a block.
        std::string all(8192, '\0');
        // Since 7 is odd, 256 bytes in a row take every value once, and i / 256 shifts that
        // pattern by one each time. Over the 32 repetitions each place in a 32-byte block meets
        // each of the 256 values exactly once.
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
        EXPECT_EQ(textChecksumOf(all), slowChecksum(all)) << (wide ? "wide" : "narrow");
    }
    setTextChecksumWide(true);  // back to the processor's own route

    // Of a file: the bytes after the checksum began, whatever the buffer,
    // a write larger than the buffer included.
    for (size_t size : {size_t{2}, size_t{7}, size_t{1} << 20}) {
        setTextBufferSize(size);
        TextFile out;
        ASSERT_TRUE(createTextFile(out, "SUM.TXT"));
        writeText(out, "before the sum\r\n");
        // The line before this call stays out of the sum, although with the large buffer it is
        // still waiting there unwritten.
        beginTextChecksum(out);
        writeText(out, "one line\r\n");
        writeText(out, bytes.substr(0, 3000));
        writeTextLineEnd(out);
        // Taken before the last line is written, so "after" must not count although it belongs to
        // the same file.
        const uint32_t written = textChecksum(out);
        writeText(out, "after\r\n");
        ASSERT_TRUE(closeTextFile(out));
        const std::string file = dir.read("SUM.TXT");
        const std::string summed = "one line\r\n" + bytes.substr(0, 3000) + "\r\n";
        EXPECT_EQ(written, slowChecksum(summed)) << size;

        TextFile in;
        ASSERT_TRUE(openTextFile(in, "SUM.TXT"));
        skipTextLine(in);
        beginTextChecksum(in);
        skipTextLine(in);
        // The sum follows what the reader has consumed, not what it has fetched: with the 1 MB
        // buffer the whole file is in memory by now, yet only one line may count.
        EXPECT_EQ(textChecksum(in), slowChecksum("one line\r\n")) << size;
        skipTextLine(in);
        // Asking for the sum does not end it: the second line is added to the first, and its bytes
        // count although they were skipped and never returned.
        EXPECT_EQ(textChecksum(in), slowChecksum(summed)) << size;
        closeTextFile(in);
    }
}

// --- a disk that fails ---------------------------------------------------------

class TextFileDiskTest : public TextFileTest {
protected:
    // Mounts a 64 KB disk inside the test's folder, so the base has to set that folder up first.
    // Where mounting is refused the test is skipped, with the reason. Making the disk the start
    // directory sends bare names to it.
    void SetUp() override {
        TextFileTest::SetUp();
        mount_ = std::make_unique<ScratchMount>(dir.file("disk"), "64k");
        if (!mount_->mounted()) GTEST_SKIP() << mount_->whyNot();
        setStartDirectory(mount_->path());
    }
    // The disk lies inside the base's folder, so its mount is released before the base tears down.
    void TearDown() override {
        mount_.reset();
        TextFileTest::TearDown();
    }
    std::string readOnDisk(const std::string& name) const { return dir.read("disk/" + name); }
    std::unique_ptr<ScratchMount> mount_;
};

TEST_F(TextFileDiskTest, AFullDiskFailsTheCloseAndLeavesTheOldFileAndNothingElse) {
    dir.write("disk/CATALOG.CAT", "old\r\n");
    TextFile file;
    ASSERT_TRUE(createTextFile(file, "CATALOG.CAT"));
    std::string line(99, 'x');
    for (int i = 0; i < 2000; ++i) {  // 200 KB into a 64 KB disk, all held in the buffer
        writeText(file, line);
        writeTextLineEnd(file);
    }
    // Peeking leaves the code in place, so this check does not disturb the one after the close.
    EXPECT_EQ(peekIoResult(), kDosOk) << "the buffer holds it all until the close";
    // The buffered text first meets the full disk here, so the close is where the failure shows; a
    // caller that ignored its result would take the old catalog for the new one.
    EXPECT_FALSE(closeTextFile(file));
    EXPECT_EQ(takeIoResult(), kDosDiskFull);
    EXPECT_EQ(readOnDisk("CATALOG.CAT"), "old\r\n");
    EXPECT_EQ(namesIn(mount_->path()), std::vector<std::string>{"CATALOG.CAT"});
}

TEST_F(TextFileDiskTest, AWriteThatFailsLeavesItsCodeOnceAndTheCloseAddsNone) {
    // With 4 KB the buffer is full after about 40 lines of 101 bytes, so the disk runs out during
    // the writes and not at the close.
    setTextBufferSize(4096);
    dir.write("disk/CATALOG.CAT", "old\r\n");
    TextFile file;
    ASSERT_TRUE(createTextFile(file, "CATALOG.CAT"));
    std::string line(99, 'x');
    int failedAt = -1;
    for (int i = 0; i < 2000; ++i) {
        writeText(file, line);
        writeTextLineEnd(file);
        int code = takeIoResult();
        if (code != 0) {
            EXPECT_EQ(code, kDosDiskFull);
            EXPECT_EQ(failedAt, -1) << "a second code after the first failure, at line " << i;
            if (failedAt < 0) failedAt = i;
        }
    }
    EXPECT_GT(failedAt, 0);
    EXPECT_LT(failedAt, 700);
    // The close still returns false, though the code was taken long before: the return value tells
    // that the file was not replaced, while a second code would report the same failure twice.
    EXPECT_FALSE(closeTextFile(file));
    EXPECT_EQ(takeIoResult(), kDosOk);
    EXPECT_EQ(readOnDisk("CATALOG.CAT"), "old\r\n");
    EXPECT_EQ(namesIn(mount_->path()), std::vector<std::string>{"CATALOG.CAT"});
}

TEST_F(TextFileDiskTest, AReadOnlyDiskRefusesTheCreateAsWriteProtectedAndStillReads) {
    dir.write("disk/CATALOG.CAT", "7\r\n");
    if (!mount_->remountReadOnly()) GTEST_SKIP() << "remounting the tmpfs read-only was refused";
    // One name exists and the other does not: both must give the write-protected code, not access
    // denied or file not found.
    for (const char* name : {"CATALOG.CAT", "OTHER.CAT"}) {
        TextFile file;
        EXPECT_FALSE(createTextFile(file, name));
        EXPECT_EQ(takeIoResult(), kDosWriteProtected) << name;
    }
    EXPECT_EQ(readOnDisk("CATALOG.CAT"), "7\r\n");
    TextFile reader;
    // Reading still works on the protected disk, and so does finding the name in another case.
    ASSERT_TRUE(openTextFile(reader, "catalog.cat"));
    EXPECT_EQ(readTextInteger(reader), 7);
}

}  // namespace
