#include "reader/dir_scanner.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/dir_search.h"
#include "platform/volume/dir_walk.h"
#include "reader/archive_reader.h"
#include "reader/masks.h"

std::string searchPattern;

namespace {

constexpr uint8_t kSearchAttributes = kAttrHidden | kAttrDirectory;  // 12h

// The entries of the directory being read, linked in one go once it is read
// (the same order as one insert per entry). readDirectory finishes before
// the scanner descends, so one batch serves every level.
std::vector<CatalogNode*> batch;
// The archive files among the entries readDirectory has just read, for
// scanDirectory to hand to the archive reader.
std::vector<const CatalogNode*> archivesRead;

// Whether the file is an archive. A short name made up for a long host name
// carries only the first three letters of the host name's extension
// ("BACKUP~1.ARC" for "backup.archive"), so such a file is judged by the
// host name's own extension; any other name by itself.
bool isArchiveFile(const SearchRecord& record) {
    if (record.longName) return archiveReadOn && record.hostExtView() == "ARC";
    return isArchiveName(record.nameView());
}

}  // namespace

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
            node->attr = record.attr;
            if (report.nodeMade) report.nodeMade();
            node->size = (record.attr & kAttrDirectory) ? -1.0 : static_cast<double>(record.size);
            node->date = record.date;
            node->text = nullptr;
            node->firstChild = nullptr;
            batch.push_back(node);
            if (!(record.attr & kAttrDirectory) && isArchiveFile(record)) archivesRead.push_back(node);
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

// One directory of the walk down: its node, the child to take next, and the
// archive files among its entries.
struct ScanLevel {
    CatalogNode* directory;
    CatalogNode* next;
    std::vector<const CatalogNode*> archives;  // sorted, for binary_search
};

// Makes the directory node of the walk's directory, known by `path`, and
// reads its entries into it.
ScanLevel readLevel(VolumeWalk& walk, CatalogNode* volume, std::string_view path, const ScanReport& report,
                    ScanOutput& output) {
    CatalogNode* directory = newNode();
    directory->setName("");
    directory->attr = 0;
    directory->size = 0.0;
    directory->date = 0;
    setNodePath(directory, path);
    if (report.directory) report.directory(path);
    insertChild(directory, volume);
    if (!readDirectory(walk, directory, report)) output.unlistedPaths.emplace_back(path);
    ScanLevel level{directory, directory->firstChild, {}};
    level.archives.swap(archivesRead);
    std::sort(level.archives.begin(), level.archives.end());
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
        if (child->attr & kAttrDirectory) {
            // Once memory has run short nothing more is read: the volume
            // will be dropped, and no directory node is made that could not
            // be paid for.
            if (outOfMemory) continue;
            // A subdirectory that cannot be entered (gone, not searchable,
            // another file system or mount, a link or another directory in
            // its place since it was listed) keeps its entry but is not
            // read, and takes no step back up.
            if (!enterWalkDirectory(walk, child->name())) {
                takeIoResult();
                continue;
            }
            std::string below = std::string(level.directory->textView()) + "\\" + std::string(child->name());
            levels.push_back(readLevel(walk, volume, below, report, output));
        } else if (std::binary_search(level.archives.begin(), level.archives.end(), child)) {
            readArchive(walk, volume, level.directory->textView(), child, report);
        }
    }
}

// The pipeline whole: the walk opened at the volume's top, the scan through
// it, and what came of it; the walk (and the read-ahead's threads with it)
// is closed when the guard goes, before the caller sees the output.
ScanOutput scanVolume(CatalogNode* volume, const ScanReport& report) {
    ScanOutput output;
    VolumeWalkGuard guard;
    scanDirectory(guard.walk(), volume, "", report, output);
    output.outOfMemory = outOfMemory;
    return output;
}
