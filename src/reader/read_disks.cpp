#include "reader/read_disks.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/term/console.h"
#include "reader/archive_reader.h"
#include "reader/dir_scanner.h"
#include "reader/masks.h"
#include "reader/moved_entries.h"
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
std::vector<std::string> unreadParts;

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
                if (!dir->hasText()) continue;
                std::string_view text = dir->text()->view();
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
                if (child->hasText()) index.hasComments = true;
            if (index.hasComments)
                for (CatalogNode* child = directory->firstChild; child; child = child->next)
                    index.byName.try_emplace(child->name(), child);
        }
        if (!index.hasComments) return nullptr;
        auto found = index.byName.find(name);
        return found == index.byName.end() ? nullptr : found->second;
    }
};

// Says once that parts of the volume could not be read, in the program's
// message form: the first of them by its path on the volume and how many
// more. The key that dismisses it is taken, so that it answers no prompt
// of the dialog after it.
void showUnreadParts() {
    std::string more = unreadParts.size() > 1 ? " AND " + std::to_string(unreadParts.size() - 1) + " MORE" : "";
    const std::string& first = unreadParts.front();
    std::string message = "CANNOT READ ";
    message += fitPath(first.empty() ? "\\" : first, 78 - static_cast<int>(message.size() + more.size()));
    showError(message + more);
    flushKeyboard();
    clearStatusLines();
}

// Whether the directory at `path` (on the volume) is an unread part or lies
// below one; the unread part in `part`.
bool withinUnreadPart(std::string_view path, const std::unordered_set<std::string_view>& parts, std::string_view& part) {
    // The path itself, then each of the directories above it, up to the
    // top directory's empty path.
    for (size_t end = path.size();; end = path.rfind('\\', end - 1)) {
        if (parts.count(path.substr(0, end))) {
            part = path.substr(0, end);
            return true;
        }
        if (end == 0 || end == std::string_view::npos) return false;
    }
}

// What the catalogued namesake holds of the parts this reading could not
// read takes the place of what the new volume has of them: its directory
// nodes of each such path and below it move over whole (entries, comments
// and all, their texts without the volume's name), and the new volume's
// nodes of those paths (an empty one, or none) go. A part the namesake has
// nothing of stays as it was read. The directory nodes moved over.
std::vector<CatalogNode*> keepUnreadParts(CatalogNode* volume, CatalogNode* old) {
    if (!old || unreadParts.empty()) return {};
    std::unordered_set<std::string_view> parts(unreadParts.begin(), unreadParts.end());
    std::unordered_set<std::string_view> kept;  // the parts the namesake has something of
    std::vector<CatalogNode*> moving;
    std::string_view name = old->name();
    std::string_view part;
    for (CatalogNode** link = &old->firstChild; *link;) {
        CatalogNode* dir = *link;
        std::string_view text = dir->textView();
        if (text.substr(0, name.size()) == name && withinUnreadPart(text.substr(name.size()), parts, part)) {
            kept.insert(part);
            *link = dir->next;
            dir->next = nullptr;
            dir->parent = nullptr;
            moving.push_back(dir);
        } else {
            link = &dir->next;
        }
    }
    if (moving.empty()) return {};
    for (CatalogNode** link = &volume->firstChild; *link;) {
        CatalogNode* dir = *link;
        if (withinUnreadPart(dir->textView(), kept, part)) {
            *link = dir->next;
            dir->next = nullptr;
            dir->parent = nullptr;
            freeSubtree(dir);
        } else {
            link = &dir->next;
        }
    }
    // In front of the volume's list, as a directory node read now goes,
    // in the order the namesake had them.
    for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
        CatalogNode* dir = *it;
        setNodePath(dir, std::string(dir->textView().substr(name.size())));
        insertChild(dir, volume);
    }
    return moving;
}

}  // namespace

const ScanReport volumeDialogScanReport = {showScanDirectory, showMemFree, nullptr, nullptr, consolePresent};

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
    MovedComments moved;
    if (!readVolume(volume, source)) {
        freeSubtree(volume);
    } else {
        showMemFree();
        bool goingOn = true;
        // A volume whose identity the catalog knows is that volume, by
        // whatever label it has now, and needs none.
        if (volume->name() == ":" && !volumeOfSameIdentity(volume)) goingOn = askLabel(volume);
        while (goingOn) {
            // The identity names the volume: a label given at L is written
            // onto the disk, and the prompt comes back for the volume it is.
            if (CatalogNode* same = volumeOfSameIdentity(volume))
                volume->setName(same->name());
            else if (!findChild(volume->name(), catalogRoot))
                break;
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
                moved = updateVolume(volume);
            else if (key == 27)
                goingOn = false;
        }
        result = volume->name() == ":" ? std::string("<no label>") : std::string(volume->name());
        if (goingOn && volume->name() != ":" && !outOfMemory) {
            insertVolume(volume);
        } else {
            freeSubtree(volume);
            moved = {};
        }
    }
    showStatusLines("", "", 30, " <ESC> to exit");
    // What became of the comments of renamed and moved entries, until the
    // next volume is read.
    std::string said = movedCommentsText(moved, " moved with renamed entries", " dropped: no certain match");
    if (!said.empty()) writeStatusLine(1, 23, said);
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
    unreadParts = std::move(scanned.unreadParts);
    if (scanned.outOfMemory) {
        tooLittleMemory();
        return false;
    }
    if (!unreadParts.empty()) showUnreadParts();
    return true;
}

MovedComments updateVolume(CatalogNode* volume) {
    setTextColor(colorOf(kWindowText) + kBlinkBit);
    writeAtCursor(31, 16, "Updating volume...");
    return takeOverNamesake(volume);
}

namespace {

// Whether a catalogued volume holds a long name anywhere: one read before
// long names were kept (or from a catalog whose long names were left out)
// holds none, and its entries are known by their short names alone.
bool holdsLongNames(const CatalogNode* volume) {
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        if (dir->hasLongName()) return true;
        for (const CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
            if (entry->hasLongName()) return true;
    }
    return false;
}

bool holdsMadeUpName(const CatalogNode* dir) {
    for (const CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
        if (entry->name().find('~') != std::string_view::npos) return true;
    return false;
}

bool holdsComment(const CatalogNode* dir) {
    for (const CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
        if (entry->hasText()) return true;
    return false;
}

// A made-up short name for the entry named `name` that no name in `taken`
// is: its base cut to leave room for "~" and a number, the smallest number
// that is free, and its extension.
std::string freeShortName(std::string_view name, const std::unordered_set<std::string>& taken) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (size_t tilde = base.rfind('~'); tilde != std::string_view::npos && tilde > 0) base = base.substr(0, tilde);
    for (unsigned number = 1;; ++number) {
        std::string tail = "~" + std::to_string(number);
        std::string candidate(base.substr(0, tail.size() < 8 ? 8 - tail.size() : 0));
        candidate += tail;
        candidate += extension;
        if (!taken.count(candidate)) return candidate;
    }
}

// Puts a child list back in ascending name order after renames.
void sortChildren(CatalogNode* dir) {
    std::vector<CatalogNode*> children;
    for (CatalogNode* child = dir->firstChild; child; child = child->next) children.push_back(child);
    std::stable_sort(children.begin(), children.end(),
                     [](const CatalogNode* a, const CatalogNode* b) { return nameLess(a->name(), b->name()); });
    CatalogNode** link = &dir->firstChild;
    for (CatalogNode* child : children) {
        *link = child;
        link = &child->next;
    }
    *link = nullptr;
}

// The update of a volume whose catalogued namesake `old` holds long names:
// directories and entries are matched by the names the host gave them, and
// an entry takes its old comment and its old short name, so that short
// names stay as they were while siblings come and go. Only a name valid as
// it stands (a file's own 8.3 name, which stands for itself) keeps an old
// one from it; an entry new to its directory gives way, to a free made-up
// name, where its own is wanted. A directory whose path changes with the
// names takes its new path.
void takeOverByHostNames(CatalogNode* volume, CatalogNode* old, NameMatchRest& rest) {
    rest.known = true;
    std::unordered_set<const CatalogNode*> matchedOld;
    std::unordered_map<std::string, CatalogNode*> oldDirectories;
    for (CatalogNode* dir = old->firstChild; dir; dir = dir->next)
        oldDirectories.try_emplace(hostPathOf(dir, pathOnVolume(dir, old)), dir);
    // The new directories in the order they were made: each after the one
    // that holds its entry.
    std::vector<CatalogNode*> made;
    for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) made.push_back(dir);
    std::reverse(made.begin(), made.end());
    std::unordered_map<std::string, std::string> paths;         // as made -> as renamed
    // The paths below the volume that entries renamed made, and their new
    // names.
    std::unordered_map<std::string, std::string> renamedPaths;
    for (CatalogNode* dir : made) {
        const std::string original(dir->textView());
        const std::string hostPath = hostPathOf(dir, original);
        std::string path = original;
        if (size_t cut = original.rfind('\\'); cut != std::string::npos) {
            auto parent = paths.find(original.substr(0, cut));
            auto renamed = renamedPaths.find(original);
            path = (parent == paths.end() ? original.substr(0, cut) : parent->second) + "\\" +
                   (renamed == renamedPaths.end() ? original.substr(cut + 1) : renamed->second);
        }
        paths.emplace(original, path);
        if (path != original) {
            if (!dir->hasLongName()) setNodeLongName(dir, hostPath);
            setNodePath(dir, path);
        }
        auto found = oldDirectories.find(hostPath);
        if (found == oldDirectories.end()) {
            rest.newAloneDirectories.push_back(dir);
            continue;
        }
        CatalogNode* oldDir = found->second;
        matchedOld.insert(oldDir);
        // Without a comment to carry or a made-up short name on either side
        // (where alone one could have changed), nothing is to be done; which
        // of its entries have no partner is told later, if it must be.
        if (!holdsComment(oldDir) && !holdsMadeUpName(oldDir) && !holdsMadeUpName(dir)) {
            rest.newToTell.push_back(dir);
            continue;
        }
        std::unordered_map<std::string_view, CatalogNode*> oldEntries;
        for (CatalogNode* entry = oldDir->firstChild; entry; entry = entry->next)
            oldEntries.try_emplace(hostNameOf(entry), entry);
        // The short names: an entry found in the old directory takes back
        // the one it had; one whose short name is its host's name keeps it
        // (a name valid as it stands stands for itself); every other keeps
        // its own where that is left free, or else is given a free one.
        std::unordered_set<std::string> taken;
        std::vector<std::pair<CatalogNode*, std::string_view>> matched;
        std::vector<CatalogNode*> movable;
        for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) {
            auto match = oldEntries.find(hostNameOf(entry));
            if (match == oldEntries.end()) {
                rest.newAlone.emplace_back(entry, dir);
                if (entry->hasLongName())
                    movable.push_back(entry);
                else
                    taken.emplace(entry->name());
                continue;
            }
            CatalogNode* oldEntry = match->second;
            if (carriesComment(oldEntry)) moveNodeText(oldEntry, entry);
            matched.emplace_back(entry, oldEntry->name());
        }
        // The comments this directory's match left.
        for (CatalogNode* entry = oldDir->firstChild; entry; entry = entry->next)
            if (carriesComment(entry)) rest.oldLeft.emplace_back(entry, oldDir);
        std::vector<std::pair<CatalogNode*, std::string>> names;
        for (auto [entry, name] : matched) {
            if (name == entry->name()) {  // as it was (archive members of one name among them)
                taken.emplace(name);
                continue;
            }
            if (taken.emplace(name).second)
                names.emplace_back(entry, name);
            else
                movable.push_back(entry);
        }
        std::vector<CatalogNode*> homeless;
        for (CatalogNode* entry : movable)
            if (!taken.emplace(entry->name()).second) homeless.push_back(entry);
        for (CatalogNode* entry : homeless) {
            std::string name = freeShortName(entry->name(), taken);
            taken.insert(name);
            names.emplace_back(entry, std::move(name));
        }
        bool renamed = false;
        for (auto& [entry, name] : names) {
            if (entry->name() == name) continue;
            // Its short name is no longer the host's name: the host's name
            // becomes its long name.
            if (!entry->hasLongName()) setNodeLongName(entry, entry->name());
            renamedPaths[original + "\\" + std::string(entry->name())] = name;
            entry->setName(name);
            renamed = true;
        }
        if (renamed) sortChildren(dir);
    }
    // And those of the old directories no new one has the host path of.
    for (CatalogNode* dir = old->firstChild; dir; dir = dir->next) {
        if (matchedOld.count(dir)) continue;
        for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
            if (carriesComment(entry)) rest.oldLeft.emplace_back(entry, dir);
    }
}

// The update of a volume whose catalogued namesake holds no long names: each
// entry is found by its short name in the directory of the same path.
void takeOverByShortNames(CatalogNode* volume) {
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
            CatalogNode* oldEntry = index.findCommentedChild(entry->name(), oldDirectory);
            if (oldEntry && carriesComment(oldEntry)) moveNodeText(oldEntry, entry);
        }
    }
}

}  // namespace

CatalogNode* volumeOfSameIdentity(const CatalogNode* volume) {
    if (volume->fileSystemId().empty() || !catalogRoot) return nullptr;
    for (CatalogNode* known = catalogRoot->firstChild; known; known = known->next)
        if (known != volume && known->fileSystemId() == volume->fileSystemId() && known->inode() == volume->inode())
            return known;
    return nullptr;
}

CatalogNode* catalogedVolumeOf(const CatalogNode* volume) {
    if (CatalogNode* same = volumeOfSameIdentity(volume)) return same;
    return findChild(volume->name(), catalogRoot);
}

MovedComments takeOverNamesake(CatalogNode* volume) {
    CatalogNode* old = catalogedVolumeOf(volume);
    if (!old) return {};
    volume->setName(old->name());
    if (old->hasText()) moveNodeText(old, volume);
    std::vector<CatalogNode*> takenWhole = keepUnreadParts(volume, old);
    bool byHostNames = holdsLongNames(old);
    NameMatchRest rest;
    if (byHostNames)
        takeOverByHostNames(volume, old, rest);
    else
        takeOverByShortNames(volume);
    MovedComments moved = carryMovedComments(volume, old, byHostNames, takenWhole, rest);
    freeSubtree(old);
    return moved;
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
