/*
 * Runs the main menu: each pass redraws the screen, reads one key and carries out its action,
 * until Esc leads to a confirmed exit. exitToDos settles unsaved changes and then asks, and its
 * answer, kept in quitRequested, ends the loop or goes round again.
 */
#include "shell/main_menu.h"

#include "browse/browse_screen.h"
#include "browse/maintenance.h"
#include "catalog/catalog_file.h"
#include "platform/term/key_codes.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "settings/set_defaults_menu.h"

bool quitRequested = false;

void mainMenu() {
    do {
        quitRequested = false;
        clearArea(1, 1, 80, 22, kScreenBackground);
        showMenuFrame("  View  Update  Delete-volumes  Set-defaults", "  Read  Write", 65, "<ESC> to quit");
        // The key is kept as a capital in the global lastKey, so 'v' and 'V' reach the same case.
        lastKey = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        switch (lastKey) {
        case 'V': viewCatalog(); break;
        case 'U': readDisks(); break;
        case 'D': deleteVolumes(); break;
        case 'S': setDefaultsMenu(); break;
        case 'R': readCatalog(17, 8); break;
        case 'W': writeCatalog(17, 8); break;
        case kKeyEsc: quitRequested = exitToDos(); break;
        default: break;
        }
    } while (!quitRequested);
}

bool exitToDos() {
    clearStatusLines();
    // Comes before the confirmation, so an N there returns to a menu whose unsaved changes have
    // already been dealt with.
    if (!saveChangesPrompt(17, 8)) return false;
    // The write dialog of the save question leaves its status line behind.
    clearStatusLines();
    constexpr int kWidth = 25;
    drawBox(27, 10,
            {boxTop(kWidth), boxRow(kWidth, "      EXIT TO DOS      "), boxRow(kWidth),
             boxRow(kWidth, "    Confirm: (Y/N)?    "), boxBottom(kWidth)});
    writeAt(11, 34, blinkingWindowAttr(), "EXIT TO DOS");
    char key;
    // Other keys, Enter and Esc included, are ignored.
    do {
        key = upperChar(static_cast<char>(getKey()));
    } while (key != 'Y' && key != 'N');
    clearBox(27, 10, 54, 5);  // the box and its rows on to column 80
    return key == 'Y';
}

void endProgram() {
    cursorOn();
    setTextBackground(0);
    setTextColor(7);
    // The full window is set before the clear, which would otherwise cover only the window last in
    // use.
    setWindow(1, 1, 80, 25);
    clearTextWindow();
}
