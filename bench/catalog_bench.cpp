// Benchmark of the catalog file (make bench-catalog): writing and reading a
// catalog of 1,000,000 entries in 1,000 directories of 10 volumes, against
// ncdu exporting and importing the same tree as JSON, in one run.
//
// Each volume has a top directory with 99 subdirectory entries and 901 files
// and 99 subdirectories of 1,000 files each. Every second file, and every
// subdirectory (with its directory node's host path), has a long name, as on
// a host whose names are mostly no 8.3 names; with --short-names none has
// one, the catalog of a DOS disk. The writing is timed from creating the
// file to its close (flushed to the disk and renamed over the old one); the
// reading from opening the file to its close, into an empty catalog. The
// memory is the resident growth of building the catalog, per entry. ncdu
// reads and writes the same tree in one command, so its time is compared
// with writing and reading together.
//
// Usage: catalog_bench [--short-names] [repetitions] [folder]
//        (defaults 5, build-bench/catalog-bench)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "testing/program_state.h"

namespace {

constexpr int kVolumes = 10;
constexpr int kDirectoriesPerVolume = 100;
constexpr int kEntriesPerDirectory = 1000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A small reproducible generator, so every run builds the same tree.
struct Random {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

struct Entry {
    std::string name;
    int attr;
    double size;
    uint16_t date;
    std::string longName;  // none when empty
};

bool longNames = true;

uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds since 1970 of a DOS date at noon, for ncdu's mtime.
long long unixTime(uint16_t date) {
    int y = 1980 + (date >> 9), m = (date >> 5) & 15, d = date & 31;
    y -= m <= 2;
    int era = y / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return days * 86400 + 43200;
}

const char* const kExtensions[] = {"TXT", "DAT", "EXE", "COM", "DOC", "ARC", "PAS", "OBJ"};

Entry randomFile(Random& random, int number) {
    Entry e;
    e.name = "F" + std::to_string(1000000 + number).substr(1) + "." + kExtensions[random.below(8)];
    e.attr = random.below(10) == 0 ? 0x21 : 0x20;
    int kind = random.below(100);
    e.size = kind == 0 ? 549755813888.0 - random.below(1000000) : static_cast<double>(random.below(kind < 50 ? 65536 : 20000000));
    e.date = dosDate(1985 + random.below(35), 1 + random.below(12), 1 + random.below(28));
    if (longNames && number % 2 == 0)
        e.longName = "Holiday Photo " + std::to_string(1000000 + number).substr(1) + ".jpeg";
    return e;
}

std::string subdirectoryName(int d) { return "D" + std::to_string(100 + d).substr(1); }
std::string subdirectoryLongName(int d) { return longNames ? "Sub Folder " + std::to_string(100 + d).substr(1) : ""; }

long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * 4096;
}

// The tree, once, as lists: [volume][directory] -> entries. Directory 0 is
// the volume's top directory.
std::vector<std::vector<std::vector<Entry>>> makeTree() {
    Random random;
    std::vector<std::vector<std::vector<Entry>>> tree(kVolumes);
    int number = 0;
    for (int v = 0; v < kVolumes; ++v) {
        tree[v].resize(kDirectoriesPerVolume);
        for (int d = 0; d < kDirectoriesPerVolume; ++d) {
            std::vector<Entry>& entries = tree[v][d];
            if (d == 0)
                for (int s = 1; s < kDirectoriesPerVolume; ++s)
                    entries.push_back({subdirectoryName(s), 0x10, -1, dosDate(1990, 6, 15), subdirectoryLongName(s)});
            while (static_cast<int>(entries.size()) < kEntriesPerDirectory) entries.push_back(randomFile(random, number++));
        }
    }
    return tree;
}

std::string volumeName(int v) { return "VOL" + std::to_string(100 + v).substr(1) + ":"; }

// The same tree as a catalog: volumes in name order, each volume's
// directory nodes in the reverse of their making (as the scanner leaves
// them), entries in name order.
void buildCatalog(const std::vector<std::vector<std::vector<Entry>>>& tree) {
    newCatalog();
    for (int v = kVolumes - 1; v >= 0; --v) {
        CatalogNode* volume = newNode();
        volume->setName(volumeName(v));
        volume->attr = 0x18;
        volume->size = 1457664;
        for (int d = 0; d < kDirectoriesPerVolume; ++d) {
            CatalogNode* dir = newNode();
            std::string path = volumeName(v) + (d == 0 ? "" : "\\" + subdirectoryName(d));
            setNodeText(dir, path);
            if (d > 0 && longNames) setNodeLongName(dir, "/" + subdirectoryLongName(d));
            std::vector<CatalogNode*> batch;
            for (const Entry& e : tree[v][d]) {
                CatalogNode* node = newNode();
                node->setName(e.name);
                node->attr = static_cast<uint8_t>(e.attr);
                node->size = e.size;
                node->date = e.date;
                if (!e.longName.empty()) setNodeLongName(node, e.longName);
                batch.push_back(node);
            }
            insertChildren(batch, dir);
            insertChild(dir, volume);
        }
        insertChild(volume, catalogRoot);
    }
}

void appendJsonEntry(std::string& out, const Entry& e) {
    out += "{\"name\":\"" + e.name + "\",\"asize\":" + std::to_string(static_cast<long long>(e.size)) +
           ",\"dsize\":" + std::to_string((static_cast<long long>(e.size) + 4095) / 4096 * 4096) +
           ",\"mtime\":" + std::to_string(unixTime(e.date)) + "}";
}

// The tree as ncdu's JSON export: a directory is an array of its own
// information followed by its files and subdirectories.
std::string makeNcduJson(const std::vector<std::vector<std::vector<Entry>>>& tree) {
    std::string out;
    out.reserve(120u << 20);
    out += "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n";
    out += "[{\"name\":\"/bench\",\"asize\":4096,\"dsize\":4096,\"dev\":2049}";
    for (int v = 0; v < kVolumes; ++v) {
        out += ",\n[{\"name\":\"" + volumeName(v).substr(0, 5) + "\",\"asize\":4096,\"dsize\":4096}";
        for (const Entry& e : tree[v][0]) {
            if (e.attr == 0x10) continue;  // a subdirectory comes as its own array
            out += ",\n";
            appendJsonEntry(out, e);
        }
        for (int d = 1; d < kDirectoriesPerVolume; ++d) {
            out += ",\n[{\"name\":\"" + subdirectoryName(d) + "\",\"asize\":4096,\"dsize\":4096,\"mtime\":" +
                   std::to_string(unixTime(dosDate(1990, 6, 15))) + "}";
            for (const Entry& e : tree[v][d]) {
                out += ",\n";
                appendJsonEntry(out, e);
            }
            out += "]";
        }
        out += "]";
    }
    out += "]]\n";
    return out;
}

long long countNodes(const CatalogNode* node) {
    long long count = 0;
    for (const CatalogNode* child = node->firstChild; child; child = child->next) count += 1 + countNodes(child);
    return count;
}

// The long names below the node, and their bytes.
void countLongNames(const CatalogNode* node, long long& count, long long& bytes) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        if (child->hasLongName()) {
            ++count;
            bytes += static_cast<long long>(child->longName().size());
        }
        countLongNames(child, count, bytes);
    }
}

struct Timings {
    std::vector<double> seconds;
    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

std::string format(double seconds) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(3) << seconds << " s";
    return out.str();
}

std::string megabytes(uintmax_t bytes) {
    std::ostringstream out;
    out << bytes << " bytes (" << std::fixed << std::setprecision(1) << bytes / 1048576.0 << " MiB)";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--short-names") {
        longNames = false;
        --argc;
        ++argv;
    }
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::filesystem::path folder = argc > 2 ? argv[2] : "build-bench/catalog-bench";
    std::filesystem::create_directories(folder);
    folder = std::filesystem::canonical(folder);

    resetProgramData(kMaxMemoryBudget);
    unmapAllDrives();
    setStartDirectory(folder.string());

    std::cout << "catalog benchmark: " << kVolumes * kDirectoriesPerVolume * kEntriesPerDirectory << " entries in "
              << kVolumes * kDirectoriesPerVolume << " directories of " << kVolumes << " volumes, "
              << (longNames ? "half of the files with long names" : "short names only") << ", " << repetitions
              << " runs each, files in " << folder.string() << "\n";

    auto tree = makeTree();
    const long residentBefore = residentBytes();
    buildCatalog(tree);
    const long residentAfter = residentBytes();
    const long long nodes = countNodes(catalogRoot);
    long long entries = 0;
    for (const auto& volume : tree)
        for (const auto& dir : volume) entries += static_cast<long long>(dir.size());
    long long namesHeld = 0, nameBytes = 0;
    countLongNames(catalogRoot, namesHeld, nameBytes);

    Timings writing, reading;
    for (int run = 0; run < repetitions; ++run) {
        Clock::time_point start = Clock::now();
        bool saved = saveCatalogFile("BENCH.CAT", catalogRoot);
        writing.seconds.push_back(secondsSince(start));
        if (!saved) {
            std::cerr << "writing the catalog failed with DOS code " << takeIoResult() << "\n";
            return 1;
        }
    }
    CatalogNode* written = catalogRoot;
    for (int run = 0; run < repetitions; ++run) {
        catalogRoot = nullptr;
        newCatalog();
        Clock::time_point start = Clock::now();
        bool opened = loadCatalogFile("BENCH.CAT", catalogRoot);
        reading.seconds.push_back(secondsSince(start));
        long long namesRead = 0, bytesRead = 0;
        countLongNames(catalogRoot, namesRead, bytesRead);
        if (!opened || catalogIoError || outOfMemory || catalogEndedEarly || catalogTrailerIgnored ||
            countNodes(catalogRoot) != nodes || namesRead != namesHeld || bytesRead != nameBytes) {
            std::cerr << "reading the catalog back failed\n";
            return 1;
        }
        freeSubtree(catalogRoot);
    }
    catalogRoot = written;
    uintmax_t catalogBytes = std::filesystem::file_size(folder / "BENCH.CAT");

    std::cout << "  tavix write (create, write, flush to disk, rename): best " << format(writing.best()) << ", median "
              << format(writing.median()) << "\n";
    std::cout << "  tavix read (open, read into an empty catalog):      best " << format(reading.best()) << ", median "
              << format(reading.median()) << "\n";
    std::cout << "  tavix write + read:                                  best "
              << format(writing.best() + reading.best()) << ", median " << format(writing.median() + reading.median())
              << "\n";
    std::cout << "  catalog file: " << megabytes(catalogBytes) << ", " << nodes << " nodes\n";
    std::cout << "  long names: " << namesHeld << " (" << std::fixed << std::setprecision(1)
              << (namesHeld ? static_cast<double>(nameBytes) / static_cast<double>(namesHeld) : 0.0)
              << " bytes each, " << static_cast<double>(nameBytes) / static_cast<double>(entries)
              << " bytes per entry over all " << entries << " entries)\n";
    std::cout << "  memory: " << static_cast<double>(residentAfter - residentBefore) / static_cast<double>(entries)
              << " bytes per catalogued entry (resident growth of building the catalog: nodes, texts, long names)\n";

    // ncdu: the same tree imported from JSON and exported again.
    std::filesystem::path jsonIn = folder / "bench-in.json", jsonOut = folder / "bench-out.json";
    {
        std::string json = makeNcduJson(tree);
        std::ofstream out(jsonIn, std::ios::binary);
        out << json;
    }
    std::string command =
        "ncdu -e -f '" + jsonIn.string() + "' -o '" + jsonOut.string() + "' </dev/null >/dev/null 2>&1";
    if (std::system("command -v ncdu >/dev/null 2>&1") != 0) {
        std::cout << "  ncdu: not installed, no comparison\n";
        return 0;
    }
    std::cout.flush();
    std::system("ncdu --version | sed 's/^/  /'");
    Timings ncdu;
    for (int run = 0; run < repetitions; ++run) {
        Clock::time_point start = Clock::now();
        int status = std::system(command.c_str());
        ncdu.seconds.push_back(secondsSince(start));
        if (status != 0) {
            std::cerr << "ncdu failed: " << command << "\n";
            return 1;
        }
    }
    std::cout << "  ncdu import + export (" << "ncdu -e -f in.json -o out.json): best " << format(ncdu.best())
              << ", median " << format(ncdu.median()) << "\n";
    std::cout << "  ncdu JSON: in " << megabytes(std::filesystem::file_size(jsonIn)) << ", out "
              << megabytes(std::filesystem::file_size(jsonOut)) << "\n";
    std::cout << "  tavix write + read against ncdu import + export (medians): "
              << std::setprecision(1) << std::fixed << ncdu.median() / (writing.median() + reading.median())
              << " times as fast\n";
    return 0;
}
