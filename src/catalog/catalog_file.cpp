#include "catalog/catalog_file.h"

#include <string>
#include <vector>

#include "platform/files/file_identity.h"
#include "platform/files/file_lock.h"
#include "platform/host/io_result.h"
#include "platform/term/key_codes.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

constexpr int kBoxWidth = 46;
constexpr int kBoxHeight = 7;
constexpr int kNameFieldLength = 39;

constexpr char kNotEnoughMemory[] = " NOT ENOUGH MEMORY TO READ THIS CATALOG ";
constexpr char kEndedEarly[] = " THE CATALOG FILE ENDED EARLY; WHAT WAS READ IS KEPT ";
constexpr char kTrailerIgnored[] = " THE CATALOG FILE'S LONG NAMES DO NOT FIT IT; THEY ARE LEFT OUT ";
constexpr char kWriting[] = "Writing catalog to disk...";

// The write and read dialogs: their box, with the catalog name offered.
void drawNameBox(int x, int y, std::string_view title, std::string_view prompt) {
    const std::string blank = boxRow(kBoxWidth);
    drawBox(x, y,
            {boxTop(kBoxWidth, title, 10), blank,
             boxRow(kBoxWidth, std::string(prompt) + padRight(currentCatalogName, 12) + ") "),
             boxRow(kBoxWidth, " -->"), blank, blank, boxBottom(kBoxWidth)});
}

void clearDialogBox(int x, int y) { clearBox(x, y, kBoxWidth, kBoxHeight); }

// Edits an empty entry in the name field of a dialog box.
std::string editCatalogName(int x, int y) {
    std::string entry;
    setCursorPos(y + 3, x + 6);
    editLine(entry, kNameFieldLength);
    return entry;
}

// The catalog name shown in the name field; a longer name (one given on the
// command line) is cut to the field, so that it stays inside the box.
void showCatalogName(int x, int y) { writeAt(y + 3, x + 6, windowAttr(), cutText(currentCatalogName, kNameFieldLength)); }

char upperKey() { return upperChar(static_cast<char>(getKey())); }

// What reading and writing meet, shown on the screen: the free memory as
// nodes are made, at once, and each failure's message, which waits for a
// key, once the file's lock has been let go, so that no other program waits
// while the user reads it.
enum class Met { IoError, EndedEarly, OutOfMemory, TrailerIgnored };
struct MetOnTheWay {
    Met what;
    int code;
};
std::vector<MetOnTheWay> metOnTheWay;

void metIoError(int code) { metOnTheWay.push_back({Met::IoError, code}); }
void metEndedEarly() { metOnTheWay.push_back({Met::EndedEarly, kDosOk}); }
void metOutOfMemory() { metOnTheWay.push_back({Met::OutOfMemory, kDosOk}); }
void metTrailerIgnored() { metOnTheWay.push_back({Met::TrailerIgnored, kDosOk}); }
const CatalogFileReport kScreenReport = {showMemFree, metIoError, metEndedEarly, metOutOfMemory, metTrailerIgnored};

void showWhatWasMet() {
    for (const MetOnTheWay& met : metOnTheWay) {
        switch (met.what) {
        case Met::IoError: showIoError(met.code); break;
        case Met::EndedEarly: showError(kEndedEarly); break;
        case Met::OutOfMemory: showError(kNotEnoughMemory); break;
        case Met::TrailerIgnored: showError(kTrailerIgnored); break;
        }
    }
    metOnTheWay.clear();
}

// The catalog files this run has read or written (by their shared host
// paths), each as it was then; one that is not so any more has been changed
// by another program since. A name whose file was not there (New File? Y)
// is remembered as not there.
struct SeenFile {
    std::string path;
    FileIdentity identity;
};
std::vector<SeenFile> seenFiles;

void noteSeen(const std::string& path, const FileIdentity& identity) {
    for (SeenFile& seen : seenFiles)
        if (seen.path == path) {
            seen.identity = identity;
            return;
        }
    seenFiles.push_back({path, identity});
}

bool changedSinceSeen(const std::string& path) {
    for (const SeenFile& seen : seenFiles)
        if (seen.path == path) return !sameFileIdentity(seen.identity, fileIdentityAt(path));
    return false;  // a file this run has never seen is replaced as always
}

constexpr char kInUse[] = " THE CATALOG IS IN USE BY ANOTHER PROGRAM ";
constexpr char kWaiting[] = "In Use by Another Program, Waiting...";
constexpr char kChanged[] = "File Changed by Another Program";
constexpr char kOverwrite[] = "Overwrite File? (Y/N)";

// A row of the box at column x, inside its frame, blanked; then `text`
// centred on it.
void writeBoxLine(int x, int row, int16_t attr, std::string_view text) {
    writeAt(row, x + 1, windowAttr(), std::string(kBoxWidth - 2, ' '));
    if (!text.empty()) writeCentered(row, x + 1, x + kBoxWidth - 2, attr, text);
}

// The box whose row y+4 tells of the wait for a lock, and whether it does.
int waitBoxX = 0, waitBoxY = 0;
bool waitShown = false;

bool stillWaiting(bool first) {
    if (first) {
        writeBoxLine(waitBoxX, waitBoxY + 4, windowAttr(), kWaiting);
        waitShown = true;
        updateScreenNow();
    }
    while (keyReady())
        if (getKey() == kKeyEsc) return false;
    return true;
}

// Waits for the lock of the file `path` stands for (from sharedFilePath;
// empty when the name leads nowhere, so that there is nothing to lock and
// the reading or writing reports it) while another program holds it, for
// up to catalogLockWaitMs, with a line in the box that says so. True when
// it is held, or when none can be had there; false after the message that
// the catalog is in use.
bool lockCatalogFile(FileLock& lock, const std::string& path, LockKind kind, int x, int y) {
    if (path.empty()) return true;
    waitBoxX = x;
    waitBoxY = y;
    waitShown = false;
    LockResult result = waitForFileLock(lock, path, kind, catalogLockWaitMs, stillWaiting);
    if (waitShown) writeBoxLine(x, y + 4, windowAttr(), "");
    if (result != LockResult::Busy) return true;
    showError(kInUse);
    return false;
}

// The file's shared host path, or empty when the name leads nowhere.
std::string sharedPathOf(std::string_view dosName) {
    std::string path;
    if (!sharedFilePath(dosName, path)) path.clear();
    return path;
}

// Asks, in the write dialog's box, whether to replace a catalog file that
// another program has changed: true for Y; N and Esc leave it.
bool overwriteChanged(int x, int y) {
    writeBoxLine(x, y + 4, windowAttr(), kChanged);
    writeBoxLine(x, y + 5, blinkingWindowAttr(), kOverwrite);
    char key;
    do {
        key = upperKey();
    } while (key != 'Y' && key != 'N' && key != kKeyEsc);
    writeBoxLine(x, y + 4, windowAttr(), "");
    writeBoxLine(x, y + 5, windowAttr(), "");
    if (key != 'Y') return false;
    writeAt(y + 5, x + 10, blinkingWindowAttr(), kWriting);
    return true;
}

// Writes the catalog to currentCatalogName with the file's lock held,
// after asking when another program has changed the file since this run
// saw it. True when it was written.
bool saveUnlessChangedElsewhere(int x, int y) {
    const std::string path = sharedPathOf(currentCatalogName);
    FileLock lock;
    if (!lockCatalogFile(lock, path, LockKind::Exclusive, x, y)) return false;
    if (!path.empty() && changedSinceSeen(path)) {
        // Not held while the user decides.
        unlockFile(lock);
        if (!overwriteChanged(x, y)) return false;
        if (!lockCatalogFile(lock, path, LockKind::Exclusive, x, y)) return false;
    }
    // Lines go to a new file beside the old one, which is replaced only
    // when every line is written and on the disk: a failure loses nothing,
    // and the changes are still unsaved.
    bool saved = saveCatalogFile(currentCatalogName, catalogRoot, kScreenReport);
    if (saved && !path.empty()) noteSeen(path, fileIdentityAt(path));
    unlockFile(lock);
    showWhatWasMet();
    return saved;
}

}  // namespace

int catalogLockWaitMs = kCatalogLockWaitMs;

void forgetSeenCatalogFiles() { seenFiles.clear(); }

void newCatalogOnScreen() {
    clearStatusLines();
    writeStatusLine(30, 23, "...one moment please...");
    newCatalog();
}

bool writeCatalog(int x, int y) {
    bool written = false;
    showMenuFrame("", "", 33, "<ESC> to exit");
    drawNameBox(x, y, " Write Catalog to disk ", " Enter catalog name (default= ");
    std::string entry = editCatalogName(x, y);
    if (lastEditKey != kKeyEsc) {
        if (!entry.empty()) currentCatalogName = entry;
        showCatalogName(x, y);
        currentAttr = blinkingWindowAttr();
        writeAt(y + 5, x + 10, currentAttr, kWriting);
        written = saveUnlessChangedElsewhere(x, y);
        if (written) changesMade = false;
    }
    clearDialogBox(x, y);
    return written;
}

void readCatalog(int x, int y) {
    catalogIoError = false;
    outOfMemory = false;
    catalogEndedEarly = false;
    if (saveChangesPrompt(x, y)) {
        newCatalogOnScreen();
        for (;;) {
            showMenuFrame("", "", 33, "<ESC> to exit");
            drawNameBox(x, y, " Read Catalog from disk ", "  Enter catalog name (default=");
            std::string entry = editCatalogName(x, y);
            if (lastEditKey == kKeyEsc) break;
            if (!entry.empty() && entry != " ") currentCatalogName = entry;
            currentCatalogName = upperCased(currentCatalogName);
            showCatalogName(x, y);
            currentAttr = blinkingWindowAttr();
            const std::string path = sharedPathOf(currentCatalogName);
            FileLock lock;
            if (!lockCatalogFile(lock, path, LockKind::Shared, x, y)) continue;  // in use: the name is asked again
            TextFile file;
            if (openTextFile(file, currentCatalogName)) {
                writeAt(y + 5, x + 10, currentAttr, "Reading catalog from disk...");
                readChildren(file, catalogRoot, kScreenReport);
                if (!path.empty()) noteSeen(path, fileIdentityOf(file.fd));
                closeTextFile(file);
                unlockFile(lock);
                showWhatWasMet();
                break;
            }
            unlockFile(lock);
            // Only a file that is not there is a new one (no message); a
            // file that is there and does not open (no right to read it, a
            // directory or a device of that name) is reported, and the name
            // is asked again, as after N: answering Y would have the next
            // write replace it.
            int code = takeIoResult();
            if (code != kDosOk && code != kDosFileNotFound && code != kDosPathNotFound) {
                showIoError(code);
                continue;
            }
            writeAt(y + 5, x + 15, currentAttr, "New File? (Y/N)");
            char key;
            do {
                key = upperKey();
            } while (key != 'Y' && key != 'N');
            if (key == 'Y') {
                // Not there: a file that is there when the catalog is
                // written has been made by another program meanwhile.
                if (!path.empty()) noteSeen(path, FileIdentity{});
                break;
            }
        }
        // A catalog that was not read completely is discarded.
        if (catalogIoError || outOfMemory) newCatalogOnScreen();
    }
    clearDialogBox(x, y);
}

bool saveChangesPrompt(int x, int y) {
    bool result = true;
    if (changesMade) {
        showMenuFrame("", "", 34, "<ESC> to abort");
        const std::string blank = boxRow(kBoxWidth);
        drawBox(x, y,
                {boxTop(kBoxWidth), blank, boxRow(kBoxWidth, " Changes have been made to the current"),
                 boxRow(kBoxWidth, " catalog-- do you wish to save it to disk"),
                 boxRow(kBoxWidth, " before continuing? (Y/N)"), blank, boxBottom(kBoxWidth)});
        currentAttr = blinkingWindowAttr();
        writeAt(y + 4, x + 21, currentAttr, "(Y/N)");
        do {
            lastKey = static_cast<uint8_t>(upperKey());
        } while (lastKey != kKeyEsc && lastKey != 'N' && lastKey != 'Y');
        if (lastKey == kKeyEsc)
            result = false;
        else if (lastKey == 'Y')
            result = writeCatalog(x, y);
    }
    clearDialogBox(x, y);
    return result;
}
