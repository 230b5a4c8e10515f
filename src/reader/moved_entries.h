// Renames and moves within a volume, on update: the comments that matching
// by name left on the catalogued volume go to the entries they were on,
// where those can be told for certain.
//
// After the update has found each entry's old self by its name in the
// directory of the same path (takeOverNamesake), an old entry with a
// comment may be left without a partner, and so may new entries: a file
// renamed or moved to another folder, a folder renamed. Each such comment is
// carried to an unpartnered new entry that is certainly the same file or
// folder, or else dropped:
//
// 1. The same file: the new entry of the same inode, on the same file
//    system (the two volumes' identities name one), of the same size and
//    date; for a folder, the same inode alone (its date changes with what
//    it holds).
// 2. Else the only one of its kind: the one unpartnered new file of that
//    size and date in the volume; for a folder, the one unpartnered new
//    folder holding the same set of entry names. The old entry must be the
//    only unpartnered old one of its kind too: where two old files of one
//    size and date have gone, either could be the new one, and where two
//    new ones came, either could be the old.
//
// Where either step leaves more than one candidate, nothing is carried; a
// comment is never put on a file it was not on. A new entry that holds a
// text already (one of a part of the volume not read this time, taken over
// whole) takes none. Archive members have no inodes and are matched by
// step 2, with the files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CatalogNode;

// Whether an old entry's text goes over to its new entry on update. An old
// entry without a comment gives nothing, and the new entry keeps what it has
// (an archive's mark). Nor does an old mark of an archive (corrupted,
// encrypted list, listed in part): it is the reader's finding, made anew at
// every reading (an archive mended since has none).
bool carriesComment(const CatalogNode* oldEntry);

// A directory node's path below its volume's top ("\UTIL"), without the
// volume's name that a catalogued volume's directory texts begin with.
std::string_view pathOnVolume(const CatalogNode* dir, const CatalogNode* volume);
// A directory's host path below its volume's top directory: its long name,
// else its path (pathOnVolume) with "/" for each backslash.
std::string hostPathOf(const CatalogNode* dir, std::string_view path);

// What the matching of renamed and moved entries came to.
struct MovedComments {
    uint64_t moved = 0;    // comments carried to entries renamed or moved
    uint64_t dropped = 0;  // comments left behind, no entry being certainly theirs
};

// The counts as one line: "2 comments" and `movedTail`, then ", 1" and
// `droppedTail` ("1 comment" where none moved); empty when both are 0.
std::string movedCommentsText(const MovedComments& counts, std::string_view movedTail, std::string_view droppedTail);

// What the match by name can tell of those it left without a partner, as
// it finds them (so that they need not be looked for in the whole of both
// volumes again). Where `known` is false nothing was gathered.
struct NameMatchRest {
    bool known = false;
    // The old entries that still have a comment to carry, with their
    // directories.
    std::vector<std::pair<CatalogNode*, const CatalogNode*>> oldLeft;
    // The new entries that the match found no old entry of that name for,
    // with their directories.
    std::vector<std::pair<CatalogNode*, const CatalogNode*>> newAlone;
    // New directories none of whose entries has a partner (no old one has
    // their path).
    std::vector<const CatalogNode*> newAloneDirectories;
    // New directories whose entries the match did not look up (nothing to
    // carry there): which have a partner is yet to be told.
    std::vector<const CatalogNode*> newToTell;
};

// Carries the comments still on the catalogued volume `old` (its entries
// found by name have given theirs up) to the new volume's renamed and moved
// entries, as above. `byHostNames`: the update found entries by their host
// names in directories of the same host paths (else by short names in
// directories of the same paths), which tells which entries have a
// partner. `takenWhole`: the new volume's directory nodes taken over from
// `old` (the parts not read this time), whose entries take nothing.
MovedComments carryMovedComments(CatalogNode* volume, CatalogNode* old, bool byHostNames,
                                 const std::vector<CatalogNode*>& takenWhole, const NameMatchRest& rest = {});
