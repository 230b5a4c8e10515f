// Find First / Find Next of the current directory, as the DOS directory
// search gives them: entries in byte order of their host names, "." and ".."
// first inside a subdirectory, DOS short names in capitals, the attribute
// byte, the DOS date and time words and the full size.
//
// Only directories and regular files are delivered; symbolic links, devices,
// pipes and sockets count as system files and are never delivered (nor
// opened). The label file of a drive's top directory is never delivered,
// nor the lock file of a catalog (file_lock.h) in any directory. A
// directory that cannot be listed ends its search at once, as an empty one.
#pragma once

#include <cstdint>
#include <string_view>

struct VolumeWalk;

// The entry of the disk transfer area after a search.
struct SearchRecord {
    uint8_t attr;
    uint16_t time;       // DOS packed time
    uint16_t date;       // DOS packed date
    uint64_t size;       // bytes, not cut to 32 bits
    // The entry's inode on the directory's own file system; 0 for "." and
    // "..", and for a directory that another file system is mounted on.
    uint64_t inode;
    uint8_t nameLength;
    char name[13];       // code page 437, zero-terminated
    // Whether the short name was made up for a host name that is no 8.3
    // name ("BACKUP~1.ARC" for "backup.archive"), and then that host name's
    // own extension: after its last dot (dots in front not counting), in
    // code page 437 capitals, cut to 12 characters; empty without one. For
    // any other name the short name's extension is the host name's.
    bool longName;
    uint8_t hostExtLength;
    char hostExt[12];
    // The entry's own name on the host, its bytes as the file system gave
    // them; valid until the next findNext or endSearch.
    std::string_view hostName;
    std::string_view nameView() const { return {name, nameLength}; }
    std::string_view hostExtView() const { return {hostExt, hostExtLength}; }
};

// The host file that holds a drive's label; the search leaves it out.
constexpr const char* kLabelFileName = ".tavix-label";

// Starts a search of the current directory (by its host path) with a DOS
// pattern ("*.*") and an attribute mask (hidden 02h, system 04h and
// directory 10h entries are delivered only when their bits are in it). 0 and
// the first entry in `record`, or 18 when there is none (also for a
// directory that cannot be listed).
int findFirst(std::string_view pattern, uint8_t attrMask, SearchRecord& record);
// The same search of the directory a volume's walk stands in (dir_walk.h),
// with the walk's listing and what the read-ahead found of its entries; the
// subdirectories it delivers are the ones the walk will enter.
int findFirstInWalk(VolumeWalk& walk, std::string_view pattern, uint8_t attrMask, SearchRecord& record);
// Whether the last findFirst or findFirstInWalk met a directory that could
// not be listed (and so ended at once, as for an empty one): for a reader
// that must know whether the whole tree was read.
bool lastSearchUnlisted();
// The next entry of the search: 0, or 18 at its end.
int findNext(SearchRecord& record);
// Ends the search early and lets its directory go.
void endSearch();

// The DOS pattern rule: the pattern and name taken as 8 + 3 characters, "*"
// filling its part with "?", "?" matching any character.
bool dosPatternMatch(std::string_view pattern, std::string_view name);
// The DOS date and time words of a host time in local time, clamped to
// 1 January 1980 and 31 December 2107.
void dosDateTime(int64_t seconds, uint16_t& date, uint16_t& time);
// The DOS date word of a time in local time (an archive member's), or 0
// before 1980 and after 2107.
uint16_t dosDateOrZero(int64_t seconds);
