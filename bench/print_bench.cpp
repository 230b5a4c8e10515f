// Printing a catalog of 1,000,000 entries: the listing into a listing file
// with the built-in layout (every entry with a comment that needs a second
// line), with every field selected, to a printer path through the 128-byte
// printer channel, and to a printer command. Set beside cp of a file of the
// same size. Run by hand: make bench-print (BENCH_ARGS=file for the listing
// file alone).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "browse/entry_list.h"
#include "catalog/catalog_tree.h"
#include "platform/dos_drives.h"
#include "testing/headless.h"
#include "platform/memory_budget.h"
#include "print/catalog_listing.h"
#include "print/print_dialog.h"
#include "print/print_layout.h"
#include "print/printer_channel.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char* const kExtensions[] = {".TXT", ".EXE", ".COM", ".DOC", ".ARC", ".BAT", "", ".C", ".H", ".DEF"};

std::string randomName(std::mt19937& random) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    int length = 1 + static_cast<int>(random() % 8);
    std::string name;
    for (int i = 0; i < length; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name + kExtensions[random() % std::size(kExtensions)];
}

// volumes x directories x entries, every entry with a comment of 40 to 60
// characters, one in fifty a subdirectory entry.
void buildCatalog(int volumes, int directories, int entries, std::mt19937& random) {
    newCatalog();
    for (int v = 0; v < volumes; ++v) {
        std::string volumeName = "VOL" + std::to_string(100 + v).substr(1) + ":";
        CatalogNode* volume = newNode();
        volume->setName(volumeName);
        volume->attr = kAttrVolume | kAttrDirectory;
        volume->size = static_cast<double>(random() % 2000000000ull) * 1000;
        insertChild(volume, catalogRoot);
        for (int d = 0; d < directories; ++d) {
            CatalogNode* dir = newNode();
            std::string path = volumeName;
            if (d > 0) path += "\\D" + std::to_string(d % 10) + (d >= 10 ? "\\S" + std::to_string(d) : "");
            setNodeText(dir, path);
            insertChild(dir, volume);
            std::vector<CatalogNode*> batch;
            batch.reserve(static_cast<size_t>(entries));
            for (int e = 0; e < entries; ++e) {
                CatalogNode* node = newNode();
                node->setName(randomName(random));
                bool subdirectory = random() % 50 == 0;
                node->attr = subdirectory ? kAttrDirectory : kAttrArchive;
                node->size = subdirectory ? -1 : static_cast<double>(random() % 5000000);
                node->date = static_cast<uint16_t>(random() % 0x6000);
                std::string comment = "comment " + std::to_string(random() % 100000) + " of this file, nothing special";
                comment.append(random() % 20, '.');
                setNodeText(node, comment);
                batch.push_back(node);
            }
            insertChildren(batch, dir);
        }
    }
}

constexpr int kRuns = 3;

// The best of three runs of a listing of `list`; the listing's size in bytes.
double timeListing(const EntryList& list, bool toFile, uintmax_t& bytes, const std::filesystem::path& output) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        useHeadlessConsole();
        toListingFile = toFile;
        listingFileName = "OUT.LST";
        auto start = Clock::now();
        printListing(list);
        best = std::min(best, secondsSince(start));
        std::error_code ec;
        bytes = std::filesystem::file_size(output, ec);
        if (!toFile) std::filesystem::remove(output, ec);
    }
    return best;
}

double timeCommand(const std::string& command) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        int rc = std::system(command.c_str());
        best = std::min(best, secondsSince(start));
        if (rc != 0) std::cout << "  (command failed: " << command << ")\n";
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // "file": the listing-file runs only.
    bool fileOnly = argc > 1 && std::string(argv[1]) == "file";
    auto directory = std::filesystem::temp_directory_path() / "tavix-print-bench";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    setMemoryBudget(4000000000ull);
    initDrives();
    setStartDirectory(directory.string());
    useHeadlessConsole();
    initScreen();
    setBuiltInSettings();
    setBuiltInColors();
    setBuiltInPrintLayout();
    setBuiltInPrintSettings();
    openPrinterChannel();

    std::mt19937 random(42);
    auto buildStart = Clock::now();
    buildCatalog(10, 100, 1000, random);
    int n = countEntries();
    EntryList list = buildEntryList(n);
    std::cout << "catalog of " << n << " entries built in " << secondsSince(buildStart) << " s\n";

    uintmax_t bytes = 0;
    auto listingPath = directory / "OUT.LST";
    double builtIn = timeListing(list, true, bytes, listingPath);
    std::cout << "listing file, built-in layout: " << builtIn << " s, " << bytes << " bytes\n";
    double copy = timeCommand("cp '" + listingPath.string() + "' '" + (directory / "COPY.LST").string() + "'");
    std::cout << "  cp of that file: " << copy << " s\n";

    printItem(kItemVolume) = {kSelectedMark, 81, 14};
    printItem(kItemPath) = {kSelectedMark, 96, 65};
    double allFields = timeListing(list, true, bytes, listingPath);
    std::cout << "listing file, all six fields (160 columns): " << allFields << " s, " << bytes << " bytes\n";
    setBuiltInPrintLayout();

    if (fileOnly) {
        releaseEntryList(list);
        std::filesystem::remove_all(directory);
        return builtIn < 1.0 ? 0 : 1;
    }

    auto printerPath = directory / "printer.out";
    setenv("TAVIX_PRINTER", printerPath.string().c_str(), 1);
    double toPath = timeListing(list, false, bytes, printerPath);
    std::cout << "printer path (128-byte channel), built-in layout: " << toPath << " s, " << bytes << " bytes\n";

    setenv("TAVIX_PRINTER", "|cat > /dev/null", 1);
    double toCommand = timeListing(list, false, bytes, printerPath);
    std::cout << "printer command |cat > /dev/null, built-in layout: " << toCommand << " s\n";

    releaseEntryList(list);
    std::filesystem::remove_all(directory);
    return builtIn < 1.0 ? 0 : 1;
}
