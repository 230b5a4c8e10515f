// `tavix find` and `tavix list` over catalogs of 1,000,000 entries, from
// the program's start to its exit, beside grep -c over the same names in a
// text file (one name a line) and over the catalog file itself. Run by hand:
// make bench-find (BENCH_ARGS="--before OTHER-TAVIX" adds a column for
// another build of the program, an older one say, each case run by it and
// then by this one).
//
// The catalogs: 10 volumes x 100 directories x 1,000 entries of random 8.3
// names, written by the catalog file's own writer; BARE.CAT without
// comments, as most of a catalog is, NOTED.CAT with a comment on every
// entry, HALF.CAT with a long name (the name on the host) on every other
// entry and directory node, in the trailer after the node lines. The masks:
// one that nothing matches (the whole search, nothing printed), one that
// matches about a tenth of the names (*.TXT), one that only long names
// match, and * (every entry printed); and the comment and free-space
// searches and the lists. The output goes to a file, whose lines are
// counted. Every time is the median of nine runs, taken in nine rounds of
// every command once (this build's and the other's in turn), so that a
// machine whose speed drifts from minute to minute (one shared with other
// work) moves every row alike and the rows stay comparable.
//
// Usage: find_bench TAVIX-BINARY [folder] [--before OTHER-TAVIX]
//        (default folder build-bench/find-bench)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "browse/entry_list.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/host/memory_budget.h"
#include "support/synthetic_catalog.h"
#include "testing/program_state.h"

namespace {

constexpr int kRuns = 9;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

void heading(bool before) {
    std::cout << "  " << std::left << std::setw(62) << "from start to exit, median of 9 runs [lines or count]"
              << std::right << std::setw(9) << "this";
    if (before) std::cout << std::setw(10) << "before";
    std::cout << "\n";
}

void row(const std::string& what, double seconds, double before) {
    std::cout << "  " << std::left << std::setw(62) << what << std::right << std::fixed << std::setprecision(3)
              << std::setw(7) << seconds << " s";
    if (before >= 0) std::cout << std::setw(8) << before << " s";
    std::cout << "\n";
}

// The lines of the output file, or the count grep printed in it.
std::string counted(const std::filesystem::path& file, bool countsItself) {
    std::ifstream in(file.string(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return countsItself ? text.substr(0, text.find('\n')) : std::to_string(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string before;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--before") {
            before = std::filesystem::absolute(args[i + 1]).string();
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    if (args.empty()) {
        std::cerr << "usage: find_bench TAVIX-BINARY [folder] [--before OTHER-TAVIX]\n";
        return 2;
    }
    std::cout << std::unitbuf;
    std::string tavix = std::filesystem::absolute(args[0]).string();
    std::filesystem::path folder = args.size() > 1 ? args[1] : "build-bench/find-bench";
    std::filesystem::create_directories(folder);
    folder = std::filesystem::canonical(folder);

    resetProgramState("", kMaxMemoryBudget);
    unmapAllDrives();
    struct Shape {
        const char* file;
        bool comments;
        bool longNames;
    };
    for (const Shape& shape : {Shape{"BARE.CAT", false, false}, Shape{"NOTED.CAT", true, false},
                               Shape{"HALF.CAT", false, true}}) {
        std::mt19937 random(1989);
        SyntheticCatalog catalog{10, 100, 1000, 0, false, shape.comments};
        catalog.longNames = shape.longNames;
        buildSyntheticCatalog(catalog, random);
        std::string file = (folder / shape.file).string();
        if (!saveCatalogFile(file, catalogRoot)) {
            std::cerr << "could not write " << file << "\n";
            return 1;
        }
        std::cout << file << ": " << countEntries() << " entries, " << std::filesystem::file_size(file) / 1000000
                  << " MB\n";
    }
    // The names of the last, one a line, for grep.
    std::string names = (folder / "names.txt").string();
    {
        std::ofstream out(names, std::ios::binary);
        for (const CatalogNode* v = catalogRoot->firstChild; v; v = v->next)
            for (const CatalogNode* d = v->firstChild; d; d = d->next)
                for (const CatalogNode* e = d->firstChild; e; e = e->next) out << hostNameOf(e) << '\n';
    }
    std::cout << names << ": " << std::filesystem::file_size(names) / 1000000 << " MB (the host names of HALF.CAT)\n";
    // The files just written go to the disk first, so that writing them
    // back does not run beside the first runs timed.
    if (std::system("sync") != 0) std::cout << "(sync failed)\n";

    std::string cd = "cd " + shellQuoted(folder.string()) + " && ";
    struct Case {
        std::string what;
        std::string command;  // the tavix subcommand, or a whole grep command
        bool grep = false;    // grep -c prints its count; else the lines are counted
    };
    const Case cases[] = {
        {"find 'QQQQQQ*' BARE.CAT (no match)", "find 'QQQQQQ*' BARE.CAT"},
        {"find 'QQQQQQ*' NOTED.CAT (no match)", "find 'QQQQQQ*' NOTED.CAT"},
        {"find 'QQQQQQ*' HALF.CAT (no match)", "find 'QQQQQQ*' HALF.CAT"},
        {"grep -c '^QQQQQQ' names.txt", "grep -c '^QQQQQQ' names.txt", true},
        {"grep -c 'QQQQQQ' BARE.CAT (the catalog file)", "grep -c 'QQQQQQ' BARE.CAT", true},
        {"find '*.TXT' BARE.CAT", "find '*.TXT' BARE.CAT"},
        {"find '*.TXT' NOTED.CAT", "find '*.TXT' NOTED.CAT"},
        {"find '*.TXT' HALF.CAT", "find '*.TXT' HALF.CAT"},
        {"grep -ic '\\.TXT$' names.txt", "grep -ic '\\.TXT$' names.txt", true},
        {"find '*notes*' HALF.CAT (long names only)", "find '*notes*' HALF.CAT"},
        {"find --json '*notes*' HALF.CAT", "find --json '*notes*' HALF.CAT"},
        {"grep -c 'notes' names.txt", "grep -c 'notes' names.txt", true},
        {"find '*' BARE.CAT (every entry)", "find '*' BARE.CAT"},
        {"find '*' NOTED.CAT (every entry)", "find '*' NOTED.CAT"},
        {"find '*' HALF.CAT (every entry)", "find '*' HALF.CAT"},
        {"find --json '*' BARE.CAT (every entry)", "find --json '*' BARE.CAT"},
        {"grep -c '' names.txt", "grep -c '' names.txt", true},
        {"find --comment 'COMMENT 12345 ' NOTED.CAT", "find --comment 'COMMENT 12345 ' NOTED.CAT"},
        {"grep -ic 'COMMENT 12345 ' NOTED.CAT", "grep -ic 'COMMENT 12345 ' NOTED.CAT", true},
        {"find --free 1e12 BARE.CAT (volumes)", "find --free 1e12 BARE.CAT"},
        {"list BARE.CAT (volumes)", "list BARE.CAT"},
        {"list BARE.CAT VOL05 (100,000 entries)", "list BARE.CAT VOL05"},
        {"list HALF.CAT VOL05 (100,000 entries)", "list HALF.CAT VOL05"},
    };
    // The output goes to a file: GNU grep stops at its first match when its
    // output is /dev/null. Nothing found is status 1 of both programs, no
    // failure.
    const std::filesystem::path outFile = folder / "out.txt";
    const std::string out = shellQuoted(outFile.string());
    // Each command once before it is timed, so that every run finds the
    // files in memory as the first one left them; its output counted then.
    struct Timed {
        std::string run;
        std::vector<double> seconds;
    };
    auto untimed = [&](const std::string& command, bool countsItself) {
        std::string run = "(" + cd + command + ") > " + out + " || true";
        if (std::system(run.c_str()) != 0) std::cout << "  (command failed: " << command << ")\n";
        return std::make_pair(Timed{run, {}}, counted(outFile, countsItself));
    };
    // The rows, each with its run and the other build's (or -1).
    struct Row {
        std::string what;
        int before = -1, self = 0;
    };
    std::vector<Timed> runs;
    std::vector<Row> rows;
    for (const Case& c : cases) {
        Row row;
        std::string beforeCount;
        if (!c.grep && !before.empty()) {
            auto [timed, count] = untimed(shellQuoted(before) + " " + c.command, false);
            beforeCount = count;
            row.before = static_cast<int>(runs.size());
            runs.push_back(timed);
        }
        auto [timed, count] = untimed(c.grep ? c.command : shellQuoted(tavix) + " " + c.command, c.grep);
        if (!beforeCount.empty() && beforeCount != count) count += ", before " + beforeCount;
        row.what = (c.grep ? "" : "tavix ") + c.what + " [" + count + "]";
        row.self = static_cast<int>(runs.size());
        runs.push_back(timed);
        rows.push_back(row);
    }
    for (int round = 0; round < kRuns; ++round)
        for (Timed& timed : runs) timed.seconds.push_back(timeCommand(timed.run, 1));
    auto median = [&](int run) {
        std::vector<double> seconds = runs[static_cast<size_t>(run)].seconds;
        std::sort(seconds.begin(), seconds.end());
        return seconds[seconds.size() / 2];
    };
    heading(!before.empty());
    for (const Row& r : rows) row(r.what, median(r.self), r.before >= 0 ? median(r.before) : -1);
    std::filesystem::remove(outFile);
    return 0;
}
