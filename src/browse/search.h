// Finding entries in the list on screen: by file-name mask, by comment text,
// or by free space (a volume with more than so many bytes free). The F key
// asks and searches from the top; the N key repeats the last search from
// the entry after the selection. The search state lasts for the run.
#pragma once

#include <string>

#include "browse/entry_list.h"
#include "catalog/name_match.h"

enum SearchKind : char {
    kSearchNone = 0,
    kSearchFiles = 'F',
    kSearchComments = 'C',
    kSearchSpace = 'S',
};

// The file-name pattern or the comment text, in capitals; during a
// free-space search the text its messages show.
extern std::string searchText;
// The free-space amount as typed, and as a number.
extern std::string freeSpaceText;
extern double freeSpaceRequired;
extern SearchKind lastSearchKind;

// The F key. Returns the new selection; 0 stands for the place before the
// first entry.
int findDialog(const EntryList& list, int selection);
// Searches entries start + 1 onward; the index of the first match, or
// `start` when there is none (after telling the user).
int searchEntries(const EntryList& list, int start, SearchKind kind);

// The search itself, without a word on the screen: the index of the first
// entry from `from` on that the search of `kind` matches (with searchText
// or freeSpaceRequired as the dialog leaves them; by file name, an entry
// whose short name or long name the mask matches), or
// count + 1 when there is none. searchEntries and the find command both
// walk a list with it.
int firstMatch(const EntryList& list, int from, SearchKind kind);
// True when `needle` occurs in the comment with a to z in capitals; the
// comment is compared a character at a time, so a search of a long list
// allocates and copies nothing per entry.
bool commentHolds(std::string_view comment, std::string_view needle);
// The search of `kind` on one node's fields, as firstMatch makes it on
// each entry; `mask` is fileNameMask's. (Inline: asked of every entry.)
inline bool fieldsMatch(const NodeFields& fields, SearchKind kind, const FindMask& mask) {
    switch (kind) {
    case kSearchFiles: return findMaskMatches(mask, fields.name, fields.longName);
    case kSearchComments: return fields.hasText && commentHolds(fields.text, searchText);
    case kSearchSpace: return fields.size > freeSpaceRequired && (fields.attr & (kAttrDirectory | kAttrVolume));
    default: return false;
    }
}
// The mask that the file-name search matches with: searchText's, or the
// mask given at the shell while searchText is the one made from it.
FindMask fileNameMask();
// The file-name search of tavix find: searchText made from a mask given at
// the shell (UTF-8), in capitals; while searchText stays that, long names
// are matched with the mask as given, also with the characters that code
// page 437 lacks (which are "_" in searchText; a mask with one matches no
// short name).
void setFileNameSearch(std::string_view utf8Mask);

// Reads a free-space amount: leading blanks, an optional sign, digits, an
// optional fraction after ".", an optional exponent after E or e; false for
// an empty text or any other character.
bool parseFreeSpace(std::string_view text, double& value);

// Back to the state at program start (tests).
void resetSearchState();
