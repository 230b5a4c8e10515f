// A catalog tree as one text, for checks that two trees are the same (the
// fuzzers compare a tree with the one written and read back).
#pragma once

#include <string>

#include "catalog/catalog_tree.h"

// Appends every node below `node`, depth first: its name, attributes, size
// (rounded, and -0 as 0, which is the same size), date, text, long name, and
// the identity or inode that a catalog file keeps of it.
void describeCatalogTree(const CatalogNode* node, std::string& out);
