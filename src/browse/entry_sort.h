// Sorting an entry list by file name, extension, path, date or size,
// ascending or descending: the S key's dialog and the sort itself. Sorting
// permutes the list's references and never touches the catalog tree.
#pragma once

#include <cstdint>
#include <vector>

#include "browse/entry_list.h"

// The S key: asks for the field and the order and sorts the list in place,
// or leaves it as it was on Esc.
void sortDialog(EntryList& list);
// Sorts entries 1 to count. Field F, E, P, D or S; order A or D.
void sortEntries(EntryList& list, char field, char order);
// Whether a comes after b under the field, ascending; descending swaps a and
// b first. False for a field code not among F, E, P, D, S.
bool entryGreater(const CatalogNode* a, char order, const CatalogNode* b, char field);

// The exchange sort with the gap halved each pass, on keys that carry a
// rank in their upper 32 bits (one key greater than another when its rank
// is). The exchanges depend only on the outcomes of the comparisons, so
// sorting the entries' ranks gives the entries' permutation.
//
// A pass whose exchanges pass `exchangeLimit` is finished by a stable sort
// of each chain of elements `gap` apart: exchanging neighbours of a chain
// only when the left one is strictly greater never changes the order of
// equal keys, so a pass, whenever it is stopped, ends exactly where the
// stable sort of each chain puts it. This bounds the passes whose exchanges
// would be quadratic.
void shellSortKeys(std::vector<uint64_t>& keys, uint64_t exchangeLimit);
// The limit sortEntries uses for a list of n entries.
uint64_t passExchangeLimit(uint64_t n);
