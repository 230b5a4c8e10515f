// A small catalog built node by node for the browse tests, on the headless
// console with the program's built-in state.
#pragma once

#include <string>
#include <string_view>

#include "browse/entry_list.h"
#include "screen/dialog_box.h"
#include "support/harness.h"

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // Built-in state, `script` as the keys to come, an empty catalog.
    void start(std::string_view script = "", uint64_t memory = 256ull * 1024 * 1024);
};

// A volume node under the root (attr 0x18, its free bytes as size) with its
// top directory node, whose text is the volume's name.
CatalogNode* addVolume(std::string_view name, double freeBytes = 0);
// A directory node under the volume with the given text (the volume's name
// and the path), kept whole.
CatalogNode* addDirectory(CatalogNode* volume, std::string_view text);
// The volume's directory node whose text is `text`.
CatalogNode* directoryOf(CatalogNode* volume, std::string_view text);
// An entry of a directory node: a file (attr 0x20) unless `attr` says
// otherwise; a subdirectory entry gets size -1.
CatalogNode* addFile(CatalogNode* dir, std::string_view name, double size = 100, uint16_t date = 0x1262,
                     uint8_t attr = kAttrArchive);
CatalogNode* addSubdirectory(CatalogNode* dir, std::string_view name);
// The volume DEEP: with DEEP:\DIRNAME1\...\DIRNAME8 (77 characters, holding
// the subdirectories ALPHA1 and ALPHA2), DEEP:\...\ALPHA1 holding ONE.TXT
// and DEEP:\...\ALPHA2 holding TWO.TXT and THREE.TXT: two paths that differ
// only after their 80th character. The catalog list is THREE.TXT TWO.TXT
// ONE.TXT ALPHA1 ALPHA2. Returns the path of DIRNAME8.
std::string buildDeepVolume();
// The volume WORK: (1,234,567 bytes free) with WORK:\UTIL (holding FIND.COM
// and TOOLS.ARC) and the archive WORK:\UTIL\TOOLS.ARC (holding PKX.EXE); the
// top directory holds README.TXT, UTIL and AUTOEXEC.BAT.
void buildWorkVolume();

// The catalog list as it stands.
EntryList catalogList();
// Entry line `line` (1 to 12) of a box at (col, row): the 20 characters after
// its left border.
std::string entryLine(int line, int col = 1, int row = 1);
// The entry line text drawEntryLine gives index `index` named `name`.
std::string lineText(int index, std::string_view name);
int16_t selectAttr();
// The names of the list's entries in order, separated by blanks.
std::string namesOf(const EntryList& list);
