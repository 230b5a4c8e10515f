// Reading the archives of a volume, against zipinfo and tar -tvf over the
// same files (make bench-scan runs it after the scans of scan_bench). Builds,
// once, under BENCH_DIR/archives (default /tmp/tavix-scan-bench/archives),
// with Python's zipfile and with tar and gzip:
//   zips/  10,000 small zips in 100 folders of 100, each of 20 members (in
//          two folders inside it, half of them long names)
//   big/   one .tar.gz of about 1 GB: 1,000 small text files and eight of
//          170 MB of base64 text (text that compresses as text does)
// and reports, best of three with a warm cache: the scan of zips/ with the
// read-ahead and without it, against zipinfo over every zip (one process a
// zip, as zipinfo takes them: one after another, and on every processor
// with xargs -P), and as root the same with the page cache dropped before
// every run; the scan of big/ read whole (archiveReadLimit 0) and
// within a limit of 256M, against tar -tvf. Not a test: it measures and
// prints.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog_tree.h"
#include "platform/files/archive_listing.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_listing.h"
#include "platform/host/host_info.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/archive_ahead.h"
#include "platform/volume/read_ahead.h"
#include "reader/archive_reader.h"
#include "reader/dir_scanner.h"
#include "support/synthetic_catalog.h"
#include "testing/program_state.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void buildZips(const std::string& root) {
    if (exists(root + "/.complete")) return;
    std::printf("building %s (10,000 zips of 20 members, once)...\n", root.c_str());
    std::fflush(stdout);
    const std::string program = R"(
import os, sys, zipfile
root = sys.argv[1]
for a in range(100):
    folder = os.path.join(root, 'folder%03d' % a)
    os.makedirs(folder, exist_ok=True)
    for b in range(100):
        with zipfile.ZipFile(os.path.join(folder, 'Archive %03d.zip' % b), 'w', zipfile.ZIP_DEFLATED) as z:
            for m in range(20):
                name = 'docs/Chapter %02d notes.txt' % m if m % 2 else 'src/m%02d.c' % m
                z.writestr(name, ('line %d of %d\n' % (m, b)) * (10 + m))
)";
    std::string script = root + ".py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs(program.c_str(), f);
        std::fclose(f);
    }
    mkdir(root.c_str(), 0755);
    if (run("python3 '" + script + "' '" + root + "'")) run("touch '" + root + "/.complete'");
    unlink(script.c_str());
}

void buildBig(const std::string& root) {
    if (exists(root + "/.complete")) return;
    std::printf("building %s (a .tar.gz of 1 GB, once: a minute or two)...\n", root.c_str());
    std::fflush(stdout);
    mkdir(root.c_str(), 0755);
    const std::string src = root + ".src";
    bool made = run("rm -rf '" + src + "' && mkdir -p '" + src + "/small' && cd '" + src + "' && "
                    "for i in $(seq 1 1000); do echo \"small file $i\" > small/s$i.txt; done && "
                    "for i in 1 2 3 4 5 6 7 8; do head -c 127000000 /dev/urandom | base64 > big$i.txt; done && "
                    "tar cf - . | gzip -6 > '" + root + "/big.tar.gz'");
    run("rm -rf '" + src + "'");
    if (made) run("touch '" + root + "/.complete'");
}

// The members of the archives of a volume: the entries of its directory
// nodes below the archives' own.
long countMembers(const CatalogNode* volume) {
    long n = 0;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
        std::string_view text = d->textView();
        if (text.find(".ZIP") == std::string_view::npos && text.find(".GZ") == std::string_view::npos) continue;
        for (const CatalogNode* e = d->firstChild; e; e = e->next) ++n;
    }
    return n;
}

// One scan of the folder as a volume; its time, its members and its marks.
struct Scan {
    double seconds = 1e9;
    long members = 0;
    bool outOfMemory = false;
    std::string mark;
    ArchiveAheadStats stats;
};

Scan scanFolder(const std::string& root, int threads, uint64_t limit) {
    readAheadThreads = threads;
    archiveReadLimit = limit;
    unmapAllDrives();
    forgetHostListings();
    mapDrive('A', root);
    changeDirectory("A:\\");
    CatalogNode* volume = newNode();
    volume->setName("BENCH:");
    outOfMemory = false;
    auto start = BenchClock::now();
    scanVolume(volume);
    Scan scan;
    scan.seconds = secondsSince(start);
    scan.members = countMembers(volume);
    scan.outOfMemory = outOfMemory;
    scan.stats = archiveAheadStats();
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            if (e->hasText() && isArchiveMark(e->textView())) scan.mark = std::string(e->textView());
    freeSubtree(volume);
    return scan;
}

Scan bestScan(const std::string& root, int threads, uint64_t limit, bool cold = false) {
    Scan best;
    for (int round = 0; round < 3; ++round) {
        if (cold) dropPageCache();
        Scan s = scanFolder(root, threads, limit);
        if (s.seconds < best.seconds) best = s;
    }
    return best;
}

void report(const char* what, const Scan& s, long archives) {
    char rate[32] = "";
    if (archives > 1) std::snprintf(rate, sizeof rate, "%8.0f archives/s", archives / s.seconds);
    std::printf("  %-40s %7.2f s  %18s  %9.0f members/s  (%ld members%s%s)\n", what, s.seconds, rate,
                s.members / s.seconds, s.members, s.outOfMemory ? ", OUT OF MEMORY" : "",
                s.mark.empty() ? "" : (", " + s.mark).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : (std::getenv("BENCH_DIR") ? std::getenv("BENCH_DIR") : "/tmp/tavix-scan-bench");
    mkdir(base.c_str(), 0755);
    base += "/archives";
    mkdir(base.c_str(), 0755);
    const std::string zips = base + "/zips", big = base + "/big";

    buildZips(zips);
    buildBig(big);

    settleTimeZone();  // as the program does
    resetProgramState("", kMaxMemoryBudget);
    newCatalog();
    initReadAhead();
    const int threadsAhead = readAheadThreads != 0 ? readAheadThreads : kAutoReadAheadThreads;
    readAheadThreads = threadsAhead;
    const size_t poolSize = readAheadPoolSize();
    long processors = sysconf(_SC_NPROCESSORS_ONLN);

    std::printf("\n== the archives of %s: 10,000 zips of 20 members; best of three, warm ==\n", zips.c_str());
    scanFolder(zips, threadsAhead, kDefaultArchiveReadLimit);  // warms the cache
    Scan ahead = bestScan(zips, threadsAhead, kDefaultArchiveReadLimit);
    Scan alone = bestScan(zips, 0, kDefaultArchiveReadLimit);
    char label[80];
    std::snprintf(label, sizeof label, "tavix, read-ahead of %zu threads", poolSize);
    report(label, ahead, 10000);
    std::printf("  %-40s %zu listed by the threads, %zu by the walk, %zu waits\n", "", ahead.stats.listedByThreads,
                ahead.stats.listedByWalk, ahead.stats.waits);
    report("tavix, no read-ahead", alone, 10000);
    if (dropPageCache()) {
        // The page cache dropped before every run (as root): each zip's list
        // of members is read from the disk, and the threads' requests overlap.
        std::printf("  cold, the page cache dropped before every run:\n");
        report("tavix, read-ahead (cold)", bestScan(zips, threadsAhead, kDefaultArchiveReadLimit, true), 10000);
        report("tavix, no read-ahead (cold)", bestScan(zips, 0, kDefaultArchiveReadLimit, true), 10000);
        dropPageCache();
        double cold = timeCommand("find '" + zips + "' -name '*.zip' -print0 | xargs -0 -n1 zipinfo >/dev/null", 1);
        std::printf("  %-40s %7.2f s  %8.0f archives/s\n", "zipinfo, one after another (cold)", cold, 10000 / cold);
        scanFolder(zips, threadsAhead, kDefaultArchiveReadLimit);  // warm again
    } else {
        std::printf("  (the page cache cannot be dropped here: no cold figures)\n");
    }
    const std::string each = "find '" + zips + "' -name '*.zip' -print0 | xargs -0 -n1 zipinfo >/dev/null";
    double zipinfoOne = timeCommand(each);
    std::printf("  %-40s %7.2f s  %8.0f archives/s\n", "zipinfo, one zip after another", zipinfoOne, 10000 / zipinfoOne);
    const std::string spread = "find '" + zips + "' -name '*.zip' -print0 | xargs -0 -n1 -P" + std::to_string(processors) +
                               " zipinfo >/dev/null";
    double zipinfoAll = timeCommand(spread);
    std::snprintf(label, sizeof label, "zipinfo, on %ld processors (xargs -P)", processors);
    std::printf("  %-40s %7.2f s  %8.0f archives/s\n", label, zipinfoAll, 10000 / zipinfoAll);

    struct stat st;
    stat((big + "/big.tar.gz").c_str(), &st);
    const double gigabytes = static_cast<double>(st.st_size) / 1e9;
    std::printf("\n== %s/big.tar.gz: %.2f GB, 1,009 members; best of three, warm ==\n", big.c_str(), gigabytes);
    scanFolder(big, threadsAhead, 0);  // warms the cache
    Scan whole = bestScan(big, threadsAhead, 0);
    report("tavix, read whole (TAVIX_ARCHIVE_LIMIT=0)", whole, 1);
    std::printf("  %-40s %7.2f s a GB: a 10 GB .tar.gz takes some %.0f s\n", "", whole.seconds / gigabytes,
                10 * whole.seconds / gigabytes);
    Scan bounded = bestScan(big, threadsAhead, 256ull << 20);
    report("tavix, TAVIX_ARCHIVE_LIMIT=256M", bounded, 1);
    double tar = timeCommand("tar -tvf '" + big + "/big.tar.gz' >/dev/null");
    std::printf("  %-40s %7.2f s\n", "tar -tvf", tar);
    return 0;
}
