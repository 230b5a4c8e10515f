#include "shell/catalog_query.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "browse/entry_list.h"
#include "browse/list_box.h"
#include "catalog/catalog_stream.h"
#include "catalog/catalog_tree.h"
#include "platform/host/cp437.h"
#include "platform/host/memory_budget.h"
#include "platform/host/std_streams.h"
#include "screen/text_helpers.h"
#include "shell/command_catalog.h"

namespace {

// isoDate's text appended to `out`; false, and nothing appended, when the
// word holds no date. Years run from 1980 to 2107: four digits always.
bool appendIsoDate(std::string& out, uint16_t date) {
    int day = date & 31;
    int month = (date >> 5) & 15;
    int year = (date >> 9) + 1980;
    if (month < 1 || month > 12 || day < 1) return false;
    auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
    const char text[10] = {digit(year / 1000), digit(year / 100), digit(year / 10), digit(year), '-',
                           digit(month / 10),  digit(month),      '-',              digit(day / 10), digit(day)};
    out.append(text, sizeof text);
    return true;
}

// A number of bytes as a whole number, as wholeNumber gives it; whole
// numbers below 2^53 (every size a file system reports) by the short route.
void appendWholeNumber(std::string& out, double value) {
    if (value >= 0 && value < 9007199254740992.0 && value == std::floor(value)) {
        char digits[20];
        auto result = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(value));
        out.append(digits, result.ptr);
    } else {
        out += wholeNumber(value);
    }
}

// A text of the catalog for a tab-separated field: UTF-8, with no control
// character left to split the line.
void appendField(std::string& out, std::string_view text) { appendCp437Utf8(out, text, true); }

// A text inside a JSON string: the quotation mark, the backslash and the
// control characters escaped, and each character from code 128 up as
// `high` (given its place) appends it, returning where the next begins.
template <typename High>
void appendJsonEscaped(std::string& out, std::string_view text, High high) {
    static const char kHex[] = "0123456789abcdef";
    auto plain = [](unsigned char u) { return u >= 0x20 && u < 0x80 && u != '"' && u != '\\'; };
    appendInRuns(out, text, plain, [&](size_t at) -> size_t {
        unsigned char u = static_cast<unsigned char>(text[at]);
        switch (text[at]) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u >= 0x80) return high(at);
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
        return at + 1;
    });
}

// A text of the catalog inside a JSON string: UTF-8 from code page 437.
void appendJsonChars(std::string& out, std::string_view text) {
    appendJsonEscaped(out, text, [&](size_t at) {
        appendCp437Utf8(out, text.substr(at, 1));
        return at + 1;
    });
}

// A host name (a long name) inside a JSON string: its UTF-8 characters as
// they are and U+FFFD for a byte that begins none.
void appendJsonHostChars(std::string& out, std::string_view text) {
    appendJsonEscaped(out, text, [&](size_t at) {
        size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        appendHostTextUtf8(out, text.substr(at, end - at));
        return end;
    });
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    appendJsonChars(out, text);
    out += '"';
}

// A number of bytes as JSON has it: a whole number, or null for a value that
// is no number (a catalog file may hold anything that reads as one).
void appendJsonNumber(std::string& out, double value) {
    if (std::isfinite(value))
        appendWholeNumber(out, value);
    else
        out += "null";
}

bool isDirectoryEntry(const NodeFields& entry) { return (entry.attr & kAttrDirectory) != 0; }

// An entry's long path: its volume's name, its directory's host path below
// the volume's top directory, "/" and its host name; the parts that are
// short names in code page 437, the host's names as they are, each added
// by the caller's own way (`cp437`, `host`).
template <typename Cp437, typename Host>
void appendLongPath(std::string& out, const EntryPlace& place, Cp437 cp437, Host host) {
    std::string_view volume = place.volume.name;
    std::string_view text = place.directory.text;
    std::string_view below = text.substr(text.starts_with(volume) ? volume.size() : volumePart(text).size());
    cp437(out, volume);
    if (place.directory.longName.empty())
        cp437(out, slashedPath(below));
    else
        host(out, place.directory.longName);
    out += '/';
    if (place.entry.longName.empty())
        cp437(out, place.entry.name);
    else
        host(out, place.entry.longName);
}

// A host name for a tab-separated field, as appendField has a text.
void appendHostField(std::string& out, std::string_view text) { appendHostTextUtf8(out, text, true); }

// Writes a line to standard output; false once standard output has failed,
// when nothing more need be made.
bool emit(const std::string& line) {
    stdWrite(StdStream::Out, line);
    return stdState(StdStream::Out) == StreamState::Good;
}

// The volume of that name: as given, then with its closing ":", then the
// same in capitals (volume names are in capitals, as their labels are). A
// volume under the erase mark's name is none.
CatalogNode* findVolume(std::string_view name) {
    std::string given(name);
    for (const std::string& candidate : {given, given + ":", upperAscii(given), upperAscii(given) + ":"})
        if (CatalogNode* volume = findChild(candidate, catalogRoot)) return isErased(volume) ? nullptr : volume;
    return nullptr;
}

// An entry erased, or one of a volume erased: the screen's lists hide the
// one and the volume list the other, and neither is in the catalog any more
// once a browse session has saved it so.
bool leftOut(const CatalogNode* node, bool volume) {
    if (isErased(node)) return true;
    if (volume) return false;
    const CatalogNode* dir = node->parent;
    return dir && dir->parent && isErased(dir->parent);
}

}  // namespace

std::string isoDate(uint16_t date) {
    std::string text;
    appendIsoDate(text, date);
    return text;
}

EntryPlace entryPlaceOf(const CatalogNode* entry) {
    const CatalogNode* dir = entry->parent;
    return {fieldsOf(entry), fieldsOf(dir), fieldsOf(dir ? dir->parent : nullptr)};
}

void appendEntryLine(std::string& out, const EntryPlace& place, bool json) {
    const NodeFields& entry = place.entry;
    if (!json) {
        appendField(out, place.directory.text);
        out += '\\';
        appendField(out, entry.name);
        out += '\t';
        if (isDirectoryEntry(entry))
            out += "<DIR>";
        else
            appendWholeNumber(out, entry.size);
        out += '\t';
        appendIsoDate(out, entry.date);
        out += '\t';
        appendField(out, entry.text);
        out += '\t';
        appendLongPath(out, place, appendField, appendHostField);
        out += '\n';
        return;
    }
    out += "{\"volume\":";
    appendJsonString(out, place.volume.name);
    out += ",\"path\":\"";
    appendJsonChars(out, place.directory.text);
    out += "\\\\";
    appendJsonChars(out, entry.name);
    out += '"';
    out += ",\"name\":";
    appendJsonString(out, entry.name);
    out += ",\"size\":";
    if (isDirectoryEntry(entry))
        out += "null";
    else
        appendJsonNumber(out, entry.size);
    out += ",\"date\":\"";
    if (appendIsoDate(out, entry.date)) {
        out += '"';
    } else {
        out.pop_back();
        out += "null";
    }
    out += ",\"comment\":";
    appendJsonString(out, entry.text);
    out += ",\"long_name\":";
    if (entry.longName.empty()) {
        out += "null";
    } else {
        out += '"';
        appendJsonHostChars(out, entry.longName);
        out += '"';
    }
    out += ",\"long_path\":\"";
    appendLongPath(out, place, appendJsonChars, appendJsonHostChars);
    out += "\"}\n";
}

void appendVolumeLine(std::string& out, const NodeFields& volume, bool json) {
    if (!json) {
        appendField(out, volume.name);
        out += '\t';
        appendWholeNumber(out, volume.size);
        out += '\t';
        appendField(out, volume.text);
        out += '\n';
        return;
    }
    out += "{\"volume\":";
    appendJsonString(out, volume.name);
    out += ",\"free\":";
    appendJsonNumber(out, volume.size);
    out += ",\"comment\":";
    appendJsonString(out, volume.text);
    out += "}\n";
}

int findInCatalog(SearchKind kind, std::string_view text, bool json) {
    // The search state as the Find dialog leaves it: the text in capitals,
    // or the amount of free space.
    if (kind == kSearchSpace) {
        double amount;
        if (!parseFreeSpace(text, amount)) {
            commandError("--free: '" + cp437ToUtf8(text) + "' is not a number of bytes");
            return kStatusError;
        }
        freeSpaceText = std::string(text);
        freeSpaceRequired = amount;
    } else if (kind == kSearchFiles) {
        setFileNameSearch(text);
    } else {
        searchText = upperCased(text);
    }
    lastSearchKind = kind;

    // The free-space search is meant for the volume list, the others for the
    // catalog list, which the View command shows.
    bool volumes = kind == kSearchSpace;
    int n = volumes ? countChildren(catalogRoot) : countEntries();
    if (!entryListFits(static_cast<uint64_t>(n))) {
        commandError("too little memory for this operation (TAVIX_MEMORY sets the budget)");
        return kStatusError;
    }
    EntryList list = volumes ? buildChildList(catalogRoot, n) : buildEntryList(n);
    int found = 0;
    std::string line;
    // Find, then Next-find from each match, until nothing is found.
    for (int i = firstMatch(list, 1, kind); i <= list.count; i = firstMatch(list, i + 1, kind)) {
        const CatalogNode* node = list.entries[static_cast<size_t>(i)];
        if (leftOut(node, volumes)) continue;
        line.clear();
        if (volumes)
            appendVolumeLine(line, fieldsOf(node), json);
        else
            appendEntryLine(line, entryPlaceOf(node), json);
        ++found;
        if (!emit(line)) break;
    }
    releaseEntryList(list);
    return found > 0 ? kStatusFound : kStatusNothing;
}

int listVolumes(bool json) {
    int found = 0;
    std::string line;
    for (const CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
        if (leftOut(volume, true)) continue;
        line.clear();
        appendVolumeLine(line, fieldsOf(volume), json);
        ++found;
        if (!emit(line)) break;
    }
    return found > 0 ? kStatusFound : kStatusNothing;
}

int listVolumeEntries(std::string_view volumeName, bool json) {
    const CatalogNode* volume = findVolume(volumeName);
    if (!volume) {
        commandError("no volume " + cp437ToUtf8(volumeName) + " in " + cp437ToUtf8(currentCatalogName));
        return kStatusError;
    }
    int found = 0;
    std::string line;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        for (const CatalogNode* entry = dir->firstChild; entry; entry = entry->next) {
            if (isErased(entry)) continue;
            line.clear();
            appendEntryLine(line, entryPlaceOf(entry), json);
            ++found;
            if (!emit(line)) return kStatusError;
        }
    }
    return found > 0 ? kStatusFound : kStatusNothing;
}

// --- The answers streamed from the catalog file -----------------------------

namespace {

// The lines of an answer, held until the catalog file has been read to its
// end: a file found broken there prints nothing. They may take what the
// memory budget has left beside the charges of the catalog (the tree the
// stream does not build); an answer longer than that is given up on, and
// printed by a second walk of the file, which the first has found whole, as
// its lines come.
constexpr size_t kHeldBlock = size_t{1} << 20;

struct HeldLines {
    std::vector<std::string> blocks;
    uint64_t bytes = 0;
    bool givenUp = false;
};

// Whether `bytes` held leave the free memory above the threshold.
bool roomToHold(uint64_t bytes) { return bytes + kCatalogReadThreshold < memoryFree(); }

// Gives up the lines held, `total` the bytes held by every answer of the
// query.
void giveUp(HeldLines& held, uint64_t& total) {
    total -= held.bytes;
    held.blocks.clear();
    held.blocks.shrink_to_fit();
    held.bytes = 0;
    held.givenUp = true;
}

void holdLine(HeldLines& held, uint64_t& total, const std::string& line) {
    if (held.givenUp) return;
    if (!roomToHold(total + line.size())) {
        giveUp(held, total);
        return;
    }
    if (held.blocks.empty() || held.blocks.back().size() + line.size() > kHeldBlock) {
        held.blocks.emplace_back();
        held.blocks.back().reserve(std::max(kHeldBlock, line.size()));
    }
    held.blocks.back() += line;
    held.bytes += line.size();
    total += line.size();
}

void printHeld(const HeldLines& held) {
    for (const std::string& block : held.blocks) stdWrite(StdStream::Out, block);
}

// What is asked of the catalog file.
enum class Asked {
    kEntries,        // the entries that the search of `kind` finds
    kVolumes,        // the volumes, or those that the free-space search finds
    kVolumeEntries,  // the entries of one volume
    kNothing,        // the file read only, for its messages
};

// A volume that list VOLUME may mean: the first of the volumes with one of
// the names it is given by.
struct NamedVolume {
    int place = 0;  // among the volumes, counted from 1; 0 for none of that name
    bool erased = false;
    HeldLines held;
    int found = 0;
};

struct StreamQuery {
    Asked asked = Asked::kNothing;
    SearchKind kind = kSearchNone;
    FindMask mask;
    bool json = false;
    // The second walk: the lines printed as they come; of one volume's
    // entries, those of the volume at place `wanted`.
    bool printing = false;
    int wanted = 0;
    std::string line;
    HeldLines held;
    int found = 0;
    uint64_t heldBytes = 0;  // by `held` and the named volumes' together
    // find: what findInCatalog lists (every entry, or every volume for the
    // free-space search), and whether the memory would pay for the list.
    bool lists = false;
    uint64_t listed = 0;
    bool listFits = true;
    // list VOLUME: the names the volume may be given by, best first
    // (findVolume's), and the volume of each.
    std::vector<std::string> names;
    NamedVolume named[4];
    int volumes = 0;   // met so far in the walk
    int walking = -1;  // the named volume whose entries are being walked, or -1
};

void beginWalk(void* context) {
    StreamQuery& q = *static_cast<StreamQuery*>(context);
    q.held = HeldLines{};
    q.found = 0;
    q.heldBytes = 0;
    q.listed = 0;
    for (NamedVolume& named : q.named) named = NamedVolume{};
    q.volumes = 0;
    q.walking = -1;
}

// The line made, held or printed; false once standard output has failed.
bool give(StreamQuery& q, HeldLines& held) {
    if (q.printing) return emit(q.line);
    holdLine(held, q.heldBytes, q.line);
    return true;
}

// list VOLUME, at a volume's line: whether its entries are the ones asked
// for, or may be.
void meetVolume(StreamQuery& q, std::string_view name) {
    ++q.volumes;
    q.walking = -1;
    if (q.printing) {
        if (q.volumes == q.wanted) q.walking = 0;
        return;
    }
    for (size_t i = 0; i < q.names.size(); ++i) {
        if (q.names[i] != name) continue;
        NamedVolume& named = q.named[i];
        if (named.place == 0) {
            named.place = q.volumes;
            named.erased = erasedName(name);
            if (!named.erased) q.walking = static_cast<int>(i);
        }
        return;
    }
}

bool takeNode(void* context, const StreamedNode& node) {
    StreamQuery& q = *static_cast<StreamQuery*>(context);
    switch (q.asked) {
    case Asked::kEntries:
        if (node.level != 3) return true;
        ++q.listed;
        if (erasedName(node.node.name) || erasedName(node.volume->name)) return true;
        if (!fieldsMatch(node.node, q.kind, q.mask)) return true;
        q.line.clear();
        appendEntryLine(q.line, {node.node, *node.directory, *node.volume}, q.json);
        ++q.found;
        return give(q, q.held);
    case Asked::kVolumes:
        if (node.level != 1) return true;
        ++q.listed;
        if (erasedName(node.node.name)) return true;
        if (q.kind == kSearchSpace && !fieldsMatch(node.node, q.kind, q.mask)) return true;
        q.line.clear();
        appendVolumeLine(q.line, node.node, q.json);
        ++q.found;
        return give(q, q.held);
    case Asked::kVolumeEntries: {
        if (node.level == 1) meetVolume(q, node.node.name);
        if (node.level != 3 || q.walking < 0 || erasedName(node.node.name)) return true;
        q.line.clear();
        appendEntryLine(q.line, {node.node, *node.directory, *node.volume}, q.json);
        NamedVolume& named = q.named[q.walking];
        ++named.found;
        return give(q, named.held);
    }
    case Asked::kNothing: return true;
    }
    return true;
}

// With the catalog's charges still standing: whether the list findInCatalog
// makes would fit, and whether what is held still leaves more free memory
// than the threshold (else it is given up, and printed by a second walk).
void endWalk(void* context) {
    StreamQuery& q = *static_cast<StreamQuery*>(context);
    q.listFits = entryListFits(q.listed);
    if (roomToHold(q.heldBytes)) return;
    giveUp(q.held, q.heldBytes);
    for (NamedVolume& named : q.named) giveUp(named.held, q.heldBytes);
}

// Walks the catalog file for the query, then prints what it holds, or walks
// it again to print what it could not hold. The exit status; -1 for a list
// VOLUME whose volume the file does not hold, -2 for a find whose list the
// memory would not pay for.
constexpr int kNoSuchVolume = -1;
constexpr int kListTooLarge = -2;

int answerQuery(StreamQuery& q, const std::string& catalogName) {
    const CatalogStreamVisitor visitor = {&q, beginWalk, takeNode, endWalk};
    CatalogStreamPlan plan;
    if (!streamCommandCatalog(catalogName, visitor, plan)) return kStatusError;
    HeldLines* held = &q.held;
    int* found = &q.found;
    if (q.asked == Asked::kVolumeEntries) {
        NamedVolume* best = nullptr;
        for (size_t i = 0; i < q.names.size() && !best; ++i)
            if (q.named[i].place > 0) best = &q.named[i];
        if (!best || best->erased) return kNoSuchVolume;
        held = &best->held;
        found = &best->found;
        q.wanted = best->place;
    } else if (q.lists && !q.listFits) {
        return kListTooLarge;
    }
    if (held->givenUp) {
        q.printing = true;
        if (!streamCommandCatalog(catalogName, visitor, plan)) return kStatusError;
        found = q.asked == Asked::kVolumeEntries ? &q.named[0].found : &q.found;
    } else {
        printHeld(*held);
    }
    return *found > 0 ? kStatusFound : kStatusNothing;
}

}  // namespace

int findInCatalogFile(const std::string& catalogName, SearchKind kind, std::string_view text, bool json) {
    StreamQuery q;
    q.asked = kind == kSearchSpace ? Asked::kVolumes : Asked::kEntries;
    q.kind = kind;
    q.json = json;
    // The search state as the Find dialog leaves it, as findInCatalog sets it.
    double amount = 0;
    bool amountRead = true;
    if (kind == kSearchSpace) {
        amountRead = parseFreeSpace(text, amount);
        if (amountRead) {
            freeSpaceText = std::string(text);
            freeSpaceRequired = amount;
        }
    } else if (kind == kSearchFiles) {
        setFileNameSearch(text);
        q.mask = fileNameMask();
    } else {
        searchText = upperCased(text);
    }
    lastSearchKind = kind;
    // An amount that does not read is said once the file has been read, so
    // that a broken file is said first, as it always has been.
    if (!amountRead) q.asked = Asked::kNothing;
    q.lists = amountRead;
    int status = answerQuery(q, catalogName);
    if (status == kListTooLarge) {
        commandError("too little memory for this operation (TAVIX_MEMORY sets the budget)");
        return kStatusError;
    }
    if (amountRead || status == kStatusError) return status;
    commandError("--free: '" + cp437ToUtf8(text) + "' is not a number of bytes");
    return kStatusError;
}

int listCatalogFile(const std::string& catalogName, bool json) {
    StreamQuery q;
    q.asked = Asked::kVolumes;
    q.json = json;
    return answerQuery(q, catalogName);
}

int listVolumeInCatalogFile(const std::string& catalogName, std::string_view volumeName, bool json) {
    StreamQuery q;
    q.asked = Asked::kVolumeEntries;
    q.json = json;
    std::string given(volumeName);
    q.names = {given, given + ":", upperAscii(given), upperAscii(given) + ":"};
    int status = answerQuery(q, catalogName);
    if (status != kNoSuchVolume) return status;
    commandError("no volume " + cp437ToUtf8(volumeName) + " in " + cp437ToUtf8(currentCatalogName));
    return kStatusError;
}
