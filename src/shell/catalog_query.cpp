#include "shell/catalog_query.h"

#include <charconv>
#include <cmath>

#include "browse/entry_list.h"
#include "browse/list_box.h"
#include "catalog/catalog_tree.h"
#include "platform/host/cp437.h"
#include "platform/host/std_streams.h"
#include "screen/text_helpers.h"
#include "shell/command_catalog.h"

namespace {

void appendDigits(std::string& out, int value, int width) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 12);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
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

// The path of an entry's directory: its directory node's text (the volume's
// name and the directory's path).
std::string_view directoryText(const CatalogNode* entry) {
    return entry->parent ? entry->parent->textView() : std::string_view();
}

std::string_view volumeName(const CatalogNode* entry) {
    const CatalogNode* dir = entry->parent;
    return dir && dir->parent ? dir->parent->name() : std::string_view();
}

bool isDirectoryEntry(const CatalogNode* entry) { return (entry->attr & kAttrDirectory) != 0; }

// An entry's long path: its volume's name, its directory's host path below
// the volume's top directory, "/" and its host name; the parts that are
// short names in code page 437, the host's names as they are, each added
// by the caller's own way (`cp437`, `host`).
template <typename Cp437, typename Host>
void appendLongPath(std::string& out, const CatalogNode* entry, Cp437 cp437, Host host) {
    std::string_view volume = volumeName(entry);
    std::string_view text = directoryText(entry);
    std::string_view below = text.substr(text.starts_with(volume) ? volume.size() : volumePart(text).size());
    cp437(out, volume);
    std::string_view dirHost = entry->parent ? entry->parent->longName() : std::string_view();
    if (dirHost.empty())
        cp437(out, slashedPath(below));
    else
        host(out, dirHost);
    out += '/';
    if (entry->longName().empty())
        cp437(out, entry->name());
    else
        host(out, entry->longName());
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
    int day = date & 31;
    int month = (date >> 5) & 15;
    int year = (date >> 9) + 1980;
    std::string text;
    if (month < 1 || month > 12 || day < 1) return text;
    appendDigits(text, year, 4);
    text += '-';
    appendDigits(text, month, 2);
    text += '-';
    appendDigits(text, day, 2);
    return text;
}

void appendEntryLine(std::string& out, const CatalogNode* entry, bool json) {
    std::string date = isoDate(entry->date);
    if (!json) {
        appendField(out, directoryText(entry));
        out += '\\';
        appendField(out, entry->name());
        out += '\t';
        if (isDirectoryEntry(entry))
            out += "<DIR>";
        else
            appendWholeNumber(out, entry->size);
        out += '\t';
        out += date;
        out += '\t';
        appendField(out, entry->textView());
        out += '\t';
        appendLongPath(out, entry, appendField, appendHostField);
        out += '\n';
        return;
    }
    out += "{\"volume\":";
    appendJsonString(out, volumeName(entry));
    out += ",\"path\":\"";
    appendJsonChars(out, directoryText(entry));
    out += "\\\\";
    appendJsonChars(out, entry->name());
    out += '"';
    out += ",\"name\":";
    appendJsonString(out, entry->name());
    out += ",\"size\":";
    if (isDirectoryEntry(entry))
        out += "null";
    else
        appendJsonNumber(out, entry->size);
    out += ",\"date\":";
    if (date.empty()) {
        out += "null";
    } else {
        out += '"';
        out += date;
        out += '"';
    }
    out += ",\"comment\":";
    appendJsonString(out, entry->textView());
    out += ",\"long_name\":";
    if (entry->longName().empty()) {
        out += "null";
    } else {
        out += '"';
        appendJsonHostChars(out, entry->longName());
        out += '"';
    }
    out += ",\"long_path\":\"";
    appendLongPath(out, entry, appendJsonChars, appendJsonHostChars);
    out += "\"}\n";
}

void appendVolumeLine(std::string& out, const CatalogNode* volume, bool json) {
    if (!json) {
        appendField(out, volume->name());
        out += '\t';
        appendWholeNumber(out, volume->size);
        out += '\t';
        appendField(out, volume->textView());
        out += '\n';
        return;
    }
    out += "{\"volume\":";
    appendJsonString(out, volume->name());
    out += ",\"free\":";
    appendJsonNumber(out, volume->size);
    out += ",\"comment\":";
    appendJsonString(out, volume->textView());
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
            appendVolumeLine(line, node, json);
        else
            appendEntryLine(line, node, json);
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
        appendVolumeLine(line, volume, json);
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
            appendEntryLine(line, entry, json);
            ++found;
            if (!emit(line)) return kStatusError;
        }
    }
    return found > 0 ? kStatusFound : kStatusNothing;
}
