// The whole run: the screen, the printer channel, start-up, the catalog
// offered, the main menu, the ending.
#include <cstdlib>
#include <string>

#include "catalog/catalog_file.h"
#include "platform/files/archive_listing.h"
#include "platform/term/console.h"
#include "platform/files/dos_drives.h"
#include "platform/host/host_info.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "platform/host/std_streams.h"
#include "platform/term/terminal.h"
#include "print/printer_channel.h"
#include "screen/text_screen.h"
#include "shell/command_line.h"
#include "shell/main_menu.h"
#include "shell/start_up.h"

// Checks the environment settings before anything else, then takes one of two paths: a subcommand
// runs without the screen and its status becomes the exit status, or a terminal backend is started
// and the screen, start-up, catalog dialog and menu follow in turn. Errors on the way go to
// standard error, with status 2 for a bad setting and 1 when no terminal can be started.
int main(int argc, char** argv) {
    guardStdDescriptors();
    settleTimeZone();
    int exitCode;
    if (handleInfoOption(argc, argv, exitCode)) return finishStdStreams(exitCode);
    setCommandLine(argc, argv);
    if (!initMemoryBudget()) {
        // Relies on the check failing only when the variable is set: adding a null char pointer to
        // a std::string is undefined. The two messages below rely on the same.
        stdWrite(StdStream::Err, std::string("tavix: TAVIX_MEMORY=") + std::getenv("TAVIX_MEMORY") +
                                     " is not a number of bytes (with an optional K, M or G)\n");
        return finishStdStreams(2);
    }
    if (!initReadAhead()) {
        stdWrite(StdStream::Err, std::string("tavix: TAVIX_READ_AHEAD=") + std::getenv("TAVIX_READ_AHEAD") +
                                     " is not a number of threads from 0 to " +
                                     std::to_string(kMaxReadAheadThreads) + "\n");
        return finishStdStreams(2);
    }
    if (!initArchiveReadLimit()) {
        stdWrite(StdStream::Err, std::string("tavix: TAVIX_ARCHIVE_LIMIT=") + std::getenv("TAVIX_ARCHIVE_LIMIT") +
                                     " is not a number of bytes (with an optional K, M or G)\n");
        return finishStdStreams(2);
    }
    initDrives();
    // find, list and read work without the screen.
    if (isSubcommand(argc, argv)) return finishStdStreams(runSubcommand(argc, argv));

    std::string error;
    std::unique_ptr<ConsoleBackend> terminal = startTerminalBackend(error);
    if (!terminal) {
        stdWrite(StdStream::Err, "tavix: " + error + "\n");
        return finishStdStreams(1);
    }
    setConsoleBackend(std::move(terminal));
    initScreen();
    openPrinterChannel();

    startUp();
    // Has to come after startUp, which sets catalogRoot to null and settles the default catalog
    // name.
    readCatalog(17, 8);
    mainMenu();

    endProgram();
    consolePresent();
    shutdownConsole();
    return 0;
}
