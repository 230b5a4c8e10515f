// libFuzzer target for the archive reader (make fuzz-archives); replay_main.cpp
// runs its corpus (fuzz/archive-corpus, made by fuzz/make-archive-corpus)
// as one of the tests.
//
// Each input is one archive file on a volume of its own, read as the
// scanner reads a volume: the first byte picks the file's extension from
// the list below (so the same bytes meet every reader), the rest are the
// file. The memory budget, the read limit and the read-ahead's threads vary
// with the input, so that the memory threshold, the bound and the threads
// are met too. Whatever the bytes, the reading must come back, never go
// below the tree's four levels nor above the archive's own directory nodes,
// give every entry a short name of 1 to 12 characters without control
// characters and a name of its own that is no path, charge exactly what the nodes, texts and long names cost and
// give it all back, mark the archive's entry with one of the reader's marks
// or none, and leave a volume that a catalog file holds whole: written,
// read back to the same tree and written again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/files/archive_listing.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_listing.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "reader/archive_reader.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/read_disks.h"
#include "testing/catalog_text.h"
#include "testing/program_state.h"

namespace {

// The archive's file name by the input's first byte; fuzz/make-archive-corpus
// holds the same list in the same order.
const char* const kNames[] = {
    "x.zip", "x.jar", "x.war", "x.apk", "x.epub", "x.docx", "x.xlsx", "x.pptx", "x.odt", "x.ods",
    "x.odp", "x.tar", "x.tgz", "x.tar.gz", "x.tbz2", "x.tar.bz2", "x.txz", "x.tar.xz", "x.tzst", "x.tar.zst",
    "x.7z", "x.rar", "x.iso", "x.cab", "x.cpio", "x.deb", "X.ARC",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// A folder for the files: one of this process in TAVIX_FUZZ_DIR (make
// fuzz-archives makes that and removes it afterwards; processes side by side
// share it), else one of this run on a memory file system where there is
// one.
std::string workFolder() {
    static std::string folder;
    if (folder.empty()) {
        std::error_code ec;
        if (const char* given = std::getenv("TAVIX_FUZZ_DIR")) {
            folder = std::string(given) + "/" + std::to_string(getpid());
        } else {
            std::filesystem::path base = std::filesystem::exists("/dev/shm", ec)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
            folder = (base / ("tavix-archive-fuzz-" + std::to_string(std::random_device{}()))).string();
        }
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::cerr << "archive reader fuzz: " << what << "\n";
    std::abort();
}

// The charges of the nodes below `node`, their texts and long names, with
// the checks of the tree's shape on the way.
uint64_t chargesBelow(const CatalogNode* node, int level, std::string_view archiveText) {
    uint64_t charges = 0;
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        check(child->parent == node, "a child whose parent is another node");
        check(level + 1 <= 3, "a node below the entry level");
        charges += NodeSize;
        if (child->hasLongName()) charges += longNameCharge(child->longName().size());
        if (child->hasText()) charges += textCharge(child->textView().size());
        if (level + 1 == 2) {
            std::string_view text = child->textView();
            check(text.empty() || text == archiveText ||
                      (text.starts_with(archiveText) && text.size() > archiveText.size() &&
                       text[archiveText.size()] == '\\'),
                  "a directory node outside the archive's");
        }
        if (level + 1 == 3) {
            std::string_view name = child->name();
            check(!name.empty() && name.size() <= kNameMax, "an entry without a short name of 1 to 12 characters");
            for (char c : name) check(static_cast<unsigned char>(c) >= 32 && c != 127, "a control character in a short name");
            std::string_view host = hostNameOf(child);
            check(host != "." && host.find('/') == std::string_view::npos, "an entry's own name that is a path");
            check(!child->hasText() || child->textView().size() <= kTextMax, "a comment longer than 80 characters");
        }
        charges += chargesBelow(child, level + 1, archiveText);
    }
    return charges;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint64_t budget = size % 5 == 0 ? 9000 : size % 5 == 1 ? 40000 : 64ull * 1024 * 1024;
    resetProgramData(budget);
    archiveReadLimit = size % 7 == 0 ? 3000 : kDefaultArchiveReadLimit;
    readAheadThreads = size % 3 == 0 ? 2 : 0;
    archiveReadOn = true;
    unmapAllDrives();
    forgetHostListings();

    const std::string volumeFolder = workFolder() + "/volume";
    std::error_code ec;
    std::filesystem::remove_all(volumeFolder, ec);
    std::filesystem::create_directories(volumeFolder, ec);
    const std::string name = kNames[data[0] % kNameCount];
    {
        std::ofstream out(volumeFolder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        check(static_cast<bool>(out), "cannot write the input");
    }
    mapDrive('A', volumeFolder);
    check(changeDirectory("A:\\"), "cannot enter the volume's folder");

    CatalogNode* root = newNode();
    root->setName("root");
    CatalogNode* volume = newNode();
    volume->setName("FUZZ:");
    ScanOutput scanned = scanVolume(volume);
    check(scanned.unreadParts.empty(), "a part of the volume not read");
    const CatalogNode* top = volume->firstChild;
    while (top && top->next) top = top->next;  // the first made
    check(top && top->textView().empty() && top->firstChild && !top->firstChild->next, "the volume's top is not the archive's folder");
    const CatalogNode* entry = top->firstChild;
    check(!entry->hasText() || isArchiveMark(entry->textView()), "the archive's entry has another comment");
    const std::string archiveText = "\\" + std::string(entry->name());
    const uint64_t charged = 2 * NodeSize + chargesBelow(volume, 1, archiveText);  // the root, the volume, the rest
    check(static_cast<int64_t>(budget) - memoryBalance() == static_cast<int64_t>(charged),
          "the memory charged is not what the nodes cost");
    if (!scanned.outOfMemory) {
        // The volume in a catalog file: read back whole and written again the same.
        prefixDirectoryPaths(volume);
        insertChild(volume, root);
        std::string first;
        describeCatalogTree(root, first);
        // Room to read it back: the nodes held now give their charges back
        // to this budget when they go.
        const int64_t held = static_cast<int64_t>(budget) - memoryBalance();
        setMemoryBudget(64ull * 1024 * 1024);
        mapDrive('B', workFolder());
        check(saveCatalogFile("B:\\OUT.CAT", root), "writing the catalog failed");
        CatalogNode* again = newNode();
        again->setName("root");
        check(loadCatalogFile("B:\\OUT.CAT", again) && !catalogIoError && !outOfMemory && !catalogEndedEarly &&
                  !catalogTrailerIgnored,
              "the written catalog does not read back");
        std::string second;
        describeCatalogTree(again, second);
        check(first == second, "the catalog read back differs");
        check(saveCatalogFile("B:\\OUT2.CAT", again), "writing the catalog again failed");
        check(fileBytes(workFolder() + "/OUT2.CAT") == fileBytes(workFolder() + "/OUT.CAT"),
              "writing what was read back gives another file");
        freeSubtree(again);
        freeSubtree(root);
        check(memoryBalance() == static_cast<int64_t>(64ull * 1024 * 1024) + held, "memory charged and not given back");
    } else {
        freeSubtree(volume);
        freeSubtree(root);
        check(memoryBalance() == static_cast<int64_t>(budget), "memory charged and not given back");
    }
    readAheadThreads = kAutoReadAheadThreads;
    forgetHostListings();
    takeIoResult();
    return 0;
}
