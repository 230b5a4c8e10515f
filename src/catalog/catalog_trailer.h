// The catalog file's trailer: what a catalog holds beyond the node and text
// lines (the long names, the volumes' identities and the inodes of entries
// with comments), after them, where a reader of those lines alone never
// looks. Its lines are taken apart here as plain texts, so that a
// reader that walks the file without building a tree can use them too.
//
// The node and text lines come first, exactly as ever: the list of volumes
// ends with the last node whose next flag is F, and such a reader stops
// there (it takes the lines after it for an early end and keeps what it
// read). Then, only when some node has a long name, an identity or an inode
// to keep:
//
//   a line holding the character 26 (Ctrl-Z) alone
//   TAVIX-TRAILER <version> <node lines> <checksum>
//   <record lines>
//   E <record lines> <checksum>
//
// all ended by CR LF, numbers in decimal. The header gives the version of
// the trailer (1), the number of node lines before it (not counting text
// lines) and the checksum (Adler-32, textChecksumOf) of every byte before
// the Ctrl-Z line; the end line the number of record lines between the
// header and itself and the checksum of the bytes from the header line up
// to the end line. A record line is a tag, a blank and the tag's fields:
//
//   N <ordinal> <name>   the long name of the node of that node line,
//                        counted from 1 in the order of the file; the
//                        name is its bytes, escaped (below), to the end of
//                        the line.
//   V <ordinal> <inode> <identity>
//                        a volume's identity: the inode of its top folder
//                        (0 when that is its file system's root) and the
//                        identity of its file system (the UUID as the host
//                        gives it), escaped as a name is, to the end of the
//                        line.
//   I <ordinal> <inode>  the inode of the file or folder the node's entry
//                        stands for (written for an entry with a comment,
//                        of a volume with an identity).
//
// The records of one node come together, in the order N, V, I, each tag at
// most once; ordinals rise from one node's records to the next. The first
// version of this reader knew N alone and passed over V and I as below.
//
// A line of any other tag is passed over, so that records added later
// leave this reader able to read the rest. A later version that this
// reader could not follow takes a new version number, and the reader passes
// over the whole trailer.
//
// A name is escaped so that any bytes come back exactly and the line stays
// one line of text: a control character (codes 0 to 31 and 127), a
// backslash, a byte that is not part of a well-formed UTF-8 character, and
// a blank at either end are written as a backslash, "x" and two hex digits
// in capitals ("\x0A", "\x5C", "\xFF"). Nothing else is escaped.
//
// A trailer that does not fit the lines before it (another count or
// checksum, an edited or cut trailer, a malformed line, ordinals out of
// order or beyond the node lines) is passed over whole: the catalog reads
// with short names only, and without identities or inodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr char kTrailerMark = '\x1A';
constexpr std::string_view kTrailerWord = "TAVIX-TRAILER";
constexpr uint64_t kTrailerVersion = 1;

// A name as a record holds it, appended to `out`; and back. unescapeName
// is false for an escape that is not a backslash, "x" and two hex digits.
void appendEscapedName(std::string& out, std::string_view bytes);
bool unescapeName(std::string_view text, std::string& out);

struct TrailerHeader {
    uint64_t version = 0;
    uint64_t nodeLines = 0;
    uint32_t checksum = 0;
};
// The header line (without its line end); false when the line is none.
bool parseTrailerHeader(std::string_view line, TrailerHeader& header);
void appendTrailerHeader(std::string& out, const TrailerHeader& header);

// What a line after the header holds.
enum class TrailerLineKind {
    kLongName,        // N: ordinal and name
    kVolumeIdentity,  // V: ordinal, inode and identity
    kInode,           // I: ordinal and inode
    kEnd,             // E: count (of record lines) and checksum
    kOther,           // a tag this reader does not know
    kMalformed,       // no tag, or a known tag with fields that do not read
};
struct TrailerLine {
    uint64_t number = 0;    // the ordinal of N, V and I, the count of E
    uint64_t inode = 0;     // of V and I (I's is never 0)
    uint32_t checksum = 0;  // of E
    std::string name;       // of N, and V's identity (never empty), unescaped
};
TrailerLineKind parseTrailerLine(std::string_view line, TrailerLine& out);
void appendLongNameLine(std::string& out, uint64_t ordinal, std::string_view name);
void appendVolumeIdentityLine(std::string& out, uint64_t ordinal, uint64_t topInode, std::string_view identity);
void appendInodeLine(std::string& out, uint64_t ordinal, uint64_t inode);
void appendTrailerEnd(std::string& out, uint64_t recordLines, uint32_t checksum);
