#include "catalog/catalog_trailer.h"

#include <algorithm>
#include <charconv>

#include "platform/host/byte_words.h"
#include "platform/host/cp437.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether the text holds a backslash: eight bytes at a time, as names are
// searched one after another, the last eight (over some already searched)
// in place of the few left over.
bool holdsBackslash(std::string_view text) {
    if (text.size() < 8) return text.find('\\') != std::string_view::npos;
    uint64_t found = 0;
    for (size_t at = 0; at + 8 < text.size(); at += 8) found |= bytesEqual(wordAt(text.data() + at), '\\');
    return (found | bytesEqual(wordAt(text.data() + text.size() - 8), '\\')) != 0;
}

void appendEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

// A decimal number of digits alone, as the writer writes it; false for
// anything else (a sign, a blank, no digit, too large a number).
bool readNumber(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // 19 digits never overflow; from the 20th on they may.
        if (i >= 19 && value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Where the first blank of the text is, or its length; a field of a
// trailer line is a few characters, searched a character at a time.
size_t blankIn(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && text[at] != ' ') ++at;
    return at;
}

// The line's fields separated by single blanks: `count` of them, the last
// running to the end of the line when `restIsLast`.
bool splitFields(std::string_view line, std::string_view* fields, int count, bool restIsLast) {
    for (int i = 0; i < count; ++i) {
        if (i == count - 1) {
            fields[i] = line;
            return restIsLast || blankIn(line) == line.size();
        }
        size_t blank = blankIn(line);
        if (blank == line.size()) return false;
        fields[i] = line.substr(0, blank);
        line.remove_prefix(blank + 1);
    }
    return true;
}

bool readChecksum(std::string_view text, uint32_t& checksum) {
    uint64_t value;
    if (!readNumber(text, value) || value > UINT32_MAX) return false;
    checksum = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

void appendEscapedName(std::string& out, std::string_view bytes) {
    // Most names need no escape: blanks and ASCII characters but the
    // backslash, with no blank at either end.
    auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; };
    if (!bytes.empty() && bytes.front() != ' ' && bytes.back() != ' ' &&
        std::all_of(bytes.begin(), bytes.end(), [&](char c) { return plain(static_cast<unsigned char>(c)); })) {
        out += bytes;
        return;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x20 || byte == 0x7F || byte == '\\' ||
            (byte == ' ' && (at == 0 || at + 1 == bytes.size()))) {
            appendEscape(out, byte);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        size_t next = at;
        decodeUtf8(bytes, next);
        if (next - at == 1) {  // no well-formed character begins here
            appendEscape(out, byte);
        } else {
            out.append(bytes.data() + at, next - at);
        }
        at = next;
    }
}

bool unescapeName(std::string_view text, std::string& out) {
    if (!holdsBackslash(text)) {  // the name as it stands, as most are
        out.assign(text);
        return true;
    }
    out.clear();
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        if (at + 4 > text.size() || text[at + 1] != 'x') return false;
        int high = hexValue(text[at + 2]), low = hexValue(text[at + 3]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        at += 3;
    }
    return true;
}

bool parseTrailerHeader(std::string_view line, TrailerHeader& header) {
    std::string_view fields[4];
    if (!splitFields(line, fields, 4, false) || fields[0] != kTrailerWord) return false;
    return readNumber(fields[1], header.version) && readNumber(fields[2], header.nodeLines) &&
           readChecksum(fields[3], header.checksum);
}

void appendTrailerHeader(std::string& out, const TrailerHeader& header) {
    out += kTrailerWord;
    out += ' ' + std::to_string(header.version) + ' ' + std::to_string(header.nodeLines) + ' ' +
           std::to_string(header.checksum);
}

TrailerLineKind parseTrailerLine(std::string_view line, TrailerLine& out) {
    // Nearly every line is a long name: "N", a blank, the ordinal's digits, a
    // blank and the name, taken apart in one pass. What is not so is taken
    // field by field below.
    if (line.size() > 2 && line[0] == 'N' && line[1] == ' ') {
        size_t at = 2;
        bool read = false;
        if (line.size() >= 2 + 8) {  // an ordinal of up to seven digits in one word
            uint64_t word = wordAt(line.data() + 2);
            uint64_t others = ~digitBytes(word) & kHighBits;
            size_t digits = others ? static_cast<size_t>(firstMarked(others)) : 0;
            if (digits > 0 && line[2 + digits] == ' ') {
                out.number = eightDigits(word << (8 * (8 - digits)));
                at += digits;
                read = true;
            }
        }
        if (!read) {
            while (at < line.size() && at < 2 + 19 && line[at] >= '0' && line[at] <= '9') ++at;
            read = at < line.size() && line[at] == ' ' && readNumber(line.substr(2, at - 2), out.number);
        }
        if (read) {
            if (out.number == 0 || !unescapeName(line.substr(at + 1), out.name) || out.name.empty())
                return TrailerLineKind::kMalformed;
            return TrailerLineKind::kLongName;
        }
    }
    size_t blank = blankIn(line);
    std::string_view tag = line.substr(0, blank);
    if (tag.empty()) return TrailerLineKind::kMalformed;
    bool hasRest = blank < line.size();
    std::string_view rest = hasRest ? line.substr(blank + 1) : std::string_view();
    std::string_view fields[3];
    if (tag == "N") {
        if (!hasRest || !splitFields(rest, fields, 2, true)) return TrailerLineKind::kMalformed;
        if (!readNumber(fields[0], out.number) || out.number == 0) return TrailerLineKind::kMalformed;
        if (!unescapeName(fields[1], out.name) || out.name.empty()) return TrailerLineKind::kMalformed;
        return TrailerLineKind::kLongName;
    }
    if (tag == "V") {
        if (!hasRest || !splitFields(rest, fields, 3, true)) return TrailerLineKind::kMalformed;
        if (!readNumber(fields[0], out.number) || out.number == 0 || !readNumber(fields[1], out.inode))
            return TrailerLineKind::kMalformed;
        if (!unescapeName(fields[2], out.name) || out.name.empty()) return TrailerLineKind::kMalformed;
        return TrailerLineKind::kVolumeIdentity;
    }
    if (tag == "I") {
        if (!hasRest || !splitFields(rest, fields, 2, false)) return TrailerLineKind::kMalformed;
        if (!readNumber(fields[0], out.number) || out.number == 0 || !readNumber(fields[1], out.inode) ||
            out.inode == 0)
            return TrailerLineKind::kMalformed;
        return TrailerLineKind::kInode;
    }
    if (tag == "E") {
        if (!hasRest || !splitFields(rest, fields, 2, false)) return TrailerLineKind::kMalformed;
        if (!readNumber(fields[0], out.number) || !readChecksum(fields[1], out.checksum))
            return TrailerLineKind::kMalformed;
        return TrailerLineKind::kEnd;
    }
    return TrailerLineKind::kOther;
}

namespace {

void appendNumber(std::string& out, uint64_t number) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

}  // namespace

void appendLongNameLine(std::string& out, uint64_t ordinal, std::string_view name) {
    out += "N ";
    appendNumber(out, ordinal);
    out += ' ';
    appendEscapedName(out, name);
}

void appendVolumeIdentityLine(std::string& out, uint64_t ordinal, uint64_t topInode, std::string_view identity) {
    out += "V ";
    appendNumber(out, ordinal);
    out += ' ';
    appendNumber(out, topInode);
    out += ' ';
    appendEscapedName(out, identity);
}

void appendInodeLine(std::string& out, uint64_t ordinal, uint64_t inode) {
    out += "I ";
    appendNumber(out, ordinal);
    out += ' ';
    appendNumber(out, inode);
}

void appendTrailerEnd(std::string& out, uint64_t recordLines, uint32_t checksum) {
    out += "E " + std::to_string(recordLines) + ' ' + std::to_string(checksum);
}
