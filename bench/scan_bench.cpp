// Reading volumes on large synthetic trees, against find, ncdu and gdu, all
// in one run (make bench-scan). Builds, once, under BENCH_DIR (default
// /tmp/tavix-scan-bench):
//   wide/  1,000,000 files in 10,000 directories (100 x 100, 100 files each;
//          half of them 8.3 names, half long names that need short names)
//   flat/  one directory of 200,000 files named file_000001_1a2b.jpg, ...
// and reports: the scan with the read-ahead and without it against find,
// ncdu and gdu, with a warm cache and a cold one (the page cache dropped
// before every run, where this process may: as root), best of three taken in
// turn; the same two scans on one processor; the update of the catalogued
// volume with comments against its first scan; resident bytes per
// catalogued file, and the long names kept (every name of the wide tree is
// one: the 8.3 names are in small letters); the short names of the flat
// directory. The processors
// are those the bench is started on (taskset). Not a test: it measures and
// prints.
#include <fcntl.h>
#include <sched.h>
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
#include "platform/volume/dir_search.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/moved_entries.h"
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
    bool exitedZero;
};

// Runs a command line through /bin/sh, timing it and taking its peak memory.
ChildRun runCommand(const std::string& command) {
    pid_t pid;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    double start = now();
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {-1, 0, false};
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    return {now() - start, usage.ru_maxrss * 1024L, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Writes back what is dirty and drops the page cache, the dentries and the
// inodes (as root); false where the host does not let this process.
bool dropPageCache() {
    sync();
    int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, "3\n", 2) == 2;
    close(fd);
    return ok;
}

int processorCount() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The best time of a program's runs, with what came with it.
struct Best {
    double seconds = 1e9;
    long rss = 0;
    ReadAheadStats stats;
    bool take(double s) {
        if (s < 0 || s >= seconds) return false;
        seconds = s;
        return true;
    }
};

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

// The long names of the volume's entries and directory nodes, and their
// bytes.
void countLongNames(const CatalogNode* volume, long& entryNames, long& entryBytes, long& directoryNames,
                    long& directoryBytes) {
    entryNames = entryBytes = directoryNames = directoryBytes = 0;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
        if (d->hasLongName()) {
            ++directoryNames;
            directoryBytes += static_cast<long>(d->longName().size());
        }
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            if (e->hasLongName()) {
                ++entryNames;
                entryBytes += static_cast<long>(e->longName().size());
            }
    }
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
// With `identified`, the volume has an identity (a made-up UUID: the bench
// tree's file system may tell none), so that its entries keep their inodes
// as on a host that tells one.
CatalogNode* scanVolumeAt(const std::string& root, const char* name, double& seconds,
                          const ScanReport& report = volumeDialogScanReport, bool identified = false) {
    unmapAllDrives();
    forgetHostListings();
    mapDrive('A', root);
    changeDirectory("A:\\");
    CatalogNode* volume = newNode();
    volume->setName(name);
    if (identified) setVolumeIdentity(volume, "bench-file-system", 0);
    double start = now();
    outOfMemory = false;
    ::scanVolume(volume, report);  // the volume dialog's own scan, its directories' host paths included
    seconds = now() - start;
    if (outOfMemory) std::printf("  (ran out of the memory budget!)\n");
    return volume;
}

// The renames of the bench tree left by a run that was stopped, undone.
void undoRenames(const std::string& wide) {
    const std::string list = wide + "/.renamed";
    FILE* f = std::fopen(list.c_str(), "r");
    if (!f) return;
    char line[2048];
    while (std::fgets(line, sizeof line, f)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t tab = text.find('\t');
        if (tab != std::string::npos) std::rename(text.substr(tab + 1).c_str(), text.substr(0, tab).c_str());
    }
    std::fclose(f);
    std::remove(list.c_str());
}

void benchOneUpdate(const std::string& wide, double scanSeconds, bool firstScan, bool renamed);

// The update of the catalogued volume with comments on every 100th entry,
// against its first scan: read again unchanged, and with 1,000 of the
// commented files renamed (renamed back at the end), each from a first scan
// of its own; `renames` says which: 0 unchanged, 1 renamed, 2 both.
// `firstScan`: no scan came before, so that the resident growth of this one
// is its own (the inodes' records among it).
void benchUpdate(const std::string& wide, double scanSeconds, bool firstScan, int renames = 2) {
    for (bool renamed : {false, true}) {
        if (renames != 2 && renamed != (renames == 1)) continue;
        benchOneUpdate(wide, scanSeconds, firstScan, renamed);
        firstScan = false;
    }
}

void benchOneUpdate(const std::string& wide, double scanSeconds, bool firstScan, bool renamed) {
    double ignored;
    undoRenames(wide);
    long before = residentBytes();
    CatalogNode* first = scanVolumeAt(wide, "WIDE:", ignored, volumeDialogScanReport, true);
    if (firstScan)
        std::printf("\n  resident growth of the scan with inodes kept %5.1f bytes per entry\n",
                    static_cast<double>(residentBytes() - before) / static_cast<double>(countEntries(first)));
    if (scanSeconds <= 0) scanSeconds = ignored;
    prefixDirectoryPaths(first);
    insertChild(first, catalogRoot);
    long commented = 0, seen = 0;
    std::vector<std::string> renamable;  // the host paths of commented files
    for (CatalogNode* d = first->firstChild; d; d = d->next)
        for (CatalogNode* e = d->firstChild; e; e = e->next)
            if (seen++ % 100 == 0) {
                setNodeText(e, "comment " + std::to_string(seen));
                ++commented;
                if (!(e->attr & kAttrDirectory) && renamable.size() < 1000)
                    renamable.push_back(wide + hostPathOf(d, pathOnVolume(d, first)) + "/" + std::string(hostNameOf(e)));
            }
    setNodeText(first, "the wide volume");
    if (renamed) {
        FILE* list = std::fopen((wide + "/.renamed").c_str(), "w");
        for (const std::string& path : renamable) {
            size_t slash = path.rfind('/');
            std::string to = path.substr(0, slash + 1) + "renamed " + path.substr(slash + 1);
            if (std::rename(path.c_str(), to.c_str()) == 0 && list) std::fprintf(list, "%s\t%s\n", path.c_str(), to.c_str());
        }
        if (list) std::fclose(list);
    }
    std::printf("\n== update of the catalogued volume (%ld comments; %s) ==\n", commented,
                renamed ? "1,000 of the commented files renamed" : "nothing changed");
    double secondScan;
    CatalogNode* second = scanVolumeAt(wide, "WIDE:", secondScan, volumeDialogScanReport, true);
    double start = now();
    MovedComments moved = updateVolume(second);
    prefixDirectoryPaths(second);
    insertChild(second, catalogRoot);
    double updateSeconds = now() - start;
    long carried = 0;
    countEntries(second, &carried);
    std::printf("  second scan            %6.2f s\n", secondScan);
    std::printf("  carry-over and swap    %6.2f s  (%llu comments moved with renamed entries, %llu dropped)\n",
                updateSeconds, static_cast<unsigned long long>(moved.moved),
                static_cast<unsigned long long>(moved.dropped));
    std::printf("  update in all          %6.2f s  (%.2f x the first scan; %ld of %ld comments carried, volume comment %s)\n",
                secondScan + updateSeconds, (secondScan + updateSeconds) / scanSeconds, carried, commented,
                second->textView() == "the wide volume" ? "kept" : "LOST");
    undoRenames(wide);
    while (catalogRoot->firstChild) freeSubtree(catalogRoot->firstChild);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--update-only") == 0) {
        // The update alone, of the wide tree under the given folder.
        resetProgramState("", kMaxMemoryBudget);
        newCatalog();
        setWindow(1, 1, 80, 24);
        initReadAhead();
        std::string wide = std::string(argv[2]) + "/wide";
        mkdir(argv[2], 0755);
        buildWide(wide);
        // A third parameter, "unchanged" or "renamed", runs that one alone.
        int renames = argc > 3 ? (std::strcmp(argv[3], "renamed") == 0 ? 1 : 0) : 2;
        benchUpdate(wide, 0, true, renames);
        return 0;
    }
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
            CatalogNode* volume = scanVolumeAt(argv[2], "ONLY:", seconds);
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
    initReadAhead();
    // TAVIX_READ_AHEAD, as the program takes it; 0 (off) is taken as automatic here.
    const int threadsAhead = readAheadThreads != 0 ? readAheadThreads : kAutoReadAheadThreads;
    readAheadThreads = threadsAhead;
    const size_t poolSize = readAheadPoolSize();
    const bool canDrop = dropPageCache();
    std::printf("\n== scan of %s; %d processors; best of three runs each, taken in turn ==\n", wide.c_str(),
                processorCount());
    if (!canDrop) std::printf("  (the page cache cannot be dropped here: no cold figures)\n");

    // The programs compared, each run once a round.
    const std::string findCommand = "find " + wide + " -printf '%s %T@\\n' >/dev/null";
    const std::string ncduCommand = "ncdu -0 -o /dev/null " + wide + " 2>/dev/null";
    const std::string gduCommand = "gdu -n -p " + wide + " >/dev/null 2>&1";
    const bool haveGdu = runCommand("command -v gdu >/dev/null").exitedZero;
    double scanSeconds = 0;  // the best warm scan with the read-ahead
    long files = 0, rssBefore = 0, rssAfter = 0, filesAlone = -1;
    long entryNames = 0, entryNameBytes = 0, directoryNames = 0, directoryNameBytes = 0;
    int presents = 0;
    double silentSeconds = 1e9;
    for (bool cold : {false, true}) {
        if (cold && !canDrop) break;
        if (!cold) runCommand(findCommand);  // warms the cache
        Best ahead, alone, find, ncdu, gdu;
        for (int round = 0; round < 3; ++round) {
            // tavix with the read-ahead, through the volume dialog's report.
            // Each volume is let go before the next scan: its records go
            // back to the pools.
            if (cold) dropPageCache();
            readAheadThreads = threadsAhead;
            long before = residentBytes();
            int presentsBefore = console->presents;
            double seconds;
            CatalogNode* volume = scanVolumeAt(wide, "WIDE:", seconds);
            if (!cold && round == 0) {  // the growth of the first scan, before the pools hold anything
                rssBefore = before;
                rssAfter = residentBytes();
                files = countEntries(volume);
                countLongNames(volume, entryNames, entryNameBytes, directoryNames, directoryNameBytes);
            }
            if (ahead.take(seconds)) {
                presents = console->presents - presentsBefore;
                ahead.stats = readAheadStats();
            }
            // tavix reading one directory after another.
            freeSubtree(volume);
            if (cold) dropPageCache();
            readAheadThreads = 0;
            volume = scanVolumeAt(wide, "WIDE:", seconds);
            alone.take(seconds);
            filesAlone = countEntries(volume);
            freeSubtree(volume);
            readAheadThreads = threadsAhead;
            if (cold) dropPageCache();
            find.take(runCommand(findCommand).seconds);
            if (cold) dropPageCache();
            ChildRun n = runCommand(ncduCommand);
            if (ncdu.take(n.seconds)) ncdu.rss = n.maxRssBytes;
            if (haveGdu) {
                if (cold) dropPageCache();
                ChildRun g = runCommand(gduCommand);
                if (gdu.take(g.seconds)) gdu.rss = g.maxRssBytes;
            }
            if (!cold) {
                // The same scan with nothing shown: what the screen's report costs.
                freeSubtree(scanVolumeAt(wide, "SILENT:", seconds, ScanReport{}));
                silentSeconds = std::min(silentSeconds, seconds);
            }
        }
        std::printf("\n  %s\n", cold ? "cold cache (page cache dropped before every run)" : "warm cache");
        std::printf("  tavix, read-ahead (%2zu threads) %6.2f s  (%ld entries; %d terminal updates)\n", poolSize,
                    ahead.seconds, files, presents);
        std::printf("      handed over %zu directories, not ready %zu, waits %zu+%zu (%.2f+%.2f s), at most %zu ahead "
                    "(%zu KB), %zu descriptors\n",
                    ahead.stats.directoriesTaken, ahead.stats.directoriesNotReady, ahead.stats.waitsForDirectories,
                    ahead.stats.waitsForEntries, ahead.stats.waitDirSeconds, ahead.stats.waitEntrySeconds,
                    ahead.stats.mostDirectoriesAhead, ahead.stats.mostBytesAhead / 1024, ahead.stats.mostDescriptors);
        std::printf("  tavix, one directory after another %6.2f s  (%ld entries)\n", alone.seconds, filesAlone);
        std::printf("  find -printf '%%s %%T@'         %6.2f s\n", find.seconds);
        std::printf("  ncdu -0 -o /dev/null           %6.2f s  (peak %.0f MB)\n", ncdu.seconds, ncdu.rss / 1e6);
        if (haveGdu)
            std::printf("  gdu -n -p                      %6.2f s  (peak %.0f MB)\n", gdu.seconds, gdu.rss / 1e6);
        else
            std::printf("  gdu: not installed\n");
        if (!cold) {
            std::printf("  tavix, read-ahead, nothing shown %4.2f s\n", silentSeconds);
            scanSeconds = ahead.seconds;
        }
    }
    std::printf("\n  resident growth of the first scan %5.1f bytes per entry (%.1f MB, read-ahead on)\n",
                static_cast<double>(rssAfter - rssBefore) / static_cast<double>(files), (rssAfter - rssBefore) / 1e6);
    std::printf("  long names: %ld of %ld entries, %.1f bytes each (%.1f bytes per entry over all); %ld directory "
                "host paths, %.1f bytes each\n",
                entryNames, files, entryNames ? static_cast<double>(entryNameBytes) / entryNames : 0.0,
                static_cast<double>(entryNameBytes) / static_cast<double>(files), directoryNames,
                directoryNames ? static_cast<double>(directoryNameBytes) / directoryNames : 0.0);
    long browsing = ncduBrowsingResident(wide);
    if (browsing > 0)
        std::printf("  ncdu resident browsing %6.1f bytes per entry (%.1f MB; the whole process, tree held)\n",
                    static_cast<double>(browsing) / static_cast<double>(files), browsing / 1e6);

    // One processor (the first this process may use): the read-ahead must
    // never be slower than the walk alone.
    {
        cpu_set_t all, one;
        sched_getaffinity(0, sizeof all, &all);
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &all)) ++cpu;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) {
            std::printf("\n== one processor (cpu %d), best of three in turn ==\n", cpu);
            for (bool cold : {false, true}) {
                if (cold && !canDrop) break;
                Best ahead, alone;
                for (int round = 0; round < 3; ++round) {
                    double seconds;
                    if (cold) dropPageCache();
                    readAheadThreads = threadsAhead;
                    CatalogNode* volume = scanVolumeAt(wide, "WIDE:", seconds);
                    if (ahead.take(seconds)) ahead.stats = readAheadStats();
                    freeSubtree(volume);
                    if (cold) dropPageCache();
                    readAheadThreads = 0;
                    volume = scanVolumeAt(wide, "WIDE:", seconds);
                    alone.take(seconds);
                    freeSubtree(volume);
                }
                readAheadThreads = threadsAhead;
                std::printf("  %s: read-ahead %6.2f s (threads started: %zu), one directory after another %6.2f s\n",
                            cold ? "cold" : "warm", ahead.seconds, ahead.stats.threadsStarted, alone.seconds);
            }
            sched_setaffinity(0, sizeof all, &all);
        }
    }
    benchUpdate(wide, scanSeconds, false);

    std::printf("\n== one directory of 200,000 similar long names ==\n");
    unmapAllDrives();
    forgetHostListings();
    mapDrive('F', flat);
    changeDirectory("F:\\");
    double start = now();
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
    CatalogNode* flatVolume = scanVolumeAt(flat, "FLAT:", flatScan);
    std::printf("  find %.2f s, ncdu %.2f s, tavix scan %.2f s (%ld entries)\n", flatFind, flatNcdu, flatScan,
                countEntries(flatVolume));
    return 0;
}
