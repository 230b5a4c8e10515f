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
//
// With --tavix PROGRAM it first reads the wide tree as a user does, through
// the screen: the real program in a terminal (tmux, as the end-to-end tests
// run it), U, A and Enter, timed from the Enter to the label shown as "Last
// Vol. Read"; on all the processors and on 8, 4 and 2 of them (taskset),
// with the automatic pool and with fixed sizes (the best of them found),
// warm and cold, beside the same read in this process and gdu, best of three
// taken in turn (BENCH_PROCESSORS and BENCH_SIZES pick the rows and the
// sizes). Then where the time between the read in this process and the read
// on the screen goes, piece by piece. --screen-only stops there.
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
#include <climits>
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
#include "support/synthetic_catalog.h"
#include "support/tmux_session.h"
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
            if (withComment && e->hasText()) ++*withComment;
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

// ---- Reading through the screen -------------------------------------------

// The label the wide tree carries, so that the screen's read asks nothing.
constexpr const char* kWideLabel = "WIDE";

// One line of the pane that holds `text`, or empty.
std::string paneLineWith(TmuxSession& session, const std::string& text) {
    for (const std::string& line : session.screen())
        if (line.find(text) != std::string::npos) return line;
    return "";
}

// The value shown after a label of the read-disks box ("Last Vol. Read:").
std::string boxValue(TmuxSession& session, const std::string& label) {
    std::string line = paneLineWith(session, label);
    size_t at = line.find(label);
    return at == std::string::npos ? "" : line.substr(at + label.size());
}

struct ScreenRun {
    double seconds = -1;    // Enter to the label on the screen
    double roundTrip = -1;  // a key whose answer is drawn at once (the source letter), to the screen
};

// The real program in a pane of its own, on the processors `cpus` (taskset's
// list; empty: all), with `threads` read-ahead threads (-1: automatic):
// from the main menu U and A, then Enter timed until the label shows. The
// page cache is dropped just before the Enter when `cold`.
ScreenRun screenRead(const std::string& tavix, const std::string& tree, const std::string& cpus, int threads,
                     bool cold) {
    ScreenRun run;
    TmuxOptions options;
    if (cpus.empty()) {
        options.binary = tavix;
    } else {
        options.binary = "/usr/bin/taskset";
        options.args = {"-c", cpus, tavix};
    }
    options.env = {{"TAVIX_DRIVE_A", tree}};
    if (threads >= 0) options.env.emplace_back("TAVIX_READ_AHEAD", std::to_string(threads));
    TmuxSession session(options);
    if (!session.started() || !reachMainMenu(session)) return run;
    if (!sendKeyUntil(session, "u", [&] { return session.contains("Press A-D"); })) return run;
    double keyed = now();
    session.sendText("a");
    if (!session.waitUntil([&] { return boxValue(session, "Source drive  :").find('A') != std::string::npos; }))
        return run;
    run.roundTrip = now() - keyed;
    if (cold) dropPageCache();
    double start = now();
    session.sendKeys({"Enter"});
    // Each look is a tmux client started: a few milliseconds apart, so that
    // looking takes little from the program.
    while (boxValue(session, "Last Vol. Read:").find(kWideLabel) == std::string::npos) {
        if (now() - start > 300) return run;
        usleep(3000);
    }
    run.seconds = now() - start;
    return run;
}

// Lets go of the catalogued volume of that name.
void dropVolume(const char* name) {
    for (CatalogNode** link = &catalogRoot->firstChild; *link; link = &(*link)->next)
        if ((*link)->name() == name) {
            CatalogNode* volume = *link;
            *link = volume->next;
            volume->next = nullptr;
            volume->parent = nullptr;
            freeSubtree(volume);
            return;
        }
}

// The read-disks dialog's read of drive A: in this process (the headless
// console): the label, the scan with the dialog's report, the host paths and
// the hand-over into the catalog, as the program does it after Enter.
double dialogRead(const std::string& tree) {
    unmapAllDrives();
    forgetHostListings();
    mapDrive('A', tree);
    double start = now();
    readVolumeDialog("A");
    double seconds = now() - start;
    dropVolume("WIDE:");
    return seconds;
}

// The same in a new process of its own (this program started again with
// --dialog-read), which has read nothing before, as the program's first read
// is: its pools empty, its memory new.
double freshDialogRead(const std::string& tree) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    std::string output;
    FILE* p = popen(("'" + std::string(self) + "' --dialog-read '" + tree + "'").c_str(), "r");
    if (!p) return -1;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
    pclose(p);
    return output.empty() ? -1 : std::atof(output.c_str());
}

// The processors of a taskset list "0-3" (or all of `all`).
bool setProcessors(const std::string& cpus, const cpu_set_t& all) {
    if (cpus.empty()) return sched_setaffinity(0, sizeof all, &all) == 0;
    size_t dash = cpus.find('-');
    int first = std::atoi(cpus.c_str()), last = dash == std::string::npos ? first : std::atoi(cpus.c_str() + dash + 1);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The pool sizes the fixed runs try (BENCH_SIZES, e.g. "2,4,8").
std::vector<int> fixedSizes() {
    std::vector<int> sizes;
    const char* setting = std::getenv("BENCH_SIZES");
    std::string text = setting && *setting ? setting : "1,2,4,8,16,32,64";
    for (size_t at = 0; at < text.size();) {
        sizes.push_back(std::atoi(text.c_str() + at));
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return sizes;
}

void screenReport(const std::string& tavix, const std::string& wide, bool canDrop) {
    if (runCommand("command -v tmux >/dev/null").exitedZero == false) {
        std::printf("\n  (no tmux: no reads through the screen)\n");
        return;
    }
    if (!exists(wide + "/.tavix-label")) {
        FILE* f = std::fopen((wide + "/.tavix-label").c_str(), "w");
        if (f) {
            std::fputs(kWideLabel, f);
            std::fclose(f);
        }
    }
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    const int processors = CPU_COUNT(&all);
    const bool haveGdu = runCommand("command -v gdu >/dev/null").exitedZero;
    const std::vector<int> sizes = fixedSizes();
    // BENCH_ROUNDS (3 by default): each figure is the best of so many runs.
    const char* roundsSetting = std::getenv("BENCH_ROUNDS");
    const int rounds = roundsSetting && std::atoi(roundsSetting) > 0 ? std::atoi(roundsSetting) : 3;
    struct CpuSet {
        std::string list;  // taskset's; empty: all
        int count;
    };
    // BENCH_PROCESSORS ("all,8,4,2" by default) picks the rows; "none"
    // leaves the table out.
    const char* picked = std::getenv("BENCH_PROCESSORS");
    std::string rows = picked && *picked ? picked : "all,8,4,2";
    std::vector<CpuSet> sets;
    for (size_t at = 0; at < rows.size();) {
        size_t comma = rows.find(',', at);
        std::string row = rows.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int n = std::atoi(row.c_str());
        if (row == "all")
            sets.push_back({"", processors});
        else if (n > 0 && n < processors)
            sets.push_back({"0-" + std::to_string(n - 1), n});
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::printf("\n== the wide tree read through the screen: %s in tmux, U A Enter until \"Last Vol. Read\" shows %s; "
                "best of %d taken in turn ==\n",
                tavix.c_str(), kWideLabel, rounds);
    std::printf("  %-11s %-5s %9s %9s %7s %9s %9s %7s %11s\n", "processors", "cache", "automatic", "best fixed", "auto/b",
                "gdu", "auto/gdu", "in-proc", "round trip");
    for (const CpuSet& set : sets) {
        for (bool cold : {false, true}) {
            if (cold && !canDrop) continue;
            Best automatic, gdu, inProcess;
            std::vector<Best> fixed(sizes.size());
            double roundTrip = 1e9;
            std::string prefix = set.list.empty() ? "" : "taskset -c " + set.list + " ";
            if (!cold) runCommand("find " + wide + " -printf '%s %T@\\n' >/dev/null");  // warms the cache
            // Each round takes the runs in another order (rotated by a third
            // of them), so that none always follows the same one.
            const size_t runs = sizes.size() + 3;  // automatic, the sizes, gdu, this process
            for (int round = 0; round < rounds; ++round) {
                for (size_t k = 0; k < runs; ++k) {
                    size_t which = (k + static_cast<size_t>(round) * runs / static_cast<size_t>(rounds)) % runs;
                    if (which == 0) {
                        ScreenRun a = screenRead(tavix, wide, set.list, -1, cold);
                        automatic.take(a.seconds);
                        if (a.roundTrip >= 0) roundTrip = std::min(roundTrip, a.roundTrip);
                    } else if (which <= sizes.size()) {
                        fixed[which - 1].take(screenRead(tavix, wide, set.list, sizes[which - 1], cold).seconds);
                    } else if (which == sizes.size() + 1) {
                        if (!haveGdu) continue;
                        if (cold) dropPageCache();
                        gdu.take(runCommand(prefix + "gdu -n -p " + wide + " >/dev/null 2>&1").seconds);
                    } else {
                        setProcessors(set.list, all);
                        if (cold) dropPageCache();
                        double seconds;
                        readAheadThreads = kAutoReadAheadThreads;
                        freeSubtree(scanVolumeAt(wide, "WIDE:", seconds));
                        inProcess.take(seconds);
                        setProcessors("", all);
                    }
                }
            }
            size_t best = 0;
            for (size_t i = 1; i < fixed.size(); ++i)
                if (fixed[i].seconds < fixed[best].seconds) best = i;
            char bestText[32];
            std::snprintf(bestText, sizeof bestText, "%.3f (%d)", fixed[best].seconds, sizes[best]);
            std::printf("  %-11d %-5s %9.3f %11s %6.2fx %9.3f %8.2fx %7.3f %11.3f\n", set.count, cold ? "cold" : "warm",
                        automatic.seconds, bestText, automatic.seconds / fixed[best].seconds,
                        haveGdu ? gdu.seconds : 0.0, haveGdu ? automatic.seconds / gdu.seconds : 0.0, inProcess.seconds,
                        roundTrip);
            std::printf("      fixed sizes:");
            for (size_t i = 0; i < sizes.size(); ++i) std::printf(" %d: %.3f", sizes[i], fixed[i].seconds);
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    // Where the time goes between the scan in this process and the read on
    // the screen, all processors, warm, automatic pool, best of three each.
    readAheadThreads = kAutoReadAheadThreads;
    runCommand("find " + wide + " -printf '%s %T@\\n' >/dev/null");
    Best silent, directories, memoryLine, shown, dialog, fresh, screen;
    double roundTrip = 1e9, threadStart = 1e9;
    for (int round = 0; round < 3; ++round) {
        double seconds;
        freeSubtree(scanVolumeAt(wide, "WIDE:", seconds, ScanReport{}));
        silent.take(seconds);
        ScanReport onlyDirectories = volumeDialogScanReport;
        onlyDirectories.nodeMade = nullptr;
        freeSubtree(scanVolumeAt(wide, "WIDE:", seconds, onlyDirectories));
        directories.take(seconds);
        ScanReport onlyMemory = volumeDialogScanReport;
        onlyMemory.directory = nullptr;
        freeSubtree(scanVolumeAt(wide, "WIDE:", seconds, onlyMemory));
        memoryLine.take(seconds);
        freeSubtree(scanVolumeAt(wide, "WIDE:", seconds));
        shown.take(seconds);
        threadStart = std::min(threadStart, readAheadStats().threadStartSeconds);
        dialog.take(dialogRead(wide));
        fresh.take(freshDialogRead(wide));
        ScreenRun r = screenRead(tavix, wide, "", -1, false);
        screen.take(r.seconds);
        if (r.roundTrip >= 0) roundTrip = std::min(roundTrip, r.roundTrip);
    }
    std::printf("\n  where the time goes (all %d processors, warm, automatic pool, best of three each):\n", processors);
    std::printf("    scan in this process, nothing shown         %6.3f s\n", silent.seconds);
    std::printf("    + the directory line                        %+6.3f s\n", directories.seconds - silent.seconds);
    std::printf("    + the memory line after every node          %+6.3f s\n", memoryLine.seconds - silent.seconds);
    std::printf("    scan with both, as the dialog shows it      %6.3f s\n", shown.seconds);
    std::printf("      of it, starting the pool's threads        %6.4f s\n", threadStart);
    std::printf("    + label, host paths, hand-over to catalog   %+6.3f s  (the dialog's whole read, %.3f s)\n",
                dialog.seconds - shown.seconds, dialog.seconds);
    std::printf("    + first read of a process (memory new)      %+6.3f s  (%.3f s)\n", fresh.seconds - dialog.seconds,
                fresh.seconds);
    std::printf("    + the terminal and tmux                      %+6.3f s  (of it, a key's round trip %.3f s)\n",
                screen.seconds - fresh.seconds, roundTrip);
    std::printf("    the read through the screen                 %6.3f s\n", screen.seconds);
    std::printf("    (no key is polled during the read: the scan reads no key until it is done)\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--dialog-read") == 0) {
        // One read of the dialog in this new process, its seconds printed.
        resetProgramState("", kMaxMemoryBudget);
        newCatalog();
        setWindow(1, 1, 80, 24);
        initReadAhead();
        std::printf("%.6f\n", dialogRead(argv[2]));
        return 0;
    }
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
            long residentBefore = residentBytes();
            CatalogNode* volume = scanVolumeAt(argv[2], "ONLY:", seconds);
            if (i == 0)
                std::printf("resident growth of the first scan %.1f bytes per entry\n",
                            static_cast<double>(residentBytes() - residentBefore) /
                                static_cast<double>(countEntries(volume)));
            getrusage(RUSAGE_THREAD, &after);
            getrusage(RUSAGE_SELF, &selfAfter);
            auto cpu = [](const struct rusage& a, const struct rusage& b) {
                return (b.ru_utime.tv_sec - a.ru_utime.tv_sec) + (b.ru_utime.tv_usec - a.ru_utime.tv_usec) / 1e6 +
                       (b.ru_stime.tv_sec - a.ru_stime.tv_sec) + (b.ru_stime.tv_usec - a.ru_stime.tv_usec) / 1e6;
            };
            std::printf("main thread cpu %.2f s, process cpu %.2f s, main waits %ld, main preempted %ld\n", cpu(before, after), cpu(selfBefore, selfAfter), after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw);
            ReadAheadStats st = readAheadStats();
            std::printf("threads %zu, scan %.2f s, %ld entries; read %zu taken %zu notready %zu refused %zu letgo %zu chunks %zu/%zu waits %zu/%zu (%.3f/%.3f s) ahead %zu (%zu KB) pending %zu fds %zu\n", st.threadsStarted, seconds, countEntries(volume),
                st.directoriesRead, st.directoriesTaken, st.directoriesNotReady, st.directoriesRefused, st.directoriesLetGo, st.chunksByThreads, st.chunksByWalk, st.waitsForDirectories, st.waitsForEntries, st.waitDirSeconds, st.waitEntrySeconds, st.mostDirectoriesAhead, st.mostBytesAhead/1024, st.mostPending, st.mostDescriptors);
        }
        return 0;
    }
    std::string tavix;
    bool screenOnly = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tavix") == 0 && i + 1 < argc) {
            // The pane runs the program in a folder of its own.
            char resolved[PATH_MAX];
            const char* given = argv[++i];
            tavix = realpath(given, resolved) ? resolved : given;
        }
        else if (std::strcmp(argv[i], "--screen-only") == 0)
            screenOnly = true;
        else
            rest.emplace_back(argv[i]);
    }
    std::string base = !rest.empty() ? rest[0] : (std::getenv("BENCH_DIR") ? std::getenv("BENCH_DIR") : "/tmp/tavix-scan-bench");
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
    if (!tavix.empty()) screenReport(tavix, wide, canDrop);
    if (screenOnly) return 0;
    readAheadThreads = threadsAhead;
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
