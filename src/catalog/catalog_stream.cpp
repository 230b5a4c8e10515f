#include "catalog/catalog_stream.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"

namespace {

const NodeFields kNoFields;

// The volume or the directory node the walk is in, its texts held while the
// lines below it are read.
struct HeldNode {
    std::string name, text, longName;
    NodeFields fields;
};

void hold(HeldNode& held, const NodeFields& fields) {
    held.name.assign(fields.name);
    held.text.assign(fields.text);
    held.longName.assign(fields.longName);
    held.fields = fields;
    held.fields.name = held.name;
    held.fields.text = held.text;
    held.fields.longName = held.longName;
}

// --- The trailer, looked for from the end of the file ----------------------

constexpr std::string_view kHeaderStart = "TAVIX-TRAILER ";

// True when a line end stands at `at` and a header line begins after it.
bool headerFollows(std::string_view bytes, size_t at) {
    if (at >= bytes.size() || (bytes[at] != '\r' && bytes[at] != '\n')) return false;
    at += bytes.substr(at).starts_with("\r\n") ? 2 : 1;
    return bytes.substr(at).starts_with(kHeaderStart);
}

// Where the trailer's mark line stands, as the end of the file tells: when
// the last line is an end line ("E " and its figures), the last mark in the
// file that a line end and a header line follow, looked for backwards a
// block at a time. Only a guess, which the walk of the lines bears out or
// not; so a read that fails here leaves nothing pending.
bool guessTrailerMark(const TextFile& file, uint64_t& mark) {
    const uint64_t size = textFileSize(file);
    constexpr size_t kTail = 256;
    char tail[kTail];
    const size_t tailLength = static_cast<size_t>(std::min<uint64_t>(size, kTail));
    if (readTextBytesAt(file, size - tailLength, tail, tailLength) != tailLength) {
        takeIoResult();
        return false;
    }
    std::string_view last(tail, tailLength);
    size_t end = last.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return false;
    last = last.substr(0, end + 1);
    size_t lineEnd = last.find_last_of("\r\n");
    if (lineEnd != std::string_view::npos) last.remove_prefix(lineEnd + 1);
    if (!last.starts_with("E ")) return false;

    const size_t kBlock = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 20));
    const size_t kAfter = 2 + kHeaderStart.size();  // what must follow a mark in the block read
    std::vector<char> block(kBlock + kAfter);
    for (uint64_t blockEnd = size; blockEnd > 0;) {
        uint64_t blockStart = blockEnd > kBlock ? blockEnd - kBlock : 0;
        size_t want = static_cast<size_t>(std::min<uint64_t>(size - blockStart, kBlock + kAfter));
        size_t got = readTextBytesAt(file, blockStart, block.data(), want);
        if (got != want) {
            takeIoResult();
            return false;
        }
        std::string_view bytes(block.data(), got);
        const size_t inBlock = static_cast<size_t>(blockEnd - blockStart);
        size_t found = std::string_view::npos;
        for (size_t at = bytes.find(kTrailerMark); at < inBlock; at = bytes.find(kTrailerMark, at + 1))
            if (headerFollows(bytes, at + 1)) found = at;
        if (found != std::string_view::npos) {
            mark = blockStart + found;
            return true;
        }
        blockEnd = blockStart;
    }
    return false;
}

// --- The trailer, read beside the node lines --------------------------------

struct TrailerBeside {
    TextFile file;
    TrailerReading reading;
    TrailerHeader header;
    bool headerRead = false;
    bool fits = true;     // nothing met so far that does not fit
    bool ended = false;   // its end line read
    // Two records: the long name handed over last, and the next one, whose
    // node is still to come when `pending`; they change places as a long
    // name is handed over (its node's fields view it until the next).
    TrailerLine records[2];
    int next = 0;
    bool pending = false;
    bool handedOver = false;  // a node was handed over with a long name from it
    uint64_t longNameCharge = 0;  // of the long names read, as the tree would be charged them
};

// A failed read of the trailer (it then reads as ended, which does not
// fit): its code taken, so that it is not laid to the node lines.
void takeTrailerFailure(TrailerBeside& trailer) {
    if (trailer.file.failed && trailer.fits) takeIoResult();
}

// Reads the records up to the next long name, or to the end line.
void readNextLongName(TrailerBeside& trailer) {
    trailer.pending = false;
    while (trailer.fits && !trailer.ended) {
        TrailerLine& record = trailer.records[trailer.next];
        TrailerLineKind kind = readTrailerRecord(trailer.reading, record);
        takeTrailerFailure(trailer);
        if (kind == TrailerLineKind::kMalformed) {
            trailer.fits = false;
        } else if (kind == TrailerLineKind::kEnd) {
            trailer.ended = true;
        } else if (kind == TrailerLineKind::kLongName) {
            trailer.pending = true;
            trailer.longNameCharge += longNameCharge(record.name.size());
            return;
        }
    }
}

// Opens the trailer at `mark`, a second reader of `file`, and reads its
// mark line, its header and its first long name. False, with the DOS code
// pending, when no second reader can be had.
bool startTrailerBeside(TrailerBeside& trailer, const TextFile& file, uint64_t mark) {
    if (!openTextFileAgain(trailer.file, file, mark)) return false;
    trailer.reading.file = &trailer.file;
    trailer.reading.room = trailerLineRoom();
    std::string line;
    bool marked = readTextLineInto(trailer.file, line, 1) && line.size() == 1 && line[0] == kTrailerMark;
    skipTextLine(trailer.file);
    trailer.headerRead = marked && readTrailerHeader(trailer.file, trailer.reading.room, trailer.header);
    takeTrailerFailure(trailer);
    trailer.reading.nodeLines = trailer.header.nodeLines;
    trailer.fits = trailer.headerRead;
    readNextLongName(trailer);
    return true;
}

// The long name of the node of node line `ordinal`; empty when it has none.
std::string_view longNameBeside(TrailerBeside& trailer, uint64_t ordinal) {
    if (!trailer.pending || trailer.records[trailer.next].number != ordinal) return {};
    const TrailerLine& handed = trailer.records[trailer.next];
    trailer.next ^= 1;
    trailer.handedOver = true;
    readNextLongName(trailer);
    return handed.name;
}

// The records after the last long name handed over, up to the end line;
// whether the trailer fits the `count` node lines before it, whose bytes sum
// to `checksum`: the header's figures, and every record.
bool readToTrailerEnd(TrailerBeside& trailer, uint64_t count, uint32_t checksum) {
    if (!trailer.headerRead || trailer.header.nodeLines != count || trailer.header.checksum != checksum) return false;
    while (trailer.fits && !trailer.ended) {
        if (trailer.pending) return false;  // a long name beyond the last node line: not read as one
        readNextLongName(trailer);
    }
    return trailer.fits;
}

// --- What the tree would be charged ----------------------------------------

// The memory that reading the catalog into a tree would take, booked as
// the walk goes (so that the free memory is what the tree reader would
// see), and given back after the walk: a catalog too large for the budget
// is too large as a stream too, at the same line.
struct Ledger {
    uint64_t booked = 0;
};

void book(Ledger& ledger, uint64_t bytes) {
    memoryCharge(bytes);
    ledger.booked += bytes;
}

void giveBack(Ledger& ledger) {
    memoryRelease(ledger.booked);
    ledger.booked = 0;
}

// Where the tree reader notes that the memory has run out: before a node
// and at the end of each list (which the walk asks at its end: nothing is
// charged between). True (outOfMemory set) when it has.
bool memoryRanOut(const CatalogFileReport& report) {
    if (memoryFree() > kCatalogReadThreshold) return false;
    if (!outOfMemory && !catalogIoError) noteCatalogOutOfMemory(report);
    return true;
}

// --- The walk ----------------------------------------------------------------

// What a walk of the file is to do with the long names: read them from the
// trailer at `mark`, beside the node lines; or pass over the trailer, which
// does not fit, as has been said (short names only).
using WalkPlan = CatalogStreamPlan;

// One walk of the file from its start, as readChildren reads it level by
// level, the node lines' flags telling where each list ends, the charges of
// the tree it would make booked in `ledger`. True when another walk must be
// made, as `plan` then says.
bool walkCatalog(const TextFile& origin, const CatalogStreamVisitor& visitor, const CatalogFileReport& report,
                 WalkPlan& plan, Ledger& ledger) {
    if (visitor.begin) visitor.begin(visitor.context);
    book(ledger, NodeSize + textCharge(0));  // the root, as newCatalog makes it
    TextFile file;
    TrailerBeside trailer;
    if (!openTextFileAgain(file, origin, 0) || (plan.beside && !startTrailerBeside(trailer, file, plan.mark))) {
        takeCatalogIoError(report);
        return false;
    }
    if (plan.beside) beginTextChecksum(file);
    HeldNode volume, directory;
    std::string heldText;
    NodeLine line;
    StreamedNode streamed;
    // The next flag of the node last read at each level, 1 to 3.
    char nextFlag[4] = {'F', 'T', 'F', 'F'};
    int level = 1;
    bool anyVolume = false;
    uint64_t ordinal = 0;
    for (;;) {
        if (nextFlag[level] != 'T') {
            if (level == 1) break;
            --level;
            continue;
        }
        if (memoryRanOut(report)) break;
        // The flags promised another node. A file without another line has
        // ended early, unless nothing at all was written: an empty catalog.
        // (A digit next, as a node line begins, is no end: nothing to pass.)
        std::string_view ahead = heldTextBytes(file, 1);
        bool digitAhead = !ahead.empty() && ahead[0] >= '0' && ahead[0] <= '9';
        if (!digitAhead && seekEndOfText(file)) {
            if (level != 1 || anyVolume) noteCatalogEndedEarly(report);
            break;
        }
        ++ordinal;
        book(ledger, NodeSize);
        if (!readNodeLine(file, level, line)) takeCatalogIoError(report);
        nextFlag[level] = line.nextFlag;
        if (line.cutShort && !catalogIoError) {
            memoryRelease(NodeSize);  // no node is made of it
            ledger.booked -= NodeSize;
            noteCatalogEndedEarly(report);
            break;
        }
        anyVolume = true;
        NodeFields& fields = streamed.node;
        fields = {line.attr, line.size, line.date, line.nameView(), line.textFlag == 'T', {}, {}};
        if (line.textFlag == 'T' && !catalogIoError) {
            if (endOfText(file)) {
                book(ledger, textCharge(0));
                noteCatalogEndedEarly(report);  // the text line is missing
            } else {
                if (readNodeTextLine(file, level, level == 2 ? catalogPathRoom() : kTextMax, heldText, fields.text)) {
                    book(ledger, textCharge(fields.text.size()));
                } else {
                    book(ledger, textCharge(0));
                    noteCatalogOutOfMemory(report);
                }
                takeCatalogIoError(report);
            }
        }
        if (catalogIoError || catalogEndedEarly || outOfMemory) break;
        if (plan.beside) fields.longName = longNameBeside(trailer, ordinal);
        streamed.level = level;
        if (level == 1) {
            hold(volume, fields);
            hold(directory, NodeFields{});
        } else if (level == 2) {
            hold(directory, fields);
        }
        streamed.volume = level >= 2 ? &volume.fields : &kNoFields;
        streamed.directory = level == 3 ? &directory.fields : &kNoFields;
        if (!visitor.node(visitor.context, streamed)) return false;
        // An entry's children flag T has made its line a read error above:
        // the walk never goes below the entries.
        if (line.childFlag == 'T' && level < 3) nextFlag[++level] = 'T';
    }
    memoryRanOut(report);
    if (catalogIoError || outOfMemory || catalogEndedEarly) return false;

    AfterVolumeList after = readAfterVolumeList(file);
    switch (after.what) {
    case AfterVolumes::kRest:
        // The rest of a catalog whose flags were damaged, as readChildren
        // has it.
        noteCatalogEndedEarly(report);
        return false;
    case AfterVolumes::kEnd:
        // No trailer: long names handed over came from lines that were none.
        if (!trailer.handedOver) return false;
        plan = WalkPlan{true, false, 0, false};
        return true;
    case AfterVolumes::kTrailer: break;
    }
    if (plan.passOver) return false;
    if (!plan.beside || after.markOffset != plan.mark) {
        plan = WalkPlan{true, true, after.markOffset, false};
        return true;
    }
    bool fits = readToTrailerEnd(trailer, ordinal, after.checksum);
    // The tree reader charges each long name as it reads it, and stops for
    // too little memory at the first it cannot pay for: before the end of
    // the trailer, so before knowing whether it fits. The charges rise as
    // the records are read, so the last one read tells.
    if (trailer.headerRead && trailer.header.nodeLines == ordinal && trailer.header.checksum == after.checksum &&
        memoryBalance() - static_cast<int64_t>(trailer.longNameCharge) <= kCatalogReadThreshold) {
        noteCatalogOutOfMemory(report);
        return false;
    }
    if (fits) {
        book(ledger, trailer.longNameCharge);
        return false;
    }
    noteCatalogTrailerIgnored(report);
    if (!trailer.handedOver) return false;
    plan = WalkPlan{true, false, 0, true};
    return true;
}

}  // namespace

bool streamCatalogFile(std::string_view dosName, const CatalogStreamVisitor& visitor, const CatalogFileReport& report,
                       CatalogStreamPlan* given) {
    clearCatalogReadFlags();
    TextFile file;
    if (!openTextFile(file, dosName)) return false;
    WalkPlan plan;
    const bool planned = given && given->known;
    if (planned) {
        plan = *given;
    } else {
        plan.known = true;
        plan.beside = guessTrailerMark(file, plan.mark);
    }
    // Three walks at the most: the trailer found where it was not looked
    // for, then found not to fit; one with the plan of an earlier stream. A
    // file whose lines change between walks (a program other than tavix
    // writing it in place) may want more; it is taken for one that ends
    // early.
    Ledger ledger;
    for (int walks = 1; walkCatalog(file, visitor, report, plan, ledger); ++walks) {
        giveBack(ledger);
        if (walks == (planned ? 1 : 3)) {
            noteCatalogEndedEarly(report);
            break;
        }
    }
    if (given) *given = plan;
    if (visitor.end) visitor.end(visitor.context);
    giveBack(ledger);
    closeTextFile(file);
    return true;
}
