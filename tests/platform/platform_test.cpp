/*
 * Checks small platform conversions and settings, mostly with a table of cases and a loop that
 * compares each row with a call's result. The read-ahead and memory settings come from environment
 * variables and end up in global state, so their tests set a variable, call the init function
 * again and read the state back. That state outlives a test, so the read-ahead tests reset their
 * globals before they end. The other tests mostly map a value directly: errno to a result code, a
 * key to its scan code, UTF-8 to code page 437, a terminal size to notice lines.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/term/key_codes.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "platform/term/terminal.h"
#include "support/harness.h"

namespace {

TEST(ReadAheadSettingTest, TheEnvironmentSetsTheThreadsFromNoneToTheMost) {
    struct Case { const char* text; bool ok; int threads; };
    // A null text stands for the variable being unset. 64 is the last number accepted, and one too
    // large for an integer is refused, not cut down to 64. A sign, a leading blank or a trailing
    // letter refuses the whole text.
    const Case cases[] = {
        {nullptr, true, kAutoReadAheadThreads}, {"", true, kAutoReadAheadThreads},
        {"0", true, 0},   {"1", true, 1},   {"007", true, 7},   {"64", true, 64},
        {"65", false, 0}, {"-1", false, 0}, {"4x", false, 0},   {" 4", false, 0},
        {"off", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        // No numeric row expects 5, so a call that left the old setting in place would show up
        // below.
        readAheadThreads = 5;
        if (c.text)
            setenv("TAVIX_READ_AHEAD", c.text, 1);
        else
            unsetenv("TAVIX_READ_AHEAD");
        EXPECT_EQ(initReadAhead(), c.ok);
        // A value not understood keeps the built-in one (and is reported at start-up).
        EXPECT_EQ(readAheadThreads, c.ok ? c.threads : kAutoReadAheadThreads);
    }
    unsetenv("TAVIX_READ_AHEAD");
    readAheadThreads = kAutoReadAheadThreads;
}

TEST(ReadAheadSettingTest, TheAutomaticPoolBeginsWithAThreadAProcessorAndGrowsOnlyWhenNotSet) {
    // It begins with a thread for each processor (two at least, a few at
    // most) and may grow to four for each processor (8 at least, 16 at
    // most); a number set is taken as it is, and does not grow.
    struct Case { int processors; size_t threads, most; };
    // Three processors give 3 threads and 3 * 4 = 12 at most; seven would give 28 and are held at
    // 16. One processor is raised to both minimums, 2 and 8.
    const Case cases[] = {{1, 2, 8}, {2, 2, 8}, {3, 3, 12}, {4, 4, 16}, {7, 7, 16}, {9, 8, 16}, {15, 8, 16}, {64, 8, 16}};
    // The pool functions read this global, so changing it imitates other machines; the real count
    // must come back afterwards.
    int saved = readAheadProcessors;
    readAheadThreads = kAutoReadAheadThreads;
    for (const Case& c : cases) {
        readAheadProcessors = c.processors;
        EXPECT_EQ(readAheadPoolSize(), c.threads) << c.processors;
        EXPECT_EQ(readAheadPoolMost(), c.most) << c.processors;
    }
    // The processor count is still 64 from the last row, so getting 3 twice shows that it has no
    // say once a number is set.
    readAheadThreads = 3;  // set: taken as it is
    EXPECT_EQ(readAheadPoolSize(), 3u);
    EXPECT_EQ(readAheadPoolMost(), 3u);
    readAheadProcessors = saved;
    readAheadThreads = kAutoReadAheadThreads;
}

TEST(MemoryBudgetTest, Settings) {
    struct Case { const char* text; bool ok; uint64_t bytes; };
    // K, M and G count in steps of 1024, in either case. Anything above 32 bits is held at
    // 4294967295, so 4G, which is one more, still succeeds, and so does a number too long for 64
    // bits.
    const Case cases[] = {
        {"100000", true, 100000},       {"64K", true, 65536},
        {"1m", true, 1048576},           {"2G", true, 2147483648ull},
        {"4G", true, 4294967295ull},     {"99999999999", true, 4294967295ull},
        {"", false, 0},                  {"12x", false, 0},
        {"K", false, 0},                 {"-5", false, 0},
        {"10 K", false, 0},              {"99999999999999999999999999G", true, 4294967295ull},
    };
    for (const Case& c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(parseMemorySetting(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(MemoryBudgetTest, EnvironmentSetsTheBudgetAndChargesComeBack) {
    setenv("TAVIX_MEMORY", "20K", 1);
    EXPECT_TRUE(initMemoryBudget());
    EXPECT_EQ(memoryFree(), 20480u);
    // The budget is 20480 at this point; a text that is not understood brings back the default and
    // does not keep the earlier value.
    setenv("TAVIX_MEMORY", "nonsense", 1);
    EXPECT_FALSE(initMemoryBudget());  // reported at start-up
    EXPECT_EQ(memoryFree(), kDefaultMemoryBudget);
    setenv("TAVIX_MEMORY", "", 1);
    EXPECT_TRUE(initMemoryBudget());  // empty: as if unset
    EXPECT_EQ(memoryFree(), kDefaultMemoryBudget);
    unsetenv("TAVIX_MEMORY");
    EXPECT_TRUE(initMemoryBudget());
    EXPECT_EQ(memoryFree(), kDefaultMemoryBudget);
    setMemoryBudget(100);
    // A charge beyond the budget is counted in full: releasing the same 150 brings back exactly
    // 100.
    memoryCharge(150);
    EXPECT_EQ(memoryFree(), 0u);  // never below 0
    memoryRelease(150);
    EXPECT_EQ(memoryFree(), 100u);
}

TEST(IoResultTest, TakingClearsAndErrnoMaps) {
    setIoResult(5);
    EXPECT_EQ(peekIoResult(), 5);
    EXPECT_EQ(takeIoResult(), 5);
    EXPECT_EQ(takeIoResult(), 0);
    struct Case { int err; int code; };
    // Several errors share a code, so the way back from a code to one errno is not unique.
    const Case cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EISDIR, 5},
                          {EIO, 100}, {ENOSPC, 101}, {EDQUOT, 101}, {EROFS, 150},
                          {ELOOP, 5},  {EBADF, 5}};
    for (const Case& c : cases) EXPECT_EQ(dosCodeFromErrno(c.err), c.code) << c.err;
    // Only the range is checked for an errno outside the table; it must not be 0, which would read
    // as success.
    int other = dosCodeFromErrno(ETXTBSY);
    EXPECT_NE(other, 0);
    EXPECT_TRUE(other < 2 || other > 200);  // a code without a text of its own
}

TEST(KeyCodesTest, AltLettersUseThePcScanCodes) {
    // Scan codes follow the keyboard's rows, not the alphabet: Q to P are 16 to 25, A to L 30 to
    // 38, Z to M 44 to 50. These are the ends of each row.
    EXPECT_EQ(altScanCode('Q'), 16);
    EXPECT_EQ(altScanCode('p'), 25);
    EXPECT_EQ(altScanCode('A'), 30);
    EXPECT_EQ(altScanCode('L'), 38);
    EXPECT_EQ(altScanCode('Z'), 44);
    EXPECT_EQ(altScanCode('M'), 50);
    EXPECT_EQ(altScanCode('1'), 0);
    EXPECT_EQ(namedKeyScan("PgDn"), 81);
    EXPECT_EQ(namedKeyScan("F1"), 59);
    EXPECT_EQ(namedKeyScan("nothing"), 0);
}

TEST(Cp437Test, GlyphsAndTheWayBack) {
    EXPECT_EQ(cp437Glyph(26), U'\u2192');
    EXPECT_EQ(cp437Glyph(27), U'\u2190');
    EXPECT_EQ(cp437Glyph(127), U'\u2302');
    EXPECT_EQ(cp437Glyph(0), U' ');
    EXPECT_EQ(cp437Glyph(255), U' ');
    EXPECT_EQ(cp437Glyph(0xC9), U'\u2554');
    // The loop stops before 255 because that glyph is a plain blank, which does not lead back to
    // 255; the no-break space does.
    for (int code = 128; code < 255; ++code) EXPECT_EQ(cp437FromUnicode(cp437Glyph(static_cast<uint8_t>(code))), code);
    EXPECT_EQ(cp437FromUnicode(U'\u00A0'), 255);
    EXPECT_EQ(cp437FromUnicode(U'\u20AC'), -1);  // the euro sign has no code
    EXPECT_EQ(cp437FromUnicode(U'A'), 'A');
    EXPECT_EQ(cp437AsciiFallback(0xC4), '-');
    EXPECT_EQ(cp437AsciiFallback(0xBA), '|');
    EXPECT_EQ(cp437AsciiFallback(0xDA), '+');
}

TEST(Cp437Test, Utf8DecodingRejectsMalformedInput) {
    struct Case { std::string bytes; std::vector<char32_t> chars; };
    // Malformed input gives one U+FFFD for each bad byte, so the three bytes of a surrogate give
    // three, and decoding resumes at the next byte.
    const Case cases[] = {
        {"a\xC3\xA9", {U'a', U'\u00E9'}},
        {"\xE2\x94\x80", {U'\u2500'}},
        {"\xF0\x9F\x98\x80", {U'\U0001F600'}},
        {"\xC3", {0xFFFD}},                 // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},     // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate
        {"\xFF" "b", {0xFFFD, U'b'}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        // decodeUtf8 moves pos itself, and must do so on bad bytes too, or the loop would not end.
        size_t pos = 0;
        while (pos < c.bytes.size()) got.push_back(decodeUtf8(c.bytes, pos));
        EXPECT_EQ(got, c.chars);
    }
    EXPECT_EQ(cp437ToUtf8("\x80\xC4x"), "\xC3\x87\xE2\x94\x80x");
}

TEST(HostNamesTest, HostNamesInCodePage437) {
    EXPECT_EQ(hostNameToCp437("caf\xC3\xA9.txt"), "caf\x82.txt");
    // The euro sign's three bytes become a single underscore, since the replacement counts
    // characters and not bytes.
    EXPECT_EQ(hostNameToCp437("euro\xE2\x82\xAC"), "euro_");
    EXPECT_EQ(hostNameToCp437("bad\xFFname"), "bad_name");
    EXPECT_EQ(hostNameToCp437("tab\there"), "tab_here");  // no control character reaches a name
    EXPECT_EQ(dosNameToHost("caf\x82"), "caf\xC3\xA9");
}

}  // namespace

namespace {

TEST(TerminalNoticeTest, TheTooSmallNoticeIsBrokenBetweenWordsAndNeverCutInOne) {
    struct Case {
        int columns, rows;
        std::vector<std::string> lines;
    };
    // The full sentence has 41 characters, so at 40 columns it breaks, and the size 80 x 25 moves
    // down as one unit. The 16-character short form is used when the broken sentence needs more
    // rows than there are.
    const Case cases[] = {
        {79, 25, {"Please make the terminal at least 80 x 25"}},
        {41, 10, {"Please make the terminal at least 80 x 25"}},
        {40, 10, {"Please make the terminal at least", "80 x 25"}},
        {20, 10, {"Please make the", "terminal at least", "80 x 25"}},
        {7, 10, {"Please", "make", "the", "termina", "at", "least", "80 x 25"}},  // a word wider than the terminal
        {40, 1, {"At least 80 x 25"}},  // no room for two lines: the short form
        {10, 2, {"At least", "80 x 25"}},
        {0, 5, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tooSmallNoticeLines(c.columns, c.rows), c.lines) << c.columns << " x " << c.rows;
        for (const std::string& line : tooSmallNoticeLines(c.columns, c.rows))
            EXPECT_LE(static_cast<int>(line.size()), c.columns);
    }
}

}  // namespace
