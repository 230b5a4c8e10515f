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
#include "platform/files/dos_drives.h"
#include "testing/headless.h"
#include "platform/host/memory_budget.h"
#include "print/catalog_listing.h"
#include "print/print_dialog.h"
#include "print/print_layout.h"
#include "print/printer_channel.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "shell/start_up.h"
#include "support/synthetic_catalog.h"

namespace {

using Clock = BenchClock;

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
    openPrinterChannel();

    std::mt19937 random(42);
    auto buildStart = Clock::now();
    buildSyntheticCatalog({10, 100, 1000, 20, false}, random);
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
