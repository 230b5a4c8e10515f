#include "reader/dir_scanner.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/dir_search.h"
#include "platform/volume/dir_walk.h"
#include "platform/volume/volume_info.h"
#include "reader/archive_reader.h"
#include "reader/masks.h"

std::string searchPattern;

namespace {

constexpr uint8_t kSearchAttributes = kAttrHidden | kAttrDirectory;  // 12h

// The entries of the directory being read, linked in one go once it is read
// (the same order as one insert per entry). readDirectory finishes before
// the scanner descends, so one batch serves every level.
std::vector<CatalogNode*> batch;
// An archive file among the entries of a directory, and how it is read.
struct ArchiveFile {
    const CatalogNode* entry;
    ArchiveKind kind;
    bool operator<(const ArchiveFile& other) const { return entry < other.entry; }
};
// The archive files among the entries readDirectory has just read, for
// scanDirectory to hand to the archive reader.
std::vector<ArchiveFile> archivesRead;
// Whether the entries keep their inodes: while scanVolume reads a volume
// with an identity, on a file system whose inode numbers last, so that an
// update finds a file again after a rename or a move.
bool keepInodes = false;

}  // namespace

CatalogNode* newDirectoryNode(CatalogNode* volume, std::string_view path) {
    CatalogNode* directory = newNode();
    directory->setName("");
    directory->attr = 0;
    directory->size = 0.0;
    directory->date = 0;
    setNodePath(directory, path);
    insertChild(directory, volume);
    return directory;
}

bool readDirectory(VolumeWalk& walk, CatalogNode* directory, const ScanReport& report) {
    SearchRecord record;
    batch.clear();
    archivesRead.clear();
    int code = findFirstInWalk(walk, searchPattern, kSearchAttributes, record);
    bool listed = !lastSearchUnlisted();
    if (!listed && report.unlisted) report.unlisted(directory->textView());
    // The search ends with code 2 or 18; any other failure ends it too.
    while (code == kDosOk) {
        if (memoryFree() <= kReadMemoryThreshold) break;
        std::string_view name = record.nameView();
        bool retained = (record.attr & kAttrDirectory) != 0 || passesMasks(name);
        if (!name.empty() && name[0] == '.') retained = false;
        if (retained) {
            CatalogNode* node = newNode();
            node->setName(name);
            // The host's own name, where the short name is not it; the
            // inode, where it is kept.
            HostFacts facts;
            if (record.hostName != name) facts.longName = record.hostName;
            if (keepInodes) facts.inode = record.inode;
            setNodeHostFacts(node, facts);
            node->attr = record.attr;
            if (report.nodeMade) report.nodeMade();
            node->size = (record.attr & kAttrDirectory) ? -1.0 : static_cast<double>(record.size);
            node->date = record.date;
            node->firstChild = nullptr;
            batch.push_back(node);
            if (!(record.attr & kAttrDirectory)) {
                ArchiveKind kind = archiveKindOf(record);
                if (kind != ArchiveKind::None) archivesRead.push_back({node, kind});
            }
        }
        code = findNext(record);
    }
    endSearch();
    insertChildren(batch, directory);
    batch.clear();
    if (memoryFree() <= kReadMemoryThreshold) outOfMemory = true;
    return listed;
}

namespace {

// A part of the volume not read: noted in the output, and told.
void noteUnreadPart(const std::string& path, void (*tell)(std::string_view path), ScanOutput& output) {
    output.unreadParts.push_back(path);
    if (tell) tell(path);
}

// One directory of the walk down: its node, the child to take next, the
// archive files among its entries, and the child from which they are
// handed ahead to be listed (while there is room), with its place.
struct ScanLevel {
    CatalogNode* directory;
    CatalogNode* next;
    size_t nextIndex;
    std::vector<ArchiveFile> archives;  // sorted, for binary_search
    CatalogNode* ahead;
    size_t aheadIndex;
};

ArchiveKind archiveKindIn(const ScanLevel& level, const CatalogNode* child) {
    auto found = std::lower_bound(level.archives.begin(), level.archives.end(), ArchiveFile{child, ArchiveKind::None});
    return found != level.archives.end() && found->entry == child ? found->kind : ArchiveKind::None;
}

// Hands the level's archives of today's formats after the child being
// taken ahead to be listed, in the order the pass takes them, while there
// is room: their listings are made on the read-ahead's threads while the
// scanner goes on. The walk stands in the level's directory.
void listLevelArchivesAhead(VolumeWalk& walk, ScanLevel& level) {
    if (level.aheadIndex < level.nextIndex) {
        level.ahead = level.next;
        level.aheadIndex = level.nextIndex;
    }
    for (; level.ahead && !outOfMemory; level.ahead = level.ahead->next, ++level.aheadIndex) {
        ArchiveKind kind = archiveKindIn(level, level.ahead);
        if (kind != ArchiveKind::None && kind != ArchiveKind::Arc && !listArchiveAhead(walk, level.ahead, kind))
            return;
    }
}

// Makes the directory node of the walk's directory, known by `path`, and
// reads its entries into it.
ScanLevel readLevel(VolumeWalk& walk, CatalogNode* volume, std::string_view path, const ScanReport& report,
                    ScanOutput& output) {
    if (report.directory) report.directory(path);
    CatalogNode* directory = newDirectoryNode(volume, path);
    if (!readDirectory(walk, directory, report)) output.unreadParts.emplace_back(path);
    ScanLevel level{directory, directory->firstChild, 0, {}, directory->firstChild, 0};
    level.archives.swap(archivesRead);
    std::sort(level.archives.begin(), level.archives.end());
    if (!level.archives.empty()) listLevelArchivesAhead(walk, level);
    return level;
}

}  // namespace

// The scanner keeps its own stack of levels rather than recursing, so that
// a tree of any depth (tens of thousands of levels) needs no deeper machine
// stack: depth-first and pre-order as a recursive walk, each directory's
// node made and its entries read before any of its subdirectories, then
// its subdirectories and archives in one ascending pass over its entries.
void scanDirectory(VolumeWalk& walk, CatalogNode* volume, std::string_view path, const ScanReport& report,
                   ScanOutput& output) {
    std::vector<ScanLevel> levels;
    levels.push_back(readLevel(walk, volume, path, report, output));
    while (!levels.empty()) {
        ScanLevel& level = levels.back();
        CatalogNode* child = level.next;
        if (!child) {
            // This directory is done: back up to its parent's.
            levels.pop_back();
            if (!levels.empty()) leaveWalkDirectory(walk);
            continue;
        }
        level.next = child->next;
        ++level.nextIndex;
        if (child->attr & kAttrDirectory) {
            // Once memory has run short nothing more is read: the volume
            // will be dropped, and no directory node is made that could not
            // be paid for.
            if (outOfMemory) continue;
            // A subdirectory that cannot be entered keeps its entry but is
            // not read, and takes no step back up. "Path not found" is no
            // directory of the volume there (another file system or mount,
            // gone, a link or another directory in its place since it was
            // listed); any other code is a part of the volume not read (a
            // directory the user may not search).
            std::string below = std::string(level.directory->textView()) + "\\" + std::string(child->name());
            if (!enterWalkDirectory(walk, child->name())) {
                if (takeIoResult() != kDosPathNotFound) noteUnreadPart(below, report.unread, output);
                continue;
            }
            levels.push_back(readLevel(walk, volume, below, report, output));
        } else if (ArchiveKind kind = archiveKindIn(level, child); kind != ArchiveKind::None) {
            bool read;
            if (kind == ArchiveKind::Arc) {
                read = readArchive(walk, volume, level.directory->textView(), child, report);
            } else {
                listLevelArchivesAhead(walk, level);
                read = readListedArchive(walk, volume, level.directory->textView(), child, kind, report);
            }
            if (!read)
                noteUnreadPart(std::string(level.directory->textView()) + "\\" + std::string(child->name()),
                               report.unread, output);
        }
    }
}

void setDirectoryHostPaths(CatalogNode* volume) {
    // The directory nodes in the order they were made (the reverse of the
    // volume's list), each after the one that holds its entry, and by path.
    std::vector<CatalogNode*> made;
    for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) made.push_back(dir);
    std::reverse(made.begin(), made.end());
    std::unordered_map<std::string_view, size_t> byPath;
    for (size_t i = 0; i < made.size(); ++i) byPath.emplace(made[i]->textView(), i);
    // Whether each directory's host path is known yet: the top's is, and
    // each one reached from a known one through its entry.
    enum : uint8_t { kUnknown, kKnown, kKnownLate };
    std::vector<uint8_t> known(made.size(), kUnknown);
    if (!made.empty()) known[0] = kKnown;
    size_t reached = made.empty() ? 0 : 1;
    std::string path, hostPath;
    // The node made for an entry of `dir`, if any, takes its host path.
    auto follow = [&](CatalogNode* dir, CatalogNode* entry, uint8_t how) {
        path.assign(dir->textView());
        path += '\\';
        path += entry->name();
        auto found = byPath.find(path);
        if (found == byPath.end() || known[found->second] != kUnknown) return;
        known[found->second] = how;
        ++reached;
        if (dir->longName().empty() && entry->longName().empty()) return;  // the host path is the path
        hostPath = dir->longName().empty() ? slashedPath(dir->textView()) : std::string(dir->longName());
        hostPath += '/';
        hostPath += hostNameOf(entry);
        if (memoryFree() <= kReadMemoryThreshold + longNameCharge(hostPath.size())) {
            outOfMemory = true;
            return;
        }
        setNodeLongName(made[found->second], hostPath);
    };
    // The subdirectories first; then, when some node is left that no
    // subdirectory has taken, the archives' nodes, made for files, and the
    // nodes of the folders inside them, which come after their archive's.
    for (size_t i = 0; i < made.size(); ++i)
        if (known[i] == kKnown)
            for (CatalogNode* entry = made[i]->firstChild; entry && !outOfMemory; entry = entry->next)
                if (entry->attr & kAttrDirectory) follow(made[i], entry, kKnown);
    if (reached == made.size()) return;
    for (size_t i = 0; i < made.size(); ++i) {
        if (known[i] == kUnknown) continue;
        for (CatalogNode* entry = made[i]->firstChild; entry && !outOfMemory; entry = entry->next)
            if (!(entry->attr & kAttrDirectory) || known[i] == kKnownLate) follow(made[i], entry, kKnownLate);
    }
}

// The pipeline whole: the walk opened at the volume's top, the scan through
// it, and what came of it; the walk (and the read-ahead's threads with it)
// is closed when the guard goes, before the directories take their host
// paths and before the caller sees the output.
ScanOutput scanVolume(CatalogNode* volume, const ScanReport& report) {
    ScanOutput output;
    keepInodes = !volume->fileSystemId().empty() && fileSystemInodesLast();
    {
        VolumeWalkGuard guard;
        scanDirectory(guard.walk(), volume, "", report, output);
        dropArchivesListedAhead();
    }
    keepInodes = false;
    if (!outOfMemory) setDirectoryHostPaths(volume);
    output.outOfMemory = outOfMemory;
    return output;
}
