// libFuzzer target for the whole program driven by keys (make fuzz-keys);
// replay_main.cpp runs its corpus (fuzz/key-corpus) as one of the tests.
//
// Each input is one run of the program on the headless console, as main.cpp
// runs it: start-up (the defaults file, the command line), the catalog
// offered, the main menu, the ending. The run's world is made afresh for
// every input in a folder of its own:
//   A:  a fixture folder without a label (files, long names of 255 bytes,
//       names in accented letters and in characters code page 437 lacks,
//       names that cut to the same short name, archives good and damaged,
//       a link, a page and more of files, a deep chain, and a chain whose
//       path runs to over a thousand characters);
//   B:  a small fixture folder labelled WORK, the volume the fixture
//       catalogs already hold (so reading it asks about the namesake), with
//       directories whose paths run past 80 characters;
//   C:  the current directory, empty but for the catalog file CATALOG.CAT
//       (one of the fixture catalogs, or none) and the defaults file
//       TAVIX.DEF (one of the fixture defaults files, or none); the catalog,
//       defaults, listing files and labels the run writes land here or on
//       A: and B:;
//   the printer is a file beside them, a command that fails, or a path that
//   cannot be opened.
// The DOS shell runs nothing: the headless console only records what it was
// asked to start, and gives success or "file not found".
//
// The input: three bytes of options, then the keys.
//   byte 0: bits 0-1 the catalog's low bits (with byte 1 bit 5: none,
//     small, large, cut short, deep paths, sizes at the bounds, line ends of
//     CR alone, paths cut to 80 as an old catalog has them); bit 2 a small
//     memory budget (its size: byte 2 bits 0-1); bits 3 to 6 auto-sort, the
//     include masks, an exclude mask and archive reading off (only when
//     there is no defaults file, which sets them); bit 7 small text buffers.
//   byte 1: bits 0-2 the defaults file (none, the built-in values, odd
//     values, empty, ended after the switches, colours out of range, lines
//     of garbage, numbers beyond 16 bits); bits 3-4 the printer (a file, a
//     command that exits at once, one that reads all and fails, a path that
//     cannot be opened); bit 5 the catalog's high bit; bit 6 the DOS shell
//     fails to start; bit 7 a catalog name on the command line (byte 2 bits
//     4-5 choose it).
//   byte 2: bits 0-1 the size of a small memory budget (a few kilobytes,
//     too little to read a volume, a few hundred bytes, some tens of
//     kilobytes); bits 2-3 the free space of every drive (that of a disk of
//     today, none, 30 digits, 2^128); bits 4-5 the command line's catalog
//     name.
//   keys, as the keyboard delivers them: 0 and the next byte are one
//     extended key; 0xFF and the next byte n make the following n % 8 + 2
//     keys arrive together (typed ahead); 0xFE and the next byte n make the
//     following n bytes one paste (bracketed paste: UTF-8 text, line ends,
//     tabs, control bytes and all); any other byte is one key.
// After the input's keys come those that end a run from wherever it is
// (Esc a dozen times, then Esc, N, Y and Esc, Y a few times), so that most
// runs reach their end and face the checks of a whole run.
//
// When the keys run out all the same, the headless console ends the run
// where it waits (HeadlessScriptEnded); the driver catches it here, in C++
// frames only, and sets the world back, the catalog records of nodes held
// in the middle of a dialog included. The checks beyond the sanitizers:
//   - no text runs past the end of its row, nor wraps or scrolls a window;
//   - at every wait for a key, the catalog is a tree of four levels with
//     its parent references right, and the cursor shows exactly while a
//     line editor waits;
//   - a run that reached its end leaves a catalog whose lists are in
//     order, without erased entries, charged exactly what the memory budget
//     has lost; freeing it gives every byte and every record back; written
//     to a file it reads back to the same tree, which writes the same file;
//     the settings written to a defaults file read back the same;
//   - no run leaves a descriptor open.
// With TAVIX_FUZZ_TRACE set, each run tells how it ended and shows its last
// screen (with TAVIX_FUZZ_TRACE=2, the screen at every wait for a key too);
// with TAVIX_FUZZ_TWICE set, each input is run twice and both runs
// must end alike (every run starts from the same state).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "browse/browse_screen.h"
#include "browse/entry_list.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/term/console.h"
#include "platform/volume/dir_search.h"
#include "platform/files/dos_drives.h"
#include "platform/host/host_info.h"
#include "platform/files/host_listing.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/files/printer.h"
#include "platform/files/text_file.h"
#include "platform/volume/volume_info.h"
#include "print/print_layout.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/read_disks.h"
#include "reader/volume_label.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "testing/catalog_text.h"
#include "settings/defaults_file.h"
#include "shell/main_menu.h"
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

// --- the fixtures -------------------------------------------------------------

void writeFile(const fs::path& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot make a fixture file");
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "cannot write a fixture file");
    close(fd);
}

// Every file and directory below `root`, and the root, get the same time
// (2 March 1989, noon), so that the dates the scanner reads are the same in
// every run, whatever the day.
void fixTimes(const fs::path& root) {
    const timespec times[2] = {{604843200, 0}, {604843200, 0}};
    std::error_code ec;
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.push_back(it->path());
    paths.push_back(root);
    // Deepest first: setting a time changes no directory's own.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        utimensat(AT_FDCWD, it->c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string archiveMember(const std::string& name, uint32_t stored, uint32_t original, size_t body = SIZE_MAX) {
    std::string h = "\x1A\x08" + name.substr(0, 13);
    h.resize(15, '\0');
    auto put = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(stored, 4);
    put((9 << 9) | (3 << 5) | 2, 2);  // 2 March 1989
    put(0, 2);
    put(0, 2);
    put(original, 4);
    return h + std::string(body == SIZE_MAX ? stored : body, 'z');
}

const std::string kArcEnd("\x1A\x00", 2);

// The unlabelled fixture volume of drive A:.
void buildVolumeA(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root / "util" / "empty", ec);
    fs::create_directories(root / "docs", ec);
    fs::path deep = root;
    for (int i = 0; i < 8; ++i) deep /= "level" + std::to_string(i);
    fs::create_directories(deep, ec);
    writeFile(root / "README.TXT", "read me first");
    writeFile(root / "readme.txt", "the same name in small letters");
    writeFile(root / "COMMAND.COM", std::string(3000, 'c'));
    writeFile(root / ".hidden", "");
    writeFile(root / "Long File Name.txt", "long");
    writeFile(root / "Long File Name Too.txt", "cuts to the same short name");
    writeFile(root / "caf\xC3\xA9 cr\xC3\xA8me.doc", "accented letters");
    writeFile(root / "\xE2\x99\xAA notes \xE2\x86\x92.txt", "characters that are glyphs of control codes");
    writeFile(root / "new\nline", "a line end in a name");
    writeFile(root / "bad\xFF\xFEutf8", "not UTF-8");
    writeFile(root / std::string(255, 'n'), "the longest name");
    writeFile(root / "util" / "FIND.COM", "find");
    writeFile(root / "util" / "TOOLS.ARC",
              archiveMember("PKX.EXE", 10, 2000) + archiveMember("readme.doc", 0, 12) +
                  archiveMember("TWELVECHARSX", 5, 0xFFFFFFFF) + archiveMember("\x82\x83.\x84", 1, 1) + kArcEnd);
    writeFile(root / "util" / "BAD.ARC", archiveMember("CUT.COM", 100, 100).substr(0, 40));
    writeFile(root / "util" / "LIES.ARC", archiveMember("HUGE.DAT", 0x7FFFFFF0, 0x7FFFFFF0, 3));
    std::string many;
    for (int i = 0; i < 40; ++i) many += archiveMember("M" + std::to_string(i) + ".TXT", 1, static_cast<uint32_t>(i));
    writeFile(root / "docs" / "MANY.ARC", many + kArcEnd);
    for (int i = 0; i < 30; ++i) writeFile(root / "docs" / ("a" + std::to_string(i) + ".doc"), std::string(i, 'd'));
    writeFile(deep / "BOTTOM.TXT", "bottom");
    // Four levels of 250-byte names: a path of over a thousand characters.
    fs::path chain = root / "chain";
    for (int i = 0; i < 4; ++i) chain /= std::string(249, static_cast<char>('p' + i)) + std::to_string(i);
    fs::create_directories(chain, ec);
    writeFile(chain / "DEEPEST.TXT", "at the end of a long path");
    writeFile(chain / "IN.ARC", archiveMember("INNER.TXT", 2, 2) + kArcEnd);
    fs::create_directory_symlink("util", root / "link", ec);
    fixTimes(root);
}

// The labelled fixture volume of drive B: (WORK), with two directories
// whose paths agree in their first 80 characters.
const std::string kLongDirB(70, 'w');

void buildVolumeB(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root / "sub", ec);
    fs::create_directories(root / kLongDirB / "first-of-two", ec);
    fs::create_directories(root / kLongDirB / "first-of-two-more", ec);
    writeFile(root / ".tavix-label", "WORK");
    writeFile(root / "AUTOEXEC.BAT", "@echo off");
    writeFile(root / "sub" / "NOTES.TXT", "notes");
    writeFile(root / "sub" / "X.ARC", kArcEnd);
    writeFile(root / kLongDirB / "first-of-two" / "ONE.TXT", "one");
    writeFile(root / kLongDirB / "first-of-two-more" / "TWO.TXT", "two");
    fixTimes(root);
}

void removeAll(const fs::path& path) {
    std::error_code ec;
    // Permissions are never changed by the program; links are not followed.
    fs::remove_all(path, ec);
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads the volume in the drive's top directory as the volume dialog does,
// into the catalog under its label (or `name`).
CatalogNode* catalogueVolume(const std::string& drive, const char* name) {
    changeDirectory(drive + ":\\");
    CatalogNode* volume = newNode();
    readLabel(volume);
    if (name) volume->setName(name);
    scanVolume(volume);
    prefixDirectoryPaths(volume);
    insertChild(volume, catalogRoot);
    return volume;
}

CatalogNode* addNode(CatalogNode* parent, std::string_view name, uint8_t attr, double size, uint16_t date) {
    CatalogNode* node = newNode();
    node->setName(name);
    node->attr = attr;
    node->size = size;
    node->date = date;
    insertChild(node, parent);
    return node;
}

CatalogNode* addDirectory(CatalogNode* volume, std::string_view path) {
    CatalogNode* dir = newNode();
    setNodePath(dir, path);
    insertChild(dir, volume);
    return dir;
}

void saveFixture(const char* name) {
    changeDirectory("F:\\");
    check(saveCatalogFile(name, catalogRoot), "cannot write a fixture catalog");
}

// The fixture catalogs, written once by the program itself:
//   SMALL.CAT  WORK: with comments;
//   LARGE.CAT  also DISK1: (volume A:), a volume of a hundred entries with
//              long comments and large figures, and one of the widest values
//              a disk of today gives;
//   CUT.CAT    LARGE.CAT cut off in its middle;
//   DEEP.CAT   SMALL.CAT and a volume of directory paths of 81 to 1,000
//              characters, some agreeing in their first 80;
//   BOUNDS.CAT sizes, dates and attributes at their bounds (entries of
//              2^63 bytes, 2^128 bytes free);
//   CRONLY.CAT SMALL.CAT with lines ended by CR alone;
//   OLDCUT.CAT WORK: as a catalog written before paths were kept whole
//              holds it: every path cut to 80, comments on its entries.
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
    saveFixture("SMALL.CAT");

    std::string small = fileBytes(fixtures / "SMALL.CAT");
    std::string crOnly;
    for (size_t i = 0; i < small.size(); ++i)
        if (!(small[i] == '\n' && i > 0 && small[i - 1] == '\r')) crOnly += small[i];
    writeFile(fixtures / "CRONLY.CAT", crOnly);

    // Old-style: the same volume with its paths cut to 80 and a comment on
    // every entry.
    for (CatalogNode* dir = work->firstChild; dir; dir = dir->next) {
        std::string path(dir->textView());
        if (path.size() > kTextMax) setNodePath(dir, path.substr(0, kTextMax));
        for (CatalogNode* e = dir->firstChild; e; e = e->next) setNodeText(e, "old comment on " + std::string(e->name()));
    }
    saveFixture("OLDCUT.CAT");
    newCatalog();
    work = catalogueVolume("B", nullptr);
    setNodeText(work, "the work disk");

    CatalogNode* deepVolume = addNode(catalogRoot, "DEEP:", 0x18, 123456789, 0);
    setNodeText(deepVolume, "paths longer than a row");
    const std::string base = "DEEP:\\" + std::string(74, 'x');  // 80 characters
    for (const std::string& path :
         {std::string("DEEP:"), base, base + "a", base + "b", base + "\\" + std::string(80, 'y'),
          base + "\\" + std::string(174, 'z'), base + "\\" + std::string(914, 'q')}) {
        CatalogNode* dir = addDirectory(deepVolume, path);
        for (int i = 0; i < 3; ++i) {
            CatalogNode* e = addNode(dir, "F" + std::to_string(path.size()) + "_" + std::to_string(i) + ".TXT", 0x20,
                                     static_cast<double>(path.size() * 100 + i), 0x1262);
            if (i == 0) setNodeText(e, "in a directory of " + std::to_string(path.size()) + " characters");
        }
        addNode(dir, "SUBDIR", 0x10, -1, 0x1262);
    }
    saveFixture("DEEP.CAT");
    newCatalog();

    CatalogNode* bounds = addNode(catalogRoot, "BOUNDS:", 0x18, 340282366920938463463374607431768211456.0, 0xFFFF);
    setNodeText(bounds, std::string(80, '\xFE'));
    CatalogNode* none = addNode(catalogRoot, "NOSPACE:", 0x08, 0, 0);
    addDirectory(none, "NOSPACE:");
    CatalogNode* top = addDirectory(bounds, "BOUNDS:");
    addNode(top, "HUGE.DAT", 0x20, 9223372036854775808.0, 0xFFFF);
    addNode(top, "ZERO.DAT", 0x20, 0, 0);
    addNode(top, "ALLATTR", 0xFF, 9223372036854774784.0, 0x8000);
    addNode(top, std::string(12, '\xFF'), 0x20, 1, 0x0021);
    addNode(top, "D", 0x10, -1, 0xFFFF);
    CatalogNode* blank = addNode(top, "            ", 0x20, 2, 0x1262);
    setNodeText(blank, " ");
    saveFixture("BOUNDS.CAT");
    newCatalog();

    work = catalogueVolume("B", nullptr);
    setNodeText(work, "the work disk");
    catalogueVolume("A", "DISK1:");
    CatalogNode* big = addNode(catalogRoot, "BIG:", 0x18, 1e12, 0);
    CatalogNode* dir = addDirectory(big, "BIG:");
    for (int i = 0; i < 100; ++i) {
        CatalogNode* e = addNode(dir, "FILE" + std::to_string(i) + ".DAT", i % 7 == 0 ? 0x21 : 0x20, i * 1e9,
                                 static_cast<uint16_t>((i << 9) | (((i % 12) + 1) << 5) | ((i % 28) + 1)));
        if (i % 3 == 0) setNodeText(e, std::string(80, static_cast<char>('A' + i % 26)));
    }
    // The widest values a catalog read from a disk of today holds: a name
    // of twelve accented letters, a size of twelve digits, the last date,
    // a volume name of twelve characters and a directory text of eighty.
    CatalogNode* wide = addNode(catalogRoot, "ABCDEFGHIJK:", 0x18, 999999999999.0, 0);
    CatalogNode* wideTop = addDirectory(wide, "ABCDEFGHIJK:");
    CatalogNode* deepDir = addDirectory(wide, "ABCDEFGHIJK:\\" + std::string(30, 'D') + "\\" + std::string(36, 'E'));
    for (CatalogNode* d : {wideTop, deepDir}) {
        CatalogNode* e = addNode(d, "\x80\x81\x82\x83\x84\x85\x86\x87.\x88\x89\x8A", 0x21, 999999999999.0, 0xFF9F);
        setNodeText(e, std::string(80, '\xDB'));
    }
    saveFixture("LARGE.CAT");
    std::error_code ec;
    uintmax_t size = fs::file_size(fixtures / "LARGE.CAT", ec);
    fs::copy_file(fixtures / "LARGE.CAT", fixtures / "CUT.CAT", fs::copy_options::overwrite_existing, ec);
    fs::resize_file(fixtures / "CUT.CAT", size / 2, ec);
    freeSubtree(catalogRoot);
    catalogRoot = nullptr;
}

// The fixture defaults files (index 0 is none): the built-in values as the
// program writes them; odd values (marks of code 26 and of a digit, widths
// of 0, start columns negative and huge, colours of 200, masks of twelve
// characters, a catalog name of 80); an empty file; a file that ends after
// its switches; colours out of range every way; lines of garbage; numbers
// beyond 16 bits.
std::string defaultsLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void buildFixtureDefaults(const fs::path& fixtures) {
    resetProgramState("", kStartMemory);
    unmapAllDrives();
    mapDrive('F', fixtures.string());
    changeDirectory("F:\\");
    writeDefaults("BUILTIN.DEF");
    const std::string twelve = "ABCDEFGH.XYZ";
    writeFile(fixtures / "ODD.DEF",
              defaultsLines({"C:\\" + std::string(73, 'K') + ".CAT", "200", "15", "1", "10", "7", "4", "3", "10", "14",
                             "1", "7", "1", "1", "1", std::string("\x1A") + "   5   0", "*  -5  14", "*32767   9",
                             "9   1 255", "* 255 255", "*-32768  65", "*   0   0", twelve, twelve, "*", "*.COM",
                             " ", "", "*.*", "?", "\xAF\xAE", "\xFE" + std::string(11, '\xFF'), "", "", "", "", "", "",
                             "", "", "ODD.DEF"}));
    writeFile(fixtures / "EMPTY.DEF", "");
    writeFile(fixtures / "SHORT.DEF", defaultsLines({"SHORT.CAT", "0", "15", "1", "10", "7", "4", "3", "10", "14", "0",
                                                     "1", "0", "1", "0"}));
    // The colours, then the lines of the built-in file from its print items on.
    std::string builtIn = fileBytes(fixtures / "BUILTIN.DEF");
    size_t from = 0;
    for (int line = 0; line < 15 && from != std::string::npos; ++line) from = builtIn.find("\r\n", from) + 2;
    writeFile(fixtures / "COLOURS.DEF", defaultsLines({"CATALOG.CAT", "-1", "32767", "16", "255", "128", "-32768", "8",
                                                       "31", "200", "0", "0", "1", "0", "0"}) +
                                            builtIn.substr(from));
    writeFile(fixtures / "GARBAGE.DEF", std::string("\x00\x1A\r\r\n\n", 6) + std::string(300, 'g') + "\r\n12abc\r\n" +
                                            "\t 7 \t\r\n-\r\n+5\r\n$1F\r\n" + std::string(200, '\x1A'));
    writeFile(fixtures / "WIDE.DEF",
              defaultsLines({"CATALOG.CAT", "0", "15", "1", "10", "7", "4", "3", "10", "14", "0", "5", "1", "0", "0",
                             "*   5  14", "*   1 1000", "*   1-100", "*1000   9", "*-999   1", "*   1 999", "*   0 9999",
                             "", "*.COM", "", "*.EXE", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "WIDE.DEF"}) +
                  defaultsLines({"99999", "70000"}));
}

const char* const kDefaultsFixtures[] = {nullptr,       "BUILTIN.DEF", "ODD.DEF",     "EMPTY.DEF",
                                         "SHORT.DEF",   "COLOURS.DEF", "GARBAGE.DEF", "WIDE.DEF"};
const char* const kCatalogFixtures[] = {nullptr,      "SMALL.CAT",  "LARGE.CAT",  "CUT.CAT",
                                        "DEEP.CAT",   "BOUNDS.CAT", "CRONLY.CAT", "OLDCUT.CAT"};
// The free space every drive reports: a disk of today, none, a figure of 30
// digits, and the largest the host can give (2^128).
constexpr double kFreeSpaces[] = {25271541760.0, 0.0, 1.8e29, 340282366920938463463374607431768211456.0};
double fuzzFreeSpace = kFreeSpaces[0];
double fixedFreeSpace() { return fuzzFreeSpace; }

// The catalog names the command line may give.
const char* const kCommandLineNames[] = {"catalog.cat", "c:\\..\\Large.cat", "a:\\util\\tools.arc",
                                         ("c:\\a-name-of-ninety-characters-that-is-far-too-long-for-any-field-of-the-"
                                          "screen-at-all.cat")};

struct World {
    fs::path a, b, current, fixtures, printer, missingPrinter, check;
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
        w.missingPrinter = base / "no-such-folder" / "printer.out";
        w.check = base / "check";
        freeSpaceOverride = fixedFreeSpace;
        std::error_code ec;
        fs::create_directories(w.fixtures, ec);
        fs::create_directories(w.check, ec);
        buildVolumeA(w.a);
        buildVolumeB(w.b);
        buildFixtureCatalogs(w.fixtures, w.a, w.b);
        buildFixtureDefaults(w.fixtures);
        // A command that exits too soon, or fails, must not hold a run up.
        setPrinterTimeoutMs(2000);
    }
    return w;
}

// --- the checks ---------------------------------------------------------------

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The catalog below `node` is a tree of four levels whose parent references
// are right; with `whole`, its lists are in ascending name order and no
// erased entry is left (as at the end of a run). Its charges.
uint64_t checkTree(const CatalogNode* node, int level, bool whole) {
    uint64_t charge = NodeSize + (node->hasText() ? textCharge(node->textView().size()) : 0);
    if (node->hasLongName()) charge += longNameCharge(node->longName().size());
    check(level < 3 || !node->firstChild, "a node below the entry level");
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        check(child->parent == node, "a child whose parent is another node");
        if (whole) {
            if (child->next) check(!nameLess(child->next->name(), child->name()), "a child list out of order");
            check(level < 2 || child->name().empty() || static_cast<unsigned char>(child->name()[0]) != 0xAF,
                  "an erased entry outlived the View");
        }
        charge += checkTree(child, level + 1, whole);
    }
    return charge;
}

// Every setting the defaults file keeps, as text, marks as the writer
// writes them.
std::string describeSettings() {
    std::string out = defaultCatalogName + '|';
    for (int slot = 0; slot < kColorSlotCount; ++slot) out += std::to_string(colorScheme.colors[slot]) + ',';
    for (bool on : {titleScreenOn, autoSortOn, archiveReadOn, includeActive, excludeActive}) out += on ? '1' : '0';
    for (int k = 1; k <= kPrintItemCount; ++k) {
        const PrintItem& item = printItem(k);
        out += '|';
        out += static_cast<unsigned char>(item.mark) < ' ' ? ' ' : item.mark;
        out += std::to_string(item.startColumn) + '/' + std::to_string(item.width);
    }
    for (int slot = 0; slot < kMaskSlots; ++slot) out += '|' + maskSet.exclude[slot] + '|' + maskSet.include[slot];
    return out;
}

void overrun(int row, int col, std::string_view text) {
    fail("a text of " + std::to_string(text.size()) + " characters written at row " + std::to_string(row) +
         ", column " + std::to_string(col) + " runs past the row: \"" + std::string(text) + "\"");
}

void runOn(int row, int col, bool scrolled) {
    fail(scrolled ? "the text window (its bottom row " + std::to_string(row) + ") scrolled"
                  : "a text wrapped into row " + std::to_string(row) + ", column " + std::to_string(col));
}

std::string screenText();

// The headless console with the checks made at every wait for a key.
class FuzzBackend : public HeadlessBackend {
public:
    bool traceWaits = false;
    void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) override {
        if (wait) {
            if (traceWaits) std::fprintf(stderr, "wait %d:\n%s", waits + 1, screenText().c_str());
            if (catalogRoot) {
                checkTree(catalogRoot, 0, false);
                checkChangesMarked();
            }
            check(hardwareCursorVisible == hostPastesTaken(),
                  hardwareCursorVisible ? "the cursor shows where no line editor waits"
                                        : "a line editor waits with the cursor hidden");
        }
        HeadlessBackend::collectKeys(buffer, pasted, wait);
    }

private:
    // A catalog that has changed since the last wait for a key has
    // changesMade on (or an erased entry pending, which sets it when the
    // View ends), so that the exit and Read ask to save it; unless it is
    // another catalog (newCatalog made one, or a file was read into it), or
    // one being read that has just met a failure (the reader waits on its
    // message with the catalog half read; it is then dropped, or kept as
    // far as the file allowed).
    void checkChangesMarked() {
        std::string now;
        describeCatalogTree(catalogRoot, now);
        bool unflagged = !changesMade && !erasePending;
        int failures = (catalogIoError ? 1 : 0) | (catalogEndedEarly ? 2 : 0) | (outOfMemory ? 4 : 0);
        uint64_t catalogs = catalogsMade() + catalogFilesRead();
        if (unflagged && lastUnflagged_ && catalogs == lastCatalogs_ && failures == lastFailures_ && now != lastTree_)
            fail("the catalog changed and changesMade is off: the change would be lost without a question");
        lastTree_ = std::move(now);
        lastUnflagged_ = unflagged;
        lastCatalogs_ = catalogs;
        lastFailures_ = failures;
    }
    std::string lastTree_;
    bool lastUnflagged_ = false;
    uint64_t lastCatalogs_ = 0;
    int lastFailures_ = 0;
};

// --- the input ----------------------------------------------------------------

struct Options {
    uint8_t bits0 = 0, bits1 = 0, bits2 = 0;
    int catalog() const { return (bits0 & 3) | ((bits1 >> 5) & 1) << 2; }
    int defaults() const { return bits1 & 7; }
    int printer() const { return (bits1 >> 3) & 3; }
};

// The keys of the input after its options, strokes and pastes in order.
void decodeKeys(const uint8_t* data, size_t size, HeadlessBackend& console) {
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
        if (data[i] == 0xFE && i + 1 < size) {
            size_t length = std::min<size_t>(data[i + 1], size - i - 2);
            console.addStrokes(std::move(strokes));
            strokes.clear();
            console.addPaste(std::string_view(reinterpret_cast<const char*>(data + i + 2), length));
            i += 2 + length;
            continue;
        }
        KeyStroke stroke;
        oneKey(stroke);
        strokes.push_back(stroke);
    }
    // The keys that end a run from wherever it waits: Esc a dozen times
    // leaves every list and dialog; then Esc, N, Y answers the save question
    // with N and confirms the exit, and Esc, Y confirms an exit with nothing
    // to save (a fixed cycle would fall into step with the menu's own).
    for (int k = 0; k < 12; ++k) strokes.push_back({27});
    for (int k = 0; k < 6; ++k)
        for (uint8_t key : {uint8_t{27}, uint8_t{'N'}, uint8_t{'Y'}}) strokes.push_back({key});
    for (int k = 0; k < 6; ++k)
        for (uint8_t key : {uint8_t{27}, uint8_t{'Y'}}) strokes.push_back({key});
    console.addStrokes(std::move(strokes));
}

uint64_t budgetFor(const Options& o, size_t size) {
    if (!(o.bits0 & 4)) return 64ull * 1024 * 1024;
    switch (o.bits2 & 3) {
    case 0: return 9000 + size * 7 % 6000;
    case 1: return 2000 + size * 13 % 3000;
    case 2: return 100 + size * 11 % 500;
    default: return 20000 + size * 31 % 60000;
    }
}

std::string screenText() {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) {
        std::string line;
        for (int col = 0; col < kScreenColumns; ++col) {
            uint8_t c = cellMemory[row * kScreenColumns + col].ch;
            line += c >= 32 && c < 127 ? static_cast<char>(c) : c == 0 ? ' ' : '#';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += "|" + line + "\n";
    }
    return text;
}

// What two runs of one input must agree on: how the run ended, the screen
// (characters and colours), the catalog and the files the run left.
std::string fingerprint(bool ranToEnd, const HeadlessBackend& console) {
    std::string out = std::string(ranToEnd ? "end " : "cut ") + std::to_string(console.waits) + "\n";
    for (const Cell& cell : cellMemory) {
        out += static_cast<char>(cell.ch);
        out += static_cast<char>(cell.attr);
    }
    if (catalogRoot) describeCatalogTree(catalogRoot, out);
    for (const fs::path& folder : {world().a, world().b, world().current}) {
        std::error_code ec;
        std::vector<std::string> files;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path().string() + " " + std::to_string(it->file_size(ec)));
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) out += f + "\n";
    }
    return out;
}

std::string runOnce(const uint8_t* data, size_t size) {
    const World& w = world();
    Options o;
    if (size > 0) o.bits0 = data[0];
    if (size > 1) o.bits1 = data[1];
    if (size > 2) o.bits2 = data[2];
    const size_t header = std::min<size_t>(size, 3);
    data += header;
    size -= header;
    const int descriptorsBefore = openDescriptors();

    // The world afresh: the volumes, the current directory with its
    // catalog and defaults file, an empty printer.
    removeAll(w.a);
    removeAll(w.b);
    removeAll(w.current);
    buildVolumeA(w.a);
    buildVolumeB(w.b);
    std::error_code ec;
    fs::create_directories(w.current, ec);
    if (const char* catalog = kCatalogFixtures[o.catalog()])
        fs::copy_file(w.fixtures / catalog, w.current / "CATALOG.CAT", ec);
    if (const char* defaults = kDefaultsFixtures[o.defaults()])
        fs::copy_file(w.fixtures / defaults, w.current / "TAVIX.DEF", ec);
    writeFile(w.printer, "");
    unsetenv("TAVIX_CATALOG");  // the catalog is the working folder's own
    switch (o.printer()) {
    case 0: setenv("TAVIX_PRINTER", w.printer.c_str(), 1); break;
    case 1: setenv("TAVIX_PRINTER", "|exit 3", 1); break;
    case 2: setenv("TAVIX_PRINTER", "|cat >/dev/null; exit 1", 1); break;
    default: setenv("TAVIX_PRINTER", w.missingPrinter.c_str(), 1); break;
    }

    const uint64_t budget = budgetFor(o, size);
    fuzzFreeSpace = kFreeSpaces[(o.bits2 >> 2) & 3];
    auto owned = std::make_unique<FuzzBackend>();
    FuzzBackend* console = owned.get();
    setConsoleBackend(std::move(owned));
    resetProgramData(budget);
    console->runResult = (o.bits1 & 0x40) ? 2 : 0;
    if (const char* trace = std::getenv("TAVIX_FUZZ_TRACE")) console->traceWaits = std::string_view(trace) == "2";
    decodeKeys(data, size, *console);
    unmapAllDrives();
    mapDrive('A', w.a.string());
    mapDrive('B', w.b.string());
    mapDrive('C', w.current.string());
    setStartDirectory(w.current.string());
    forgetHostListings();
    setTextBufferSize((o.bits0 & 0x80) ? 2 + size % 13 : size_t{1} << 16);
    std::string programName = "tavix", parameter = kCommandLineNames[(o.bits2 >> 4) & 3];
    char* argv[] = {programName.data(), parameter.data(), nullptr};
    setCommandLine((o.bits1 & 0x80) ? 2 : 1, argv);

    rowOverrunSeen = overrun;
    windowRunOnSeen = runOn;
    bool ranToEnd = false;
    try {
        startUp();
        if (!kDefaultsFixtures[o.defaults()]) {
            autoSortOn = (o.bits0 & 8) != 0;
            includeActive = (o.bits0 & 0x10) != 0;
            excludeActive = (o.bits0 & 0x20) != 0;
            maskSet.exclude[0] = "*.DOC";
            archiveReadOn = (o.bits0 & 0x40) == 0;
        }
        readCatalog(17, 8);
        mainMenu();
        endProgram();
        ranToEnd = true;
    } catch (const HeadlessScriptEnded&) {
        // The keys ran out where the program waited for one.
    } catch (...) {
        fail("an exception other than the end of the keys left the program");
    }
    rowOverrunSeen = nullptr;
    windowRunOnSeen = nullptr;

    if (std::getenv("TAVIX_FUZZ_TRACE")) {
        // For a person looking at one input: how the run ended, and the
        // screen as it was then.
        std::fprintf(stderr, "%s, %zu strokes left, %d waits\n%s", ranToEnd ? "ran to its end" : "keys ran out",
                     console->strokesLeft(), console->waits, screenText().c_str());
    }
    std::string print = std::getenv("TAVIX_FUZZ_TWICE") ? fingerprint(ranToEnd, *console) : std::string();

    // What a run cut short may have left in the middle.
    endSearch();
    endPrinterJob();
    takeIoResult();
    if (ranToEnd) {
        check(quitRequested, "the main menu returned without a confirmed exit");
        check(catalogRoot != nullptr, "no catalog at the end");
        uint64_t charge = checkTree(catalogRoot, 0, true);
        check(memoryBalance() == static_cast<int64_t>(budget) - static_cast<int64_t>(charge),
              "memory charged and not given back, or given back twice");

        // The catalog written and read back, with memory enough; then the
        // settings likewise.
        std::string before;
        describeCatalogTree(catalogRoot, before);
        mapDrive('F', w.check.string());
        setMemoryBudget(kStartMemory);
        memoryCharge(charge);  // the tree's, as the books held them
        setTextBufferSize(size_t{1} << 16);
        check(saveCatalogFile("F:\\ROUND.CAT", catalogRoot), "the catalog cannot be written");
        std::string written = fileBytes(w.check / "ROUND.CAT");
        freeSubtree(catalogRoot);
        catalogRoot = nullptr;
        check(memoryBalance() == static_cast<int64_t>(kStartMemory),
              "freeing the catalog gave back other than it was charged");
        check(catalogRecordsInUse() == CatalogRecordCounts{0, 0, 0, 0}, "records in use when no catalog is left");
        newCatalog();
        check(loadCatalogFile("F:\\ROUND.CAT", catalogRoot), "the catalog written does not open");
        check(!catalogIoError && !outOfMemory && !catalogEndedEarly, "the catalog written does not read back");
        std::string after;
        describeCatalogTree(catalogRoot, after);
        check(before == after, "the catalog read back differs from the one written");
        check(saveCatalogFile("F:\\ROUND2.CAT", catalogRoot) && fileBytes(w.check / "ROUND2.CAT") == written,
              "writing what was read back gives another file");

        std::string settings = describeSettings();
        writeDefaults("F:\\ROUND.DEF");
        check(takeIoResult() == kDosOk, "the settings cannot be written");
        setBuiltInSettings();
        readDefaults("F:\\ROUND.DEF");
        check(describeSettings() == settings, "the settings read back differ from those written");
    }
    resetProgramData(kStartMemory);
    // Nodes a dialog held when the keys ran out (a volume being read) are
    // in no tree; in the program they live until it ends.
    reclaimAllCatalogRecords();
    takeIoResult();
    check(openDescriptors() == descriptorsBefore, "a descriptor left open");
    return print;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string first = runOnce(data, size);
    if (std::getenv("TAVIX_FUZZ_TWICE")) {
        std::string second = runOnce(data, size);
        if (first != second) {
            size_t at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
            std::fprintf(stderr, "first:  ...%s\nsecond: ...%s\n", first.substr(at > 40 ? at - 40 : 0, 200).c_str(),
                         second.substr(at > 40 ? at - 40 : 0, 200).c_str());
            fail("two runs of the same input ended differently, from byte " + std::to_string(at));
        }
    }
    return 0;
}
