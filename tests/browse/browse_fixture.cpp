/*
 * Builds catalogs in memory through the program's own node functions, so the browse tests need no
 * disk or catalog file. BrowseTest::start resets the program and makes the empty catalog; the
 * builders then hang volumes, directories and entries under catalogRoot, and so must run after it.
 * The remaining helpers give the text and colours that the screen is compared with.
 */
#include "browse/browse_fixture.h"

#include "browse/list_box.h"
#include "browse/maintenance.h"
#include "browse/search.h"
#include "screen/colors.h"
#include "screen/text_helpers.h"

// May be called again in the middle of a test. The reset frees the former catalog, so node
// pointers from before the call are no longer valid.
void BrowseTest::start(std::string_view script, uint64_t memory) {
    resetProgramState(script, memory);
    resetListBoxState();
    resetSearchState();
    resetMaintenanceState();
    newCatalog();
}

CatalogNode* addVolume(std::string_view name, double freeBytes) {
    CatalogNode* volume = newNode();
    volume->setName(name);
    volume->attr = kAttrVolume | kAttrDirectory;
    volume->size = freeBytes;
    insertChild(volume, catalogRoot);
    addDirectory(volume, name);
    return volume;
}

CatalogNode* addDirectory(CatalogNode* volume, std::string_view text) {
    CatalogNode* dir = newNode();
    setNodePath(dir, text);
    insertChild(dir, volume);
    return dir;
}

CatalogNode* directoryOf(CatalogNode* volume, std::string_view text) {
    for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
        if (dir->textView() == text) return dir;
    return nullptr;
}

CatalogNode* addFile(CatalogNode* dir, std::string_view name, double size, uint16_t date, uint8_t attr) {
    CatalogNode* entry = newNode();
    entry->setName(name);
    entry->size = size;
    entry->date = date;
    entry->attr = attr;
    insertChild(entry, dir);
    return entry;
}

CatalogNode* addSubdirectory(CatalogNode* dir, std::string_view name) {
    return addFile(dir, name, -1, 0x1262, kAttrDirectory);
}

std::string buildDeepVolume() {
    CatalogNode* deep = addVolume("DEEP:");
    std::string path = "DEEP:";
    // Each part adds 9 characters, so the path is 5 + 8 * 9 = 77 long. With \ALPHA1 and \ALPHA2
    // added, the two paths first differ at character 84.
    for (int i = 1; i <= 8; ++i) path += "\\DIRNAME" + std::to_string(i);
    CatalogNode* dirname8 = addDirectory(deep, path);
    addSubdirectory(dirname8, "ALPHA1");
    addSubdirectory(dirname8, "ALPHA2");
    addFile(addDirectory(deep, path + "\\ALPHA1"), "ONE.TXT");
    CatalogNode* alpha2 = addDirectory(deep, path + "\\ALPHA2");
    addFile(alpha2, "TWO.TXT");
    addFile(alpha2, "THREE.TXT");
    return path;
}

void buildWorkVolume() {
    CatalogNode* work = addVolume("WORK:", 1234567);
    CatalogNode* top = directoryOf(work, "WORK:");
    // The date works out to 0x1262, the same as addFile's default.
    addFile(top, "README.TXT", 512, (9 << 9) | (3 << 5) | 2);
    addSubdirectory(top, "UTIL");
    addFile(top, "AUTOEXEC.BAT", 80);
    CatalogNode* util = addDirectory(work, "WORK:\\UTIL");
    addFile(util, "FIND.COM", 6000);
    addFile(util, "TOOLS.ARC", 20000);
    CatalogNode* archive = addDirectory(work, "WORK:\\UTIL\\TOOLS.ARC");
    addFile(archive, "PKX.EXE", 3000, 0x1262, 0);
}

EntryList catalogList() { return buildEntryList(countEntries()); }

std::string entryLine(int line, int col, int row) { return screenText(row + 1 + line, col + 1, 20); }

std::string lineText(int index, std::string_view name) {
    // 5 + 2 + 12 + 1 = 20 characters, the width that entryLine reads.
    return padLeft(std::to_string(index), 5) + ". " + padRight(name, 12) + " ";
}

int16_t selectAttr() { return attrOf(kSelectBackground, kSelectText); }

std::string namesOf(const EntryList& list) {
    std::string names;
    // The list's entries are numbered from 1.
    for (int i = 1; i <= list.count; ++i) {
        if (i > 1) names += ' ';
        names += list.entries[static_cast<size_t>(i)]->name();
    }
    return names;
}
