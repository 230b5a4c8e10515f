#include "shell/command_catalog.h"

#include "catalog/catalog_format.h"
#include "catalog/catalog_stream.h"
#include "catalog/catalog_tree.h"
#include "platform/host/cp437.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/host/std_streams.h"
#include "screen/text_helpers.h"

namespace {

// The first DOS error the catalog reader met.
int readErrorCode = kDosOk;

void noteReadError(int code) {
    if (readErrorCode == kDosOk) readErrorCode = code;
}

// The catalog being read, for the warning below.
std::string readingName;

// The catalog is whole without its long names: said, and the command goes
// on.
void warnTrailerIgnored() {
    commandError(readingName + ": the long names at the end of the catalog file do not fit it; short names only");
}

}  // namespace

void commandError(std::string_view text) {
    std::string line = "tavix: ";
    line += text;
    line += '\n';
    stdWrite(StdStream::Err, line);
}

std::string argumentText(std::string_view text) { return hostNameToCp437(text); }

std::string commandCatalogName(const std::optional<std::string>& given) {
    // Not cut to 80 characters as on the screen: a longer host path has no
    // field to overrun here, and cut it would name another file.
    if (given) defaultCatalogName = upperAscii(argumentText(*given));
    currentCatalogName = defaultCatalogName;
    return currentCatalogName;
}

namespace {

// What reading the catalog file `shown` meets, for the messages below.
CatalogFileReport commandReport(const std::string& shown) {
    readErrorCode = kDosOk;
    readingName = shown;
    CatalogFileReport report;
    report.ioError = noteReadError;
    report.trailerIgnored = warnTrailerIgnored;
    return report;
}

void openFailed(const std::string& shown, int code) { commandError(shown + ": " + std::string(dosErrorText(code))); }

// After the file was read (or streamed): true when it was read whole, else
// false after the message for what went wrong.
bool readWhole(const std::string& shown) {
    if (catalogIoError) {
        if (readErrorCode == kDosInvalidNumber)
            commandError(shown + ": not a catalog file, or a damaged one (a line cannot be read)");
        else
            commandError(shown + ": " + std::string(dosErrorText(readErrorCode)));
    } else if (outOfMemory) {
        commandError(shown + ": not enough memory to read this catalog (TAVIX_MEMORY sets the budget)");
    } else if (catalogEndedEarly) {
        commandError(shown + ": the catalog file ends early (it is damaged or cut short)");
    } else {
        return true;
    }
    return false;
}

}  // namespace

bool readCommandCatalog(const std::string& name, bool missingIsNew) {
    newCatalog();
    std::string shown = cp437ToUtf8(name);
    if (!loadCatalogFile(name, catalogRoot, commandReport(shown))) {
        int code = takeIoResult();
        if (code == kDosFileNotFound && missingIsNew) return true;
        openFailed(shown, code);
        return false;
    }
    if (readWhole(shown)) return true;
    newCatalog();  // nothing of a catalog not read whole is used
    return false;
}

bool streamCommandCatalog(const std::string& name, const CatalogStreamVisitor& visitor, CatalogStreamPlan& plan) {
    std::string shown = cp437ToUtf8(name);
    CatalogFileReport report = commandReport(shown);
    if (plan.known) report.trailerIgnored = nullptr;  // said the first time
    if (!streamCatalogFile(name, visitor, report, &plan)) {
        openFailed(shown, takeIoResult());
        return false;
    }
    return readWhole(shown);
}
