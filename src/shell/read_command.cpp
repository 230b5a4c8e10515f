#include "shell/read_command.h"

#include <chrono>
#include <string_view>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/host/cp437.h"
#include "platform/files/dos_drives.h"
#include "platform/files/file_identity.h"
#include "platform/files/file_lock.h"
#include "platform/host/io_result.h"
#include "platform/host/std_streams.h"
#include "reader/dir_scanner.h"
#include "reader/read_disks.h"
#include "reader/volume_label.h"
#include "screen/text_helpers.h"
#include "shell/command_catalog.h"

namespace {

constexpr size_t kLabelMax = 11;

// The progress line on standard error, while it is a terminal: the
// directory being read and the entries made so far, at most ten times a
// second, on one line that is cleared at the end.
struct Progress {
    bool on = false;
    bool shown = false;
    std::string directory;  // the host directory, as given
    std::string path;       // the directory being read, on the volume (code page 437)
    long long nodes = 0;
    std::chrono::steady_clock::time_point last;
};
Progress progress;

// A text cut to at most `count` characters of UTF-8, its end kept.
std::string lastCharacters(const std::string& text, size_t count) {
    size_t characters = 0;
    size_t at = text.size();
    while (at > 0 && characters < count) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++characters;
    }
    return at == 0 ? text : "..." + text.substr(at);
}

void showProgress(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && progress.shown && now - progress.last < std::chrono::milliseconds(100)) return;
    progress.last = now;
    progress.shown = true;
    // One line of a terminal of 80 columns, whatever the path's length.
    std::string where = lastCharacters(progress.directory + cp437ToUtf8(progress.path), 50);
    stdWriteControls(StdStream::Err, "\r");
    stdWrite(StdStream::Err, "Reading " + where + "  " + std::to_string(progress.nodes) + " entries");
    stdWriteControls(StdStream::Err, "\x1B[K");
}

void progressDirectory(std::string_view path) {
    progress.path = std::string(path);
    showProgress(false);
}

// An archive that takes long is about to be read: its path shows now.
void progressNow() { showProgress(true); }

void progressNode() {
    if ((++progress.nodes & 1023) == 0) showProgress(false);
}

// The DOS error that stopped the save.
int saveErrorCode = kDosOk;
void noteSaveError(int code) {
    if (saveErrorCode == kDosOk) saveErrorCode = code;
}

void endProgress() {
    if (progress.shown) stdWriteControls(StdStream::Err, "\r\x1B[K");
    progress.shown = false;
}

// Reads the host directory as a volume into a new volume node, named by its
// label ("" when it has none); the node, or none after a message.
CatalogNode* readVolumeFrom(const std::string& directory) {
    const std::string& shown = directory;
    char letter = mapHostDirectory(directory);
    if (!letter || !changeDirectory(std::string(1, letter) + ":\\")) {
        commandError(shown + ": " + std::string(dosErrorText(takeIoResult())));
        return nullptr;
    }
    pathMode = false;  // named by its label, not by a path typed in
    CatalogNode* volume = newNode();
    readLabel(volume);

    progress = Progress{};
    progress.on = stdIsTerminal(StdStream::Err);
    progress.directory = directory;
    ScanReport report;
    if (progress.on) {
        report.directory = progressDirectory;
        report.nodeMade = progressNode;
        report.showNow = progressNow;
        showProgress(true);
    }
    ScanOutput scanned = scanVolume(volume, report);
    endProgress();

    if (scanned.outOfMemory) {
        commandError(shown + ": too little memory for this operation (TAVIX_MEMORY sets the budget)");
    } else if (!scanned.unreadParts.empty()) {
        // Any part not read (a directory not listed or not entered, an
        // archive that may not be opened) fails the read: an update would
        // drop what the catalog holds of it.
        std::string_view path = scanned.unreadParts.front();
        commandError(shown + ": " + (path.empty() ? std::string("the directory") : cp437ToUtf8(path.substr(1))) +
                     " cannot be read; the catalog is left as it was");
    } else {
        return volume;
    }
    freeSubtree(volume);
    return nullptr;
}

// The line on standard error, while it is a terminal, that says that the
// read waits for its catalog file.
std::string waitingLine;

bool noteWaiting(bool first) {
    if (first && stdIsTerminal(StdStream::Err)) stdWrite(StdStream::Err, waitingLine);
    return true;
}

std::string secondsText(int seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }

// Takes the catalog file's lock for the whole read, waiting while another
// program holds it. False after the message that the catalog is in use. A
// name that leads nowhere has no lock: reading the catalog reports it.
bool lockCatalog(const ReadRequest& request, FileLock& lock) {
    std::string path;
    if (!sharedFilePath(request.catalogName, path)) return true;
    const std::string shown = cp437ToUtf8(request.catalogName);
    waitingLine = "tavix: " + shown + " is in use by another program; waiting for it (at most " +
                  secondsText(request.waitSeconds) + ")\n";
    if (waitForFileLock(lock, path, LockKind::Exclusive, int64_t{request.waitSeconds} * 1000, noteWaiting) !=
        LockResult::Busy)
        return true;
    commandError(shown + ": the catalog is in use by another program (waited " + secondsText(request.waitSeconds) +
                 "); nothing was changed");
    return false;
}

}  // namespace

std::string labelArgument(const std::string& text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) < 0x21) trimmed.remove_suffix(1);
    // The volume's name as the output shows it ("WORK:") names the volume
    // of that label, not one whose label ends in a colon.
    if (!trimmed.empty() && trimmed.back() == ':') trimmed.remove_suffix(1);
    return upperAscii(argumentText(trimmed));
}

int readIntoCatalog(const ReadRequest& request) {
    std::string label;
    if (request.label) {
        label = labelArgument(*request.label);
        if (label.size() > kLabelMax) {
            commandError("the label " + cp437ToUtf8(label) + " is longer than 11 characters");
            return kStatusError;
        }
    }
    FileLock lock;  // held until the catalog is saved, or to the return that gives up
    if (!lockCatalog(request, lock)) return kStatusError;
    if (!readCommandCatalog(request.catalogName, true)) return kStatusError;

    DriveState saved = saveDriveState();
    CatalogNode* volume = readVolumeFrom(request.directory);
    restoreDriveState(saved);
    if (!volume) return kStatusError;

    // The name: that of the catalogued volume of its identity, which it is
    // whatever its label now (a label given does not make it another);
    // else the label given, else the volume's own; without either the first
    // free DISKn, as Enter on the label dialog's empty line gives it.
    CatalogNode* same = volumeOfSameIdentity(volume);
    if (same) {
        if (request.label && volumeNameOf(label) != same->name())
            commandError(request.directory + " is " + cp437ToUtf8(same->name()) +
                         " in the catalog (the same file system and folder); it is updated under that name, not as " +
                         cp437ToUtf8(volumeNameOf(label)));
        volume->setName(same->name());
    } else {
        if (request.label) volume->setName(volumeNameOf(label));
        if (volume->name() == ":") volume->setName(uniqueDiskName());
    }
    bool update = same || findChild(volume->name(), catalogRoot) != nullptr;
    MovedComments moved;
    if (update) moved = takeOverNamesake(volume);
    insertVolume(volume);
    std::string volumeName = cp437ToUtf8(volume->name());

    saveErrorCode = kDosOk;
    CatalogFileReport report;
    report.ioError = noteSaveError;
    if (!saveCatalogFile(request.catalogName, catalogRoot, report)) {
        commandError(cp437ToUtf8(request.catalogName) + ": " + std::string(dosErrorText(saveErrorCode)) +
                     "; the catalog file is as it was");
        return kStatusError;
    }
    changesMade = false;
    unlockFile(lock);  // saved: a slow reader of the output holds no one up
    std::string said = movedCommentsText(moved, " moved with renamed or moved entries", " dropped for want of a certain match");
    if (!said.empty()) commandError(volumeName + " " + said);
    stdWrite(StdStream::Out, volumeName + (update ? "\tupdated\n" : "\tadded\n"));
    // The catalog file is the new one whatever becomes of the output: an
    // output that fails now is said so, and the status is that of the save.
    stdFlush(StdStream::Out);
    if (stdState(StdStream::Out) == StreamState::Failed)
        commandError("standard output: " + std::string(dosErrorText(stdFailureCode(StdStream::Out))) + "; " +
                     cp437ToUtf8(request.catalogName) + " is saved with " + volumeName + (update ? " updated" : " added"));
    acceptStdFailure(StdStream::Out);
    return kStatusFound;
}
