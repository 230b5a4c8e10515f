// The catalog in memory: one tree of four fixed levels (root, volumes,
// directory nodes, entries), each child list in ascending name order.
//
// Nodes and texts are charged against the memory budget (38 bytes a node,
// 81 a text of up to 80 characters) when they are made and given back when
// they are freed. Make and free them only through the operations below.
//
// A directory's path is kept whole, however long: on this host paths run
// past 80 characters, and two directories cut to the same 80 would be taken
// for one. A longer path is rare; it is held apart from its text record and
// charged 81 bytes for every 80 characters begun (textCharge).
//
// A node may also have a long name: an entry's name as the host gave it
// (its exact bytes, any length, UTF-8 or not) where that differs from its
// short name in any way, case included; and a directory node's host path
// below the volume's top directory ("/src/Read Me"), where that differs
// from its path with "/" for each backslash. The long name is charged what
// its bytes take and a length (longNameCharge); a node without one is
// charged nothing for it.
//
// Beside the long name, in the same record (the node's host record, held
// apart, which a node without any of these facts does not have), a node
// may know where the host keeps it:
// - an entry, its inode: the file or folder it stands for, numbered by a
//   file system whose numbers last (so that it is found again after a
//   rename or a move within its volume);
// - a volume, its identity: the identity of its file system (its UUID) and
//   the inode of its top folder, 0 when that is the file system's root.
// These are fixed fields of the node, as its links are, and ride on its
// fixed charge of 38 bytes: what the memory figure shows never depends on
// whether the host can tell a file system's identity.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/file_attributes.h"

constexpr int NodeSize = 38;
constexpr int TextSize = 81;
constexpr int kNameMax = 12;
constexpr int kTextMax = 80;

// The charge of a text: 81 bytes for every 80 characters begun, and 81 for
// the empty text.
constexpr uint64_t textCharge(size_t length) {
    return TextSize * (length <= kTextMax ? 1 : (length + kTextMax - 1) / kTextMax);
}

// The length of a text held apart.
constexpr uint8_t kLongText = 0xFF;

// A text of up to 80 characters: a length and the characters. A longer one
// (only a directory path) has the length kLongText and its characters
// elsewhere, where `chars` tells.
//
// A node that has both a text and a host record keeps the record's place
// here (see CatalogNode).
struct NodeText {
    const uint8_t* hostRecord;
    uint8_t length;
    char chars[kTextMax];
    std::string_view view() const { return length <= kTextMax ? std::string_view(chars, length) : longView(); }
    std::string_view longView() const;
};

// The charge of a long name of `length` bytes: the length in one byte (five
// beyond 255 bytes) and the bytes.
constexpr uint64_t longNameCharge(size_t length) { return length + (length <= 255 ? 1 : 5); }

// What a node's host record holds; each part may be empty (0 for none).
struct HostFacts {
    std::string_view longName;
    uint64_t inode = 0;             // an entry's; a volume's top folder's
    std::string_view fileSystem;    // a volume's: its file system's identity
    bool operator==(const HostFacts&) const = default;
};

// The flag of a host record that holds an inode, first after its 0; alone,
// the record is the inode and a long name of up to 255 bytes
// (catalog_tree.cpp).
constexpr uint8_t kRecordInodeOnly = 1;

// The flag of `CatalogNode::nameLength` telling that `extra` is the node's
// text; below it, the length of the short name (0 to 12).
constexpr uint8_t kNodeHasText = 0x80;
constexpr uint8_t kNodeNameLength = 0x0F;

// 56 bytes, so that a catalog of millions of entries takes as little as it
// can: the text and the host record share one place. `extra` is the node's
// host record when the node has no text (kNodeHasText clear), and its text
// when it has one, the text holding the host record's place. Most entries
// have a long name and no comment; every directory node has its path.
struct CatalogNode {
    CatalogNode* next;
    CatalogNode* firstChild;
    CatalogNode* parent;
    // Read and written only through text(), hostRecord() and the catalog's
    // own operations.
    void* extra;
    double size;      // bytes; -1 for a subdirectory entry
    uint16_t date;    // DOS packed date; read and written as a signed number
    uint8_t attr;
    uint8_t nameLength;  // the short name's length, and kNodeHasText
    char nameChars[kNameMax];

    // The directory path or the optional comment, or none.
    NodeText* text() const { return nameLength & kNodeHasText ? static_cast<NodeText*>(extra) : nullptr; }
    // The host record, or none. Most hold a long name alone: a length byte
    // (1 to 255) and the bytes. Any other begins with a 0 and a byte of
    // flags that tell which parts follow (catalog_tree.cpp).
    const uint8_t* hostRecord() const {
        return nameLength & kNodeHasText ? static_cast<const NodeText*>(extra)->hostRecord
                                         : static_cast<const uint8_t*>(extra);
    }
    std::string_view name() const { return {nameChars, static_cast<size_t>(nameLength & kNodeNameLength)}; }
    void setName(std::string_view newName);  // cut to 12 characters
    bool hasText() const { return nameLength & kNodeHasText; }
    std::string_view textView() const { return hasText() ? text()->view() : std::string_view(); }
    // Empty when the node has no long name. A scanned entry's record, an
    // inode and a short name, is read here at once; any other by hostFacts.
    std::string_view longName() const {
        const uint8_t* hostRecord = this->hostRecord();
        if (!hostRecord) return {};
        if (hostRecord[0]) return {reinterpret_cast<const char*>(hostRecord + 1), hostRecord[0]};
        if (hostRecord[1] == kRecordInodeOnly) return {reinterpret_cast<const char*>(hostRecord + 11), hostRecord[10]};
        return hostFacts().longName;
    }
    bool hasLongName() const { return !longName().empty(); }
    // 0 when the node knows no inode.
    uint64_t inode() const {
        const uint8_t* hostRecord = this->hostRecord();
        if (!hostRecord || hostRecord[0]) return 0;
        if (!(hostRecord[1] & kRecordInodeOnly)) return 0;
        uint64_t value;
        std::memcpy(&value, hostRecord + 2, sizeof value);
        return value;
    }
    // A volume's file-system identity; empty when it has none.
    std::string_view fileSystemId() const {
        const uint8_t* hostRecord = this->hostRecord();
        return hostRecord && !hostRecord[0] ? hostFacts().fileSystem : std::string_view();
    }
    HostFacts hostFacts() const;
};

// The catalog file's names (at most 80 characters each): the default one
// (built in "CATALOG.CAT"; saved in the defaults file, overridden by the
// first command-line parameter) and the current one, which newCatalog sets
// to the default and the catalog dialogs to the name the user gives.
extern std::string defaultCatalogName;
extern std::string currentCatalogName;

// DO NOT WRITE TO THESE FROM OUTSIDE THE CATALOG AND THE PARTS THAT CHANGE IT.
extern CatalogNode* catalogRoot;
extern bool changesMade;
extern bool outOfMemory;

// A node with every field empty (charged 38 bytes).
CatalogNode* newNode();
// Gives the node a text holding `value` cut to 80 characters (a comment):
// charged 81 bytes the first time.
void setNodeText(CatalogNode* node, std::string_view value);
// Gives the node a text holding the whole of `value` (a directory's path),
// charged by its length (textCharge) in place of any charge it had.
void setNodePath(CatalogNode* node, std::string_view value);
// Frees the node's text, if any.
void clearNodeText(CatalogNode* node);
// Takes the text of `from` over to `to` without a new charge; `to` must have
// none.
void moveNodeText(CatalogNode* from, CatalogNode* to);
// Gives the node the long name `value` (its bytes as they are), in place of
// any it had; the empty name takes it away. Charged longNameCharge. The
// node's other host facts stay.
void setNodeLongName(CatalogNode* node, std::string_view value);
// The node's inode, in place of any it had (0: none); its other host facts
// stay.
void setNodeInode(CatalogNode* node, uint64_t inode);
// A volume's identity: its file system's (empty: none) and its top
// folder's inode.
void setVolumeIdentity(CatalogNode* volume, std::string_view fileSystem, uint64_t topInode);
// Every host fact at once, in place of those the node had (a scan's new
// node takes its long name and inode in one record). `facts` may view the
// node's own record.
void setNodeHostFacts(CatalogNode* node, const HostFacts& facts);
// The name the host gave an entry: its long name, else its short name (a
// node without a long name has the host's name as its short name).
inline std::string_view hostNameOf(const CatalogNode* node) {
    std::string_view name = node->longName();
    return name.empty() ? node->name() : name;
}

// A node's fields as texts, as the searches and the find command take
// them: of a node of the tree (fieldsOf), or of a node line as the catalog
// file is streamed (catalog_stream.h). Empty for no node.
struct NodeFields {
    uint8_t attr = 0;
    double size = 0;
    uint16_t date = 0;
    std::string_view name;
    bool hasText = false;
    std::string_view text;
    std::string_view longName;
};
inline NodeFields fieldsOf(const CatalogNode* node) {
    if (!node) return {};
    return {node->attr, node->size, node->date, node->name(), node->hasText(), node->textView(), node->longName()};
}

// Replaces the catalog by an empty one: frees the whole tree, makes a root
// named "root" with an empty text, takes defaultCatalogName as
// currentCatalogName and clears changesMade and outOfMemory. It draws
// nothing: the screen's callers show "...one moment please..." first
// (newCatalogOnScreen, catalog_file.h).
void newCatalog();
// For checks (the key fuzzer): how many catalogs newCatalog has made in the
// run, so that a catalog replaced is told from one changed.
uint64_t catalogsMade();
void insertChild(CatalogNode* node, CatalogNode* parent);
void freeSubtree(CatalogNode* node);
CatalogNode* findChild(std::string_view name, const CatalogNode* parent);
// The directory node whose text is the whole of `dirSpec`, or none.
CatalogNode* findDirectory(std::string_view dirSpec);

// The ordering rule of insertChild: names compared as 8-bit characters, a
// leading part being the smaller.
bool nameLess(std::string_view a, std::string_view b);

// Links a batch of unlinked nodes into the parent's child list with exactly
// the order that inserting them one by one with insertChild, in the batch's
// order, would give; in n log n rather than in a walk per node. The batch is
// reordered.
void insertChildren(std::vector<CatalogNode*>& batch, CatalogNode* parent);

// A directory's path below its volume's top directory (\UTIL\OLD) with
// "/" for each backslash: its host path, where its directory node has no
// long name.
std::string slashedPath(std::string_view path);

// The volume part of a directory text: up to and including the second colon
// if it holds two or more, else up to and including the first (empty
// without one).
std::string_view volumePart(std::string_view dirSpec);

// The first character of an erased entry's name: browsing marks an entry
// erased by it, and the lists, the searches and the next erase take every
// name that begins with it for an erased one.
constexpr char kEraseMark = '\xAF';
inline bool erasedName(std::string_view name) { return !name.empty() && name[0] == kEraseMark; }
// A volume's name from its label: the label and ":". A label that begins
// with the erase mark ("\xC2\xBB" on the host) gets "_" in its place, so
// that the volume is never taken for an erased one.
std::string volumeNameOf(std::string_view label);

// Frees, each with everything below it, the children of `parent` for which
// `marked` is true: the result of freeSubtree on each of them, charges
// included, in one walk of the parent's child list rather than one walk per
// freed child.
void freeMarkedChildren(CatalogNode* parent, bool (*marked)(const CatalogNode*));

// For tests and the key fuzzer: the node, text, long-text and host records
// in use, which a catalog freed whole must have given back, every one.
struct CatalogRecordCounts {
    size_t nodes;
    size_t texts;
    size_t longTexts;
    size_t hostRecords;
    bool operator==(const CatalogRecordCounts&) const = default;
};
CatalogRecordCounts catalogRecordsInUse();
// For a run cut short where the program waited for a key (tests and the key
// fuzzer stop it there): every record is free again at once, also those of
// nodes that no tree holds (a volume being read), and catalogRoot is none.
// Every node pointer is left dangling; the memory budget is not touched.
void reclaimAllCatalogRecords();
