#include "support/harness.h"

#include "browse/browse_screen.h"
#include "catalog/catalog_tree.h"
#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/memory_budget.h"
#include "platform/printer.h"
#include "print/print_dialog.h"
#include "print/print_layout.h"
#include "print/printer_channel.h"
#include "reader/masks.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "shell/settings.h"

HeadlessBackend* resetProgramState(std::string_view script, uint64_t memory) {
    HeadlessBackend* backend = useHeadlessConsole(script);
    if (catalogRoot) freeSubtree(catalogRoot);
    catalogRoot = nullptr;
    changesMade = false;
    outOfMemory = false;
    setMemoryBudget(memory);
    setBuiltInSettings();
    currentCatalogName = defaultCatalogName;
    lastVolumeRead = "<none>";
    setBuiltInColors();
    setBuiltInMasks();
    setBuiltInPrintLayout();
    setBuiltInPrintSettings();
    endPrinterJob();
    openPrinterChannel();
    printListHook = nullptr;
    initScreen();
    resetTextWindow();
    for (Cell& cell : cellMemory) cell = {' ', 0x07};
    setCursorPos(1, 1);
    currentAttr = 0x0F;
    takeIoResult();
    return backend;
}

void typeKeys(std::string_view script) {
    auto* backend = dynamic_cast<HeadlessBackend*>(consoleBackend());
    ASSERT_NE(backend, nullptr);
    backend->addStrokes(parseKeyScript(script));
}

std::string screenText(int row, int col, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(screenCharAt(row, col + i));
    return text;
}

std::string screenRow(int row) { return screenText(row, 1, 80); }

std::string screenLine(int row) {
    std::string line = screenRow(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

uint8_t attrAt(int row, int col) { return screenAttrAt(row, col); }

std::string screenDump() {
    std::string dump;
    for (int row = 1; row <= 25; ++row) dump += screenRow(row) + "|\n";
    return dump;
}
