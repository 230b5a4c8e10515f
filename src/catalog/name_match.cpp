#include "catalog/name_match.h"

#include <algorithm>

#include "catalog/catalog_tree.h"
#include "platform/host/cp437.h"

namespace {

// The pattern characters against as many name characters, "?" standing for
// any.
bool segmentFits(std::string_view segment, std::string_view name) {
    for (size_t i = 0; i < segment.size(); ++i)
        if (segment[i] != '?' && segment[i] != name[i]) return false;
    return true;
}

// The bytes of the character at `at`: a whole UTF-8 character, or one byte
// that begins none.
size_t characterLength(std::string_view text, size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
    size_t next = at;
    decodeUtf8(text, next);
    return next - at;
}

}  // namespace

bool fileNameMatches(std::string_view pattern, std::string_view name) {
    pattern = pattern.substr(0, std::min<size_t>(pattern.size(), kTextMax));
    name = name.substr(0, std::min<size_t>(name.size(), kTextMax));
    // Compared a character at a time: the names are short, and most differ
    // at once.
    size_t same = 0;
    while (same < pattern.size() && same < name.size() && pattern[same] == name[same]) ++same;
    if (same == pattern.size()) return true;
    // What comes before the first "*" must fit the name's first characters,
    // and what comes after the last "*" its last ones: most names fail here.
    size_t firstStar = 0;
    while (firstStar < pattern.size() && pattern[firstStar] != '*') ++firstStar;
    if (firstStar == pattern.size()) return name.size() == pattern.size() && segmentFits(pattern, name);
    std::string_view lead = pattern.substr(0, firstStar);
    std::string_view tail = pattern.substr(pattern.rfind('*') + 1);
    if (name.size() < lead.size() + tail.size() || !segmentFits(lead, name) ||
        !segmentFits(tail, name.substr(name.size() - tail.size())))
        return false;
    // The pattern against the whole name, each "*" taking as few characters
    // as lets the rest match, the last "*" met taking one more whenever the
    // rest fails. A "*" is only ever met while a name character is left, and
    // the pattern must end with the name: the two rules that set the
    // program's matching apart from the usual one.
    size_t i = 0, j = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (j < name.size()) {
        if (i < pattern.size() && pattern[i] == '*') {
            star = i++;
            resume = j;
        } else if (i < pattern.size() && (pattern[i] == '?' || pattern[i] == name[j])) {
            ++i;
            ++j;
        } else if (star != std::string_view::npos) {
            i = star + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    return i == pattern.size();
}

bool longNameMatches(std::string_view pattern, std::string_view longName) {
    if (longName.empty()) return false;
    const size_t m = pattern.size(), n = longName.size();
    size_t k = 0;
    while (k < m && k < n && upperChar(pattern[k]) == upperChar(longName[k])) ++k;
    if (k == m) return true;  // the name begins with the pattern
    // Each "*" takes as few characters as lets the rest match, the last one
    // met taking one character more whenever the rest fails; "?" and every
    // step of a "*" take a whole character, so that the name is always cut
    // between characters.
    size_t i = 0, j = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (j < n) {
        if (i < m && pattern[i] == '*') {
            star = i++;
            resume = j;
        } else if (i < m && pattern[i] == '?') {
            ++i;
            j += characterLength(longName, j);
        } else if (i < m && upperChar(pattern[i]) == upperChar(longName[j])) {
            ++i;
            ++j;
        } else if (star != std::string_view::npos) {
            i = star + 1;
            resume += characterLength(longName, resume);
            j = resume;
        } else {
            return false;
        }
    }
    while (i < m && pattern[i] == '*') ++i;
    return i == m;
}

FindMask findMaskOf(std::string_view cp437Text) { return {std::string(cp437Text), cp437ToUtf8(cp437Text), true}; }
