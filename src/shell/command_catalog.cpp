#include "shell/command_catalog.h"

#include "catalog/catalog_format.h"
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

bool readCommandCatalog(const std::string& name, bool missingIsNew) {
    newCatalog();
    readErrorCode = kDosOk;
    CatalogFileReport report;
    report.ioError = noteReadError;
    report.trailerIgnored = warnTrailerIgnored;
    std::string shown = cp437ToUtf8(name);
    readingName = shown;
    if (!loadCatalogFile(name, catalogRoot, report)) {
        int code = takeIoResult();
        if (code == kDosFileNotFound && missingIsNew) return true;
        commandError(shown + ": " + std::string(dosErrorText(code)));
        return false;
    }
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
    newCatalog();  // nothing of a catalog not read whole is used
    return false;
}
