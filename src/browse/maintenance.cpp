/*
 * Edits, copies and pastes comments, marks entries as erased and removes whole volumes, working
 * directly on the nodes that an EntryList points to. The list box supplies the selection, and
 * commentBuffer carries text from copyComment to a later pasteComment. Changed comments and
 * deleted volumes raise changesMade, while an erased entry raises erasePending. Steps that need
 * memory are refused with a message before anything is altered.
 */
#include "browse/maintenance.h"

#include "browse/list_box.h"
#include "platform/term/key_codes.h"
#include "platform/host/memory_budget.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

std::string commentBuffer;

namespace {

// A new comment needs more than its 81 bytes free.
bool roomForComment(const CatalogNode* node) { return node->hasText() || memoryFree() > TextSize; }

}  // namespace

void resetMaintenanceState() {
    commentBuffer.clear();
    erasePending = false;
}

void editComments(EntryList& list, int col, int row, int& selection) {
    CatalogNode* e = list.entries[static_cast<size_t>(selection)];
    if (!roomForComment(e)) {
        tooLittleMemory();
        return;
    }
    do {
        currentAttr = attrOf(kSelectBackground, kSelectText);
        drawEntryLine(list, col, row, selection);
        changesMade = true;
        if (!infoWindowShown) {
            showInfoWindow();
            showEntryDetails(list, selection);
        }
        // Editing works on a copy, so Esc with text on the line leaves the node's comment as it
        // was.
        std::string t(e->textView());
        // The comment area of the info window, cleared in the window colours.
        setWindow(35, 11, 74, 12);
        setTextBackground(colorOf(kWindowBackground));
        setTextColor(colorOf(kWindowText));
        clearTextWindow();
        currentAttr = windowAttr();
        // Columns 35 to 74 on two rows give 40 x 2 = 80 cells, one for each character a comment
        // may have.
        moveCursor(1, 1);
        editLine(t, 90);
        if (t.empty()) {
            clearNodeText(e);
        } else if (lastEditKey != kKeyEsc) {
            showMemFree();
            setNodeText(e, t);
        }
        // The list is placed by screen columns and rows, so the full window must be back before
        // any of it is drawn.
        setWindow(1, 1, 80, 24);
        if (lastEditKey == 1 || lastEditKey == 2) {
            // The 1 or 2 left by the editor serves as selectEntry's first key and makes one step;
            // e still points to the old entry until it is fetched again below.
            selectEntry(list, col, row, lastEditKey, selection);
            showSelection(col, row, list, selection);
            e = list.entries[static_cast<size_t>(selection)];
            if (!roomForComment(e)) {
                tooLittleMemory();
                return;
            }
        }
    } while (lastEditKey == 1 || lastEditKey == 2);
}

void copyComment(const CatalogNode* node) { commentBuffer = std::string(node->textView()); }

void pasteComment(CatalogNode* node) {
    // An empty buffer is pasted too: it removes the comment, which needs no memory check.
    if (!commentBuffer.empty()) {
        if (!roomForComment(node)) {
            tooLittleMemory();
            return;
        }
        setNodeText(node, commentBuffer);
    } else {
        clearNodeText(node);
    }
    changesMade = true;
}

void eraseEntry(CatalogNode* node) {
    if (node->attr & kAttrDirectory) return;
    writeStatusLine(1, 24, "");
    writeStatusLine(1, 23, " Delete " + std::string(node->name()) + ", confirm ? : ");
    setTextColor(colorOf(kWindowText) + kBlinkBit);
    writeText("(Y/N)");
    char key;
    do {
        key = upperChar(static_cast<char>(getKey()));
    } while (key != 'Y' && key != 'N' && key != kKeyEsc);
    if (key != 'Y') return;
    // The node is renamed, not freed, so pointers to it in an open list stay valid.
    node->setName(kErasedName);
    setNodeLongName(node, "");  // the mark is its only name now: no search finds it by the old one
    node->size = 0;
    node->date = 0;
    erasePending = true;
}

void deleteVolumes() {
    int n = countChildren(catalogRoot);
    if (!entryListFits(static_cast<uint64_t>(n))) {
        tooLittleMemory();
        return;
    }
    EntryList list = buildChildList(catalogRoot, n);
    int selection = -1;
    uint8_t key;
    do {
        showMenuFrame("   Delete volume", "", 65, "<ESC> to exit");
        // 32 is neither 1 nor 2, so the selection loop waits for a real key.
        key = selectEntry(list, 28, 4, 32, selection);
        if (key == 'D' && selection > 0) {
            CatalogNode* volume = list.entries[static_cast<size_t>(selection)];
            writeStatusLine(1, 23, "delete " + std::string(volume->name()));
            setTextColor(colorOf(kMenuText) + kBlinkBit);
            writeText("Confirm? (Y/N)");
            key = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
            if (key == 'Y') {
                changesMade = true;
                freeSubtree(volume);
                // The old list still points to the freed volume, so it must be replaced before
                // selectEntry uses it again.
                releaseEntryList(list);
                list = buildChildList(catalogRoot, countChildren(catalogRoot));
                // The lines below the deleted volume have moved up; a negative index, -3 after
                // deleting entry 3, has the page redrawn.
                selection = -selection;
            }
        }
    } while (key != kKeyEsc);
    releaseEntryList(list);
}
