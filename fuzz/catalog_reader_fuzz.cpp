// libFuzzer target for the catalog file reader (make fuzz); replay_main.cpp
// runs the corpus through it as one of the tests.
//
// Each input is written to a catalog file and read by the catalog format, as
// the read dialog reads it, with nothing shown (no console at all). Whatever
// the bytes, the reader must come back, never go below the tree's four
// levels, keep every parent reference right and give back every byte of
// memory it charged. What it reads without an error must hold no comment
// longer than 80 characters (a directory's path is read whole), hold no
// long name when its trailer was passed over, be charged exactly its
// nodes, texts and long names, and write a file that reads back to the same
// tree, long names included (sizes as the whole numbers the file holds),
// and writes the same file again. The file streamed (as tavix find reads
// it) must meet what the tree reader met and, when it reads whole, hand
// over the same nodes, charging as much and giving it all back.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "catalog/catalog_format.h"
#include "catalog/catalog_stream.h"
#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/files/text_file.h"
#include "testing/catalog_text.h"
#include "testing/program_state.h"

namespace {

// A folder for the files: TAVIX_FUZZ_DIR (make fuzz makes one and removes
// it afterwards), else one of this run on a memory file system where there
// is one, since every catalog written is flushed to the disk.
std::string workFolder() {
    static std::string folder;
    if (folder.empty()) {
        std::error_code ec;
        if (const char* given = std::getenv("TAVIX_FUZZ_DIR")) {
            folder = given;
        } else {
            std::filesystem::path base = std::filesystem::exists("/dev/shm", ec)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
            folder = (base / ("tavix-fuzz-" + std::to_string(std::random_device{}()))).string();
        }
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::cerr << "catalog reader fuzz: " << what << "\n";
    std::abort();
}

std::string fileBytes(const char* name) {
    std::ifstream in(workFolder() + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int depthBelow(const CatalogNode* node) {
    int deepest = 0;
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        check(child->parent == node, "a child whose parent is another node");
        int depth = 1 + depthBelow(child);
        if (depth > deepest) deepest = depth;
    }
    return deepest;
}

// The charges of the nodes below `node`, their texts and long names;
// checks that only directory nodes (level 2) hold texts longer than 80
// characters, and that no node has a long name when the trailer was passed
// over.
uint64_t chargesBelow(const CatalogNode* node, int level) {
    uint64_t charges = 0;
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        charges += NodeSize;
        check(!child->hostRecord() || !catalogTrailerIgnored, "a host record from a trailer passed over");
        if (child->hasLongName()) charges += longNameCharge(child->longName().size());
        if (child->hasText()) {
            check(level + 1 == 2 || child->textView().size() <= kTextMax, "a comment longer than 80 characters");
            charges += textCharge(child->textView().size());
        }
        charges += chargesBelow(child, level + 1);
    }
    return charges;
}

bool writeFile(const char* name, std::string_view bytes) {
    TextFile file;
    if (!createTextFile(file, name)) return false;
    writeText(file, bytes);
    return closeTextFile(file);
}

// Reads the named file into a fresh catalog.
void readInto(const char* name) {
    newCatalog();
    check(loadCatalogFile(name, catalogRoot), "the file just written does not open");
}

std::string writeCatalogTo(const char* name) {
    check(saveCatalogFile(name, catalogRoot), "writing the catalog failed");
    return fileBytes(name);
}

void freeCatalog() {
    if (catalogRoot) freeSubtree(catalogRoot);
    catalogRoot = nullptr;
}

// The flags a reading of the file leaves.
std::string readingFlags() {
    return std::to_string(catalogIoError) + std::to_string(catalogEndedEarly) + std::to_string(outOfMemory) +
           std::to_string(catalogTrailerIgnored);
}

struct Streamed {
    CatalogTextBuilder text;
    uint32_t freeAtEnd = 0;
};

void beginWalk(void* context) { static_cast<Streamed*>(context)->text = CatalogTextBuilder{}; }

bool takeNode(void* context, const StreamedNode& node) {
    describeStreamedNode(static_cast<Streamed*>(context)->text, node.level, node.node);
    return true;
}

void endWalk(void* context) { static_cast<Streamed*>(context)->freeAtEnd = memoryFree(); }

// Streams the named file with `budget` bytes free and checks it against
// the tree read before: its description (when it read whole), its flags,
// the free memory after it.
void checkStream(const char* name, uint64_t budget, const std::string& tree, const std::string& flags,
                 uint32_t treeFree) {
    setMemoryBudget(budget);
    Streamed streamed;
    check(streamCatalogFile(name, {&streamed, beginWalk, takeNode, endWalk}), "the file does not open to stream");
    check(readingFlags() == flags, "the stream meets other than the tree reader met");
    check(memoryFree() == budget, "the stream's charges not given back");
    if (catalogIoError || catalogEndedEarly || outOfMemory) return;
    check(finishCatalogText(streamed.text) == tree, "the stream hands over other nodes than the tree holds");
    check(streamed.freeAtEnd == treeFree, "the stream charges other than the tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The buffer size and the memory budget vary with the input, so that
    // refills fall everywhere and the memory threshold is met too.
    const uint64_t budget = size % 5 == 0 ? 3000 : 64ull * 1024 * 1024;
    resetProgramData(budget);
    unmapAllDrives();
    setStartDirectory(workFolder());
    setTextBufferSize(size % 3 == 0 ? size_t{1} << 16 : 2 + size % 17);
    // And the blocks the stream reads in looking for the trailer, so that a
    // small file is looked through by halving as a large one is.
    setTrailerSearchBlock(size % 2 == 0 ? size_t{64} << 10 : 1 + size % 61);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    check(writeFile("IN.CAT", input), "cannot write the input");
    check(fileBytes("IN.CAT") == input, "the input file does not hold the input");
    readInto("IN.CAT");
    check(depthBelow(catalogRoot) <= 3, "a node below the entry level");
    {
        std::string tree;
        describeCatalogTree(catalogRoot, tree);
        const std::string flags = readingFlags();
        const uint32_t treeFree = memoryFree();
        const bool read = !catalogIoError && !outOfMemory;
        freeCatalog();
        check(memoryFree() == budget, "memory charged and not given back");
        takeIoResult();
        checkStream("IN.CAT", budget, tree, flags, treeFree);
        check(takeIoResult() == kDosOk, "the stream leaves a code pending");
        readInto("IN.CAT");
        check(read == (!catalogIoError && !outOfMemory), "the file reads otherwise the second time");
    }

    if (!catalogIoError && !outOfMemory) {
        const uint64_t rootCharges = NodeSize + textCharge(catalogRoot->textView().size());
        check(budget - memoryFree() == rootCharges + chargesBelow(catalogRoot, 0),
              "the memory charged is not what the nodes and texts cost");
        std::string first;
        describeCatalogTree(catalogRoot, first);
        std::string written = writeCatalogTo("OUT.CAT");
        freeCatalog();
        check(memoryFree() == budget, "memory charged and not given back");
        setMemoryBudget(64ull * 1024 * 1024);
        readInto("OUT.CAT");
        check(!catalogIoError && !outOfMemory && !catalogEndedEarly && !catalogTrailerIgnored,
              "the written catalog does not read back");
        std::string second;
        describeCatalogTree(catalogRoot, second);
        check(first == second, "the catalog read back differs");
        check(writeCatalogTo("OUT2.CAT") == written, "writing what was read back gives another file");
        freeCatalog();
        check(memoryFree() == 64ull * 1024 * 1024, "memory charged and not given back");
    } else {
        freeCatalog();
        check(memoryFree() == budget, "memory charged and not given back");
    }
    takeIoResult();
    return 0;
}
