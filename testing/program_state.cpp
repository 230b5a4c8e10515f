#include "testing/program_state.h"

#include "browse/browse_screen.h"
#include "catalog/catalog_tree.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/memory_budget.h"
#include "platform/printer.h"
#include "print/printer_channel.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "shell/start_up.h"

void resetProgramData(uint64_t memory) {
    if (catalogRoot) freeSubtree(catalogRoot);
    catalogRoot = nullptr;
    changesMade = false;
    outOfMemory = false;
    setMemoryBudget(memory);
    setBuiltInSettings();
    currentCatalogName = defaultCatalogName;
    lastVolumeRead = "<none>";
    endPrinterJob();
    openPrinterChannel();
    printListHook = nullptr;
    initScreen();
    resetTextWindow();
    for (Cell& cell : cellMemory) cell = {' ', 0x07};
    setCursorPos(1, 1);
    currentAttr = 0x0F;
    takeIoResult();
}

HeadlessBackend* resetProgramState(std::string_view script, uint64_t memory) {
    HeadlessBackend* backend = useHeadlessConsole(script);
    resetProgramData(memory);
    return backend;
}
