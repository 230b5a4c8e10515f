/*
 * Scans a mapped fixture drive into a catalog tree and turns the result into plain strings and
 * vectors that tests can compare. recordScan does the whole round: it maps the drive, scans with
 * callbacks that log into its own result, describes the tree, then saves it through drive B: and
 * reads the bytes back. The query helpers below it walk the tree by firstChild and next, two
 * levels deep, directories and then their entries, without changing it.
 */
#include "reader/scan_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "reader/read_disks.h"
#include "support/fixture_drive.h"
#include "support/read_ahead_setting.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "reader/dir_scanner.h"

CatalogNode* scanFixtureVolume(const ScanReport& report) {
    CatalogNode* volume = newNode();
    volume->setName("TEST:");
    scanVolume(volume, report);
    return volume;
}

CatalogNode* scanFixtureVolume() { return scanFixtureVolume(ScanReport{}); }

namespace {

// The callbacks carry no context of their own, so this pointer tells them where to log. They
// dereference it unchecked, so it must be set for as long as a scan can call them.
std::vector<std::string>* screenTrace = nullptr;
void traceDirectory(std::string_view path) { screenTrace->push_back("dir [" + std::string(path) + "]"); }
void traceNode() { screenTrace->push_back("mem " + std::to_string(memoryFree())); }
void traceUnlisted(std::string_view path) { screenTrace->push_back("unlisted [" + std::string(path) + "]"); }

}  // namespace

RecordedScan recordScan(const std::string& top, int threads, const std::string& folder) {
    RecordedScan out;
    ReadAheadSetting setting(threads);
    mapFixtureDrive(top);
    // Cleared first so that the flag copied after the scan speaks for this scan alone.
    outOfMemory = false;
    screenTrace = &out.screen;
    ScanReport report{traceDirectory, traceNode, traceUnlisted};
    CatalogNode* volume = scanFixtureVolume(report);
    screenTrace = nullptr;
    out.outOfMemory = outOfMemory;
    out.directoriesTaken = readAheadStats().directoriesTaken;
    // Taken before the paths are prefixed, so the description shows the directory texts as the
    // scan left them.
    out.description = describeVolume(volume);
    // The catalog file as the program writes it once the volume is in.
    prefixDirectoryPaths(volume);
    CatalogNode* root = newNode();
    root->setName("root");
    // From here the volume hangs under root, and freeing root's subtree releases both.
    insertChild(volume, root);
    mapDrive('B', folder);
    // When the save fails, catalogFile stays empty.
    if (saveCatalogFile("B:\\SCAN.CAT", root)) {
        std::ifstream file(folder + "/SCAN.CAT", std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        out.catalogFile = bytes.str();
    }
    freeSubtree(root);
    mapFixtureDrive(top);
    return out;
}

std::vector<std::string> describeVolume(const CatalogNode* volume) {
    std::vector<std::string> lines;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        lines.push_back("[" + std::string(dir->textView()) + "]");
        for (const CatalogNode* e = dir->firstChild; e; e = e->next) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, " %02X %.0f %04X", e->attr, e->size, e->date);
            // The name is added outside the fixed buffer, which holds just the numbers: attr 0x20,
            // size 1000 and date 0x1262 give " 20 1000 1262".
            std::string line = "  " + std::string(e->name()) + buffer;
            if (e->hasText()) line += " {" + std::string(e->textView()) + "}";
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> directoryTexts(const CatalogNode* volume) {
    std::vector<std::string> texts;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) texts.emplace_back(dir->textView());
    return texts;
}

std::vector<std::string> entryNames(const CatalogNode* volume, const std::string& text) {
    std::vector<std::string> names;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        if (dir->textView() != text) continue;
        for (const CatalogNode* e = dir->firstChild; e; e = e->next) names.emplace_back(e->name());
        // Only the first directory with that text counts.
        break;
    }
    return names;
}

CatalogNode* findEntry(const CatalogNode* volume, const std::string& text, const std::string& name) {
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
        if (dir->textView() == text) return findChild(name, dir);
    return nullptr;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string oneMemberArchive() {
    std::string a = "\x1A\x08PKX.EXE";
    // Marker, method and name take 9 bytes; zeros fill the name field to 13, so the header's
    // numbers start at offset 15.
    a.resize(15, '\0');
    // The explicit length keeps the zero bytes, at which a plain literal would end. E8 03 00 00,
    // low byte first, is 0x3E8, or 1000.
    a += std::string("\0\0\0\0\x62\x12\0\0\0\0\xE8\x03\0\0", 14);  // stored 0, date, time, CRC, 1000
    return a + std::string("\x1A\x00", 2);
}
