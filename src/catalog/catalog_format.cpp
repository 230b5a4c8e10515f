#include "catalog/catalog_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "catalog/catalog_trailer.h"
#include "platform/host/byte_words.h"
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

// The free memory above the threshold.
uint64_t spareMemory() {
    uint32_t free = memoryFree();
    return free > kCatalogReadThreshold ? free - kCatalogReadThreshold : 0;
}

// The text line of a node of the level: a directory's path whole (a line
// longer than the free memory can pay for sets outOfMemory), a comment cut
// to 80 characters.
void readNodeText(TextFile& file, CatalogNode* node, int level, const CatalogFileReport& report) {
    std::string held;
    std::string_view text;
    if (!readNodeTextLine(file, level, level == 2 ? catalogPathRoom() : kTextMax, held, text)) {
        setNodeText(node, "");
        noteCatalogOutOfMemory(report);
    } else if (level == 2) {
        setNodePath(node, text);
    } else {
        setNodeText(node, text);
    }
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
    return node->hasText() ? node->inode() : 0;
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

// Takes every host fact below `root` away again.
void clearHostFacts(CatalogNode* root) {
    for (CatalogNode* node = root->firstChild; node; node = const_cast<CatalogNode*>(nextInFileOrder(node, root)))
        if (node->hostRecord()) setNodeHostFacts(node, {});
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
    TrailerReading reading;
    reading.file = &file;
    reading.room = trailerLineRoom();
    reading.nodeLines = nodeLines;
    TrailerHeader header;
    bool fits = readTrailerHeader(file, reading.room, header) && header.nodeLines == nodeLines &&
                header.checksum == checksum;
    // The node of the last ordinal reached.
    CatalogNode* node = nullptr;
    uint64_t ordinal = 0;
    TrailerLine parsed;
    while (fits) {
        TrailerLineKind kind = readTrailerRecord(reading, parsed);
        if (kind == TrailerLineKind::kEnd) break;
        if (kind == TrailerLineKind::kMalformed) {
            fits = false;
        } else if (recordRank(kind)) {
            for (; ordinal < parsed.number && (node || ordinal == 0); ++ordinal)
                node = node ? const_cast<CatalogNode*>(nextInFileOrder(node, root)) : root->firstChild;
            if (!node) {  // fewer nodes than lines counted: not to be met, but never followed
                fits = false;
                break;
            }
            if (kind == TrailerLineKind::kLongName) {
                if (memoryFree() <= kCatalogReadThreshold + longNameCharge(parsed.name.size())) {
                    noteCatalogOutOfMemory(report);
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
    if (!fits) {
        if (ordinal > 0) clearHostFacts(root);
        noteCatalogTrailerIgnored(report);
    }
}

// After the list of volumes: the end of the file, the trailer, or lines
// that the flags did not account for.
void readAfterVolumes(TextFile& file, CatalogNode* root, const CatalogFileReport& report) {
    AfterVolumeList after = readAfterVolumeList(file);
    if (after.what == AfterVolumes::kTrailer) readTrailer(file, root, after.checksum, report);
    // The rest of a catalog whose flags were damaged (a next flag F that
    // was T). It is not read, so what was read is kept as after any early
    // end, and the user is told, since writing the catalog would drop it.
    if (after.what == AfterVolumes::kRest) noteCatalogEndedEarly(report);
}

// --- A node line in the writer's form, taken apart at once ------------------
//
// Nearly every node line is as the writer writes it: the attribute's digits,
// a blank, the size right-aligned in eight columns, a blank, the date word's
// digits (after a minus), a blank, the three flags, a name of at most 12
// characters and CR LF. Such a line is taken apart here from the bytes the
// file holds, in one pass and with the size's eight columns read as one
// word; it reads as the text file's own readers (readTextInteger,
// readTextReal, readTextChar, readTextChars) would read it. Any other line
// (a sign, a tab, a fraction, a field on another line, a longer name, a line
// the buffer does not hold whole) is left to them.

// Eight columns of blanks and then digits, at least one, as a number. False
// for anything else in them.
bool takeAlignedNumber(uint64_t word, uint64_t& value) {
    uint64_t blanks = bytesEqual(word, ' ');
    uint64_t digits = digitBytes(word);
    uint64_t leading = (blanks >> 7) * 0xFF;  // the blank bytes, whole
    if ((blanks | digits) != kHighBits || digits == 0 || (leading & (leading + 1)) != 0) return false;
    value = eightDigits(word);
    return true;
}

// Digits at `p` a byte at a time, 1 to 18 of them, as a number; `p` then
// stands after them. Out of line: only a number near the end of what is held,
// or of eight digits or more, comes here.
[[gnu::noinline]] bool takeDigitsOneByOne(const char*& p, const char* end, uint64_t& value) {
    const char* first = p;
    value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (p - first == 18) return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    return p > first;
}

// Digits at `p`, 1 to 18 of them (more a real number may hold, which is
// left to readTextReal), as a number; `p` then stands after them. Fewer
// than eight, followed by another byte, are taken as one word.
inline bool takeDigits(const char*& p, const char* end, uint64_t& value) {
    if (end - p >= 8) {
        uint64_t word = wordAt(p);
        uint64_t others = ~digitBytes(word) & kHighBits;
        if (others != 0) {
            int count = firstMarked(others);
            if (count == 0) return false;
            value = eightDigits(word << (8 * (8 - count)));  // the digits to the top, 0 bytes before them
            p += count;
            return true;
        }
    }
    return takeDigitsOneByOne(p, end, value);
}

// A number after blanks, with a minus sign where `sign` allows one, then a
// blank; `p` then stands on that blank.
inline bool takeField(const char*& p, const char* end, bool sign, bool& negative, uint64_t& value) {
    while (p < end && *p == ' ') ++p;
    negative = sign && p < end && *p == '-';
    if (negative) ++p;
    return takeDigits(p, end, value) && p < end && *p == ' ';
}

// The line end at `p` (CR LF, LF or CR, the byte after a CR held): its
// length, or 0.
size_t lineEndAt(const char* p, const char* end) {
    if (p >= end) return 0;
    if (*p == '\n') return 1;
    if (*p != '\r' || p + 1 >= end) return 0;
    return p[1] == '\n' ? 2 : 1;
}

// The node line at the start of `bytes` in the writer's form: the bytes it
// takes, its line end included; 0 for any other line.
size_t takeWrittenNodeLine(std::string_view bytes, NodeLine& line) {
    const char* const start = bytes.data();
    const char* const end = start + bytes.size();
    const char* p = start;
    uint64_t attr = 0, size = 0, date = 0;
    bool negativeSize = false, negativeDate = false;
    if (!takeDigits(p, end, attr) || p >= end || *p != ' ') return 0;
    ++p;
    if (end - p > 8 && p[8] == ' ' && takeAlignedNumber(wordAt(p), size)) {
        p += 8;
    } else if (!takeField(p, end, true, negativeSize, size)) {
        return 0;
    }
    // A negative size but -1 is no size a catalog holds: the general
    // readers take it, and the line is found broken.
    if (negativeSize && size > 1) return 0;
    if (!takeField(p, end, true, negativeDate, date)) return 0;
    // After the blank, the three flags and the name, which runs to the line
    // end: within the sixteen bytes after the blank, and after the flags.
    const char* flags = p + 1;
    const char* name = flags + 3;
    const char* nameEnd = flags;
    if (end - flags >= 16) {
        uint64_t first = wordAt(flags), second = wordAt(flags + 8);
        uint64_t ends = bytesEqual(first, '\r') | bytesEqual(first, '\n');
        uint64_t endsLater = bytesEqual(second, '\r') | bytesEqual(second, '\n');
        if (ends)
            nameEnd += firstMarked(ends);
        else if (endsLater)
            nameEnd += 8 + firstMarked(endsLater);
        else
            return 0;
    } else {
        while (nameEnd < end && *nameEnd != '\r' && *nameEnd != '\n') ++nameEnd;
    }
    size_t lineEnd = lineEndAt(nameEnd, end);
    if (nameEnd < name || nameEnd - name > kNameMax || lineEnd == 0) return 0;
    size_t nameLength = static_cast<size_t>(nameEnd - name);
    line.attr = static_cast<uint8_t>(attr & 0xFF);
    double real = static_cast<double>(size);
    line.size = negativeSize ? -real : real;
    long long word = static_cast<long long>(date);
    line.date = static_cast<uint16_t>((negativeDate ? -word : word) & 0xFFFF);
    line.textFlag = flags[0];
    line.nextFlag = flags[1];
    line.childFlag = flags[2];
    line.cutShort = false;
    if (end - name >= kNameMax)
        std::memcpy(line.name, name, kNameMax);  // in one move; what follows the name is not counted
    else
        std::memcpy(line.name, name, nameLength);
    line.nameLength = static_cast<uint8_t>(nameLength);
    return static_cast<size_t>(nameEnd - start) + lineEnd;
}

// The most bytes a node line in the writer's form takes, and then some.
constexpr size_t kWrittenNodeLineMax = 96;

}  // namespace

bool takeCatalogIoError(const CatalogFileReport& report) {
    if (!takeIoError(report)) return false;
    catalogIoError = true;
    return true;
}

void noteCatalogEndedEarly(const CatalogFileReport& report) {
    if (catalogEndedEarly) return;
    catalogEndedEarly = true;
    if (report.endedEarly) report.endedEarly();
}

void noteCatalogOutOfMemory(const CatalogFileReport& report) {
    outOfMemory = true;
    if (report.outOfMemory) report.outOfMemory();
}

void noteCatalogTrailerIgnored(const CatalogFileReport& report) {
    catalogTrailerIgnored = true;
    if (report.trailerIgnored) report.trailerIgnored();
}

size_t catalogPathRoom() {
    return std::max<size_t>(kTextMax, static_cast<size_t>(spareMemory() / TextSize) * kTextMax);
}

size_t trailerLineRoom() { return static_cast<size_t>(spareMemory()) * 4 + 64; }

bool readNodeLine(TextFile& file, int level, NodeLine& line) {
    size_t taken = takeWrittenNodeLine(heldTextBytes(file, kWrittenNodeLineMax), line);
    bool clean = taken > 0 && !file.failed;
    // The written form holds whole sizes below 10^18, and -1: each one that
    // a file or a volume can have.
    bool readable = true;
    if (taken > 0) {
        passTextBytes(file, taken);
    } else {
        long long attr = readTextInteger(file);
        double size = readTextReal(file);
        long long date = readTextInteger(file);
        readTextChar(file);  // the separator
        line.textFlag = readTextChar(file);
        line.nextFlag = readTextChar(file);
        line.cutShort = endOfText(file);  // no children flag: the file stops inside the line
        line.childFlag = readTextChar(file);
        line.nameLength = static_cast<uint8_t>(readTextChars(file, line.name, kNameMax));
        skipTextLine(file);
        line.attr = static_cast<uint8_t>(attr & 0xFF);
        line.size = size;
        line.date = static_cast<uint16_t>(date & 0xFFFF);
        readable = sizeReadable(line.size, level);
    }
    // Children of an entry would take the reader below the tree's four
    // levels, and a size no file can have would spill over every field it
    // is shown in: the file is broken, as by a number it cannot read.
    if ((line.childFlag == 'T' && level >= 3) || !readable) {
        if (peekIoResult() == kDosOk) setIoResult(kDosInvalidNumber);
        clean = false;
    }
    return clean;
}

bool readNodeTextLine(TextFile& file, int level, size_t room, std::string& held, std::string_view& text) {
    const size_t most = level == 2 ? room : static_cast<size_t>(kTextMax);
    std::string_view line;
    if (peekTextLine(file, line)) {
        passTextLine(file, line.size());
        text = level == 2 ? line : line.substr(0, most);
    } else if (level == 2) {
        held = readTextString(file, room + 1);
        skipTextLine(file);
        text = held;
    } else {
        held.resize(most);
        held.resize(readTextChars(file, held.data(), most));
        skipTextLine(file);
        text = held;
    }
    if (text.size() <= most) return true;
    text = {};
    return false;
}

AfterVolumeList readAfterVolumeList(TextFile& file) {
    AfterVolumeList after;
    if (seekEndOfText(file)) return after;
    after.checksum = textChecksum(file);
    after.markOffset = textReadOffset(file);
    std::string line;
    after.what = readTextLineInto(file, line, 1) && line.size() == 1 && line[0] == kTrailerMark ? AfterVolumes::kTrailer
                                                                                                : AfterVolumes::kRest;
    if (after.what == AfterVolumes::kTrailer) skipTextLine(file);
    return after;
}

bool readTrailerHeader(TextFile& file, size_t room, TrailerHeader& header) {
    beginTextChecksum(file);
    std::string line;
    bool read = readTextLineInto(file, line, room) && parseTrailerHeader(line, header) &&
                header.version == kTrailerVersion;
    skipTextLine(file);
    return read;
}

TrailerLineKind readTrailerRecord(TrailerReading& reading, TrailerLine& parsed) {
    TextFile& file = *reading.file;
    // The sum of the lines before the end line, taken before a line that may
    // be it.
    uint32_t sum = 0;
    std::string_view line;
    if (peekTextLine(file, line)) {
        if (line.size() > reading.room) return TrailerLineKind::kMalformed;
        if (!line.empty() && line[0] == 'E') sum = textChecksum(file);
        passTextLine(file, line.size());
    } else {
        int first = peekTextByte(file);
        if (first < 0) return TrailerLineKind::kMalformed;  // cut short before its end line
        if (first == 'E') sum = textChecksum(file);
        bool whole = readTextLineInto(file, reading.line, reading.room);
        skipTextLine(file);
        if (!whole) return TrailerLineKind::kMalformed;
        line = reading.line;
    }
    TrailerLineKind kind = parseTrailerLine(line, parsed);
    if (kind == TrailerLineKind::kEnd) {
        // Nothing may follow the end line.
        bool fits = parsed.number == reading.recordLines && parsed.checksum == sum && seekEndOfText(file);
        return fits ? TrailerLineKind::kEnd : TrailerLineKind::kMalformed;
    }
    ++reading.recordLines;
    if (int rank = recordRank(kind)) {
        // A later node's records, or the next of this node's, within the
        // node lines.
        if (parsed.number > reading.nodeLines || parsed.number < reading.lastOrdinal ||
            (parsed.number == reading.lastOrdinal && rank <= reading.lastRank))
            return TrailerLineKind::kMalformed;
        reading.lastOrdinal = parsed.number;
        reading.lastRank = rank;
    }
    return kind;
}

void writeChildren(TextFile& file, const CatalogNode* node, const CatalogFileReport& report) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        const char flags[3] = {child->hasText() ? 'T' : 'F', child->next ? 'T' : 'F', child->firstChild ? 'T' : 'F'};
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
    NodeLine line;
    char nextFlag = 'T';
    while (nextFlag == 'T') {
        if (memoryFree() <= kCatalogReadThreshold) break;
        if (catalogIoError || outOfMemory || catalogEndedEarly) break;
        // The flags promised another node. A file without another line has
        // ended early, unless nothing at all was written: an empty catalog.
        if (seekEndOfText(file)) {
            if (level != 1 || previous) noteCatalogEndedEarly(report);
            break;
        }

        CatalogNode* node = newNode();
        node->parent = parent;
        ++nodeLines;
        if (report.nodeRead) report.nodeRead();

        readNodeLine(file, level, line);
        nextFlag = line.nextFlag;
        node->attr = line.attr;
        node->size = line.size;
        node->date = line.date;
        node->setName(line.nameView());
        takeCatalogIoError(report);

        if (line.cutShort && !catalogIoError) {
            node->parent = nullptr;
            freeSubtree(node);  // not linked: made from a line that is not all there
            noteCatalogEndedEarly(report);
            break;
        }

        if (previous)
            previous->next = node;
        else
            parent->firstChild = node;
        previous = node;

        if (line.textFlag == 'T' && !catalogIoError) {
            if (endOfText(file)) {
                setNodeText(node, "");  // the text line is missing
                noteCatalogEndedEarly(report);
            } else {
                readNodeText(file, node, level, report);
                takeCatalogIoError(report);
            }
        }

        if (catalogIoError || catalogEndedEarly) break;
        if (line.childFlag == 'T' && !outOfMemory) readChildren(file, node, report);
    }
    if (memoryFree() <= kCatalogReadThreshold && !outOfMemory && !catalogIoError) noteCatalogOutOfMemory(report);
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

void clearCatalogReadFlags() {
    catalogIoError = false;
    catalogEndedEarly = false;
    catalogTrailerIgnored = false;
    outOfMemory = false;
}

bool loadCatalogFile(std::string_view dosName, CatalogNode* root, const CatalogFileReport& report) {
    clearCatalogReadFlags();
    TextFile file;
    if (!openTextFile(file, dosName)) return false;
    readChildren(file, root, report);
    closeTextFile(file);
    return true;
}
