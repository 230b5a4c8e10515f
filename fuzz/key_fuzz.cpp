// libFuzzer target for the whole program driven by keys (make fuzz-keys);
// replay_main.cpp runs its corpus (fuzz/key-corpus) as one of the tests.
//
// Each input is one run of the program on the headless console, as main.cpp
// runs it: start-up, the catalog offered, the main menu, the ending. The
// run's world is made afresh for every input in a folder of its own:
//   A:  a fixture folder without a label (files, long names, archives good
//       and damaged, a link, a page and more of files, a deep chain);
//   B:  a small fixture folder labelled WORK, the volume the fixture
//       catalogs already hold (so reading it asks about the namesake);
//   C:  the current directory, empty but for the catalog file CATALOG.CAT
//       (one of the fixture catalogs, or none); the catalog, listing files
//       and labels the run writes land here or on A: and B:;
//   the printer is a file beside them.
// The DOS shell runs nothing: the headless console only records what it was
// asked to start.
//
// The input: the first byte chooses the run's options (bits 0-1 the catalog:
// none, small, large, cut short; bit 2 a memory budget of a few kilobytes;
// bit 3 auto-sort; bit 4 the include masks; bit 5 an exclude mask; bit 6
// archive reading off; bit 7 small text buffers). The rest are keys as the
// keyboard delivers them: 0 and the next byte are one extended key; 0xFF and
// the next byte n make the following n % 8 + 2 keys arrive together (typed
// ahead); any other byte is one key.
//
// When the keys run out, the headless console ends the run where it waits
// (HeadlessScriptEnded); the driver catches it here, in C++ frames only, and
// sets the world back. Beyond the sanitizers, a run that reached its end
// must leave a well-formed catalog whose charges are all that the memory
// budget has lost, and no run may leave a descriptor open. With
// TAVIX_FUZZ_TRACE set, each run tells how it ended and shows its last
// screen.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "browse/browse_screen.h"
#include "browse/list_box.h"
#include "browse/maintenance.h"
#include "browse/search.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/dos_drives.h"
#include "platform/host_info.h"
#include "platform/host_names.h"
#include "platform/io_result.h"
#include "platform/memory_budget.h"
#include "platform/text_file.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/read_disks.h"
#include "reader/volume_label.h"
#include "shell/main_menu.h"
#include "screen/text_screen.h"
#include "shell/start_up.h"
#include "testing/program_state.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "key fuzz: %s\n", what.c_str());
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The folder of this process: TAVIX_FUZZ_DIR (make fuzz-keys and the replay
// make one), else one on a memory file system where there is one.
const fs::path& workFolder() {
    static fs::path folder;
    if (folder.empty()) {
        std::error_code ec;
        if (const char* given = std::getenv("TAVIX_FUZZ_DIR")) {
            folder = fs::path(given) / ("keys-" + std::to_string(getpid()));
        } else {
            fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
            folder = base / ("tavix-keyfuzz-" + std::to_string(std::random_device{}()));
        }
        fs::create_directories(folder, ec);
    }
    return folder;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot make a fixture file");
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "cannot write a fixture file");
    close(fd);
}

std::string archiveMember(const std::string& name, uint32_t stored, uint32_t original) {
    std::string h = "\x1A\x08" + name.substr(0, 12);
    h.resize(15, '\0');
    auto put = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(stored, 4);
    put((9 << 9) | (3 << 5) | 2, 2);  // 2 March 1989
    put(0, 2);
    put(0, 2);
    put(original, 4);
    return h + std::string(stored, 'z');
}

// The unlabelled fixture volume of drive A:.
void buildVolumeA(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root / "util" / "empty", ec);
    fs::create_directories(root / "docs", ec);
    fs::path deep = root;
    for (int i = 0; i < 8; ++i) deep /= "level" + std::to_string(i);
    fs::create_directories(deep, ec);
    writeFile(root / "README.TXT", "read me first");
    writeFile(root / "COMMAND.COM", std::string(3000, 'c'));
    writeFile(root / ".hidden", "");
    writeFile(root / "Long File Name.txt", "long");
    writeFile(root / "util" / "FIND.COM", "find");
    writeFile(root / "util" / "TOOLS.ARC",
              archiveMember("PKX.EXE", 10, 2000) + archiveMember("readme.doc", 0, 12) + std::string("\x1A\x00", 2));
    writeFile(root / "util" / "BAD.ARC", archiveMember("CUT.COM", 100, 100).substr(0, 40));
    for (int i = 0; i < 30; ++i) writeFile(root / "docs" / ("a" + std::to_string(i) + ".doc"), std::string(i, 'd'));
    writeFile(deep / "BOTTOM.TXT", "bottom");
    fs::create_directory_symlink("util", root / "link", ec);
}

// The labelled fixture volume of drive B: (WORK).
void buildVolumeB(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root / "sub", ec);
    writeFile(root / ".tavix-label", "WORK");
    writeFile(root / "AUTOEXEC.BAT", "@echo off");
    writeFile(root / "sub" / "NOTES.TXT", "notes");
    writeFile(root / "sub" / "X.ARC", std::string("\x1A\x00", 2));
}

void removeAll(const fs::path& path) {
    std::error_code ec;
    // Permissions are never changed by the program; links are not followed.
    fs::remove_all(path, ec);
}

// Reads the volume in the drive's top directory as the volume dialog does,
// into the catalog under its label (or `name`).
CatalogNode* catalogueVolume(const std::string& drive, const char* name) {
    changeDirectory(drive + ":\\");
    CatalogNode* volume = newNode();
    readLabel(volume);
    if (name) volume->setName(name);
    confineToCurrentFileSystem();
    scanDirectory(volume, "");
    releaseFileSystemConfinement();
    prefixDirectoryPaths(volume);
    insertChild(volume, catalogRoot);
    return volume;
}

// The fixture catalogs, written once by the program itself: SMALL.CAT holds
// WORK: with comments; LARGE.CAT also DISK1: (volume A:), a volume of a
// hundred entries with long comments and large figures, and one of the
// widest values; CUT.CAT is LARGE.CAT cut off in its middle.
void buildFixtureCatalogs(const fs::path& fixtures, const fs::path& a, const fs::path& b) {
    resetProgramState("", kStartMemory);
    unmapAllDrives();
    mapDrive('A', a.string());
    mapDrive('B', b.string());
    mapDrive('F', fixtures.string());
    newCatalog();
    CatalogNode* work = catalogueVolume("B", nullptr);
    setNodeText(work, "the work disk");
    if (CatalogNode* top = findDirectory("WORK:"))
        if (top->firstChild) setNodeText(top->firstChild, "a comment on the first entry");
    changeDirectory("F:\\");
    check(saveCatalogFile("SMALL.CAT", catalogRoot), "cannot write SMALL.CAT");
    catalogueVolume("A", "DISK1:");
    CatalogNode* big = newNode();
    big->setName("BIG:");
    big->attr = 0x18;
    big->size = 1e12;
    insertChild(big, catalogRoot);
    CatalogNode* dir = newNode();
    setNodeText(dir, "BIG:");
    insertChild(dir, big);
    for (int i = 0; i < 100; ++i) {
        CatalogNode* e = newNode();
        e->setName("FILE" + std::to_string(i) + ".DAT");
        e->attr = i % 7 == 0 ? 0x21 : 0x20;
        e->size = i * 1e9;
        e->date = static_cast<uint16_t>((i << 9) | (((i % 12) + 1) << 5) | ((i % 28) + 1));
        if (i % 3 == 0) setNodeText(e, std::string(80, static_cast<char>('A' + i % 26)));
        insertChild(e, dir);
    }
    // The widest values a catalog read from a disk of today holds: a name
    // of twelve accented letters, a size of twelve digits, the last date,
    // a volume name of twelve characters and a directory text of eighty.
    CatalogNode* wide = newNode();
    wide->setName("ABCDEFGHIJK:");
    wide->attr = 0x18;
    wide->size = 999999999999.0;
    insertChild(wide, catalogRoot);
    CatalogNode* wideTop = newNode();
    setNodeText(wideTop, "ABCDEFGHIJK:");
    insertChild(wideTop, wide);
    CatalogNode* deepDir = newNode();
    setNodeText(deepDir, "ABCDEFGHIJK:\\" + std::string(30, 'D') + "\\" + std::string(36, 'E'));
    insertChild(deepDir, wide);
    for (const CatalogNode* d : {static_cast<const CatalogNode*>(wideTop), static_cast<const CatalogNode*>(deepDir)}) {
        CatalogNode* e = newNode();
        e->setName("\x80\x81\x82\x83\x84\x85\x86\x87.\x88\x89\x8A");
        e->attr = 0x21;
        e->size = 999999999999.0;
        e->date = 0xFF9F;  // 31 December 2107
        setNodeText(e, std::string(80, '\xDB'));
        insertChild(e, const_cast<CatalogNode*>(d));
    }
    changeDirectory("F:\\");
    check(saveCatalogFile("LARGE.CAT", catalogRoot), "cannot write LARGE.CAT");
    std::error_code ec;
    uintmax_t size = fs::file_size(fixtures / "LARGE.CAT", ec);
    fs::copy_file(fixtures / "LARGE.CAT", fixtures / "CUT.CAT", fs::copy_options::overwrite_existing, ec);
    fs::resize_file(fixtures / "CUT.CAT", size / 2, ec);
    freeSubtree(catalogRoot);
    catalogRoot = nullptr;
}

struct World {
    fs::path a, b, current, fixtures, printer;
};

const World& world() {
    static World w;
    if (w.a.empty()) {
        const fs::path& base = workFolder();
        w.a = base / "a";
        w.b = base / "b";
        w.current = base / "c";
        w.fixtures = base / "fixtures";
        w.printer = base / "printer.out";
        std::error_code ec;
        fs::create_directories(w.fixtures, ec);
        buildVolumeA(w.a);
        buildVolumeB(w.b);
        buildFixtureCatalogs(w.fixtures, w.a, w.b);
        setenv("TAVIX_PRINTER", w.printer.c_str(), 1);
    }
    return w;
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The catalog below the root is a tree of four levels whose lists are in
// ascending name order, and whose parent references are right; its charges.
uint64_t checkTree(const CatalogNode* node, int level) {
    uint64_t charge = NodeSize + (node->text ? TextSize : 0);
    check(level < 3 || !node->firstChild, "a node below the entry level");
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        check(child->parent == node, "a child whose parent is another node");
        if (child->next) check(!nameLess(child->next->name(), child->name()), "a child list out of order");
        check(level < 2 || child->name().empty() || static_cast<unsigned char>(child->name()[0]) != 0xAF,
              "an erased entry outlived the View");
        charge += checkTree(child, level + 1);
    }
    return charge;
}

void overrun(int row, int col, std::string_view text) {
    fail("a text of " + std::to_string(text.size()) + " characters written at row " + std::to_string(row) +
         ", column " + std::to_string(col) + " runs past the row: \"" + std::string(text) + "\"");
}

std::vector<KeyStroke> decodeKeys(const uint8_t* data, size_t size) {
    std::vector<KeyStroke> strokes;
    size_t i = 0;
    auto oneKey = [&](KeyStroke& into) {
        uint8_t b = data[i++];
        into.push_back(b);
        if (b == 0 && i < size) into.push_back(data[i++]);
    };
    while (i < size) {
        if (data[i] == 0xFF && i + 1 < size) {
            size_t count = data[i + 1] % 8 + 2;
            i += 2;
            KeyStroke burst;
            for (size_t k = 0; k < count && i < size; ++k) oneKey(burst);
            if (!burst.empty()) strokes.push_back(burst);
            continue;
        }
        KeyStroke stroke;
        oneKey(stroke);
        strokes.push_back(stroke);
    }
    return strokes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const World& w = world();
    const uint8_t options = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    const int descriptorsBefore = openDescriptors();

    // The world afresh: the volumes, the current directory with its
    // catalog, an empty printer.
    removeAll(w.a);
    removeAll(w.b);
    removeAll(w.current);
    buildVolumeA(w.a);
    buildVolumeB(w.b);
    std::error_code ec;
    fs::create_directories(w.current, ec);
    static const char* const kCatalogs[] = {nullptr, "SMALL.CAT", "LARGE.CAT", "CUT.CAT"};
    if (const char* catalog = kCatalogs[options & 3])
        fs::copy_file(w.fixtures / catalog, w.current / "CATALOG.CAT", ec);
    writeFile(w.printer, "");

    const uint64_t budget = (options & 4) ? 9000 + size * 7 % 6000 : 64ull * 1024 * 1024;
    HeadlessBackend* console = resetProgramState("", budget);
    console->addStrokes(decodeKeys(data, size));
    unmapAllDrives();
    mapDrive('A', w.a.string());
    mapDrive('B', w.b.string());
    mapDrive('C', w.current.string());
    setStartDirectory(w.current.string());
    resetListBoxState();
    resetSearchState();
    resetMaintenanceState();
    forgetHostListings();
    setTextBufferSize((options & 0x80) ? 2 + size % 13 : size_t{1} << 16);
    setCommandLine(0, nullptr);

    rowOverrunSeen = overrun;
    bool ranToEnd = false;
    try {
        startUp();
        autoSortOn = (options & 8) != 0;
        includeActive = (options & 0x10) != 0;
        excludeActive = (options & 0x20) != 0;
        maskSet.exclude[0] = "*.DOC";
        archiveReadOn = (options & 0x40) == 0;
        readCatalog(17, 8);
        mainMenu();
        endProgram();
        ranToEnd = true;
    } catch (const HeadlessScriptEnded&) {
        // The keys ran out where the program waited for one.
    } catch (...) {
        fail("an exception other than the end of the keys left the program");
    }

    if (std::getenv("TAVIX_FUZZ_TRACE")) {
        // For a person looking at one input: how the run ended, and the
        // screen as it was then.
        std::fprintf(stderr, "%s, %zu strokes left, %d waits\n", ranToEnd ? "ran to its end" : "keys ran out",
                     console->strokesLeft(), console->waits);
        for (int row = 0; row < kScreenRows; ++row) {
            std::string line;
            for (int col = 0; col < kScreenColumns; ++col) {
                uint8_t c = cellMemory[row * kScreenColumns + col].ch;
                line += c >= 32 && c < 127 ? static_cast<char>(c) : c == 0 ? ' ' : '#';
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            std::fprintf(stderr, "|%s\n", line.c_str());
        }
    }
    // What a run cut short may have left in the middle.
    endSearch();
    releaseFileSystemConfinement();
    if (ranToEnd) {
        check(quitRequested, "the main menu returned without a confirmed exit");
        check(catalogRoot != nullptr, "no catalog at the end");
        uint64_t charge = checkTree(catalogRoot, 0);
        if (charge <= budget)
            check(memoryFree() == budget - charge, "memory charged and not given back, or given back twice");
    }
    resetProgramData(kStartMemory);
    takeIoResult();
    check(openDescriptors() == descriptorsBefore, "a descriptor left open");
    return 0;
}
