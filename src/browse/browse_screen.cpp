#include "browse/browse_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "browse/dos_shell.h"
#include "browse/entry_sort.h"
#include "browse/list_box.h"
#include "browse/maintenance.h"
#include "browse/search.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "platform/term/key_codes.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

bool autoSortOn;

void (*printListHook)(const EntryList& list) = nullptr;

namespace {

// Function keys and arrows as selectEntry hands them on: scan code + 128.
constexpr uint8_t kKeyF9 = kScanF9 + 128;
constexpr uint8_t kKeyF10 = kScanF10 + 128;
constexpr uint8_t kKeyLeft = kScanLeft + 128;
constexpr uint8_t kKeyRight = kScanRight + 128;

// Nested lists stop at the seventh, whose box is at column 7.
constexpr int kDeepestColumn = 7;

void showBrowseMenu() {
    showStatusLines("  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry",
                    std::string("  Sort  Write     Volume-list  Next-find    buffer ") + '\x1B' + '\x1A' + " comments", 67,
                    "<ESC> to exit");
}

// Shows `node`'s children as a nested list, one column right of and one row
// below this one; the caller's page is redrawn afterwards.
void browseChildren(CatalogNode* node, int col, int row, int& selection) {
    int n = countChildren(node);
    if (!entryListFits(static_cast<uint64_t>(n))) {
        tooLittleMemory();
        return;
    }
    EntryList sub = buildChildList(node, n);
    browseList(sub, col + 1, row + 1);
    releaseEntryList(sub);
    selection = -selection;
}

// Display-dir: the entries of the directory or archive that the node names.
// An archive is an ARC file by its name, or any other file that has a
// directory node of its own (an archive of today's formats, read for its
// members); a file without one does nothing, as a plain file does.
void displayDirectory(CatalogNode* node, int col, int row, int& selection) {
    bool named = (node->attr & kAttrDirectory) || node->name().find(".ARC") != std::string_view::npos;
    if (col >= kDeepestColumn) return;
    std::string path(node->name());
    if (!(node->attr & kAttrVolume)) {
        std::string_view parentText = node->parent ? node->parent->textView() : std::string_view();
        path = std::string(parentText) + "\\" + path;
    }
    CatalogNode* dir = findDirectory(path);
    if (!named && !dir) return;
    if (!dir) {
        showError("I DON'T SEE ANY FILES HERE ...");
        return;
    }
    browseChildren(dir, col, row, selection);
}

// Frees every erased entry of the list. Each goes with freeSubtree's result;
// the entries of one directory node are taken out in one walk of its list,
// so erasing most of a large directory costs no walk per entry.
void freeErasedEntries(const EntryList& list) {
    std::vector<CatalogNode*> parents;
    for (int i = 1; i <= list.count; ++i) {
        CatalogNode* entry = list.entries[static_cast<size_t>(i)];
        if (isErased(entry) && entry->parent) parents.push_back(entry->parent);
    }
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (CatalogNode* parent : parents) freeMarkedChildren(parent, isErased);
}

}  // namespace

void viewCatalog() {
    int n = countEntries();
    if (!entryListFits(static_cast<uint64_t>(n))) return;
    EntryList list = buildEntryList(n);
    if (autoSortOn) {
        clearStatusLines();
        writeStatusLine(30, 23, "...sorting files...");
        updateScreenNow();
        sortEntries(list, 'F', 'A');
    }
    browseList(list, 1, 1);
    clearStatusLines();
    writeStatusLine(30, 23, "...deleting files...");
    if (erasePending) {
        updateScreenNow();
        freeErasedEntries(list);
        erasePending = false;
        changesMade = true;
    }
    releaseEntryList(list);
    infoWindowShown = false;
}

void browseList(EntryList& list, int col, int row) {
    int selection = -1;
    uint8_t key;
    do {
        showBrowseMenu();
        key = selectEntry(list, col, row, 32, selection);
        // Ctrl-A and Ctrl-B come back having moved the selection without
        // putting it back inside the list (the next selectEntry does that):
        // at the ends it stands one past the list, where there is no entry.
        CatalogNode* current =
            selection > 0 && selection <= list.count ? list.entries[static_cast<size_t>(selection)] : nullptr;
        switch (key) {
        case 'I':
            if (infoWindowShown)
                hideInfoWindow();
            else
                showInfoWindow();
            break;
        case 'C':
            if (current) editComments(list, col, row, selection);
            break;
        case 'D':
            if (current) displayDirectory(current, col, row, selection);
            break;
        case 'F': selection = findDialog(list, selection); break;
        case 'E':
            if (current) {
                eraseEntry(current);
                currentAttr = windowAttr();
                drawEntryLine(list, col, row, selection);
            }
            break;
        case 'N': selection = searchEntries(list, selection, lastSearchKind); break;
        case 'O': dosShell(); break;
        case 'P':
            // Not while keys are waiting: a P typed ahead does not start a
            // listing.
            if (!keyReady() && printListHook) printListHook(list);
            break;
        case 'S':
            sortDialog(list);
            lastHighlighted = -12;
            break;
        case 'V':
            if (col < kDeepestColumn) browseChildren(catalogRoot, col, row, selection);
            break;
        case 'W': writeCatalog(32, 15); break;
        case ',': case '<': case kKeyF9: case kKeyLeft:
            if (current) copyComment(current);
            break;
        case '.': case '>': case kKeyF10: case kKeyRight:
            if (current) pasteComment(current);
            break;
        default: break;
        }
    } while (key != kKeyEsc);
    clearBox(col, row + 1, 23, 15);  // the list's box and the row below it
}
