#include "catalog/catalog_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "catalog/catalog_trailer.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"

bool catalogIoError = false;
bool catalogEndedEarly = false;
bool catalogTrailerIgnored = false;

namespace {

// Takes the pending I/O result and reports a failure; true when there was
// one.
bool takeIoError(const CatalogFileReport& report) {
    int code = takeIoResult();
    if (code == kDosOk) return false;
    if (report.ioError) report.ioError(code);
    return true;
}

// A name or text as one line of the file. A line feed or a carriage return
// would end the line early and break every line after it, so each is
// written as "_" (the host's stand-in for a character a name cannot hold);
// nothing the program reads in can hold one, but an archive's member names
// come from outside.
void writeLineText(TextFile& file, std::string_view text) {
    if (!std::memchr(text.data(), '\n', text.size()) && !std::memchr(text.data(), '\r', text.size())) {
        writeText(file, text);
        return;
    }
    std::string safe(text);
    for (char& c : safe)
        if (c == '\n' || c == '\r') c = '_';
    writeText(file, safe);
}

// 0 for a node without a parent (the root), 1 for its children, and so on.
int levelOf(const CatalogNode* node) {
    int level = 0;
    for (; node->parent; node = node->parent) ++level;
    return level;
}

// The largest sizes a catalog can hold. An entry's is a file's size, and no
// host file is larger than 2^63 - 1 bytes (2^63 as a real number); a
// volume's is its free space, which the host gives as a count of blocks
// times the block size, two 64-bit figures, so below 2^128. The writer
// writes whole numbers only, and -1 for a subdirectory entry. Anything else
// (a fraction, another negative number, 1e308) no file can have: the file is
// broken, as by a number that cannot be read.
constexpr double kLargestFileSize = 9223372036854775808.0;                            // 2^63
constexpr double kLargestFreeSpace = 340282366920938463463374607431768211456.0;  // 2^128

bool sizeReadable(double size, int level) {
    if (size == -1.0) return true;
    double largest = level == 1 ? kLargestFreeSpace : kLargestFileSize;
    return size >= 0.0 && size <= largest && std::floor(size) == size;  // false for NaN
}

void noteOutOfMemory(const CatalogFileReport& report) {
    outOfMemory = true;
    if (report.outOfMemory) report.outOfMemory();
}

// The free memory above the threshold.
uint64_t spareMemory() {
    uint32_t free = memoryFree();
    return free > kCatalogReadThreshold ? free - kCatalogReadThreshold : 0;
}

// The longest directory path the free memory pays for while leaving more
// than the threshold (and one of 80 characters always, as every text).
size_t pathRoom() { return std::max<size_t>(kTextMax, static_cast<size_t>(spareMemory() / TextSize) * kTextMax); }

// The text line of a node of the level: a directory's path whole (a line
// longer than the free memory can pay for sets outOfMemory), a comment cut
// to 80 characters.
void readNodeText(TextFile& file, CatalogNode* node, int level, const CatalogFileReport& report) {
    if (level != 2) {
        char text[kTextMax];
        size_t textLength = readTextChars(file, text, kTextMax);
        skipTextLine(file);
        setNodeText(node, std::string_view(text, textLength));
        return;
    }
    size_t room = pathRoom();
    std::string path = readTextString(file, room + 1);
    skipTextLine(file);
    if (path.size() <= room) {
        setNodePath(node, path);
        return;
    }
    setNodeText(node, "");
    noteOutOfMemory(report);
}

void noteEndedEarly(const CatalogFileReport& report) {
    if (catalogEndedEarly) return;
    catalogEndedEarly = true;
    if (report.endedEarly) report.endedEarly();
}

// The node lines written or read so far in this file, and those written
// of nodes with records in the trailer.
uint64_t nodeLines = 0;
uint64_t recordsToWrite = 0;

// The inode the trailer keeps of a node: that of a node with a text (an
// entry's comment), the one thing a later update needs it for; and a
// volume's, which is part of its identity.
uint64_t keptInode(const CatalogNode* node) {
    if (!node->fileSystemId().empty()) return 0;  // in the volume's V record
    return node->text ? node->inode() : 0;
}

bool hasTrailerRecords(const CatalogNode* node) {
    return node->hasLongName() || !node->fileSystemId().empty() || keptInode(node) != 0;
}

// The node after `node` in the order of the file (depth first), or none.
const CatalogNode* nextInFileOrder(const CatalogNode* node, const CatalogNode* root) {
    if (node->firstChild) return node->firstChild;
    for (; node && node != root; node = node->parent)
        if (node->next) return node->next;
    return nullptr;
}

// Writes one line of the trailer and takes its result; false after a failure.
bool writeTrailerLine(TextFile& file, std::string_view line, const CatalogFileReport& report) {
    writeText(file, line);
    writeTextLineEnd(file);
    if (takeIoError(report)) catalogIoError = true;
    return !catalogIoError;
}

// The trailer of a file whose node lines, `checksum` their bytes, are all
// written.
void writeTrailer(TextFile& file, const CatalogNode* root, uint32_t checksum, const CatalogFileReport& report) {
    if (!writeTrailerLine(file, std::string_view(&kTrailerMark, 1), report)) return;
    beginTextChecksum(file);
    std::string line;
    appendTrailerHeader(line, {kTrailerVersion, nodeLines, checksum});
    if (!writeTrailerLine(file, line, report)) return;
    uint64_t ordinal = 0, records = 0;
    // Writes the line in `line` as one record.
    auto writeRecord = [&]() {
        ++records;
        return writeTrailerLine(file, line, report);
    };
    for (const CatalogNode* node = root->firstChild; node; node = nextInFileOrder(node, root)) {
        ++ordinal;
        if (!hasTrailerRecords(node)) continue;
        if (node->hasLongName()) {
            line.clear();
            appendLongNameLine(line, ordinal, node->longName());
            if (!writeRecord()) return;
        }
        if (!node->fileSystemId().empty()) {
            line.clear();
            appendVolumeIdentityLine(line, ordinal, node->inode(), node->fileSystemId());
            if (!writeRecord()) return;
        }
        if (uint64_t inode = keptInode(node)) {
            line.clear();
            appendInodeLine(line, ordinal, inode);
            if (!writeRecord()) return;
        }
    }
    line.clear();
    appendTrailerEnd(line, records, textChecksum(file));
    writeTrailerLine(file, line, report);
}

void noteTrailerIgnored(const CatalogFileReport& report) {
    catalogTrailerIgnored = true;
    if (report.trailerIgnored) report.trailerIgnored();
}

// The longest trailer line that the free memory pays for: a long name of
// all of it, each byte escaped.
size_t trailerLineRoom() { return static_cast<size_t>(spareMemory()) * 4 + 64; }

// Takes every host fact below `root` away again.
void clearHostFacts(CatalogNode* root) {
    for (CatalogNode* node = root->firstChild; node; node = const_cast<CatalogNode*>(nextInFileOrder(node, root)))
        if (node->hostRecord) setNodeHostFacts(node, {});
}

// The order of a node's records in the trailer.
int recordRank(TrailerLineKind kind) {
    switch (kind) {
        case TrailerLineKind::kLongName:
            return 1;
        case TrailerLineKind::kVolumeIdentity:
            return 2;
        case TrailerLineKind::kInode:
            return 3;
        default:
            return 0;
    }
}

// Reads the trailer after its mark line, `checksum` the bytes before that
// line. Its records go to the nodes below `root` as they are read, the
// file and the tree walked side by side in the order of the file; a trailer
// that turns out not to fit takes them all away again.
void readTrailer(TextFile& file, CatalogNode* root, uint32_t checksum, const CatalogFileReport& report) {
    beginTextChecksum(file);
    const size_t room = trailerLineRoom();
    std::string line;
    TrailerHeader header;
    bool fits = readTextLineInto(file, line, room) && parseTrailerHeader(line, header) &&
                header.version == kTrailerVersion && header.nodeLines == nodeLines && header.checksum == checksum;
    skipTextLine(file);
    // The node of the last ordinal reached, and the rank of its last record.
    CatalogNode* node = nullptr;
    uint64_t ordinal = 0;
    int rank = 0;
    uint64_t recordLines = 0;
    TrailerLine parsed;
    while (fits) {
        int first = peekTextByte(file);
        if (first < 0) {  // cut short before its end line
            fits = false;
            break;
        }
        // The sum of the lines before the end line, taken before a line that
        // may be it.
        uint32_t sum = first == 'E' ? textChecksum(file) : 0;
        fits = readTextLineInto(file, line, room);
        skipTextLine(file);
        if (!fits) break;
        TrailerLineKind kind = parseTrailerLine(line, parsed);
        if (kind == TrailerLineKind::kEnd) {
            fits = parsed.number == recordLines && parsed.checksum == sum;
            break;
        }
        ++recordLines;
        if (kind == TrailerLineKind::kMalformed) {
            fits = false;
        } else if (int recordOrder = recordRank(kind)) {
            // A later node's records, or the next of this node's.
            fits = parsed.number <= nodeLines &&
                   (parsed.number > ordinal || (parsed.number == ordinal && recordOrder > rank));
            if (!fits) break;
            for (; ordinal < parsed.number && (node || ordinal == 0); ++ordinal)
                node = node ? const_cast<CatalogNode*>(nextInFileOrder(node, root)) : root->firstChild;
            rank = recordOrder;
            if (!node) {  // fewer nodes than lines counted: not to be met, but never followed
                fits = false;
                break;
            }
            if (kind == TrailerLineKind::kLongName) {
                if (memoryFree() <= kCatalogReadThreshold + longNameCharge(parsed.name.size())) {
                    noteOutOfMemory(report);
                    return;
                }
                setNodeLongName(node, parsed.name);
            } else if (kind == TrailerLineKind::kVolumeIdentity) {
                setVolumeIdentity(node, parsed.name, parsed.inode);
            } else {
                setNodeInode(node, parsed.inode);
            }
        }
    }
    // Nothing may follow the end line.
    if (fits && !seekEndOfText(file)) fits = false;
    if (!fits) {
        if (ordinal > 0) clearHostFacts(root);
        noteTrailerIgnored(report);
    }
}

// After the list of volumes: the end of the file, the trailer, or lines
// that the flags did not account for.
void readAfterVolumes(TextFile& file, CatalogNode* root, const CatalogFileReport& report) {
    if (seekEndOfText(file)) return;
    uint32_t checksum = textChecksum(file);
    std::string line;
    if (readTextLineInto(file, line, 1) && line.size() == 1 && line[0] == kTrailerMark) {
        skipTextLine(file);
        readTrailer(file, root, checksum, report);
        return;
    }
    // The rest of a catalog whose flags were damaged (a next flag F that
    // was T). It is not read, so what was read is kept as after any early
    // end, and the user is told, since writing the catalog would drop it.
    noteEndedEarly(report);
}

}  // namespace

void writeChildren(TextFile& file, const CatalogNode* node, const CatalogFileReport& report) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        const char flags[3] = {child->text ? 'T' : 'F', child->next ? 'T' : 'F', child->firstChild ? 'T' : 'F'};
        ++nodeLines;
        if (hasTrailerRecords(child)) ++recordsToWrite;
        if (!catalogIoError) {
            writeTextInteger(file, child->attr);
            writeTextChar(file, ' ');
            writeTextReal(file, child->size, 8);
            writeTextChar(file, ' ');
            writeTextInteger(file, static_cast<int16_t>(child->date));
            writeTextChar(file, ' ');
            writeText(file, std::string_view(flags, 3));
            writeLineText(file, child->name());
            writeTextLineEnd(file);
            if (takeIoError(report)) catalogIoError = true;
        }
        if (flags[0] == 'T' && !catalogIoError) {
            writeLineText(file, child->textView());
            writeTextLineEnd(file);
            if (takeIoError(report)) catalogIoError = true;
        }
        if (flags[2] == 'T') writeChildren(file, child, report);
    }
}

namespace {
uint64_t filesRead = 0;
}

uint64_t catalogFilesRead() { return filesRead; }

void readChildren(TextFile& file, CatalogNode* parent, const CatalogFileReport& report) {
    // Volumes are level 1, directory nodes 2, entries 3; nothing lies below.
    const int level = levelOf(parent) + 1;
    if (level == 1) {
        ++filesRead;
        nodeLines = 0;
        catalogTrailerIgnored = false;
        beginTextChecksum(file);
    }
    CatalogNode* previous = nullptr;
    char nextFlag = 'T';
    while (nextFlag == 'T') {
        if (memoryFree() <= kCatalogReadThreshold) break;
        if (catalogIoError || outOfMemory || catalogEndedEarly) break;
        // The flags promised another node. A file without another line has
        // ended early, unless nothing at all was written: an empty catalog.
        if (seekEndOfText(file)) {
            if (level != 1 || previous) noteEndedEarly(report);
            break;
        }

        CatalogNode* node = newNode();
        node->parent = parent;
        ++nodeLines;
        if (report.nodeRead) report.nodeRead();

        long long attr = readTextInteger(file);
        double size = readTextReal(file);
        long long date = readTextInteger(file);
        readTextChar(file);  // the separator
        char textFlag = readTextChar(file);
        nextFlag = readTextChar(file);
        bool lineCutShort = endOfText(file);  // no children flag: the file stops inside the line
        char childFlag = readTextChar(file);
        char name[kNameMax];
        size_t nameLength = readTextChars(file, name, kNameMax);
        skipTextLine(file);
        node->attr = static_cast<uint8_t>(attr & 0xFF);
        node->size = size;
        node->date = static_cast<uint16_t>(date & 0xFFFF);
        node->setName(std::string_view(name, nameLength));
        // Children of an entry would take the reader below the tree's four
        // levels, and a size no file can have would spill over every field
        // it is shown in: the file is broken, as by a number it cannot read.
        if ((childFlag == 'T' && level >= 3) || !sizeReadable(size, level)) {
            if (peekIoResult() == kDosOk) setIoResult(kDosInvalidNumber);
        }
        if (takeIoError(report)) catalogIoError = true;

        if (lineCutShort && !catalogIoError) {
            node->parent = nullptr;
            freeSubtree(node);  // not linked: made from a line that is not all there
            noteEndedEarly(report);
            break;
        }

        if (previous)
            previous->next = node;
        else
            parent->firstChild = node;
        previous = node;

        if (textFlag == 'T' && !catalogIoError) {
            if (endOfText(file)) {
                setNodeText(node, "");  // the text line is missing
                noteEndedEarly(report);
            } else {
                readNodeText(file, node, level, report);
                if (takeIoError(report)) catalogIoError = true;
            }
        }

        if (catalogIoError || catalogEndedEarly) break;
        if (childFlag == 'T' && !outOfMemory) readChildren(file, node, report);
    }
    if (memoryFree() <= kCatalogReadThreshold && !outOfMemory && !catalogIoError) noteOutOfMemory(report);
    if (level == 1 && !catalogIoError && !outOfMemory && !catalogEndedEarly) readAfterVolumes(file, parent, report);
}

bool saveCatalogFile(std::string_view dosName, const CatalogNode* root, const CatalogFileReport& report) {
    TextFile file;
    bool created = createTextFile(file, dosName);
    catalogIoError = takeIoError(report) || !created;
    if (catalogIoError || !root) return false;
    beginTextChecksum(file);
    nodeLines = 0;
    recordsToWrite = 0;
    writeChildren(file, root, report);
    if (recordsToWrite > 0 && !catalogIoError) writeTrailer(file, root, textChecksum(file), report);
    if (catalogIoError) {
        discardTextFile(file);
        return false;
    }
    if (!closeTextFile(file)) {
        takeIoError(report);
        catalogIoError = true;
        return false;
    }
    return true;
}

bool loadCatalogFile(std::string_view dosName, CatalogNode* root, const CatalogFileReport& report) {
    catalogIoError = false;
    catalogEndedEarly = false;
    catalogTrailerIgnored = false;
    outOfMemory = false;
    TextFile file;
    if (!openTextFile(file, dosName)) return false;
    readChildren(file, root, report);
    closeTextFile(file);
    return true;
}
