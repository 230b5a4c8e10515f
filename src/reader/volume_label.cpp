#include "reader/volume_label.h"

#include <string>
#include <unordered_set>

#include "catalog/catalog_tree.h"
#include "platform/volume/volume_info.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

void readLabel(CatalogNode* volume) {
    std::string label;
    if (readDriveLabel(label)) {
        // Trailing blanks and control characters are not part of a label.
        while (!label.empty() && static_cast<unsigned char>(label.back()) < 0x21) label.pop_back();
        // A label file or file system label in small letters is taken in
        // capitals, as a typed label is, so that the volume name compares
        // with the names typed and generated in the dialog.
        label = upperCased(label);
    } else {
        label.clear();
    }
    if (!pathMode) {
        volume->setName(volumeNameOf(label));
        volume->size = freeSpace();
    } else {
        // A name holds 12 characters: a longer path loses its end, never
        // the colon that ends every volume name and that the volume's
        // directory paths are found by.
        volume->setName(cutText(assignedPath, kNameMax - 1) + ":");
        volume->size = 0.0;
    }
    volume->attr = kAttrVolume | kAttrDirectory;
    volume->date = 0;
    // The identity of the folder read, in path mode too: the same disk or
    // folder is told again whatever its label or path.
    VolumeIdentity identity;
    if (readVolumeIdentity(identity))
        setVolumeIdentity(volume, identity.fileSystem, identity.topInode);
    else
        setNodeHostFacts(volume, {});
    clearNodeText(volume);
    volume->next = nullptr;
    volume->firstChild = nullptr;
    volume->parent = nullptr;
}

double freeSpace() { return driveFreeSpace(); }

std::string uniqueDiskName() {
    // The names taken, gathered once: the first free DISKn is then found
    // without a walk of the volume list per number.
    std::unordered_set<std::string_view> taken;
    if (catalogRoot)
        for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next) taken.insert(v->name());
    std::string name;
    for (unsigned long n = 1;; ++n) {
        name = "DISK" + std::to_string(n) + ":";
        if (!taken.count(name)) return name;
    }
}

bool askLabel(CatalogNode* volume) {
    clearArea(13, 12, 66, 19, kWindowBackground);
    moveCursor(13, 12);
    if (volume->name() == ":")
        writeText("This volume has no label");
    else
        writeText("Current volume label is " + std::string(volume->name()));
    moveCursor(13, 13);
    writeText("Enter a new label name or press <ENTER>");
    moveCursor(13, 14);
    writeText("to generate a unique label: ");
    std::string typed;
    editLine(typed, 11);
    if (lastEditKey == 27) return false;
    std::string newName = volumeNameOf(upperCased(typed));
    if (newName == ":") newName = uniqueDiskName();
    moveCursor(41, 14);
    writeText(newName);
    moveCursor(19, 16);
    writeText("Write label to disk? (Y/N)");
    char key;
    do {
        waitForKey();
        key = upperChar(static_cast<char>(getKey()));
    } while (key != 'Y' && key != 'N' && key != 27);
    if (key == 27) return false;
    if (key == 'Y') writeLabel(newName);
    volume->setName(newName);
    return true;
}

void writeLabel(std::string_view newName) {
    setTextColor(colorOf(kWindowText) + kBlinkBit);
    moveCursor(19, 16);
    writeText("   Writing label to disk   ");
    std::string_view label = newName.substr(0, newName.find(':'));
    // A label that cannot be written (a read-only medium, a link or a
    // folder in the label file's place) is said so; the volume keeps its
    // new name in the catalog all the same. The key that dismisses the
    // message is taken here, so that it does not answer the next prompt.
    if (!writeDriveLabel(padRight(label, 11)) && reportIoError()) flushKeyboard();
}
