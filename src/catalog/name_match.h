// Matching an entry's names against the file-name mask of the search (the
// browse screen's Find and tavix find): its short name by the program's
// wildcard rule, its long name by the rule of the host's long names. Plain
// functions of texts, so that a reader that walks a catalog file without
// building its tree can match as the search does.
#pragma once

#include <string>
#include <string_view>

#include "catalog/catalog_tree.h"
#include "platform/host/dos_text.h"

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
// A name that the pattern cannot match, told by its first and last
// characters (the short names' exactly, the long names' without regard to
// case): a name that does not begin with the pattern's first character
// does not begin with the pattern, and then matches by the wildcards only,
// which take a name that begins with the pattern's first character and
// ends with its last, where those are other than "*" and "?". Most names
// of a search fail here, so it is asked before the matchers are called.
// (A short name is matched as cut to kTextMax, and its pattern too.)
inline bool nameCannotMatch(std::string_view pattern, std::string_view name, bool folded) {
    if (pattern.empty()) return false;
    if (name.empty()) return true;
    auto fold = [folded](char c) { return folded ? upperChar(c) : c; };
    const char first = fold(pattern[0]);
    if (fold(name[0]) == first) return false;
    if (first != '*' && first != '?') return true;
    if (!folded && (pattern.size() > kTextMax || name.size() > kTextMax)) return false;
    const char last = fold(pattern.back());
    return last != '*' && last != '?' && fold(name.back()) != last;
}
// An entry matches when its short name or its long name does. (Inline: the
// searches ask it of every entry.)
inline bool findMaskMatches(const FindMask& mask, std::string_view shortName, std::string_view longName) {
    return (mask.matchesShortNames && !nameCannotMatch(mask.shortForm, shortName, false) &&
            fileNameMatches(mask.shortForm, shortName)) ||
           (!longName.empty() && !nameCannotMatch(mask.longForm, longName, true) &&
            longNameMatches(mask.longForm, longName));
}
