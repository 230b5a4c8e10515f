// Matching an entry's names against the file-name mask of the search (the
// browse screen's Find and tavix find): its short name by the program's
// wildcard rule, its long name by the rule of the host's long names. Plain
// functions of texts, so that a reader that walks a catalog file without
// building its tree can match as the search does.
#pragma once

#include <string>
#include <string_view>

// wildcardMatch (pattern, name) of the masks, by a route that costs one
// pass over the name and its pattern: the search runs it on every entry.
// The pattern and the name are code page 437, compared exactly; the name
// matches when it begins with the pattern, else "?" is one character and
// "*" any run of one character or more while the name lasts, and the whole
// name must be used up.
bool fileNameMatches(std::string_view pattern, std::string_view name);

// A long name (the host's bytes, UTF-8 as a rule) against a pattern in
// UTF-8: the letters a to z compared without regard to case, every other
// character exactly; the name matches when it begins with the pattern, else
// "?" is one character (a UTF-8 character, or a byte that begins none) and
// "*" any run, the empty one too, and the whole name must be used up.
bool longNameMatches(std::string_view pattern, std::string_view longName);

// The search's mask in the two forms that the two names are matched with:
// in code page 437 with a to z in capitals, as the Find dialog leaves it,
// and in UTF-8 (from the same text, or as typed at the shell).
struct FindMask {
    std::string shortForm;
    std::string longForm;
    // False for a mask typed at the shell with characters that code page
    // 437 lacks: no short name can hold them (its "_" in their place would
    // match the short names' own stand-ins), so only long names are matched.
    bool matchesShortNames = true;
};
// The mask of a text in code page 437 (already in capitals).
FindMask findMaskOf(std::string_view cp437Text);
// A name whose first character cannot be the pattern's: when the pattern
// begins with a character other than "*" and "?", every name it matches
// begins with that character (the short names exactly, the long names
// without regard to case). Most names of a search fail here, so it is
// asked before the matchers are called.
inline bool firstCharacterDiffers(std::string_view pattern, std::string_view name, bool folded) {
    if (pattern.empty() || pattern[0] == '*' || pattern[0] == '?') return false;
    if (name.empty()) return true;
    char p = pattern[0], n = name[0];
    if (folded) {
        p = p >= 'a' && p <= 'z' ? static_cast<char>(p - 'a' + 'A') : p;
        n = n >= 'a' && n <= 'z' ? static_cast<char>(n - 'a' + 'A') : n;
    }
    return p != n;
}
// An entry matches when its short name or its long name does. (Inline: the
// searches ask it of every entry.)
inline bool findMaskMatches(const FindMask& mask, std::string_view shortName, std::string_view longName) {
    return (mask.matchesShortNames && !firstCharacterDiffers(mask.shortForm, shortName, false) &&
            fileNameMatches(mask.shortForm, shortName)) ||
           (!longName.empty() && !firstCharacterDiffers(mask.longForm, longName, true) &&
            longNameMatches(mask.longForm, longName));
}
