#include "reader/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/files/archive_listing.h"
#include "platform/files/byte_file.h"
#include "platform/files/host_listing.h"
#include "platform/files/short_names.h"
#include "platform/host/dos_text.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/archive_ahead.h"
#include "platform/volume/dir_search.h"
#include "platform/volume/dir_walk.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"

ArcReaderState arcReader;

namespace {

ByteFile archiveFile;
std::vector<CatalogNode*> members;

uint32_t little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The member name: the name field up to its first zero byte, at most 12
// characters. Control characters become "_": a name is one line of the
// catalog file. Archives made on other systems hold names in small
// letters; they are put in capitals (a to z), as the directory search gives
// names, so that the masks and the search, which work in capitals, find
// them and they sort among the other names. A first character of code
// 0xAF, the mark of an erased entry in a catalog, becomes "_" too, so that
// the member is never taken for an erased entry.
std::string memberName(const uint8_t* header) {
    std::string name;
    for (int i = 2; i < 15 && header[i] != 0 && name.size() < kNameMax; ++i)
        name += header[i] < 32 || (i == 2 && header[i] == 0xAF) ? '_' : upperChar(static_cast<char>(header[i]));
    return name;
}

}  // namespace

void readHeader(uint64_t position) {
    if (position >= arcReader.fileSize) {
        arcReader.pastEnd = true;
        return;
    }
    seekByteFile(archiveFile, position);
    uint8_t byte;
    for (int i = 0; i < kArcHeaderSize; ++i) {
        if (!readByte(archiveFile, byte)) {
            arcReader.pastEnd = true;  // a header cut short is never a member
            return;
        }
        arcReader.header[i] = byte;
        if (i == 0 && byte != kArcMarker) return;
        if (i == 1 && byte == 0) return;
    }
}

bool readArchive(VolumeWalk& walk, CatalogNode* volume, std::string_view path, CatalogNode* entry,
                 const ScanReport& report) {
    if (memoryFree() <= kReadMemoryThreshold) return true;
    std::string text = std::string(path) + "\\" + std::string(entry->name());
    if (report.directory) report.directory(text);
    CatalogNode* archiveDirectory = newDirectoryNode(volume, text);

    arcReader.pastEnd = false;
    std::memset(arcReader.header, 0, sizeof arcReader.header);
    // An archive the user may not read is a part of the volume not read, not
    // a damaged archive; one that cannot be opened for another reason (gone
    // since it was listed) is marked. Either adds no members.
    if (!openWalkByteFile(walk, archiveFile, entry->name())) {
        if (takeIoResult() == kDosAccessDenied) return false;
        setNodeText(entry, kCorruptedArchive);
        return true;
    }
    arcReader.fileSize = byteFileSize(archiveFile);
    arcReader.position = 0;
    readHeader(arcReader.position);
    members.clear();
    while (arcReader.header[1] != 0 && arcReader.header[0] == kArcMarker && !arcReader.pastEnd) {
        // The member loop keeps the directory reader's threshold, so that a
        // large archive cannot take the last of the memory.
        if (memoryFree() <= kReadMemoryThreshold) {
            outOfMemory = true;
            break;
        }
        std::string name = memberName(arcReader.header);
        if (passesMasks(name)) {
            CatalogNode* member = newNode();
            if (report.nodeMade) report.nodeMade();
            member->setName(name);
            member->attr = 0;
            member->size = static_cast<double>(little32(arcReader.header + 25));
            member->date = little16(arcReader.header + 19);
            member->firstChild = nullptr;
            members.push_back(member);
        }
        // Positions are counted in 64 bits: a compressed size near 2^32
        // cannot wrap the position back to an earlier header.
        arcReader.position += kArcHeaderSize + static_cast<uint64_t>(little32(arcReader.header + 15));
        readHeader(arcReader.position);
    }
    closeByteFile(archiveFile);
    takeIoResult();  // a read error shows as the mark below, not as a message later
    insertChildren(members, archiveDirectory);
    members.clear();
    if (arcReader.pastEnd || arcReader.header[0] != kArcMarker) setNodeText(entry, kCorruptedArchive);
    return true;
}

bool isArchiveMark(std::string_view text) {
    return text == kCorruptedArchive || text == kEncryptedArchiveList || text == kArchiveListedInPart;
}

namespace {

struct KindByEnding {
    const char* ending;
    ArchiveKind kind;
};
constexpr KindByEnding kKindsByEnding[] = {
    {".zip", ArchiveKind::Zip}, {".jar", ArchiveKind::Zip}, {".war", ArchiveKind::Zip},
    {".apk", ArchiveKind::Zip}, {".epub", ArchiveKind::Zip}, {".docx", ArchiveKind::Zip},
    {".xlsx", ArchiveKind::Zip}, {".pptx", ArchiveKind::Zip}, {".odt", ArchiveKind::Zip},
    {".ods", ArchiveKind::Zip}, {".odp", ArchiveKind::Zip},
    {".tar", ArchiveKind::Tar},
    {".tgz", ArchiveKind::CompressedTar}, {".tar.gz", ArchiveKind::CompressedTar},
    {".tbz2", ArchiveKind::CompressedTar}, {".tar.bz2", ArchiveKind::CompressedTar},
    {".txz", ArchiveKind::CompressedTar}, {".tar.xz", ArchiveKind::CompressedTar},
    {".tzst", ArchiveKind::CompressedTar}, {".tar.zst", ArchiveKind::CompressedTar},
    {".7z", ArchiveKind::SevenZip}, {".rar", ArchiveKind::Rar}, {".iso", ArchiveKind::Iso},
    {".cab", ArchiveKind::Cab}, {".cpio", ArchiveKind::Cpio}, {".deb", ArchiveKind::Deb},
};

bool endsWithInAnyCase(std::string_view name, std::string_view ending) {
    if (name.size() <= ending.size()) return false;  // at least one character before it
    std::string_view tail = name.substr(name.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        if (upperChar(tail[i]) != upperChar(ending[i])) return false;
    return true;
}

}  // namespace

ArchiveKind archiveKindOf(const SearchRecord& record) {
    if (!archiveReadOn) return ArchiveKind::None;
    // A short name made up for a long host name carries only the first
    // three letters of the host name's extension ("BACKUP~1.ARC" for
    // "backup.archive"), so such a file is judged by the host name's own
    // extension; any other name by itself.
    if (record.longName ? record.hostExtView() == "ARC" : isArchiveName(record.nameView())) return ArchiveKind::Arc;
    for (const KindByEnding& k : kKindsByEnding)
        if (endsWithInAnyCase(record.hostName, k.ending)) return k.kind;
    return ArchiveKind::None;
}

bool isStreamedKind(ArchiveKind kind) { return kind == ArchiveKind::CompressedTar; }

namespace {

ArchiveFormat formatOf(ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::Tar: case ArchiveKind::CompressedTar: return ArchiveFormat::Tar;
    case ArchiveKind::SevenZip: return ArchiveFormat::SevenZip;
    case ArchiveKind::Rar: return ArchiveFormat::Rar;
    case ArchiveKind::Iso: return ArchiveFormat::Iso;
    case ArchiveKind::Cab: return ArchiveFormat::Cab;
    case ArchiveKind::Cpio: return ArchiveFormat::Cpio;
    case ArchiveKind::Deb: return ArchiveFormat::Deb;
    default: return ArchiveFormat::Zip;
    }
}

// The bounds of a listing, from the free memory now. A member costs at
// least a node: a list longer than the memory left above the threshold
// pays for cannot be catalogued, and is not read further. The names are
// held whole (each with its folders' names) until the nodes are made: at
// most four times the free memory of them.
ArchiveLimits listingLimits() {
    ArchiveLimits limits;
    limits.readBytes = archiveReadLimit;
    uint64_t spare = memoryFree() > kReadMemoryThreshold ? memoryFree() - kReadMemoryThreshold : 0;
    limits.members = static_cast<size_t>(spare / NodeSize + 1);
    limits.nameBytes = static_cast<size_t>(4 * static_cast<uint64_t>(memoryFree()));
    return limits;
}

// An archive handed ahead, or the DOS code of the open that failed.
struct Queued {
    AheadArchive* archive;
    int openCode;
};
std::unordered_map<const CatalogNode*, Queued> queuedArchives;

Queued queueOne(VolumeWalk& walk, const CatalogNode* entry, ArchiveKind kind) {
    AheadArchive* archive = queueArchive(walk, entry->name(), formatOf(kind), listingLimits());
    return {archive, archive ? kDosOk : takeIoResult()};
}

// One folder of an archive, as its members' names make it: the archive
// itself is folder 0.
struct ArchiveFolder {
    std::string_view name;  // its own name in the folder above
    bool timeKnown = false;
    int64_t mtime = 0;
    std::vector<uint32_t> folders;  // its folders, by index
    // Its other members: the index into the listing, and the member's own
    // name (the last part of its name).
    std::vector<std::pair<uint32_t, std::string_view>> files;
    std::unordered_map<std::string_view, uint32_t> byName;  // its folders by name
};

// The folders of an archive with every member in its own: a name is taken
// apart at "/", its empty parts (a leading "/", "//") and "." parts
// passed over; every other part is the name of a folder, or at the end of
// the member's own, inside the archive ("..", "\\" and control characters
// included: they are names here, and lead nowhere). A folder named by no
// member of its own (only by the names of its members) is made all the
// same. A member of no name at all (the archive's own "./") is passed over.
std::vector<ArchiveFolder> archiveFolders(const ArchiveListing& listing) {
    std::vector<ArchiveFolder> folders(1);
    std::vector<std::string_view> parts;
    for (uint32_t m = 0; m < listing.members.size(); ++m) {
        const ArchiveMember& member = listing.members[m];
        std::string_view name = listing.nameOf(member);
        parts.clear();
        size_t start = 0;
        while (start <= name.size()) {
            size_t end = name.find('/', start);
            if (end == std::string_view::npos) end = name.size();
            std::string_view part = name.substr(start, end - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = end + 1;
        }
        if (parts.empty()) continue;
        size_t folderParts = member.folder ? parts.size() : parts.size() - 1;
        uint32_t at = 0;
        for (size_t i = 0; i < folderParts; ++i) {
            auto found = folders[at].byName.find(parts[i]);
            if (found != folders[at].byName.end()) {
                at = found->second;
                continue;
            }
            auto index = static_cast<uint32_t>(folders.size());
            folders[at].byName.emplace(parts[i], index);
            folders[at].folders.push_back(index);
            folders.emplace_back();
            folders.back().name = parts[i];
            at = index;
        }
        if (member.folder) {
            if (member.timeKnown) {
                folders[at].timeKnown = true;
                folders[at].mtime = member.mtime;
            }
        } else {
            folders[at].files.emplace_back(m, parts.back());
        }
    }
    return folders;
}

// A child of a folder being made into entries.
struct Child {
    std::string_view name;
    bool isFolder;
    uint32_t index;  // of the folder, or of the member
};

// The short names of a folder's children, given as the directory search
// gives them for host names (short_names.h): the children in byte order of
// their names, each with its short name (empty when none could be made).
HostListing shortNamesOf(std::vector<Child>& children) {
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    HostListing listing;
    listing.entries.reserve(children.size());
    for (const Child& child : children) {
        HostListingEntry entry{};
        entry.nameOffset = static_cast<uint32_t>(listing.names.size());
        entry.nameLength = static_cast<uint16_t>(std::min<size_t>(child.name.size(), UINT16_MAX));
        listing.names.append(child.name.substr(0, entry.nameLength));
        listing.names += '\0';
        listing.entries.push_back(entry);
    }
    assignShortNames(listing);
    return listing;
}

bool memoryLow() {
    if (memoryFree() > kReadMemoryThreshold) return false;
    outOfMemory = true;
    return true;
}

// Makes the entries of every folder of the archive, from the archive's own
// directory node down, depth first and each folder's folders in the order
// of their short names, as the scanner walks a tree on disk. Stops, with
// outOfMemory set, where the free memory reaches the threshold.
void makeMemberNodes(const ArchiveListing& listing, CatalogNode* volume, CatalogNode* archiveDirectory,
                     const ScanReport& report) {
    std::vector<ArchiveFolder> folders = archiveFolders(listing);
    // A folder to be read: its index and its entry in the folder above
    // (none for the archive itself, whose node is made).
    struct Pending {
        uint32_t folder;
        const CatalogNode* entry;
        const CatalogNode* above;  // the directory node holding the entry
    };
    std::vector<Pending> stack{{0, nullptr, nullptr}};
    std::vector<Child> children;
    std::vector<CatalogNode*> batch;
    std::vector<std::pair<CatalogNode*, uint32_t>> below;
    std::string text;
    while (!stack.empty()) {
        Pending here = stack.back();
        stack.pop_back();
        CatalogNode* directory = archiveDirectory;
        if (here.entry) {
            if (memoryLow()) return;
            text.assign(here.above->textView());
            text += '\\';
            text += here.entry->name();
            directory = newDirectoryNode(volume, text);
        }
        const ArchiveFolder& folder = folders[here.folder];
        children.clear();
        for (uint32_t f : folder.folders) children.push_back({folders[f].name, true, f});
        for (const auto& [m, name] : folder.files) children.push_back({name, false, m});
        HostListing names = shortNamesOf(children);
        batch.clear();
        below.clear();
        for (size_t i = 0; i < children.size(); ++i) {
            std::string_view shortName = names.entries[i].shortView();
            const Child& child = children[i];
            if (shortName.empty()) continue;  // past ~9999999: left out, as by the directory search
            if (!child.isFolder && !passesMasks(shortName)) continue;
            if (memoryLow()) break;
            CatalogNode* node = newNode();
            node->setName(shortName);
            if (child.name != shortName) setNodeLongName(node, child.name);
            if (report.nodeMade) report.nodeMade();
            if (child.isFolder) {
                const ArchiveFolder& sub = folders[child.index];
                node->attr = kAttrDirectory;
                node->size = -1.0;
                node->date = sub.timeKnown ? dosDateOrZero(sub.mtime) : 0;
                below.emplace_back(node, child.index);
            } else {
                const ArchiveMember& member = listing.members[child.index];
                node->attr = 0;
                node->size = static_cast<double>(member.size);
                node->date = member.timeKnown ? dosDateOrZero(member.mtime) : 0;
            }
            node->firstChild = nullptr;
            batch.push_back(node);
        }
        insertChildren(batch, directory);
        if (outOfMemory) return;
        // The folders below, the first in the order of their short names on
        // top of the stack: each is made and read before the next, as the
        // scanner goes down a tree on disk.
        std::sort(below.begin(), below.end(),
                  [](const auto& a, const auto& b) { return nameLess(b.first->name(), a.first->name()); });
        for (const auto& [node, index] : below) stack.push_back({index, node, directory});
    }
}

}  // namespace

bool listArchiveAhead(VolumeWalk& walk, const CatalogNode* entry, ArchiveKind kind) {
    if (!archiveAheadRoom() || queuedArchives.count(entry)) return false;
    Queued queued = queueOne(walk, entry, kind);
    // No descriptor left for it now: it is opened again when it is read,
    // once those ahead of it have let theirs go.
    if (!queued.archive && queued.openCode == kDosTooManyOpenFiles) return false;
    queuedArchives.emplace(entry, queued);
    return true;
}

void dropArchivesListedAhead() {
    dropArchivesAhead();
    queuedArchives.clear();
}

bool readListedArchive(VolumeWalk& walk, CatalogNode* volume, std::string_view path, CatalogNode* entry,
                       ArchiveKind kind, const ScanReport& report) {
    Queued queued{nullptr, kDosOk};
    bool wasQueued = false;
    if (auto found = queuedArchives.find(entry); found != queuedArchives.end()) {
        queued = found->second;
        wasQueued = true;
        queuedArchives.erase(found);
    }
    if (memoryFree() <= kReadMemoryThreshold) {
        if (queued.archive) dropArchive(queued.archive);
        return true;
    }
    std::string text = std::string(path) + "\\" + std::string(entry->name());
    if (report.directory) report.directory(text);
    // A compressed tar is decompressed whole: the screen shows which one
    // while it is.
    if (isStreamedKind(kind) && report.showNow) report.showNow();
    if (!wasQueued) queued = queueOne(walk, entry, kind);
    ArchiveListing listing;
    if (queued.archive) takeArchive(queued.archive, listing);
    CatalogNode* archiveDirectory = newDirectoryNode(volume, text);
    // An archive the user may not read is a part of the volume not read,
    // not a damaged archive; one that cannot be opened for another reason
    // (gone since it was listed) is marked. Either adds no members.
    if (!queued.archive) {
        if (queued.openCode == kDosAccessDenied) return false;
        setNodeText(entry, kCorruptedArchive);
        return true;
    }
    makeMemberNodes(listing, volume, archiveDirectory, report);
    switch (listing.end) {
    case ArchiveEnd::Complete: break;
    case ArchiveEnd::ListEncrypted: setNodeText(entry, kEncryptedArchiveList); break;
    case ArchiveEnd::ReadLimit: setNodeText(entry, kArchiveListedInPart); break;
    case ArchiveEnd::MemberLimit: outOfMemory = true; break;
    case ArchiveEnd::Damaged: case ArchiveEnd::Stopped: setNodeText(entry, kCorruptedArchive); break;
    }
    return true;
}
