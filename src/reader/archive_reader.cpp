#include "reader/archive_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/files/byte_file.h"
#include "platform/host/dos_text.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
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
    CatalogNode* archiveDirectory = newNode();
    archiveDirectory->setName("");
    archiveDirectory->attr = 0;
    archiveDirectory->size = 0.0;
    archiveDirectory->date = 0;
    std::string text = std::string(path) + "\\" + std::string(entry->name());
    setNodePath(archiveDirectory, text);
    if (report.directory) report.directory(text);
    insertChild(archiveDirectory, volume);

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
            member->text = nullptr;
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
