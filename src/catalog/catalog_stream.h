// The catalog file read as a stream: node by node as its lines come, each
// handed to the caller with the volume and the directory node it lies in,
// and no tree built. tavix find and tavix list answer so: they hold a few
// lines at a time however large the catalog, where the tree would hold all
// of it for one walk.
//
// The lines are taken apart by the tree reader's own procedures
// (catalog_format.h) and the file is found whole or not by its rules: the
// flags catalogIoError, catalogEndedEarly, outOfMemory and
// catalogTrailerIgnored end as loadCatalogFile leaves them, and the report
// is told what it is told there. Nodes of a file that turns out broken have
// been handed over all the same, up to the break: a caller keeps what it is
// given until the walk is over and the flags say whether to use it.
//
// The long names are in the trailer, after every node line. The trailer is
// looked for from the end of the file first and read beside the node lines,
// each record as its node comes (its ordinals rise with the node lines), so
// that each node comes with its long name. Whether the trailer fits the
// lines (their count and checksum) is known only at their end; when it does
// not, or when it was not where it was looked for, the walk is made again,
// with short names only or with the trailer where it is. `begin` tells the
// caller that a walk starts: what an earlier walk handed over is void.
//
// The memory budget is charged, while the file is walked, what the tree of
// the catalog would be charged (its root, nodes, texts and long names), so
// that a catalog too large to be read into memory is too large here, with
// the same flag at the same line; the charges are given back after the
// walk, `end` being the last moment they stand.
#pragma once

#include <string_view>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"

// A node as the stream hands it over: its level (1 a volume, 2 a directory
// node, 3 an entry), its fields and those of the volume (for levels 2 and
// 3) and of the directory node (for level 3) it lies in, empty where there
// is none. Every text views the stream's own memory and lasts until the
// next node is handed over.
struct StreamedNode {
    int level = 0;
    NodeFields node;
    const NodeFields* volume = nullptr;
    const NodeFields* directory = nullptr;
};

struct CatalogStreamVisitor {
    void* context = nullptr;
    void (*begin)(void* context) = nullptr;
    // False stops the walk; the flags then tell nothing of the rest.
    bool (*node)(void* context, const StreamedNode& node) = nullptr;
    // After the last walk, the memory still charged as after reading the
    // catalog into a tree (below).
    void (*end)(void* context) = nullptr;
};

// Where the last walk of a stream took the long names from, so that a
// second stream of the same file walks it once, as that walk did.
struct CatalogStreamPlan {
    bool known = false;
    bool beside = false;  // from the trailer at `mark`
    uint64_t mark = 0;
    bool passOver = false;  // none: the trailer does not fit
};

// Streams the named file to the visitor, with the flags cleared first.
// False, with the DOS code pending, when the file does not open; otherwise
// the flags tell how the reading went. With a `plan`, the stream begins
// with it when it is known and leaves in it how its last walk went; a
// stream that begins with a known plan and must walk again finds the file
// changed since, which it takes for an early end.
bool streamCatalogFile(std::string_view dosName, const CatalogStreamVisitor& visitor,
                       const CatalogFileReport& report = {}, CatalogStreamPlan* plan = nullptr);

// For tests: the size of the blocks read in looking for the trailer by
// halving the file (64 KB), small so that a small file is looked through
// as a large one is.
void setTrailerSearchBlock(size_t bytes);
