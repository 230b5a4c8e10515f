#include "shell/start_up.h"

#include "browse/browse_screen.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/host/dos_text.h"
#include "platform/host/host_info.h"
#include "print/print_dialog.h"
#include "print/print_layout.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "settings/defaults_file.h"

namespace {

// The logo: "Tavix" in double-line block letters on rows 3 to 7, columns 25
// to 51; the capital in light red, "av" in light blue, "ix" in light green,
// the low letters leaving row 3 free for the version text above "ix".
struct LogoPiece {
    int row;
    int col;
    int color;
    const char* text;  // code page 437
};

constexpr int kLightRed = 12, kLightBlue = 9, kLightGreen = 10, kWhite = 15;

constexpr LogoPiece kLogo[] = {
    // T, columns 25-29
    {3, 25, kLightRed, "\xCD\xCD\xCB\xCD\xCD"},
    {4, 25, kLightRed, "  \xBA  "},
    {5, 25, kLightRed, "  \xBA  "},
    {6, 25, kLightRed, "  \xBA  "},
    {7, 25, kLightRed, "  \xCA  "},
    // a, columns 31-35
    {5, 31, kLightBlue, "\xCD\xCD\xCD\xCD\xBB"},
    {6, 31, kLightBlue, "\xC9\xCD\xCD\xCD\xB9"},
    {7, 31, kLightBlue, "\xC8\xCD\xCD\xCD\xCA"},
    // v, columns 37-41
    {5, 37, kLightBlue, "\xBA   \xBA"},
    {6, 37, kLightBlue, "\xC8\xBB \xC9\xBC"},
    {7, 37, kLightBlue, " \xC8\xCD\xBC "},
    // i, columns 43-45
    {4, 43, kLightGreen, " \xCD "},
    {5, 43, kLightGreen, "\xCD\xBB "},
    {6, 43, kLightGreen, " \xBA "},
    {7, 43, kLightGreen, "\xCD\xCA\xCD"},
    // x, columns 47-51
    {5, 47, kLightGreen, "\xC8\xBB \xC9\xBC"},
    {6, 47, kLightGreen, "  \xCE  "},
    {7, 47, kLightGreen, "\xC9\xBC \xC8\xBB"},
};

// Browse key P: the print dialog at column 40, row 15.
void printShownList(const EntryList& list) { printDialog(list, 40, 15); }

}  // namespace

void setBuiltInSettings() {
    defaultCatalogName = "CATALOG.CAT";
    titleScreenOn = true;
    autoSortOn = false;
    searchPattern = "*.*";
    archiveReadOn = true;
    includeActive = false;
    excludeActive = false;
    defaultsFileName = "TAVIX.DEF";
    setBuiltInColors();
    setBuiltInMasks();
    setBuiltInPrintLayout();
    setBuiltInPrintSettings();
}

void loadStartSettings() {
    setBuiltInSettings();
    std::string catalogSetting = hostSetting("TAVIX_CATALOG");
    if (!catalogSetting.empty()) defaultCatalogName = dosNameOfHostFile(catalogSetting);
    // The saved settings overlay the built-in ones; without the file the
    // built-in values stand, and nothing is shown.
    readDefaults(defaultsFileName);
}

void startUp() {
    setWindow(1, 1, 80, 25);
    clearTextWindow();
    cursorOff();

    loadStartSettings();
    // The screen's fields hold 80 characters: a longer TAVIX_CATALOG is cut
    // as a longer name on the command line is.
    defaultCatalogName = cutText(defaultCatalogName, 80);
    printListHook = printShownList;

    if (paramCount() >= 1) defaultCatalogName = cutText(upperAscii(paramStr(1)), 80);

    if (titleScreenOn) titleScreen();

    clearArea(1, 1, 80, 24, kScreenBackground);

    catalogRoot = nullptr;
    newCatalogOnScreen();

    lastVolumeRead = "<none>";
}

void titleScreen() {
    setTextBackground(0);
    setWindow(1, 1, 80, 25);
    clearTextWindow();
    for (const LogoPiece& piece : kLogo) writeAt(piece.row, piece.col, static_cast<int16_t>(piece.color), piece.text);
    writeAt(3, 44, kLightGreen, "Ver 4.1");
    writeAt(4, 59, 58, " Mar. 2, 1989 ");
    writeAt(24, 25, kWhite, "Press any key to continue");
    waitForKey();
}
