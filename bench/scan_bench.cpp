// Reading volumes on large synthetic trees, against find and ncdu, all in
// one run (make bench-scan). Builds, once, under BENCH_DIR (default
// /tmp/tavix-scan-bench):
//   wide/  1,000,000 files in 10,000 directories (100 x 100, 100 files each;
//          half of them 8.3 names, half long names that need short names)
//   flat/  one directory of 200,000 files named file_000001_1a2b.jpg, ...
// and reports, with a warm cache: the scan against find and ncdu, the
// update of the catalogued volume with comments against its first scan,
// resident bytes per catalogued file against ncdu's, and the short names of
// the flat directory. Not a test: it measures and prints.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/dir_search.h"
#include "platform/dos_drives.h"
#include "platform/host_names.h"
#include "platform/memory_budget.h"
#include "platform/read_ahead.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "testing/program_state.h"

extern char** environ;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

void makeFile(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void buildWide(const std::string& root) {
    if (exists(root + "/.complete")) return;
    std::printf("building %s (1,000,000 files, once)...\n", root.c_str());
    std::fflush(stdout);
    mkdir(root.c_str(), 0755);
    char path[512];
    for (int a = 0; a < 100; ++a) {
        std::snprintf(path, sizeof path, "%s/dir%03d", root.c_str(), a);
        mkdir(path, 0755);
        for (int b = 0; b < 100; ++b) {
            std::snprintf(path, sizeof path, "%s/dir%03d/Sub Folder %03d", root.c_str(), a, b);
            mkdir(path, 0755);
            for (int f = 0; f < 100; ++f) {
                char file[600];
                if (f % 2)
                    std::snprintf(file, sizeof file, "%s/f%05d.dat", path, f);
                else
                    std::snprintf(file, sizeof file, "%s/Holiday Photo %05d.jpeg", path, f);
                makeFile(file);
            }
        }
    }
    makeFile(root + "/.complete");
}

void buildFlat(const std::string& root) {
    if (exists(root + "/.complete")) return;
    std::printf("building %s (200,000 files, once)...\n", root.c_str());
    std::fflush(stdout);
    mkdir(root.c_str(), 0755);
    char file[512];
    for (int i = 1; i <= 200000; ++i) {
        std::snprintf(file, sizeof file, "%s/file_%06d_%04x.jpg", root.c_str(), i, (i * 40503u) & 0xFFFF);
        makeFile(file);
    }
    makeFile(root + "/.complete");
}

struct ChildRun {
    double seconds;
    long maxRssBytes;
};

// Runs a command line through /bin/sh, timing it and taking its peak memory.
ChildRun runCommand(const std::string& command) {
    pid_t pid;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    double start = now();
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {-1, 0};
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    return {now() - start, usage.ru_maxrss * 1024L};
}

// ncdu's resident memory while it shows a scanned tree (its browsing
// mode, which holds the tree), read from /proc while it runs in tmux; 0
// when tmux is missing.
long ncduBrowsingResident(const std::string& dir) {
    if (runCommand("command -v tmux >/dev/null").seconds < 0) return 0;
    std::string session = "tavix-scan-bench-" + std::to_string(getpid());
    if (std::system(("tmux new-session -d -s " + session + " -x 100 -y 30 'ncdu " + dir + "' 2>/dev/null").c_str()) != 0)
        return 0;
    long pid = 0;
    if (FILE* p = popen(("tmux list-panes -t " + session + " -F '#{pane_pid}'").c_str(), "r")) {
        if (std::fscanf(p, "%ld", &pid) != 1) pid = 0;
        pclose(p);
    }
    long last = -1, stable = 0, rss = 0;
    for (int i = 0; i < 240 && pid > 0 && stable < 4; ++i) {
        usleep(500000);
        FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        if (!f) break;
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmRSS:", 6) == 0) rss = std::atol(line + 6) * 1024;
        std::fclose(f);
        stable = rss == last ? stable + 1 : 0;
        last = rss;
    }
    std::system(("tmux kill-session -t " + session + " 2>/dev/null").c_str());
    return rss;
}

double bestOf(int runs, const std::string& command, long* maxRss = nullptr) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        ChildRun r = runCommand(command);
        if (r.seconds < best) best = r.seconds;
        if (maxRss) *maxRss = r.maxRssBytes;
    }
    return best;
}

long countEntries(const CatalogNode* volume, long* withComment = nullptr) {
    long n = 0;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next) {
            ++n;
            if (withComment && e->text) ++*withComment;
        }
    return n;
}

// Reads the volume at root as the volume dialog does, telling `report` (the
// dialog's own, which draws, or none).
CatalogNode* scanVolume(const std::string& root, const char* name, double& seconds,
                        const ScanReport& report = volumeDialogScanReport) {
    unmapAllDrives();
    forgetHostListings();
    mapDrive('A', root);
    changeDirectory("A:\\");
    CatalogNode* volume = newNode();
    volume->setName(name);
    double start = now();
    outOfMemory = false;
    confineToCurrentFileSystem();
    scanDirectory(volume, "", report);
    releaseFileSystemConfinement();
    seconds = now() - start;
    if (outOfMemory) std::printf("  (ran out of the memory budget!)\n");
    return volume;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--scan-only") == 0) {
        // One scan of the given directory, for a profiler.
        resetProgramState("", kMaxMemoryBudget);
        newCatalog();
        int times = argc > 3 ? std::atoi(argv[3]) : 1;
        initReadAhead();
        for (int i = 0; i < times; ++i) {
            double seconds;
            struct rusage before, after, selfBefore, selfAfter;
            getrusage(RUSAGE_THREAD, &before);
            getrusage(RUSAGE_SELF, &selfBefore);
            CatalogNode* volume = scanVolume(argv[2], "ONLY:", seconds);
            getrusage(RUSAGE_THREAD, &after);
            getrusage(RUSAGE_SELF, &selfAfter);
            auto cpu = [](const struct rusage& a, const struct rusage& b) {
                return (b.ru_utime.tv_sec - a.ru_utime.tv_sec) + (b.ru_utime.tv_usec - a.ru_utime.tv_usec) / 1e6 +
                       (b.ru_stime.tv_sec - a.ru_stime.tv_sec) + (b.ru_stime.tv_usec - a.ru_stime.tv_usec) / 1e6;
            };
            std::printf("main thread cpu %.2f s, process cpu %.2f s, main waits %ld, main preempted %ld\n", cpu(before, after), cpu(selfBefore, selfAfter), after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw);
            ReadAheadStats st = readAheadStats();
            std::printf("scan %.2f s, %ld entries; read %zu taken %zu notready %zu refused %zu letgo %zu chunks %zu/%zu waits %zu/%zu (%.3f/%.3f s) ahead %zu (%zu KB) pending %zu fds %zu\n", seconds, countEntries(volume),
                st.directoriesRead, st.directoriesTaken, st.directoriesNotReady, st.directoriesRefused, st.directoriesLetGo, st.chunksByThreads, st.chunksByWalk, st.waitsForDirectories, st.waitsForEntries, st.waitDirSeconds, st.waitEntrySeconds, st.mostDirectoriesAhead, st.mostBytesAhead/1024, st.mostPending, st.mostDescriptors);
        }
        return 0;
    }
    std::string base = argc > 1 ? argv[1] : (std::getenv("BENCH_DIR") ? std::getenv("BENCH_DIR") : "/tmp/tavix-scan-bench");
    mkdir(base.c_str(), 0755);
    std::string wide = base + "/wide", flat = base + "/flat";
    buildWide(wide);
    buildFlat(flat);

    HeadlessBackend* console = resetProgramState("", kMaxMemoryBudget);
    newCatalog();
    setWindow(1, 1, 80, 24);

    std::printf("\n== scan of %s, warm cache; best of three runs each, taken in turn ==\n", wide.c_str());
    runCommand("find " + wide + " -printf '%s %T@\\n' >/dev/null");  // warms the cache
    double findSeconds = 1e9, ncduSeconds = 1e9, scanSeconds = 1e9, silentSeconds = 1e9;
    long ncduRss = 0, rssBefore = 0, rssAfter = 0;
    int presents = 0;
    CatalogNode* first = nullptr;
    for (int round = 0; round < 3; ++round) {
        findSeconds = std::min(findSeconds, bestOf(1, "find " + wide + " -printf '%s %T@\\n' >/dev/null"));
        // The peak memory of the first run only: later ones start while this
        // process holds a catalogued volume, which the spawned shell shares
        // until it runs ncdu.
        ncduSeconds = std::min(ncduSeconds, bestOf(1, "ncdu -0 -o /dev/null " + wide + " 2>/dev/null",
                                                   round == 0 ? &ncduRss : nullptr));
        if (first) freeSubtree(first);  // its records go back to the pools for the next round
        long before = residentBytes();
        int presentsBefore = console->presents;
        double seconds;
        first = scanVolume(wide, "WIDE:", seconds);
        if (round == 0) {  // the growth of the first round, before the pools hold anything
            rssBefore = before;
            rssAfter = residentBytes();
        }
        if (seconds < scanSeconds) {
            scanSeconds = seconds;
            presents = console->presents - presentsBefore;
        }
        // The same scan with nothing shown: what the screen's report costs.
        freeSubtree(scanVolume(wide, "SILENT:", seconds, ScanReport{}));
        silentSeconds = std::min(silentSeconds, seconds);
    }
    long files = countEntries(first);
    std::printf("  find -printf '%%s %%T@'  %6.2f s\n", findSeconds);
    std::printf("  ncdu -0 -o /dev/null    %6.2f s\n", ncduSeconds);
    std::printf("  tavix scan             %6.2f s  (%.2f x find; %ld entries; %d terminal updates = %.1f a second)\n",
                scanSeconds, scanSeconds / findSeconds, files, presents, presents / scanSeconds);
    std::printf("  tavix scan, nothing shown %4.2f s\n", silentSeconds);
    std::printf("  resident growth        %6.1f bytes per entry (%.1f MB)\n",
                static_cast<double>(rssAfter - rssBefore) / static_cast<double>(files), (rssAfter - rssBefore) / 1e6);
    std::printf("  ncdu peak resident     %6.1f bytes per entry (%.1f MB; export mode, which keeps no tree)\n",
                static_cast<double>(ncduRss) / static_cast<double>(files), ncduRss / 1e6);
    long browsing = ncduBrowsingResident(wide);
    if (browsing > 0)
        std::printf("  ncdu resident browsing %6.1f bytes per entry (%.1f MB; the whole process, tree held)\n",
                    static_cast<double>(browsing) / static_cast<double>(files), browsing / 1e6);

    // Catalogue it, give every 100th entry a comment, then read it again and
    // update.
    prefixDirectoryPaths(first);
    insertChild(first, catalogRoot);
    long commented = 0, seen = 0;
    for (CatalogNode* d = first->firstChild; d; d = d->next)
        for (CatalogNode* e = d->firstChild; e; e = e->next)
            if (seen++ % 100 == 0) {
                setNodeText(e, "comment " + std::to_string(seen));
                ++commented;
            }
    setNodeText(first, "the wide volume");
    std::printf("\n== update of the catalogued volume (%ld comments) ==\n", commented);
    double secondScan;
    CatalogNode* second = scanVolume(wide, "WIDE:", secondScan);
    double start = now();
    updateVolume(second);
    prefixDirectoryPaths(second);
    insertChild(second, catalogRoot);
    double updateSeconds = now() - start;
    long carried = 0;
    countEntries(second, &carried);
    std::printf("  second scan            %6.2f s\n", secondScan);
    std::printf("  carry-over and swap    %6.2f s\n", updateSeconds);
    std::printf("  update in all          %6.2f s  (%.2f x the first scan; %ld of %ld comments carried, volume comment %s)\n",
                secondScan + updateSeconds, (secondScan + updateSeconds) / scanSeconds, carried, commented,
                second->textView() == "the wide volume" ? "kept" : "LOST");

    std::printf("\n== one directory of 200,000 similar long names ==\n");
    unmapAllDrives();
    forgetHostListings();
    mapDrive('F', flat);
    changeDirectory("F:\\");
    start = now();
    int error = 0;
    std::shared_ptr<const HostListing> listing = listHostDirectory(flat, error);
    double listSeconds = now() - start;
    HostListing copy = *listing;
    start = now();
    assignShortNames(copy);
    double shortSeconds = now() - start;
    std::printf("  listing with short names %5.3f s; short names alone %5.3f s for %zu names\n", listSeconds,
                shortSeconds, copy.entries.size());
    std::printf("  first, middle, last: %.*s %.*s %.*s\n", copy.entries[0].shortLength, copy.entries[0].shortName,
                copy.entries[100000].shortLength, copy.entries[100000].shortName,
                copy.entries.back().shortLength, copy.entries.back().shortName);
    runCommand("find " + flat + " -printf '%s %T@\\n' >/dev/null");
    double flatFind = bestOf(3, "find " + flat + " -printf '%s %T@\\n' >/dev/null");
    double flatNcdu = bestOf(2, "ncdu -0 -o /dev/null " + flat + " 2>/dev/null");
    double flatScan;
    CatalogNode* flatVolume = scanVolume(flat, "FLAT:", flatScan);
    std::printf("  find %.2f s, ncdu %.2f s, tavix scan %.2f s (%ld entries)\n", flatFind, flatNcdu, flatScan,
                countEntries(flatVolume));
    return 0;
}
