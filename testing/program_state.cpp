/*
 * Puts the program's global state back to that of a fresh start, so that one process can run many
 * cases in a row without one leaking into the next. resetProgramState installs a new headless
 * console first and then resets the data, so the reset already runs on the new console.
 */
#include "testing/program_state.h"

#include "browse/browse_screen.h"
#include "browse/list_box.h"
#include "browse/maintenance.h"
#include "browse/search.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/term/console.h"
#include "platform/files/archive_listing.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/files/printer.h"
#include "print/printer_channel.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/line_editor.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "shell/main_menu.h"
#include "shell/start_up.h"

void resetProgramData(uint64_t memory) {
    // Freed before setMemoryBudget, because freeing nodes gives memory back: done later, it would
    // add the old tree's bytes to the new budget.
    if (catalogRoot) freeSubtree(catalogRoot);
    catalogRoot = nullptr;
    changesMade = false;
    outOfMemory = false;
    catalogIoError = false;
    catalogEndedEarly = false;
    forgetSeenCatalogFiles();
    catalogLockWaitMs = kCatalogLockWaitMs;
    setMemoryBudget(memory);
    archiveReadLimit = kDefaultArchiveReadLimit;
    setBuiltInSettings();
    // Has to follow setBuiltInSettings, which sets the default name copied here.
    currentCatalogName = defaultCatalogName;
    lastVolumeRead = "<none>";
    pathMode = false;
    assignedPath.clear();
    unreadParts.clear();
    // What the menus, the browse screen and the editor keep from one use to
    // the next.
    quitRequested = false;
    lastKey = 0;
    lastEditKey = 0;
    resetListBoxState();
    resetSearchState();
    resetMaintenanceState();
    endPrinterJob();
    openPrinterChannel();
    printListHook = nullptr;
    initScreen();
    resetTextWindow();
    for (Cell& cell : cellMemory) cell = {' ', 0x07};
    setCursorPos(1, 1);
    currentAttr = 0x0F;
    // Comes last, so a code left by one of the steps above is cleared too.
    takeIoResult();
}

HeadlessBackend* resetProgramState(std::string_view script, uint64_t memory) {
    HeadlessBackend* backend = useHeadlessConsole(script);
    resetProgramData(memory);
    return backend;
}
