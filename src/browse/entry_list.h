// Entry lists: counted arrays of references to catalog nodes, built for the
// time a list is shown. They never own nodes; releasing a list frees only the
// array. Also the erase mark that browsing puts on entries.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/catalog_tree.h"

// `entries[1]` to `entries[count]` are the entries in list order; index 0 is
// not used, so that indices read as the list numbers shown on the screen.
// The block is charged 4 x count + 2 bytes against the memory budget.
struct EntryList {
    int count = 0;
    std::vector<CatalogNode*> entries;
};

// The whole name the eraser gives an entry ("»DELETED«"), beginning with
// kEraseMark (catalog_tree.h).
constexpr char kErasedName[] = "\xAF" "DELETED" "\xAE";

// Set when an entry was marked erased since the View command began.
extern bool erasePending;

// The charge of a list of n entries, 4n + 2, in 64 bits.
uint64_t entryListCharge(uint64_t n);
// True when a list of n entries fits: 4n + 3 is less than the free memory.
bool entryListFits(uint64_t n);

bool isErased(const CatalogNode* node);

// The number of entries (level-3 nodes) of the whole catalog.
int countEntries();
// The catalog list: every entry, volume by volume in the root's child order,
// directory node by directory node in each volume's child order, and within
// a directory in child order. `n` is what countEntries just returned.
EntryList buildEntryList(int n);
// The length of the node's child list; 0 for a missing node.
int countChildren(const CatalogNode* node);
// The node's children in child order (`n` from countChildren).
EntryList buildChildList(const CatalogNode* node, int n);
void releaseEntryList(EntryList& list);
