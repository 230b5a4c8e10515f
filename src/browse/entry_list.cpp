#include "browse/entry_list.h"

#include <algorithm>

#include "platform/host/memory_budget.h"

bool erasePending = false;

uint64_t entryListCharge(uint64_t n) { return 4 * n + 2; }

bool entryListFits(uint64_t n) { return 4 * n + 3 < memoryFree(); }

bool isErased(const CatalogNode* node) { return erasedName(node->name()); }

namespace {

// The directory nodes of the whole catalog, volume by volume, each volume's
// in child order.
std::vector<CatalogNode*> directoryNodes() {
    std::vector<CatalogNode*> dirs;
    if (!catalogRoot) return dirs;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) dirs.push_back(dir);
    return dirs;
}

// Up to sixteen directory lists are followed side by side: following one
// list waits on every node's `next` in turn, and side by side those waits
// overlap, which makes a walk of a large catalog several times faster.
constexpr size_t kSideBySide = 16;

// Calls visit(k, child) for every child of parents[k], k from `first` to
// before `last` (at most kSideBySide of them), each child list in its order.
template <typename Visit>
void walkChildLists(const std::vector<CatalogNode*>& parents, size_t first, size_t last, Visit visit) {
    CatalogNode* cursor[kSideBySide];
    size_t owner[kSideBySide];
    size_t live = 0;
    for (size_t k = first; k < last; ++k) {
        if (!parents[k]->firstChild) continue;
        cursor[live] = parents[k]->firstChild;
        owner[live++] = k;
    }
    while (live > 0) {
        for (size_t c = 0; c < live;) {
            CatalogNode* node = cursor[c];
            visit(owner[c], node);
            if (node->next) {
                cursor[c++] = node->next;
            } else {
                --live;
                cursor[c] = cursor[live];
                owner[c] = owner[live];
            }
        }
    }
}

// An empty list with room for n entries, charged.
EntryList allocateList(int n) {
    if (n < 0) n = 0;
    EntryList list;
    list.entries.reserve(static_cast<size_t>(n) + 1);
    list.entries.push_back(nullptr);  // index 0 is not used
    memoryCharge(entryListCharge(static_cast<uint64_t>(n)));
    list.count = n;
    return list;
}

// Brings the list's count in line with what was filled, should the tree hold
// fewer nodes than the caller counted, and moves the charge with it.
void settleCount(EntryList& list) {
    int filled = static_cast<int>(list.entries.size()) - 1;
    if (filled == list.count) return;
    memoryRelease(entryListCharge(static_cast<uint64_t>(list.count)));
    list.count = filled;
    memoryCharge(entryListCharge(static_cast<uint64_t>(list.count)));
}

}  // namespace

int countEntries() {
    int n = 0;
    std::vector<CatalogNode*> dirs = directoryNodes();
    for (size_t first = 0; first < dirs.size(); first += kSideBySide)
        walkChildLists(dirs, first, std::min(dirs.size(), first + kSideBySide), [&n](size_t, CatalogNode*) { ++n; });
    return n;
}

EntryList buildEntryList(int n) {
    EntryList list = allocateList(n);
    std::vector<CatalogNode*>& entries = list.entries;
    std::vector<CatalogNode*> dirs = directoryNodes();
    for (size_t first = 0; first < dirs.size(); first += kSideBySide) {
        size_t last = std::min(dirs.size(), first + kSideBySide);
        size_t lists = 0;
        for (size_t k = first; k < last; ++k) lists += dirs[k]->firstChild != nullptr;
        if (lists <= 1) {
            for (size_t k = first; k < last; ++k)
                for (CatalogNode* entry = dirs[k]->firstChild; entry; entry = entry->next) entries.push_back(entry);
            continue;
        }
        // Side by side the entries arrive mixed: count each list first to
        // know where its entries go.
        size_t place[kSideBySide] = {};
        walkChildLists(dirs, first, last, [&](size_t k, CatalogNode*) { ++place[k - first]; });
        size_t position = entries.size();
        for (size_t& p : place) {
            size_t count = p;
            p = position;
            position += count;
        }
        entries.resize(position);
        walkChildLists(dirs, first, last, [&](size_t k, CatalogNode* entry) { entries[place[k - first]++] = entry; });
    }
    // Should the tree hold more than it was counted to, the rest is left out.
    if (entries.size() > static_cast<size_t>(list.count) + 1) entries.resize(static_cast<size_t>(list.count) + 1);
    settleCount(list);
    return list;
}

int countChildren(const CatalogNode* node) {
    int n = 0;
    if (!node) return 0;
    for (CatalogNode* child = node->firstChild; child; child = child->next) ++n;
    return n;
}

EntryList buildChildList(const CatalogNode* node, int n) {
    EntryList list = allocateList(n);
    if (node) {
        for (CatalogNode* child = node->firstChild; child; child = child->next) {
            if (static_cast<int>(list.entries.size()) > list.count) break;
            list.entries.push_back(child);
        }
    }
    settleCount(list);
    return list;
}

void releaseEntryList(EntryList& list) {
    memoryRelease(entryListCharge(static_cast<uint64_t>(list.count)));
    list.count = 0;
    list.entries.clear();
    list.entries.shrink_to_fit();
}
