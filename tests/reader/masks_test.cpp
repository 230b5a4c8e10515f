/*
 * Checks the rules that decide which file names a scan keeps: the wildcard matcher by itself, then
 * the include and exclude lists built on it, then the archive name test. The list and archive
 * checks take only a name as argument and read their masks and switches from globals, so the tests
 * steer them by assigning maskSet, includeActive, excludeActive and archiveReadOn before the call.
 */
#include "reader/masks.h"

#include "support/harness.h"

namespace {

class MasksTest : public ::testing::Test {
protected:
    // Tests here overwrite the global masks and switches; without this reset BuiltInMaskSet would
    // depend on which test ran before it.
    void SetUp() override { resetProgramState(); }
};

struct MatchCase {
    const char* pattern;
    const char* name;
    bool expected;
};

TEST_F(MasksTest, WildcardMatchFollowsEveryCaseOfItsRule) {
    // In these rows a pattern without wildcards matches as a prefix, while one with wildcards must
    // cover the whole name: COM accepts COMMAND.COM, but A?C refuses ABCD.
    const MatchCase cases[] = {
        {"*.COM", "COMMAND.COM", true},
        {"*.COM", ".COM", true},
        {"*.C?M", "X.COM", true},
        {"COM", "COMMAND.COM", true},       // a leading part matches
        {"", "ANY.NAM", true},
        {"", "", true},
        {"A?C", "ABC", true},
        {"A?C", "ABCD", false},
        {"ABC*", "ABC", false},             // "*" at the end needs a character
        {"ABC*", "ABCD", true},
        {"*.*", "README", false},
        {"*.*", "READ.ME", true},
        {"READ*.*", "README.TXT", true},
        {"*A", "BANANA", true},
        {"a*", "ABC", false},               // case counts
        {"            ", "README.TXT", false},
        {"?", "", false},
        {"*", "", false},
        {"*", "X", true},
        {"**", "X", true},                  // the first star takes nothing, the second the X
        {"X**", "X", false},                // no character left for either star
        {"*?*", "AB", true},
        {"README.TXT", "README.TX", false},
        {"*X*Y*Z", "AXBYCZ", true},
        {"*X*Y*Z", "AXBYCZQ", false},
        {"?*.EXE", ".EXE", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.expected) << c.pattern << " / " << c.name;
}

TEST_F(MasksTest, WildcardMatchWithManyStarsStaysQuickAndRight) {
    // A matcher that tried every way to share 80 letters among 40 stars would practically never
    // finish on the B pattern, as no B exists to end the search.
    std::string pattern(40, '*');
    std::string name(80, 'A');
    EXPECT_FALSE(wildcardMatch(pattern + "B", name));
    EXPECT_TRUE(wildcardMatch(pattern + "A", name));
}

TEST_F(MasksTest, BuiltInMaskSet) {
    const char* includes[] = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(maskSet.include[i], includes[i]);
    for (int i = 5; i < kMaskSlots; ++i) EXPECT_EQ(maskSet.include[i], std::string(12, ' '));
    for (int i = 0; i < kMaskSlots; ++i) EXPECT_EQ(maskSet.exclude[i], std::string(12, ' '));
    // With both lists off, the five built-in include masks filter nothing yet.
    EXPECT_FALSE(includeActive);
    EXPECT_FALSE(excludeActive);
    EXPECT_TRUE(archiveReadOn);
}

TEST_F(MasksTest, PassesMasksWithTheListsOnAndOff) {
    maskSet.exclude[0] = "*.BAK";
    struct Case {
        bool include, exclude;
        const char* name;
        bool expected;
    } cases[] = {
        {false, false, "OLD.BAK", true},   // both off: everything
        {false, false, "PIC.JPG", true},
        {false, true, "OLD.BAK", false},
        {false, true, "BAK.TXT", true},
        {true, false, "PIC.JPG", false},
        {true, false, "READ.TXT", true},
        {true, true, "OLD.BAK", false},    // matches no include mask
        {true, true, "X.COM", true},
    };
    for (const Case& c : cases) {
        includeActive = c.include;
        excludeActive = c.exclude;
        EXPECT_EQ(passesMasks(c.name), c.expected) << c.name << " include " << c.include << " exclude " << c.exclude;
    }
    // The include list alone decides when both are on, even against a match
    // of the exclude list.
    maskSet.exclude[1] = "*.COM";
    // X.COM now fits *.COM in both lists, so letting the exclude list veto an include match would
    // turn this result false.
    includeActive = excludeActive = true;
    EXPECT_TRUE(passesMasks("X.COM"));
}

TEST_F(MasksTest, IncludeListOfBlanksRetainsNothingAndMasksSeeTwelveCharacters) {
    // Unused slots hold blanks because an empty pattern matches any name, whereas twelve spaces do
    // not match README.TXT.
    for (std::string& m : maskSet.include) m = std::string(12, ' ');
    includeActive = true;
    EXPECT_FALSE(passesMasks("README.TXT"));
    maskSet.include[0] = "READ";
    EXPECT_TRUE(passesMasks("README.TXT"));
    EXPECT_TRUE(passesMasks("READ.ME"));
    maskSet.include[0] = "ABCDEFGH.TXT";
    // The name is cut to 12 before matching, so the longer name matches too.
    EXPECT_TRUE(passesMasks("ABCDEFGH.TXTX"));
    // ABCDEFGH.TXTX has 13 characters and reaches the matcher as ABCDEFGH.TXT, so the final X this
    // mask needs is gone.
    maskSet.include[0] = "*.TXTX";
    EXPECT_FALSE(passesMasks("ABCDEFGH.TXTX"));
}

TEST_F(MasksTest, IsArchiveNameFollowsTheSwitch) {
    EXPECT_TRUE(isArchiveName("TOOLS.ARC"));
    EXPECT_TRUE(isArchiveName("X.ARCHIVE"));
    EXPECT_FALSE(isArchiveName("TOOLS.ZIP"));
    EXPECT_FALSE(isArchiveName("tools.arc"));
    // The switch overrides the name: TOOLS.ARC was accepted above with it on.
    archiveReadOn = false;
    EXPECT_FALSE(isArchiveName("TOOLS.ARC"));
}

}  // namespace
