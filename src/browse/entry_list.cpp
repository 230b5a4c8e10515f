#include "browse/entry_list.h"

#include "platform/memory_budget.h"

bool erasePending = false;

uint64_t entryListCharge(uint64_t n) { return 4 * n + 2; }

bool entryListFits(uint64_t n) { return 4 * n + 3 < memoryFree(); }

bool isErased(const CatalogNode* node) { return node->nameLength > 0 && node->nameChars[0] == kEraseMark; }

int countEntries() {
    int n = 0;
    if (!catalogRoot) return 0;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
            for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) ++n;
    return n;
}

namespace {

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

EntryList buildEntryList(int n) {
    EntryList list = allocateList(n);
    auto full = [&list] { return static_cast<int>(list.entries.size()) > list.count; };
    if (catalogRoot) {
        for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
            for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
                for (CatalogNode* entry = dir->firstChild; entry && !full(); entry = entry->next)
                    list.entries.push_back(entry);
    }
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
