#include "catalog/catalog_tree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/host/huge_blocks.h"
#include "platform/host/memory_budget.h"

std::string defaultCatalogName;
std::string currentCatalogName;

CatalogNode* catalogRoot = nullptr;
bool changesMade = false;
bool outOfMemory = false;

namespace {

// Nodes and texts come from pools of fixed-size slots, so that a catalog of
// millions of entries costs the node record itself and no allocator header.
// Freed slots are kept on a free list for the next node.
template <typename Record, size_t kChunk>
class RecordPool {
public:
    Record* take() {
        if (!freeList_) grow();
        Slot* slot = freeList_;
        freeList_ = slot->nextFree;
        ++inUse_;
        return new (slot->storage) Record{};
    }
    void give(Record* record) {
        Slot* slot = reinterpret_cast<Slot*>(record);
        slot->nextFree = freeList_;
        freeList_ = slot;
        --inUse_;
    }
    size_t inUse() const { return inUse_; }
    // Every slot free again, the chunks kept.
    void reclaimAll() {
        freeList_ = nullptr;
        inUse_ = 0;
        for (Slot* chunk : starts_)
            for (size_t i = kChunk; i-- > 0;) {
                chunk[i].nextFree = freeList_;
                freeList_ = &chunk[i];
            }
    }

private:
    union Slot {
        Slot* nextFree;
        alignas(Record) unsigned char storage[sizeof(Record)];
    };
    void grow() {
        // Every slot is written before it is used. A chunk that fills a huge
        // page to within a slot is made of one.
        Slot* chunk;
        if constexpr (kChunk * sizeof(Slot) <= kHugeBlockBytes &&
                      kHugeBlockBytes - kChunk * sizeof(Slot) < sizeof(Slot)) {
            hugeChunks_.emplace_back(takeHugeBlock());
            chunk = static_cast<Slot*>(hugeChunks_.back().get());
        } else {
            chunks_.push_back(std::make_unique_for_overwrite<Slot[]>(kChunk));
            chunk = chunks_.back().get();
        }
        starts_.push_back(chunk);
        for (size_t i = kChunk; i-- > 0;) {
            chunk[i].nextFree = freeList_;
            freeList_ = &chunk[i];
        }
    }
    Slot* freeList_ = nullptr;
    size_t inUse_ = 0;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::vector<std::unique_ptr<void, HugeBlockGiver>> hugeChunks_;
    std::vector<Slot*> starts_;  // every chunk, of either kind
};

// Nodes in chunks of a huge page (the last 8 bytes of each unused).
static_assert(sizeof(CatalogNode) == 56, "a node's fields pack into 56 bytes");
constexpr size_t kNodeChunk = kHugeBlockBytes / sizeof(CatalogNode);

RecordPool<CatalogNode, kNodeChunk>& nodePool() {
    static RecordPool<CatalogNode, kNodeChunk> pool;
    return pool;
}

RecordPool<NodeText, 1024>& textPool() {
    static RecordPool<NodeText, 1024> pool;
    return pool;
}

// The characters of the texts held apart, one slot each, owned here (and so
// given back at the end of the program, as the pools' chunks are); a freed
// slot is used again. A text held apart keeps its slot number in `chars`.
struct LongTexts {
    std::vector<std::string> slots;
    std::vector<uint32_t> freeSlots;
};

LongTexts& longTexts() {
    static LongTexts texts;
    return texts;
}

uint32_t longTextSlot(const NodeText* text) {
    uint32_t slot;
    std::memcpy(&slot, text->chars, sizeof slot);
    return slot;
}

// Gives a text's slot back, if it has one.
void freeLongText(NodeText* text) {
    if (text->length != kLongText) return;
    LongTexts& texts = longTexts();
    uint32_t slot = longTextSlot(text);
    texts.slots[slot] = std::string();
    texts.freeSlots.push_back(slot);
    text->length = 0;
}

// The text becomes the node's, which has none: the host record the node
// held moves into it.
void attachText(CatalogNode* node, NodeText* text) {
    text->hostRecord = static_cast<const uint8_t*>(node->extra);
    node->extra = text;
    node->nameLength |= kNodeHasText;
}

// The node's text (or none), taken from it: its host record goes back to
// the node.
NodeText* detachText(CatalogNode* node) {
    NodeText* text = node->text();
    if (!text) return nullptr;
    node->extra = const_cast<uint8_t*>(text->hostRecord);
    node->nameLength &= static_cast<uint8_t>(~kNodeHasText);
    return text;
}

// The text becomes `value` and its charge that of `value`'s length, in
// place of what it held and was charged. `value` may be the text's own.
void storeText(CatalogNode* node, std::string_view value) {
    NodeText* text = node->text();
    if (!text) {
        text = textPool().take();
        attachText(node, text);
    } else {
        memoryRelease(textCharge(text->view().size()));
    }
    memoryCharge(textCharge(value.size()));
    if (value.size() <= kTextMax) {
        char chars[kTextMax];
        std::memcpy(chars, value.data(), value.size());
        freeLongText(text);
        std::memcpy(text->chars, chars, value.size());
        text->length = static_cast<uint8_t>(value.size());
        return;
    }
    std::string characters(value);
    LongTexts& texts = longTexts();
    uint32_t slot;
    if (text->length == kLongText) {
        slot = longTextSlot(text);
    } else if (!texts.freeSlots.empty()) {
        slot = texts.freeSlots.back();
        texts.freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(texts.slots.size());
        texts.slots.emplace_back();
    }
    texts.slots[slot] = std::move(characters);
    std::memcpy(text->chars, &slot, sizeof slot);
    text->length = kLongText;
}

// The host records, packed one after another in chunks, with no header and
// no alignment, so that a long name alone costs one byte more than its
// length. A freed record waits on the free list of its size for the next
// record of that size. A record of more than kPackedMost bytes (a deep
// directory's host path) is a block of its own.
//
// A record that holds a long name of 1 to 255 bytes and nothing else is
// that length in a byte and the bytes. Any other is a 0, a byte of flags,
// and then the parts the flags name, in this order: the inode in eight
// bytes; the file system's identity, a length byte and its bytes; the long
// name, its length in one byte (four with kWideName) and its bytes (a
// length of 0 for none).
constexpr uint8_t kHasInode = kRecordInodeOnly;
constexpr uint8_t kHasFileSystem = 2;
constexpr uint8_t kWideName = 4;
constexpr size_t kPackedMost = 256;
// An identity longer than a length byte holds is cut: none that a host
// gives comes near it.
constexpr size_t kFileSystemMost = 255;

struct HostRecords {
    static constexpr size_t kChunk = kHugeBlockBytes;
    std::vector<std::unique_ptr<void, HugeBlockGiver>> chunks;
    uint8_t* unused = nullptr;  // the rest of the last chunk
    size_t unusedBytes = 0;
    std::vector<uint8_t*> freeBySize[kPackedMost + 1];
    std::unordered_map<const uint8_t*, std::unique_ptr<uint8_t[]>> outsized;  // owned here, as the chunks are
    size_t inUse = 0;
};

HostRecords& hostRecords() {
    static HostRecords records;
    return records;
}

size_t recordSize(const HostFacts& facts) {
    if (facts.inode == 0 && facts.fileSystem.empty() && facts.longName.size() <= 255)
        return facts.longName.empty() ? 0 : 1 + facts.longName.size();
    size_t size = 2 + (facts.longName.size() > 255 ? 4 : 1) + facts.longName.size();
    if (facts.inode) size += 8;
    if (!facts.fileSystem.empty()) size += 1 + std::min(facts.fileSystem.size(), kFileSystemMost);
    return size;
}

// Writes the record of `facts` into `out`, recordSize(facts) bytes.
void encodeRecord(const HostFacts& facts, uint8_t* out) {
    const size_t nameLength = facts.longName.size();
    if (facts.inode == 0 && facts.fileSystem.empty() && nameLength <= 255) {
        out[0] = static_cast<uint8_t>(nameLength);
        if (nameLength) std::memcpy(out + 1, facts.longName.data(), nameLength);
        return;
    }
    uint8_t flags = (facts.inode ? kHasInode : 0) | (facts.fileSystem.empty() ? 0 : kHasFileSystem) |
                    (nameLength > 255 ? kWideName : 0);
    out[0] = 0;
    out[1] = flags;
    uint8_t* at = out + 2;
    if (flags & kHasInode) {
        std::memcpy(at, &facts.inode, 8);
        at += 8;
    }
    if (flags & kHasFileSystem) {
        size_t length = std::min(facts.fileSystem.size(), kFileSystemMost);
        *at++ = static_cast<uint8_t>(length);
        if (length) std::memcpy(at, facts.fileSystem.data(), length);
        at += length;
    }
    if (flags & kWideName) {
        uint32_t length = static_cast<uint32_t>(nameLength);
        std::memcpy(at, &length, 4);
        at += 4;
    } else {
        *at++ = static_cast<uint8_t>(nameLength);
    }
    if (nameLength) std::memcpy(at, facts.longName.data(), nameLength);
}

HostFacts decodeRecord(const uint8_t* record) {
    HostFacts facts;
    if (!record) return facts;
    if (record[0]) {
        facts.longName = {reinterpret_cast<const char*>(record + 1), record[0]};
        return facts;
    }
    const uint8_t flags = record[1];
    const uint8_t* at = record + 2;
    if (flags & kHasInode) {
        std::memcpy(&facts.inode, at, 8);
        at += 8;
    }
    if (flags & kHasFileSystem) {
        facts.fileSystem = {reinterpret_cast<const char*>(at + 1), at[0]};
        at += 1 + at[0];
    }
    size_t length;
    if (flags & kWideName) {
        uint32_t wide;
        std::memcpy(&wide, at, 4);
        length = wide;
        at += 4;
    } else {
        length = *at++;
    }
    facts.longName = {reinterpret_cast<const char*>(at), length};
    return facts;
}

uint8_t* takeRecord(size_t size) {
    HostRecords& records = hostRecords();
    ++records.inUse;
    if (size > kPackedMost) {
        auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
        uint8_t* record = block.get();
        records.outsized.emplace(record, std::move(block));
        return record;
    }
    std::vector<uint8_t*>& freed = records.freeBySize[size];
    if (!freed.empty()) {
        uint8_t* record = freed.back();
        freed.pop_back();
        return record;
    }
    if (records.unusedBytes < size) {
        records.chunks.emplace_back(takeHugeBlock());
        records.unused = static_cast<uint8_t*>(records.chunks.back().get());
        records.unusedBytes = HostRecords::kChunk;
    }
    uint8_t* record = records.unused;
    records.unused += size;
    records.unusedBytes -= size;
    return record;
}

void giveRecord(const uint8_t* given) {
    HostRecords& records = hostRecords();
    uint8_t* record = const_cast<uint8_t*>(given);
    --records.inUse;
    size_t size = recordSize(decodeRecord(record));
    if (size > kPackedMost) {
        records.outsized.erase(record);
    } else {
        records.freeBySize[size].push_back(record);
    }
}

// The node's host record becomes `record` (none: nullptr), in its text if it
// has one.
void placeHostRecord(CatalogNode* node, const uint8_t* record) {
    if (NodeText* text = node->text())
        text->hostRecord = record;
    else
        node->extra = const_cast<uint8_t*>(record);
}

void clearHostRecord(CatalogNode* node) {
    const uint8_t* record = node->hostRecord();
    if (!record) return;
    size_t nameLength = node->longName().size();
    if (nameLength) memoryRelease(longNameCharge(nameLength));
    giveRecord(record);
    placeHostRecord(node, nullptr);
}

void freeNodeRecord(CatalogNode* node) {
    clearHostRecord(node);
    clearNodeText(node);
    nodePool().give(node);
    memoryRelease(NodeSize);
}

// Removes the node from its parent's child list.
void unlinkFromParent(CatalogNode* node) {
    CatalogNode* parent = node->parent;
    if (!parent) return;
    if (parent->firstChild == node) {
        parent->firstChild = node->next;
    } else {
        for (CatalogNode* sibling = parent->firstChild; sibling; sibling = sibling->next) {
            if (sibling->next == node) {
                sibling->next = node->next;
                break;
            }
        }
    }
    node->next = nullptr;
    node->parent = nullptr;
}

}  // namespace

void CatalogNode::setName(std::string_view newName) {
    const size_t length = std::min<size_t>(newName.size(), kNameMax);
    std::memcpy(nameChars, newName.data(), length);
    nameLength = static_cast<uint8_t>((nameLength & kNodeHasText) | length);
}

CatalogNode* newNode() {
    memoryCharge(NodeSize);
    return nodePool().take();
}

std::string_view NodeText::longView() const { return longTexts().slots[longTextSlot(this)]; }

void setNodeText(CatalogNode* node, std::string_view value) {
    storeText(node, value.substr(0, std::min<size_t>(value.size(), kTextMax)));
}

void setNodePath(CatalogNode* node, std::string_view value) { storeText(node, value); }

void clearNodeText(CatalogNode* node) {
    NodeText* text = node->text();
    if (!text) return;
    memoryRelease(textCharge(text->view().size()));
    freeLongText(text);
    detachText(node);
    textPool().give(text);
}

HostFacts CatalogNode::hostFacts() const { return decodeRecord(hostRecord()); }

void setNodeHostFacts(CatalogNode* node, const HostFacts& facts) {
    if (node->hostFacts() == facts) return;
    // The new record is made before the old one goes: `facts` may view it.
    const size_t size = recordSize(facts);
    uint8_t* record = nullptr;
    if (size) {
        record = takeRecord(size);
        encodeRecord(facts, record);
    }
    clearHostRecord(node);
    if (!facts.longName.empty()) memoryCharge(longNameCharge(facts.longName.size()));
    placeHostRecord(node, record);
}

void setNodeLongName(CatalogNode* node, std::string_view value) {
    HostFacts facts = node->hostFacts();
    facts.longName = value;
    setNodeHostFacts(node, facts);
}

void setNodeInode(CatalogNode* node, uint64_t inode) {
    HostFacts facts = node->hostFacts();
    facts.inode = inode;
    setNodeHostFacts(node, facts);
}

void setVolumeIdentity(CatalogNode* volume, std::string_view fileSystem, uint64_t topInode) {
    HostFacts facts = volume->hostFacts();
    facts.fileSystem = fileSystem;
    facts.inode = topInode;
    setNodeHostFacts(volume, facts);
}

void moveNodeText(CatalogNode* from, CatalogNode* to) {
    if (to->hasText()) clearNodeText(to);
    // Each node keeps its own host record.
    if (NodeText* text = detachText(from)) attachText(to, text);
}

bool nameLess(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares as unsigned bytes
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

namespace {
uint64_t catalogsMadeCount = 0;
}

uint64_t catalogsMade() { return catalogsMadeCount; }

void newCatalog() {
    ++catalogsMadeCount;
    if (catalogRoot) freeSubtree(catalogRoot);
    catalogRoot = newNode();
    catalogRoot->setName("root");
    setNodeText(catalogRoot, "");
    currentCatalogName = defaultCatalogName;
    changesMade = false;
    outOfMemory = false;
}

void insertChild(CatalogNode* node, CatalogNode* parent) {
    node->parent = parent;
    CatalogNode* passed = nullptr;
    CatalogNode* child = parent->firstChild;
    while (child && nameLess(child->name(), node->name())) {
        passed = child;
        child = child->next;
    }
    node->next = child;
    if (passed)
        passed->next = node;
    else
        parent->firstChild = node;
}

void insertChildren(std::vector<CatalogNode*>& batch, CatalogNode* parent) {
    if (batch.empty()) return;
    // One by one, a later node goes before every earlier one of the same
    // name: sort by name, later first among equals. Then merge with the list
    // already there, a new node going before an old one of the same name.
    std::reverse(batch.begin(), batch.end());
    std::stable_sort(batch.begin(), batch.end(),
                     [](const CatalogNode* a, const CatalogNode* b) { return nameLess(a->name(), b->name()); });
    CatalogNode* old = parent->firstChild;
    CatalogNode** link = &parent->firstChild;
    for (CatalogNode* node : batch) {
        while (old && nameLess(old->name(), node->name())) {
            *link = old;
            link = &old->next;
            old = old->next;
        }
        node->parent = parent;
        *link = node;
        link = &node->next;
    }
    *link = old;
}

void freeSubtree(CatalogNode* node) {
    // Children are freed first; each would unlink itself from this node's
    // list, and being always the first, it does so at no cost: take the list
    // whole instead, which is the same.
    CatalogNode* child = node->firstChild;
    node->firstChild = nullptr;
    while (child) {
        CatalogNode* following = child->next;
        child->parent = nullptr;
        freeSubtree(child);
        child = following;
    }
    unlinkFromParent(node);
    freeNodeRecord(node);
}

CatalogNode* findChild(std::string_view name, const CatalogNode* parent) {
    if (!parent) return nullptr;
    name = name.substr(0, std::min<size_t>(name.size(), kTextMax));
    for (CatalogNode* child = parent->firstChild; child; child = child->next)
        if (child->name() == name) return child;
    return nullptr;
}

std::string_view volumePart(std::string_view dirSpec) {
    size_t first = dirSpec.find(':');
    if (first == std::string_view::npos) return {};
    size_t second = dirSpec.find(':', first + 1);
    size_t end = second == std::string_view::npos ? first : second;
    return dirSpec.substr(0, end + 1);
}

std::string slashedPath(std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

std::string volumeNameOf(std::string_view label) {
    std::string name(label);
    if (!name.empty() && name[0] == kEraseMark) name[0] = '_';
    name += ':';
    return name;
}

CatalogNode* findDirectory(std::string_view dirSpec) {
    CatalogNode* volume = findChild(volumePart(dirSpec), catalogRoot);
    if (!volume) return nullptr;
    for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
        if (dir->hasText() && dir->text()->view() == dirSpec) return dir;
    return nullptr;
}

CatalogRecordCounts catalogRecordsInUse() {
    const LongTexts& texts = longTexts();
    return {nodePool().inUse(), textPool().inUse(), texts.slots.size() - texts.freeSlots.size(), hostRecords().inUse};
}

void reclaimAllCatalogRecords() {
    nodePool().reclaimAll();
    textPool().reclaimAll();
    longTexts() = LongTexts{};
    HostRecords& records = hostRecords();
    records.outsized.clear();
    for (std::vector<uint8_t*>& freed : records.freeBySize) freed.clear();
    records.chunks.clear();
    records.unused = nullptr;
    records.unusedBytes = 0;
    records.inUse = 0;
    catalogRoot = nullptr;
}

void freeMarkedChildren(CatalogNode* parent, bool (*marked)(const CatalogNode*)) {
    CatalogNode** link = &parent->firstChild;
    while (CatalogNode* child = *link) {
        if (!marked(child)) {
            link = &child->next;
            continue;
        }
        *link = child->next;
        child->next = nullptr;
        child->parent = nullptr;  // already unlinked: freeSubtree need not look for it
        freeSubtree(child);
    }
}
