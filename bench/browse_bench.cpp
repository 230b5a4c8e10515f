// Browsing a catalog of 1,000,000 entries: opening the View, the time each
// key takes to reach the screen, sorting by every field and order (set
// beside LC_ALL=C sort on the same names), finding and next-finding, and
// freeing erased entries when the View ends. Run by hand: make bench-browse.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "browse/browse_screen.h"
#include "browse/entry_list.h"
#include "browse/entry_sort.h"
#include "browse/list_box.h"
#include "browse/maintenance.h"
#include "browse/search.h"
#include "catalog/catalog_tree.h"
#include "platform/term/console.h"
#include "platform/host/memory_budget.h"
#include "screen/colors.h"
#include "screen/text_window.h"
#include "support/synthetic_catalog.h"
#include "testing/program_state.h"

namespace {

using Clock = BenchClock;

// Keys from a script, with the moment of every wait for a key: the time
// from handing over one key to the next wait is the time that key took to
// reach the screen (the console shows the screen before it waits).
class TimingBackend : public ConsoleBackend {
public:
    explicit TimingBackend(std::string_view script) {
        for (KeyStroke& stroke : parseKeyScript(script)) pending.push_back(std::move(stroke));
    }
    void present(bool) override {}
    void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>&, bool wait) override {
        if (!wait) return;
        waits.push_back(Clock::now());
        if (pending.empty()) throw HeadlessScriptEnded{};
        buffer.insert(buffer.end(), pending.front().begin(), pending.front().end());
        pending.pop_front();
        handedOver.push_back(Clock::now());
    }
    void discardInput(std::deque<uint8_t>&) override {}
    void bell() override {}
    void sleepMs(int) override {}
    void suspend() override {}
    void resume() override {}
    void shutdown() override {}

    std::deque<KeyStroke> pending;
    std::vector<Clock::time_point> waits, handedOver;
};

TimingBackend* useTimingConsole(std::string_view script) {
    auto backend = std::make_unique<TimingBackend>(script);
    TimingBackend* raw = backend.get();
    setConsoleBackend(std::move(backend));
    return raw;
}

std::string fieldName(char field) {
    switch (field) {
    case 'F': return "Filename ";
    case 'E': return "Extension";
    case 'P': return "Path     ";
    case 'D': return "Date     ";
    default: return "Size     ";
    }
}

// The machine is shared: every time is the best of three runs.
constexpr int kRuns = 3;

double timeSort(const EntryList& input, char field, char order) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        EntryList list = input;
        auto start = Clock::now();
        sortEntries(list, field, order);
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// The View until its first wait, then a walk of keys; prints the opening
// time and the slowest and the mean time a key took to reach the screen.
void benchView(const std::string& label, std::string_view keys) {
    TimingBackend* backend = useTimingConsole(keys);
    auto start = Clock::now();
    try {
        viewCatalog();
    } catch (const HeadlessScriptEnded&) {
    }
    double open = std::chrono::duration<double>(backend->waits.front() - start).count();
    double slowest = 0, total = 0;
    size_t n = 0;
    for (size_t i = 0; i + 1 < backend->waits.size() && i < backend->handedOver.size(); ++i) {
        double t = std::chrono::duration<double>(backend->waits[i + 1] - backend->handedOver[i]).count();
        slowest = std::max(slowest, t);
        total += t;
        ++n;
    }
    std::cout << label << ": View opens (count, build, first page) in " << open * 1000 << " ms; " << n
              << " keys, slowest " << slowest * 1000 << " ms, mean " << (n ? total / n * 1000 : 0) << " ms to the screen\n";
}

void benchSorts(const EntryList& original) {
    auto directory = std::filesystem::temp_directory_path() / "tavix-browse-bench";
    std::filesystem::create_directories(directory);
    auto names = directory / "names.txt";
    auto paths = directory / "paths.txt";
    {
        std::ofstream nameFile(names, std::ios::binary), pathFile(paths, std::ios::binary);
        for (int i = 1; i <= original.count; ++i) {
            const CatalogNode* node = original.entries[static_cast<size_t>(i)];
            nameFile << node->name() << '\n';
            pathFile << node->parent->textView() << node->name() << '\n';
        }
    }
    double sortNames = timeCommand("LC_ALL=C sort " + names.string() + " > /dev/null");
    double sortNamesOne = timeCommand("LC_ALL=C sort --parallel=1 " + names.string() + " > /dev/null");
    double sortPaths = timeCommand("LC_ALL=C sort " + paths.string() + " > /dev/null");
    std::cout << "LC_ALL=C sort of the " << original.count << " names: " << sortNames * 1000 << " ms ("
              << sortNamesOne * 1000 << " ms with --parallel=1); of the path keys: " << sortPaths * 1000 << " ms\n";
    for (char field : {'F', 'E', 'P', 'D', 'S'}) {
        for (char order : {'A', 'D'}) {
            double seconds = timeSort(original, field, order);
            std::cout << "  sort " << fieldName(field) << (order == 'A' ? " ascending " : " descending") << ": "
                      << seconds * 1000 << " ms (" << seconds / sortNames << " x sort)\n";
        }
    }
    // Input orders that make the exchange sort work hardest.
    EntryList sorted = original;
    sortEntries(sorted, 'F', 'A');
    for (const char* label : {"already sorted", "reversed"}) {
        EntryList list = sorted;
        if (std::string_view(label) == "reversed") std::reverse(list.entries.begin() + 1, list.entries.end());
        std::cout << "  sort Filename  ascending, input " << label << ": " << timeSort(list, 'F', 'A') * 1000 << " ms\n";
    }
    std::filesystem::remove_all(directory);
}

// Shell's halving gaps meet their worst case when n is a power of two and
// the smaller half of the keys stands at the odd places: no pass before the
// last moves a key between the two halves.
void benchWorstCase() {
    for (size_t n : {size_t{1} << 14, size_t{1} << 16, size_t{1} << 20}) {
        std::vector<uint64_t> keys(n);
        for (size_t i = 0; i < n; ++i) {
            uint64_t rank = (i % 2 == 1) ? i / 2 : n / 2 + i / 2;
            keys[i] = (rank << 32) | i;
        }
        std::vector<uint64_t> bounded = keys;
        auto start = Clock::now();
        shellSortKeys(bounded, passExchangeLimit(n));
        double boundedSeconds = secondsSince(start);
        std::cout << "  interleaved halves, n = " << n << ": " << boundedSeconds * 1000 << " ms with the pass limit";
        if (n <= (size_t{1} << 16)) {
            std::vector<uint64_t> plain = keys;
            start = Clock::now();
            shellSortKeys(plain, ~uint64_t{0});
            std::cout << ", " << secondsSince(start) * 1000 << " ms exchanging as written"
                      << (plain == bounded ? " (same result)" : " (DIFFERENT RESULT)");
        }
        std::cout << "\n";
    }
}

void benchSearch(const EntryList& list) {
    CatalogNode* last = list.entries[static_cast<size_t>(list.count)];
    last->setName("ZQZQZQZQ.ZQZ");
    setNodeText(last, "the one with the needle in it");
    last->attr = kAttrDirectory;
    last->size = 9e15;  // more free space than any volume: only this one matches
    struct Case {
        const char* label;
        SearchKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"file name, leading text ZQZQ", kSearchFiles, "ZQZQ"},
        {"file name, mask *.ZQZ", kSearchFiles, "*.ZQZ"},
        {"file name, mask Z*Q?Q*.Z*", kSearchFiles, "Z*Q?Q*.Z*"},
        {"comment NEEDLE", kSearchComments, "NEEDLE"},
        {"free space over 1E15", kSearchSpace, "1E15"},
    };
    for (const Case& c : cases) {
        resetSearchState();
        if (c.kind == kSearchSpace) {
            freeSpaceText = c.text;
            parseFreeSpace(freeSpaceText, freeSpaceRequired);
        } else {
            searchText = c.text;
        }
        useTimingConsole("");
        double find = 1e9, nextFind = 1e9;
        int found = 0, next = 0;
        for (int run = 0; run < kRuns; ++run) {
            auto start = Clock::now();
            found = searchEntries(list, 0, c.kind);
            find = std::min(find, secondsSince(start));
            start = Clock::now();
            next = searchEntries(list, 1, lastSearchKind);
            nextFind = std::min(nextFind, secondsSince(start));
        }
        std::cout << "  " << c.label << ": Find " << find * 1000 << " ms, Next-find " << nextFind * 1000 << " ms"
                  << (found == list.count && next == list.count ? "" : " (WRONG ENTRY)") << "\n";
    }
}

// Every second entry erased; the time from Esc to the end of the View.
void benchFreeing(const std::string& label) {
    EntryList list = buildEntryList(countEntries());
    int erased = 0;
    for (int i = 1; i <= list.count; i += 2, ++erased) list.entries[static_cast<size_t>(i)]->setName(kErasedName);
    releaseEntryList(list);
    erasePending = true;
    TimingBackend* backend = useTimingConsole("{Esc}");
    viewCatalog();
    double seconds = std::chrono::duration<double>(Clock::now() - backend->handedOver.back()).count();
    std::cout << label << ": freeing " << erased << " erased entries (every second one) at the end of the View: "
              << seconds * 1000 << " ms; " << countEntries() << " entries left\n";
}

// The same freeing one freeSubtree at a time, in list order, on a smaller
// directory: each walks the list to unlink its node.
void benchFreeingOneByOne(int entries) {
    std::mt19937 random(5);
    buildSyntheticCatalog({1, 1, entries, 0, true}, random);
    EntryList list = buildEntryList(countEntries());
    for (int i = 1; i <= list.count; i += 2) list.entries[static_cast<size_t>(i)]->setName(kErasedName);
    auto start = Clock::now();
    for (int i = 1; i <= list.count; ++i)
        if (isErased(list.entries[static_cast<size_t>(i)])) freeSubtree(list.entries[static_cast<size_t>(i)]);
    std::cout << "  for comparison, freeSubtree one by one on a directory of " << entries << ": "
              << secondsSince(start) * 1000 << " ms\n";
    releaseEntryList(list);
}

}  // namespace

int main() {
    std::cout << std::unitbuf;
    resetProgramState("", kMaxMemoryBudget);

    std::mt19937 random(1989);
    auto start = Clock::now();
    buildSyntheticCatalog({20, 50, 1000, 0, true}, random);
    std::cout << "catalog of " << countEntries() << " entries (20 volumes x 50 directories x 1000) built in "
              << secondsSince(start) << " s\n";

    std::string walk;
    for (int i = 0; i < 30; ++i) walk += "{Down}";
    for (int i = 0; i < 30; ++i) walk += "{PgDn}";
    walk += "{End}{Up}{Up}{PgUp}{Home}I";
    for (int i = 0; i < 30; ++i) walk += "{Down}";
    walk += "{End}I{PgUp}";
    walk += "V{Down}{Esc}{End}{PgUp}DI{Down}{Esc}";
    benchView("1,000,000 entries", walk);

    EntryList list = buildEntryList(countEntries());
    std::cout << "sorting the catalog list (from catalog order each time; best of three runs):\n";
    benchSorts(list);
    std::cout << "the exchange sort's worst case, on ranks:\n";
    benchWorstCase();
    std::cout << "searching the whole list (the one match is the last entry; best of three runs):\n";
    benchSearch(list);
    releaseEntryList(list);

    autoSortOn = true;
    benchView("1,000,000 entries with auto-sort", "{End}");
    autoSortOn = false;

    benchFreeing("20 x 50 x 1000");
    buildSyntheticCatalog({1, 1, 1000000, 0, true}, random);
    benchView("one directory of 1,000,000", "{End}{Home}{PgDn}");
    benchFreeing("one directory of 1,000,000");
    benchFreeingOneByOne(20000);
    benchFreeingOneByOne(40000);
    return 0;
}
