#include "platform/volume/dir_search.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files/dos_drives.h"
#include "platform/volume/dir_walk.h"
#include "platform/host/dos_text.h"
#include "platform/host/file_attributes.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/volume/read_ahead.h"

namespace {

struct Search {
    std::shared_ptr<const HostListing> listing;
    int dirFd = -1;
    bool ownsFd = false;  // a descriptor of its own, or the walk's
    // The walk whose directory is searched, if one is: the subdirectories
    // delivered are noted in it.
    VolumeWalk* walk = nullptr;
    // The read-ahead's look at the entries, when it has one: the search
    // takes what it found rather than ask the host again.
    std::shared_ptr<AheadExamination> exam;
    size_t position = 0;
    int dotsLeft = 0;   // "." and ".." still to come
    bool topDirectory = false;
    std::string pattern;
    bool matchesAll = false;  // the pattern is "*.*" or the like: no test per entry
    uint8_t attrMask = 0;
    bool readOnlyFileSystem = false;
    uid_t user = 0;  // who the program runs as, for the read-only bit
};

Search search;

void closeSearch() {
    if (search.dirFd >= 0 && search.ownsFd) close(search.dirFd);
    search.dirFd = -1;
    search.ownsFd = false;
    search.walk = nullptr;
    search.exam.reset();
    search.listing.reset();
    search.position = 0;
    search.dotsLeft = 0;
}

// Pattern or name as the 11 characters of the 8 + 3 form.
void expand(std::string_view text, char out[11], bool isPattern) {
    std::memset(out, ' ', 11);
    size_t dot = text.find('.');
    std::string_view parts[2] = {text.substr(0, dot), dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1)};
    int widths[2] = {8, 3};
    char* field = out;
    for (int p = 0; p < 2; ++p) {
        int i = 0;
        for (char c : parts[p]) {
            if (i >= widths[p]) break;
            if (isPattern && c == '*') {
                while (i < widths[p]) field[i++] = '?';
                break;
            }
            field[i++] = c;
        }
        field += widths[p];
    }
}

void fillName(SearchRecord& record, std::string_view name) {
    record.nameLength = static_cast<uint8_t>(name.size() > 12 ? 12 : name.size());
    std::memcpy(record.name, name.data(), record.nameLength);
    record.name[record.nameLength] = 0;
    record.hostName = name;
    record.longName = false;
    record.hostExtLength = 0;
}

// Whether the short name was made up for the host name, and if so the host
// name's own extension. A made-up name always holds a "~"; a short name
// with one is not made up only when it is the host name in capitals, which
// then holds the "~" too (the rare case that needs the comparison).
void fillLongName(SearchRecord& record, std::string_view hostName) {
    std::string_view shortName = record.nameView();
    if (shortName.find('~') == std::string_view::npos) return;
    if (hostName.find('~') != std::string_view::npos && upperAscii(hostNameToCp437(hostName)) == shortName) return;
    record.longName = true;
    size_t start = hostName.find_first_not_of('.');
    hostName.remove_prefix(start == std::string_view::npos ? hostName.size() : start);
    size_t dot = hostName.rfind('.');
    if (dot == std::string_view::npos) return;
    std::string ext = upperAscii(hostNameToCp437(hostName.substr(dot + 1)));
    record.hostExtLength = static_cast<uint8_t>(std::min<size_t>(ext.size(), sizeof record.hostExt));
    std::memcpy(record.hostExt, ext.data(), record.hostExtLength);
}

bool passesAttrMask(uint8_t attr) { return (attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~search.attrMask) == 0; }

bool deliverDot(SearchRecord& record) {
    std::string_view name = search.dotsLeft == 2 ? "." : "..";
    --search.dotsLeft;
    // "." is the directory as it was listed; ".." is asked for.
    int64_t seconds = search.listing->mtimeSec;
    struct stat st;
    if (name == ".." && !(search.exam && aheadDotDot(*search.exam, seconds)))
        seconds = fstatat(search.dirFd, "..", &st, 0) == 0 ? st.st_mtim.tv_sec : 0;
    record.attr = kAttrDirectory;
    record.size = 0;
    record.inode = 0;
    dosDateTime(seconds, record.date, record.time);
    fillName(record, name);
    return passesAttrMask(kAttrDirectory) && dosPatternMatch(search.pattern, "*");
}

// Whether the user may write the file, as faccessat (W_OK, AT_EACCESS)
// answers, without asking it where the answer is plain from the file's
// owner and mode: root writes anything and an owner by the owner bits
// (access control lists never change the owner's bits), unless the file
// system is read-only. For anybody else's file the host was asked
// (examineEntry), since a list may grant or deny what the mode shows. (An
// immutable file is taken as its mode shows: telling it would cost a
// costlier stat for every file.)
bool userMayWrite(const EntryFacts& facts) {
    if (search.readOnlyFileSystem) return false;
    if (search.user == 0) return true;
    if (facts.uid == search.user) return (facts.mode & S_IWUSR) != 0;
    return facts.mayWrite == 1;
}

// Fills the record from the listing's entry at `index`; false when the
// entry is not delivered.
bool deliverEntry(size_t index, const HostListingEntry& entry, SearchRecord& record) {
    if (entry.shortLength == 0 || skippedEntryType(entry.type)) return false;
    const char* hostName = search.listing->hostNameZ(entry);
    if (search.topDirectory && std::strcmp(hostName, kLabelFileName) == 0) return false;
    if (!search.matchesAll && !dosPatternMatch(search.pattern, entry.shortView())) return false;
    // What the read-ahead found, or else a look now. A file that has
    // vanished since the listing, or cannot be looked at, is left out.
    const EntryFacts* facts = search.exam ? aheadFacts(*search.exam, index, search.dirFd) : nullptr;
    EntryFacts own;
    if (!facts) {
        examineEntry(search.dirFd, hostName, search.user, !search.readOnlyFileSystem, own);
        facts = &own;
    }
    if (!facts->found) return false;
    uint8_t attr;
    if (S_ISDIR(facts->mode))
        attr = kAttrDirectory;
    else if (S_ISREG(facts->mode))
        attr = kAttrArchive;
    else
        return false;
    if (hostName[0] == '.') attr |= kAttrHidden;
    if (!passesAttrMask(attr)) return false;
    if (!userMayWrite(*facts)) attr |= kAttrReadOnly;
    // The walk enters a subdirectory only when it is the one seen here.
    if (search.walk && S_ISDIR(facts->mode))
        noteWalkDirectory(*search.walk, *search.listing, entry, facts->device, facts->inode);
    record.attr = attr;
    record.size = S_ISDIR(facts->mode) ? 0 : facts->size;
    record.inode = facts->device == search.listing->device ? facts->inode : 0;
    dosDateTime(facts->mtimeSec, record.date, record.time);
    fillName(record, entry.shortView());
    record.hostName = search.listing->hostName(entry);
    fillLongName(record, record.hostName);
    return true;
}

}  // namespace

bool dosPatternMatch(std::string_view pattern, std::string_view name) {
    if (name == "." || name == "..") {
        char p[11];
        expand(pattern, p, true);
        for (int i = 0; i < 11; ++i)
            if (p[i] != '?' && (i < 8 || p[i] != ' ')) return false;
        return true;
    }
    char p[11], n[11];
    expand(pattern, p, true);
    expand(name, n, false);
    for (int i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

namespace {

// The DOS date and time words of a host time in local time; false, with
// nothing set, before 1980 or after 2107 (below 1980 too when the host
// cannot say).
bool dosDateTimeWithin(int64_t seconds, uint16_t& date, uint16_t& time, bool& late) {
    // Files of one tree mostly share their minutes: keep the last minute's
    // local time rather than ask for it for every file.
    static int64_t cachedMinute = INT64_MIN;
    static struct tm cached;
    late = false;
    int64_t minute = seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
    if (minute != cachedMinute) {
        time_t start = static_cast<time_t>(minute * 60);
        if (!localtime_r(&start, &cached)) return false;
        cachedMinute = minute;
    }
    int second = static_cast<int>(seconds - minute * 60);
    int year = cached.tm_year + 1900;
    if (year < 1980) return false;
    if (year > 2107) {
        late = true;
        return false;
    }
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((cached.tm_mon + 1) << 5) | cached.tm_mday);
    time = static_cast<uint16_t>((cached.tm_hour << 11) | (cached.tm_min << 5) | (second / 2));
    return true;
}

}  // namespace

void dosDateTime(int64_t seconds, uint16_t& date, uint16_t& time) {
    bool late;
    if (dosDateTimeWithin(seconds, date, time, late)) return;
    if (late) {
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
        date = (0 << 9) | (1 << 5) | 1;
        time = 0;
    }
}

uint16_t dosDateOrZero(int64_t seconds) {
    uint16_t date, time;
    bool late;
    return dosDateTimeWithin(seconds, date, time, late) ? date : 0;
}

namespace {
bool unlisted = false;  // the last findFirst could not list its directory
}

bool lastSearchUnlisted() { return unlisted; }

namespace {

// A new search with the pattern and attribute mask; its listing follows.
void beginSearch(std::string_view pattern, uint8_t attrMask) {
    closeSearch();
    unlisted = false;
    search.pattern = std::string(pattern);
    char expanded[11];
    expand(pattern, expanded, true);
    search.matchesAll = std::string_view(expanded, 11) == "???????????";
    search.user = geteuid();
    search.attrMask = attrMask;
}

// The first entry of the search whose listing has been taken.
int firstEntry(SearchRecord& record) {
    if (!search.listing) {
        closeSearch();
        unlisted = true;
        return kDosNoMoreFiles;
    }
    struct statvfs vfs;
    // Whether the file system is read-only, asked once per file system and
    // afresh at every top directory (a medium may have been remounted).
    static uint64_t knownDevice = UINT64_MAX;
    static bool knownReadOnly = false;
    if (search.listing->device != knownDevice || search.topDirectory) {
        knownReadOnly = fstatvfs(search.dirFd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
        knownDevice = search.listing->device;
    }
    search.readOnlyFileSystem = knownReadOnly;
    search.dotsLeft = search.topDirectory ? 0 : 2;
    return findNext(record);
}

}  // namespace

int findFirst(std::string_view pattern, uint8_t attrMask, SearchRecord& record) {
    beginSearch(pattern, attrMask);
    search.topDirectory = currentIsTopDirectory();
    int error = 0;
    search.listing = listHostDirectory(currentHostDirectory(), error, &search.dirFd);
    search.ownsFd = true;
    return firstEntry(record);
}

int findFirstInWalk(VolumeWalk& walk, std::string_view pattern, uint8_t attrMask, SearchRecord& record) {
    beginSearch(pattern, attrMask);
    int error = 0;
    WalkDirectory where;
    search.listing = listWalkDirectory(walk, error, where);
    search.topDirectory = where.driveTop;
    search.dirFd = where.fd;
    search.exam = std::move(where.exam);
    search.walk = &walk;
    return firstEntry(record);
}

int findNext(SearchRecord& record) {
    if (!search.listing) return kDosNoMoreFiles;
    while (search.dotsLeft > 0)
        if (deliverDot(record)) return kDosOk;
    const auto& entries = search.listing->entries;
    while (search.position < entries.size()) {
        size_t index = search.position++;
        if (deliverEntry(index, entries[index], record)) return kDosOk;
    }
    closeSearch();
    return kDosNoMoreFiles;
}

void endSearch() { closeSearch(); }
