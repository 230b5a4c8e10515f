#include "catalog/catalog_stream.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/host/worker_thread.h"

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

// What must follow a mark in a block read: a line end and the header's
// start.
constexpr size_t kAfterMark = 2 + kHeaderStart.size();

// The place of the last mark before `inBlock` in `bytes` that a line end
// and a header line follow; npos when there is none.
size_t lastMarkIn(std::string_view bytes, size_t inBlock) {
    size_t found = std::string_view::npos;
    for (size_t at = bytes.find(kTrailerMark); at < inBlock; at = bytes.find(kTrailerMark, at + 1))
        if (headerFollows(bytes, at + 1)) found = at;
    return found;
}

// True when a line in `bytes` (after the first, which may have begun
// before them) begins with a digit, as a node line does and no line of the
// trailer (its lines begin with their tags).
bool nodeLineIn(std::string_view bytes) {
    for (size_t at = bytes.find('\n'); at != std::string_view::npos && at + 1 < bytes.size();
         at = bytes.find('\n', at + 1))
        if (bytes[at + 1] >= '0' && bytes[at + 1] <= '9') return true;
    return false;
}

// The block of `length` bytes at `offset` (fewer at the file's end) into
// `block`; false, with nothing pending, when the read fails.
bool readBlockAt(const TextFile& file, uint64_t offset, size_t length, std::vector<char>& block,
                 std::string_view& bytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(textFileSize(file) - offset, length));
    if (block.size() < want) block.resize(want);
    if (readTextBytesAt(file, offset, block.data(), want) != want) {
        takeIoResult();
        return false;
    }
    bytes = std::string_view(block.data(), want);
    return true;
}

// The size of the blocks read in halving (setTrailerSearchBlock).
size_t halvingBlock = size_t{64} << 10;

// The mark, found by halving the file: a block read in the node lines
// holds a line that begins with a digit (a node line at least every other
// line), one in the trailer none; so a few blocks lead to the one that
// holds the mark, where looking from the end would read the whole trailer
// (16 MB for a million long names). A block that misleads (text lines
// longer than a block, lines ended by CR alone) leads to one without the
// mark: false then, and the search from the end is made.
bool halveToTrailerMark(const TextFile& file, uint64_t size, uint64_t& mark) {
    const size_t kBlock = halvingBlock;
    std::vector<char> block;
    std::string_view bytes;
    uint64_t low = 0, high = size;  // the mark at or after `low`, before `high`
    while (high - low > kBlock) {
        const uint64_t middle = low + (high - low) / 2;
        if (!readBlockAt(file, middle, kBlock + kAfterMark, block, bytes)) return false;
        size_t found = lastMarkIn(bytes, std::min<size_t>(bytes.size(), kBlock));
        if (found != std::string_view::npos) {
            mark = middle + found;
            return true;
        }
        if (nodeLineIn(bytes))
            low = middle;
        else
            high = middle;
    }
    if (!readBlockAt(file, low, static_cast<size_t>(high - low) + kAfterMark, block, bytes)) return false;
    size_t found = lastMarkIn(bytes, static_cast<size_t>(high - low));
    if (found == std::string_view::npos) return false;
    mark = low + found;
    return true;
}

// Where the trailer's mark line stands, as the end of the file tells: when
// the last line is an end line ("E " and its figures), the last mark in the
// file that a line end and a header line follow; looked for by halving the
// file first, then backwards from its end a block at a time. Only a guess,
// which the walk of the lines bears out or not; so a read that fails here
// leaves nothing pending.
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
    if (halveToTrailerMark(file, size, mark)) return true;

    const size_t kBlock = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 20));
    std::vector<char> block;
    std::string_view bytes;
    for (uint64_t blockEnd = size; blockEnd > 0;) {
        uint64_t blockStart = blockEnd > kBlock ? blockEnd - kBlock : 0;
        if (!readBlockAt(file, blockStart, kBlock + kAfterMark, block, bytes)) return false;
        size_t found = lastMarkIn(bytes, static_cast<size_t>(blockEnd - blockStart));
        if (found != std::string_view::npos) {
            mark = blockStart + found;
            return true;
        }
        blockEnd = blockStart;
    }
    return false;
}

// --- The trailer, read beside the node lines --------------------------------
//
// Its records are read on a thread beside the walk where one can be had,
// and handed over in batches of long names; else by the walk itself, a
// record at a time, as its nodes come. Either way the same procedures read
// the same records, and what they find (the long names, whether the
// trailer fits, what its long names would be charged) is the same.

// Long names in the order of their records: ordinals, and the names one
// after another in `names`, each ending where `ends` says.
struct LongNameBatch {
    std::vector<uint64_t> ordinals;
    std::vector<uint32_t> ends;
    std::string names;
};

// The first batch is small, so that the walk, which waits for it at its
// first node, waits little; each after it twice as large, up to the most.
constexpr size_t kFirstBatchNames = 64;
constexpr size_t kBatchNames = 4096;
constexpr size_t kBatchesAhead = 4;  // read and not yet taken, at the most

struct TrailerBeside {
    TextFile file;
    TrailerReading reading;
    TrailerHeader header;
    bool headerRead = false;
    // What the records showed: nothing so far that does not fit; the end
    // line read; the charges of the long names read. The thread's own until
    // it is done.
    bool fits = true;
    bool ended = false;
    uint64_t longNameCharge = 0;
    bool handedOver = false;  // a node was handed over with a long name from it

    // Read by the walk: two records, the long name handed over last and the
    // next one, whose node is still to come when `pending`; they change
    // places as a long name is handed over (its node's fields view it until
    // the next).
    TrailerLine records[2];
    int next = 0;
    bool pending = false;

    // Read on a thread: the batches it has read, which the walk takes in
    // turn, and those the walk has given back for it to fill again.
    bool aside = false;
    WorkerThread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<LongNameBatch> ready;
    std::vector<LongNameBatch> spare;
    bool done = false;  // the thread has read its last record
    bool stop = false;  // the walk wants no more
    LongNameBatch taken;
    size_t takenAt = 0;
    bool noneLeft = false;

    TrailerBeside() = default;
    TrailerBeside(const TrailerBeside&) = delete;
    TrailerBeside& operator=(const TrailerBeside&) = delete;
    // A walk that ends, however it ends, lets the thread go first.
    ~TrailerBeside();
};

// Reads the records up to the next long name, or to the end line, into
// `record`: kLongName when one was read.
TrailerLineKind readLongNameRecord(TrailerReading& reading, TrailerLine& record, bool& fits, bool& ended,
                                   uint64_t& charge) {
    while (fits && !ended) {
        TrailerLineKind kind = readTrailerRecord(reading, record);
        if (kind == TrailerLineKind::kMalformed) {
            fits = false;
        } else if (kind == TrailerLineKind::kEnd) {
            ended = true;
        } else if (kind == TrailerLineKind::kLongName) {
            charge += longNameCharge(record.name.size());
            return kind;
        }
    }
    return TrailerLineKind::kEnd;
}

void readNextLongName(TrailerBeside& trailer) {
    trailer.pending = readLongNameRecord(trailer.reading, trailer.records[trailer.next], trailer.fits, trailer.ended,
                                         trailer.longNameCharge) == TrailerLineKind::kLongName;
}

// The thread's work: batch after batch of long names, until the trailer
// ends, does not fit, or the walk wants no more.
void readLongNamesAside(void* data) {
    TrailerBeside& trailer = *static_cast<TrailerBeside*>(data);
    bool fits = true, ended = false;
    uint64_t charge = 0;
    TrailerLine record;
    size_t batchNames = kFirstBatchNames;
    while (fits && !ended) {
        LongNameBatch batch;
        {
            std::unique_lock<std::mutex> held(trailer.lock);
            trailer.changed.wait(held, [&] { return trailer.stop || trailer.ready.size() < kBatchesAhead; });
            if (trailer.stop) break;
            if (!trailer.spare.empty()) {
                batch = std::move(trailer.spare.back());
                trailer.spare.pop_back();
            }
        }
        batch.ordinals.clear();
        batch.ends.clear();
        batch.names.clear();
        while (batch.ordinals.size() < batchNames &&
               readLongNameRecord(trailer.reading, record, fits, ended, charge) == TrailerLineKind::kLongName) {
            batch.ordinals.push_back(record.number);
            batch.names += record.name;
            batch.ends.push_back(static_cast<uint32_t>(batch.names.size()));
        }
        batchNames = std::min(batchNames * 2, kBatchNames);
        std::lock_guard<std::mutex> held(trailer.lock);
        trailer.ready.push_back(std::move(batch));
        trailer.changed.notify_all();
    }
    std::lock_guard<std::mutex> held(trailer.lock);
    trailer.fits = fits;
    trailer.ended = ended;
    trailer.longNameCharge = charge;
    trailer.done = true;
    trailer.changed.notify_all();
}

// Waits for the thread to end (asked to stop first), once.
void endAside(TrailerBeside& trailer) {
    if (!trailer.aside) return;
    {
        std::lock_guard<std::mutex> held(trailer.lock);
        trailer.stop = true;
        trailer.changed.notify_all();
    }
    joinWorkerThread(trailer.worker);
    trailer.aside = false;
}

TrailerBeside::~TrailerBeside() { endAside(*this); }

// Opens the trailer at `mark`, a second reader of `file`, reads its mark
// line and its header, and sets its records being read. False, with the
// DOS code pending, when no second reader can be had.
bool startTrailerBeside(TrailerBeside& trailer, const TextFile& file, uint64_t mark) {
    if (!openTextFileAgain(trailer.file, file, mark)) return false;
    trailer.file.keepsFailureCode = true;  // a failed read only does not fit
    trailer.reading.file = &trailer.file;
    trailer.reading.room = trailerLineRoom();
    std::string line;
    bool marked = readTextLineInto(trailer.file, line, 1) && line.size() == 1 && line[0] == kTrailerMark;
    skipTextLine(trailer.file);
    trailer.headerRead = marked && readTrailerHeader(trailer.file, trailer.reading.room, trailer.header);
    trailer.reading.nodeLines = trailer.header.nodeLines;
    trailer.fits = trailer.headerRead;
    if (!trailer.fits) return true;
    trailer.aside = startWorkerThread(trailer.worker, readLongNamesAside, &trailer);
    if (!trailer.aside) readNextLongName(trailer);
    return true;
}

// The long name of the node of node line `ordinal`; empty when it has none.
std::string_view longNameBeside(TrailerBeside& trailer, uint64_t ordinal) {
    if (!trailer.aside) {
        if (!trailer.pending || trailer.records[trailer.next].number != ordinal) return {};
        const TrailerLine& handed = trailer.records[trailer.next];
        trailer.next ^= 1;
        trailer.handedOver = true;
        readNextLongName(trailer);
        return handed.name;
    }
    if (trailer.takenAt == trailer.taken.ordinals.size()) {
        if (trailer.noneLeft) return {};
        // The batch used up (its last name's node handed over before this
        // one): back to the thread, and the next one taken.
        std::unique_lock<std::mutex> held(trailer.lock);
        trailer.spare.push_back(std::move(trailer.taken));
        trailer.changed.wait(held, [&] { return !trailer.ready.empty() || trailer.done; });
        if (trailer.ready.empty()) {
            trailer.taken = LongNameBatch{};
            trailer.noneLeft = true;
            return {};
        }
        trailer.taken = std::move(trailer.ready.front());
        trailer.ready.pop_front();
        trailer.takenAt = 0;
        trailer.changed.notify_all();
    }
    const LongNameBatch& batch = trailer.taken;
    if (batch.ordinals.empty() || batch.ordinals[trailer.takenAt] != ordinal) return {};
    size_t from = trailer.takenAt == 0 ? 0 : batch.ends[trailer.takenAt - 1];
    std::string_view name(batch.names.data() + from, batch.ends[trailer.takenAt] - from);
    ++trailer.takenAt;
    trailer.handedOver = true;
    return name;
}

// The records after the last long name handed over, up to the end line;
// whether the trailer fits the `count` node lines before it, whose bytes sum
// to `checksum`: the header's figures, and every record.
bool readToTrailerEnd(TrailerBeside& trailer, uint64_t count, uint32_t checksum) {
    if (!trailer.headerRead || trailer.header.nodeLines != count || trailer.header.checksum != checksum) return false;
    if (trailer.aside) {
        {
            std::unique_lock<std::mutex> held(trailer.lock);
            trailer.changed.wait(held, [&] { return trailer.done; });
        }
        joinWorkerThread(trailer.worker);
        trailer.aside = false;
        // A long name not handed over lies beyond the last node line: not
        // read as one. (The records' own checks keep it from being so.)
        bool leftOver = trailer.takenAt < trailer.taken.ordinals.size();
        for (const LongNameBatch& batch : trailer.ready) leftOver = leftOver || !batch.ordinals.empty();
        return trailer.fits && !leftOver;
    }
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

void setTrailerSearchBlock(size_t bytes) { halvingBlock = bytes < 1 ? 1 : bytes; }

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
