// A catalog tree as one text, for checks that two trees are the same (the
// fuzzers compare a tree with the one written and read back).
#pragma once

#include <string>

#include "catalog/catalog_tree.h"

// Appends every node below `node`, depth first: its name, attributes, size
// (rounded, and -0 as 0, which is the same size), date, text, long name, and
// the identity or inode that a catalog file keeps of it.
void describeCatalogTree(const CatalogNode* node, std::string& out);

// The same text of nodes handed over one at a time in the file's order, as
// the stream of the catalog file hands them (catalog_stream.h): each with
// its level (1 to 3), then the end.
struct CatalogTextBuilder {
    std::string out;
    int open = 0;  // the levels whose nodes are not closed yet
};
void describeStreamedNode(CatalogTextBuilder& text, int level, const NodeFields& node);
std::string finishCatalogText(CatalogTextBuilder& text);
