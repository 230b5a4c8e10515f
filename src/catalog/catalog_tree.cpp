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
        // Every slot is written before it is used. A chunk that fills huge
        // pages whole is made of them.
        Slot* chunk;
        if constexpr (kChunk * sizeof(Slot) % kHugeBlockBytes == 0) {
            hugeChunks_.emplace_back(takeHugeBlock(kChunk * sizeof(Slot)));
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

// Nodes in chunks of a huge page.
constexpr size_t kNodeChunk = kHugeBlockBytes / 64;
static_assert(sizeof(CatalogNode) == 64, "the node chunk fills its huge page");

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

// The text becomes `value` and its charge that of `value`'s length, in
// place of what it held and was charged. `value` may be the text's own.
void storeText(CatalogNode* node, std::string_view value) {
    if (!node->text) {
        node->text = textPool().take();
    } else {
        memoryRelease(textCharge(node->text->view().size()));
    }
    memoryCharge(textCharge(value.size()));
    NodeText* text = node->text;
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

// The long names' records, packed one after another in chunks: a length
// byte and the bytes, with no header and no alignment, so that a name costs
// one byte more than its length. A freed record waits on the free list of
// its length for the next name of that length. A name longer than 255
// bytes (a deep directory's host path) is a block of its own: a 0, four
// bytes of length and the bytes.
struct LongNames {
    static constexpr size_t kChunk = kHugeBlockBytes;
    std::vector<std::unique_ptr<void, HugeBlockGiver>> chunks;
    uint8_t* unused = nullptr;  // the rest of the last chunk
    size_t unusedBytes = 0;
    std::vector<uint8_t*> freeByLength[256];
    std::unordered_map<const uint8_t*, std::unique_ptr<uint8_t[]>> outsized;  // owned here, as the chunks are
    size_t inUse = 0;
};

LongNames& longNames() {
    static LongNames names;
    return names;
}

uint8_t* takeLongName(std::string_view value) {
    LongNames& names = longNames();
    ++names.inUse;
    uint8_t* record;
    if (value.size() > 255) {
        auto block = std::make_unique_for_overwrite<uint8_t[]>(5 + value.size());
        record = block.get();
        names.outsized.emplace(record, std::move(block));
        uint32_t length = static_cast<uint32_t>(value.size());
        record[0] = 0;
        std::memcpy(record + 1, &length, 4);
        std::memcpy(record + 5, value.data(), value.size());
        return record;
    }
    std::vector<uint8_t*>& freed = names.freeByLength[value.size()];
    if (!freed.empty()) {
        record = freed.back();
        freed.pop_back();
    } else {
        size_t bytes = 1 + value.size();
        if (names.unusedBytes < bytes) {
            names.chunks.emplace_back(takeHugeBlock(LongNames::kChunk));
            names.unused = static_cast<uint8_t*>(names.chunks.back().get());
            names.unusedBytes = LongNames::kChunk;
        }
        record = names.unused;
        names.unused += bytes;
        names.unusedBytes -= bytes;
    }
    record[0] = static_cast<uint8_t>(value.size());
    std::memcpy(record + 1, value.data(), value.size());
    return record;
}

void giveLongName(const uint8_t* given) {
    LongNames& names = longNames();
    uint8_t* record = const_cast<uint8_t*>(given);
    --names.inUse;
    if (record[0] == 0) {
        names.outsized.erase(record);
    } else {
        names.freeByLength[record[0]].push_back(record);
    }
}

void clearLongName(CatalogNode* node) {
    if (!node->longNameRecord) return;
    memoryRelease(longNameCharge(node->longName().size()));
    giveLongName(node->longNameRecord);
    node->longNameRecord = nullptr;
}

void freeNodeRecord(CatalogNode* node) {
    clearLongName(node);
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
    nameLength = static_cast<uint8_t>(std::min<size_t>(newName.size(), kNameMax));
    std::memcpy(nameChars, newName.data(), nameLength);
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
    if (!node->text) return;
    memoryRelease(textCharge(node->text->view().size()));
    freeLongText(node->text);
    textPool().give(node->text);
    node->text = nullptr;
}

std::string_view CatalogNode::outsizedLongName() const {
    uint32_t length;
    std::memcpy(&length, longNameRecord + 1, 4);
    return {reinterpret_cast<const char*>(longNameRecord + 5), length};
}

void setNodeLongName(CatalogNode* node, std::string_view value) {
    if (node->longName() == value) return;
    clearLongName(node);
    if (value.empty()) return;
    memoryCharge(longNameCharge(value.size()));
    node->longNameRecord = takeLongName(value);
}

void moveNodeText(CatalogNode* from, CatalogNode* to) {
    if (to->text) clearNodeText(to);
    to->text = from->text;
    from->text = nullptr;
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
        if (dir->text && dir->text->view() == dirSpec) return dir;
    return nullptr;
}

CatalogRecordCounts catalogRecordsInUse() {
    const LongTexts& texts = longTexts();
    return {nodePool().inUse(), textPool().inUse(), texts.slots.size() - texts.freeSlots.size(), longNames().inUse};
}

void reclaimAllCatalogRecords() {
    nodePool().reclaimAll();
    textPool().reclaimAll();
    longTexts() = LongTexts{};
    LongNames& names = longNames();
    names.outsized.clear();
    for (std::vector<uint8_t*>& freed : names.freeByLength) freed.clear();
    names.chunks.clear();
    names.unused = nullptr;
    names.unusedBytes = 0;
    names.inUse = 0;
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
