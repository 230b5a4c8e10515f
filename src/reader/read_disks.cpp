#include "reader/read_disks.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/volume_label.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

std::string lastVolumeRead;
bool pathMode = false;
std::string assignedPath;

namespace {

constexpr int kBoxColumn = 10;
constexpr int kBoxWidth = 59;
// The values after the labels: from column 29 to the box's inside edge.
constexpr int kValueWidth = kBoxColumn + kBoxWidth - 2 - 29 + 1;

void drawReadDisksBox() {
    const std::string blank = boxRow(kBoxWidth);
    drawBox(kBoxColumn, 4,
            {boxTop(kBoxWidth), boxRow(kBoxWidth, "                 Read disks into catalog"), blank,
             boxRow(kBoxWidth, "  Catalog file  :"), boxRow(kBoxWidth, "  Last Vol. Read:"),
             boxRow(kBoxWidth, "  Source drive  :"), boxDivider(kBoxWidth), blank, blank, blank, blank, blank, blank,
             blank, blank, blank, boxBottom(kBoxWidth)});
}

void writeAtCursor(int x, int y, std::string_view text) {
    moveCursor(x, y);
    writeText(text);
}

// The dialog's area below the divider: columns 13 to 66 of rows 12 to 19.
constexpr int kDialogWidth = 66 - 13 + 1;
void clearDialogArea() { clearArea(13, 12, 66, 19, kWindowBackground); }

void showScanDirectory(std::string_view path) { writeAtCursor(24, 15, padRight(fitPath(path, 43), 43)); }

// Lookups of the catalogued volume, built once for an update: the first
// directory node of each text (as findDirectory finds it) and, per old
// directory, the first entry of each name (as findChild finds it).
//
// A catalog written before paths were kept whole holds every longer path
// cut to 80 characters. Such an old directory is found by its cut text too,
// but only where that cannot take one directory for another: the old
// volume holds no path longer than 80 (it was written so), no other old
// directory has the same text, and no other new directory cuts to it.
struct UpdateIndex {
    struct DirectoryIndex {
        bool built = false;
        bool holdsLongPaths = false;
        std::unordered_map<std::string_view, CatalogNode*> byText;
        std::unordered_set<std::string_view> sharedCutTexts;
    };
    struct EntryIndex {
        bool hasComments = false;
        std::unordered_map<std::string_view, CatalogNode*> byName;
    };
    std::unordered_map<const CatalogNode*, DirectoryIndex> volumes;
    std::unordered_map<const CatalogNode*, EntryIndex> directories;
    // How many of the new volume's paths of 80 characters or more cut to
    // each text of 80.
    std::unordered_map<std::string, int> newCutTexts;

    void noteNewPath(std::string_view path) {
        if (path.size() >= kTextMax) ++newCutTexts[std::string(path.substr(0, kTextMax))];
    }

    // findDirectory (dirSpec), by the index; or the old directory of its cut
    // text, as above.
    CatalogNode* findDirectory(std::string_view dirSpec) {
        CatalogNode* volume = findChild(volumePart(dirSpec), catalogRoot);
        if (!volume) return nullptr;
        DirectoryIndex& index = volumes[volume];
        if (!index.built) {
            index.built = true;
            for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
                if (!dir->text) continue;
                std::string_view text = dir->text->view();
                if (text.size() > kTextMax) index.holdsLongPaths = true;
                if (!index.byText.try_emplace(text, dir).second && text.size() == kTextMax)
                    index.sharedCutTexts.insert(text);
            }
        }
        auto it = index.byText.find(dirSpec);
        if (it != index.byText.end()) return it->second;
        if (dirSpec.size() <= kTextMax || index.holdsLongPaths) return nullptr;
        std::string_view cut = dirSpec.substr(0, kTextMax);
        auto cuts = newCutTexts.find(std::string(cut));
        if (index.sharedCutTexts.count(cut) || cuts == newCutTexts.end() || cuts->second != 1) return nullptr;
        it = index.byText.find(cut);
        return it == index.byText.end() ? nullptr : it->second;
    }

    // findChild (name, directory), by the index; none when no entry of the
    // directory has a comment to carry over (the first entry of the name
    // would have none to give).
    CatalogNode* findCommentedChild(std::string_view name, CatalogNode* directory) {
        auto [it, added] = directories.try_emplace(directory);
        EntryIndex& index = it->second;
        if (added) {
            for (CatalogNode* child = directory->firstChild; child; child = child->next)
                if (child->text) index.hasComments = true;
            if (index.hasComments)
                for (CatalogNode* child = directory->firstChild; child; child = child->next)
                    index.byName.try_emplace(child->name(), child);
        }
        if (!index.hasComments) return nullptr;
        auto found = index.byName.find(name);
        return found == index.byName.end() ? nullptr : found->second;
    }
};

}  // namespace

const ScanReport volumeDialogScanReport = {showScanDirectory, showMemFree};

void readDisks() {
    showMenuFrame("", "", 65, "<ESC> to exit");
    DriveState saved = saveDriveState();
    std::string source;
    drawReadDisksBox();
    uint8_t key;
    do {
        setWindow(1, 1, 80, 24);
        showMemFree();
        setTextColor(colorOf(kWindowText));
        setTextBackground(colorOf(kWindowBackground));
        // A name from the command line may be longer than the field.
        writeAtCursor(29, 7, cutText(currentCatalogName, kValueWidth));
        writeAtCursor(29, 8, padRight(lastVolumeRead, 12));
        writeAtCursor(29, 9, source);
        clearDialogArea();
        writeAtCursor(13, 13, "Press A-D to select source drive");
        writeAtCursor(13, 15, "Press <ENTER> to begin reading source diskette");
        writeAtCursor(20, 17, "      Exclude mask:         ");
        writeAtCursor(20, 18, "      Include mask:         ");
        writeAtCursor(20, 19, "      Archive read:         ");
        writeAt(17, 39, keepAttr, excludeActive ? " Active  " : " Inactive");
        writeAt(18, 39, keepAttr, includeActive ? " Active  " : " Inactive");
        writeAt(19, 39, keepAttr, archiveReadOn ? " Active" : " Inactive");
        key = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        if ((key >= 'A' && key <= 'Z') || key == '*') {
            source = std::string(1, static_cast<char>(key));
        } else if (key == 13 && !source.empty()) {
            std::optional<std::string> result = readVolumeDialog(source);
            if (result) {
                if (*result != "<no label>" && !result->empty() && result->back() == ':') result->pop_back();
                lastVolumeRead = *result;
            }
        }
    } while (!(key == 27 && !keyReady()));
    restoreDriveState(saved);
    clearBox(kBoxColumn, 4, 61, 17);  // the box and two columns to its right
}

std::optional<std::string> readVolumeDialog(std::string source) {
    pathMode = false;
    clearDialogArea();
    if (source == "*") {
        pathMode = true;
        writeAtCursor(18, 13, "Enter COMPLETE PATH to be assigned as VOLUME");
        writeAtCursor(13, 15, " -> ");
        std::string path;
        editLine(path, 12);
        if (lastEditKey == 27) return std::nullopt;
        bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
        if ((path.size() >= 2 && path[1] == ':') || letter) path = upperCased(path);
        assignedPath = path;
        source = path;
    }
    clearDialogArea();
    writeAtCursor(26, 13, "Reading Volume in drive " + source.substr(0, 1) + ":");
    writeAtCursor(13, 16, "Volume   : ");
    writeAtCursor(13, 15, "Directory: ");
    CatalogNode* volume = newNode();
    std::optional<std::string> result;
    if (!readVolume(volume, source)) {
        freeSubtree(volume);
    } else {
        showMemFree();
        bool goingOn = true;
        if (volume->name() == ":") goingOn = askLabel(volume);
        while (goingOn && findChild(volume->name(), catalogRoot)) {
            setTextColor(colorOf(kWindowText));
            clearDialogArea();
            std::string name(volume->name());
            writeAtCursor(13, 12, "Volume " + name + " already exists.");
            writeAtCursor(13, 14, cutText("U: Update " + name + " in " + currentCatalogName, kDialogWidth));
            writeAtCursor(13, 15, "L: Label diskette in drive " + source);
            char key = upperChar(static_cast<char>(getKey()));
            if (key == 'L')
                askLabel(volume);
            else if (key == 'U')
                updateVolume(volume);
            else if (key == 27)
                goingOn = false;
        }
        result = volume->name() == ":" ? std::string("<no label>") : std::string(volume->name());
        if (goingOn && volume->name() != ":" && !outOfMemory) {
            insertVolume(volume);
        } else {
            freeSubtree(volume);
        }
    }
    showStatusLines("", "", 30, " <ESC> to exit");
    return result;
}

bool readVolume(CatalogNode* volume, const std::string& source) {
    outOfMemory = false;
    if (pathMode) {
        if (!reportIoError())
            changeDirectory(source);
        else
            changeDirectory(source + ":\\");
    } else {
        changeDirectory(source + ":\\");
    }
    if (reportIoError()) return false;
    readLabel(volume);
    std::string_view name = volume->name();
    writeAtCursor(24, 16, name == ":" ? std::string("<no volume label>") : std::string(name.substr(0, name.size() - 1)));
    ScanOutput scanned = scanVolume(volume, volumeDialogScanReport);
    if (scanned.outOfMemory) {
        tooLittleMemory();
        return false;
    }
    return true;
}

void updateVolume(CatalogNode* volume) {
    setTextColor(colorOf(kWindowText) + kBlinkBit);
    writeAtCursor(31, 16, "Updating volume...");
    takeOverNamesake(volume);
}

void takeOverNamesake(CatalogNode* volume) {
    CatalogNode* old = findChild(volume->name(), catalogRoot);
    if (old && old->text) moveNodeText(old, volume);
    UpdateIndex index;
    std::string wanted;
    for (CatalogNode* directory = volume->firstChild; directory; directory = directory->next) {
        wanted.assign(volume->name());
        wanted += directory->textView();
        index.noteNewPath(wanted);
    }
    for (CatalogNode* directory = volume->firstChild; directory; directory = directory->next) {
        wanted.assign(volume->name());
        wanted += directory->textView();
        CatalogNode* oldDirectory = index.findDirectory(wanted);
        if (!oldDirectory) continue;
        for (CatalogNode* entry = directory->firstChild; entry; entry = entry->next) {
            // An old entry without a comment gives nothing; the new entry
            // keeps what it has (an archive's corruption mark).
            CatalogNode* oldEntry = index.findCommentedChild(entry->name(), oldDirectory);
            if (oldEntry && oldEntry->text) moveNodeText(oldEntry, entry);
        }
    }
    if (CatalogNode* namesake = findChild(volume->name(), catalogRoot)) freeSubtree(namesake);
}

void prefixDirectoryPaths(CatalogNode* volume) {
    std::string text;
    for (CatalogNode* child = volume->firstChild; child; child = child->next) {
        text.assign(volume->name());
        text += child->textView();
        setNodePath(child, text);
    }
}

void insertVolume(CatalogNode* volume) {
    prefixDirectoryPaths(volume);
    insertChild(volume, catalogRoot);
    changesMade = true;
}
