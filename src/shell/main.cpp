// The whole run: the screen, the printer channel, start-up, the catalog
// offered, the main menu, the ending.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog_file.h"
#include "platform/console.h"
#include "platform/dos_drives.h"
#include "platform/host_info.h"
#include "platform/memory_budget.h"
#include "platform/terminal.h"
#include "print/printer_channel.h"
#include "screen/text_screen.h"
#include "shell/main_menu.h"
#include "shell/start_up.h"

int main(int argc, char** argv) {
    int exitCode;
    if (handleInfoOption(argc, argv, exitCode)) return exitCode;
    setCommandLine(argc, argv);
    if (!initMemoryBudget()) {
        std::fprintf(stderr, "tavix: TAVIX_MEMORY=%s is not a number of bytes (with an optional K, M or G)\n",
                     std::getenv("TAVIX_MEMORY"));
        return 2;
    }
    initDrives();

    std::string error;
    std::unique_ptr<ConsoleBackend> terminal = startTerminalBackend(error);
    if (!terminal) {
        std::fprintf(stderr, "tavix: %s\n", error.c_str());
        return 1;
    }
    setConsoleBackend(std::move(terminal));
    initScreen();
    openPrinterChannel();

    startUp();
    readCatalog(17, 8);
    mainMenu();

    endProgram();
    consolePresent();
    shutdownConsole();
    return 0;
}
