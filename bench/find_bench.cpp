// `tavix find` over a catalog of 1,000,000 entries, from the program's start
// to its exit, beside grep -c over the same names in a text file (one name a
// line) and over the catalog file itself. Run by hand: make bench-find.
//
// The catalog: 10 volumes x 100 directories x 1,000 entries of random 8.3
// names, each with a comment, written by the catalog file's own writer. The
// masks: one that nothing matches (the whole search, nothing printed), one
// that matches about a tenth of the names (*.TXT), and * (every entry
// printed); and the comment and free-space searches. The output goes to
// /dev/null and, for the count, through wc -l. Every time is the best of
// five runs.
//
// Usage: find_bench TAVIX-BINARY [folder]   (default folder build-bench/find-bench)
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <iterator>
#include <string>

#include "browse/entry_list.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/host/memory_budget.h"
#include "support/synthetic_catalog.h"
#include "testing/program_state.h"

namespace {

constexpr int kRuns = 5;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

void row(const std::string& what, double seconds) {
    std::cout << "  " << std::left << std::setw(58) << what << std::right << std::fixed << std::setprecision(3)
              << std::setw(7) << seconds << " s\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: find_bench TAVIX-BINARY [folder]\n";
        return 2;
    }
    std::cout << std::unitbuf;
    std::string tavix = std::filesystem::absolute(argv[1]).string();
    std::filesystem::path folder = argc > 2 ? argv[2] : "build-bench/find-bench";
    std::filesystem::create_directories(folder);
    folder = std::filesystem::canonical(folder);

    resetProgramState("", kMaxMemoryBudget);
    unmapAllDrives();
    // The same names twice: without comments, as most of a catalog is, and
    // with a comment on every entry.
    for (bool comments : {false, true}) {
        std::mt19937 random(1989);
        buildSyntheticCatalog({10, 100, 1000, 0, false, comments}, random);
        std::string catalog = (folder / (comments ? "NOTED.CAT" : "BARE.CAT")).string();
        if (!saveCatalogFile(catalog, catalogRoot)) {
            std::cerr << "could not write " << catalog << "\n";
            return 1;
        }
        std::cout << catalog << ": " << countEntries() << " entries, " << std::filesystem::file_size(catalog) / 1000000
                  << " MB\n";
    }
    // The names, one a line, for grep.
    std::string names = (folder / "names.txt").string();
    {
        std::ofstream out(names, std::ios::binary);
        for (const CatalogNode* v = catalogRoot->firstChild; v; v = v->next)
            for (const CatalogNode* d = v->firstChild; d; d = d->next)
                for (const CatalogNode* e = d->firstChild; e; e = e->next) out << e->name() << '\n';
    }
    std::cout << names << ": " << std::filesystem::file_size(names) / 1000000 << " MB\n";

    std::string cd = "cd " + shellQuoted(folder.string()) + " && ";
    std::string tavixHere = cd + shellQuoted(tavix);
    struct Case {
        std::string what;
        std::string command;
        bool countsItself;  // grep -c prints its count; else the lines are counted
    } cases[] = {
        {"tavix find 'QQQQQQ*' BARE.CAT (no match)", tavixHere + " find 'QQQQQQ*' BARE.CAT", false},
        {"tavix find 'QQQQQQ*' NOTED.CAT (no match)", tavixHere + " find 'QQQQQQ*' NOTED.CAT", false},
        {"grep -c '^QQQQQQ' names.txt", cd + "grep -c '^QQQQQQ' names.txt", true},
        {"tavix find '*.TXT' BARE.CAT", tavixHere + " find '*.TXT' BARE.CAT", false},
        {"tavix find '*.TXT' NOTED.CAT", tavixHere + " find '*.TXT' NOTED.CAT", false},
        {"grep -c '\\.TXT$' names.txt", cd + "grep -c '\\.TXT$' names.txt", true},
        {"grep -c '\\.TXT\\r$' BARE.CAT (the catalog file)", cd + "grep -c \"$(printf '\\\\.TXT\\r$')\" BARE.CAT", true},
        {"tavix find '*' BARE.CAT (every entry)", tavixHere + " find '*' BARE.CAT", false},
        {"tavix find --json '*' BARE.CAT (every entry)", tavixHere + " find --json '*' BARE.CAT", false},
        {"tavix find '*' NOTED.CAT (every entry)", tavixHere + " find '*' NOTED.CAT", false},
        {"grep -c '' names.txt", cd + "grep -c '' names.txt", true},
        {"tavix find --comment 'COMMENT 12345 ' NOTED.CAT", tavixHere + " find --comment 'COMMENT 12345 ' NOTED.CAT", false},
        {"grep -c 'COMMENT 12345 ' NOTED.CAT", cd + "grep -ic 'COMMENT 12345 ' NOTED.CAT", true},
        {"tavix find --free 1e12 BARE.CAT (volumes)", tavixHere + " find --free 1e12 BARE.CAT", false},
        {"tavix list BARE.CAT VOL05 (100,000 entries)", tavixHere + " list BARE.CAT VOL05", false},
    };
    // The output goes to a file: GNU grep stops at its first match when its
    // output is /dev/null.
    std::string out = shellQuoted((folder / "out.txt").string());
    std::cout << "from start to exit, output to a file (best of " << kRuns << " runs); [lines or count]:\n";
    for (const Case& c : cases) {
        // Nothing found is status 1 of both programs, no failure.
        double seconds = timeCommand("(" + c.command + ") > " + out + " || true", kRuns);
        std::ifstream in((folder / "out.txt").string(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string count = c.countsItself ? text.substr(0, text.find('\n'))
                                           : std::to_string(std::count(text.begin(), text.end(), '\n'));
        row(c.what + " [" + count + "]", seconds);
    }
    std::filesystem::remove(folder / "out.txt");
    return 0;
}
