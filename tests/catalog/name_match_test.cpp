// Matching an entry's names against the search's file-name mask: the short
// name by the program's wildcard rule, the long name by the host's.
#include "catalog/name_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/masks.h"

namespace {

// Every text of up to `length` characters over the alphabet.
std::vector<std::string> allTexts(std::string_view alphabet, size_t length) {
    std::vector<std::string> texts{""};
    for (size_t start = 0, end = 1; length-- > 0; start = end, end = texts.size())
        for (size_t i = start; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
    return texts;
}

TEST(FileNameMatchTest, AgreesWithWildcardMatchOnEveryShortPatternAndName) {
    std::vector<std::string> patterns = allTexts("AB*?", 5);
    std::vector<std::string> names = allTexts("AB*.", 4);
    size_t matches = 0;
    for (const std::string& pattern : patterns)
        for (const std::string& name : names) {
            bool expected = wildcardMatch(pattern, name);
            ASSERT_EQ(fileNameMatches(pattern, name), expected) << '"' << pattern << "\" \"" << name << '"';
            matches += expected;
        }
    EXPECT_GT(matches, 0u);
    EXPECT_LT(matches, patterns.size() * names.size());
}

TEST(FileNameMatchTest, TheTableOfTheMatchingRule) {
    struct Case {
        const char* pattern;
        const char* name;
        bool result;
    };
    const Case cases[] = {
        {"*.COM", "COMMAND.COM", true}, {"*.COM", ".COM", true}, {"*.C?M", "X.COM", true},
        {"COM", "COMMAND.COM", true},   {"", "ANY", true},         {"A?C", "ABC", true},
        {"A?C", "ABCD", false},         {"ABC*", "ABC", false},    {"ABC*", "ABCD", true},
        {"*.*", "README", false},       {"*.*", "READ.ME", true},  {"READ*.*", "README.TXT", true},
        {"*A", "BANANA", true},         {"a*", "ABC", false},      {"            ", "README.TXT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameMatches(c.pattern, c.name), c.result) << c.pattern << " " << c.name;
}

}  // namespace

namespace {

TEST(LongNameMatchTest, TheTableOfTheLongNameRule) {
    struct Case {
        const char* pattern;
        const char* name;
        bool result;
    };
    const Case cases[] = {
        // The names the user gave, found as typed in capitals.
        {"CHANGELOG.DEBIAN*", "changelog.Debian.gz", true},
        {"LIBSTDC*", "libstdc++6", true},
        {"LIBSTDC", "libstdc++6", true},          // a text without wildcards: the names that begin with it
        {"HOLIDAY PHOTO", "Holiday Photo 00001.jpeg", true},
        {"*.JPEG", "Holiday Photo 00001.jpeg", true},
        {"*PHOTO*", "Holiday Photo 00001.jpeg", true},
        {"*photo*", "Holiday Photo 00001.jpeg", true},  // either case, in the pattern too
        {"*.JPG", "Holiday Photo 00001.jpeg", false},
        // "*" any run, the empty one too; "?" exactly one character.
        {"README*", "readme", true},
        {"*README", "readme", true},
        {"R*E*A*D*M*E", "readme", true},
        {"READ?E", "readme", true},
        {"READ??", "readme", true},
        {"READ?", "readme", false},                  // the whole name must be used up
        {"?EADME", "readme", true},
        {"READ??E", "readme", false},
        {"*.TXT", "notes.txt.bak", false},          // the whole name must be used up
        {"*.*", "README", false},
        {"*", "anything at all", true},
        // Letters a to z only compare in either case; others as they are.
        {"CAF\xC3\xA9*", "caf\xC3\xA9.txt", true},
        {"CAF\xC3\x89*", "caf\xC3\xA9.txt", false},  // É is not é
        {"CAF?.TXT", "caf\xC3\xA9.txt", true},        // "?" takes a whole character
        {"CAF??.TXT", "caf\xC3\xA9.txt", false},
        {"*\xE6\x97\xA5*", "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
        {"?\xE6\x9C\xAC.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
        // A byte that begins no character is one character.
        {"BAD?NAME", "bad\xFFname", true},
        {"BAD*NAME", "bad\xFF\xFEname", true},
        {"BAD??NAME", "bad\xFF\xFEname", true},
        // No long name matches nothing.
        {"", "", false},
        {"*", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(longNameMatches(c.pattern, c.name), c.result) << c.pattern << " " << c.name;
}

// The search asks first whether a name's first and last characters rule it
// out; that must never turn away a name that one of the two rules would
// take.
TEST(LongNameMatchTest, AnEntryMatchesExactlyWhenOneOfItsNamesDoes) {
    const std::vector<std::string> patterns = allTexts("Aa*?\xC3", 4);
    const std::vector<std::string> names = allTexts("AaB\xC3", 4);
    size_t matches = 0;
    for (const std::string& pattern : patterns) {
        const FindMask mask{pattern, pattern, true};
        for (const std::string& shortName : names) {
            ASSERT_EQ(findMaskMatches(mask, shortName, ""), fileNameMatches(pattern, shortName))
                << '"' << pattern << "\" \"" << shortName << '"';
            bool expected = fileNameMatches(pattern, "B") || longNameMatches(pattern, shortName);
            ASSERT_EQ(findMaskMatches(mask, "B", shortName), expected) << '"' << pattern << "\" \"" << shortName << '"';
            matches += expected;
        }
    }
    EXPECT_GT(matches, 0u);
    EXPECT_LT(matches, patterns.size() * names.size());
    // A short name is matched with the pattern cut to its first 80
    // characters: the last one of the pattern as given does not count.
    const std::string cut = "*" + std::string(79, 'A');
    const FindMask longer{cut + "Z", cut + "Z", true};
    const std::string name = "B" + std::string(79, 'A');
    ASSERT_TRUE(fileNameMatches(longer.shortForm, name));
    EXPECT_TRUE(findMaskMatches(longer, name, ""));
}

TEST(LongNameMatchTest, AnEntryMatchesByEitherName) {
    const FindMask readme = findMaskOf("README*");
    EXPECT_TRUE(findMaskMatches(readme, "README.TXT", ""));
    EXPECT_TRUE(findMaskMatches(readme, "READ~1.TXT", "readme first.txt"));
    EXPECT_FALSE(findMaskMatches(readme, "READ~1.TXT", ""));
    // The short rule keeps its own ways: "*" needs a character, and case
    // counts there.
    EXPECT_FALSE(findMaskMatches(findMaskOf("README*"), "README", ""));
    EXPECT_TRUE(findMaskMatches(findMaskOf("README*"), "README", "readme"));
    // The mask in code page 437 meets the long names in UTF-8: \x82 is é.
    const FindMask cafe = findMaskOf("CAF\x82*");
    EXPECT_EQ(cafe.longForm, "CAF\xC3\xA9*");
    EXPECT_TRUE(findMaskMatches(cafe, "CAF\x82.TXT", "caf\xC3\xA9.txt"));
    EXPECT_TRUE(findMaskMatches(cafe, "CAFE~1.TXT", "caf\xC3\xA9 noir.txt"));
    EXPECT_FALSE(findMaskMatches(cafe, "CAFE.TXT", "cafe.txt"));
}

}  // namespace
