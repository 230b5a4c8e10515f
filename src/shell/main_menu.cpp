#include "shell/main_menu.h"

#include "browse/browse_screen.h"
#include "browse/maintenance.h"
#include "catalog/catalog_file.h"
#include "platform/key_codes.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

bool quitRequested = false;

namespace {

constexpr const char* kExitBox[] = {
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
    "\xB3      EXIT TO DOS      \xB3",
    "\xB3                       \xB3",
    "\xB3    Confirm: (Y/N)?    \xB3",
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
};

}  // namespace

void mainMenu() {
    do {
        quitRequested = false;
        clearArea(1, 1, 80, 22, kScreenBackground);
        showMemFree();
        writeStatusLine(1, 23, "  View  Update  Delete-volumes  Set-defaults");
        writeStatusLine(1, 24, "  Read  Write");
        writeStatusLine(65, 24, "<ESC> to quit");
        lastKey = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        switch (lastKey) {
        case 'V': viewCatalog(); break;
        case 'U': readDisks(); break;
        case 'D': deleteVolumes(); break;
        case 'R': readCatalog(17, 8); break;
        case 'W': writeCatalog(17, 8); break;
        case kKeyEsc: quitRequested = exitToDos(); break;
        default: break;  // S opens the set-defaults menu once it is built
        }
    } while (!quitRequested);
}

bool exitToDos() {
    clearStatusLines();
    if (!saveChangesPrompt(17, 8)) return false;
    int16_t box = attrOf(kWindowBackground, kWindowText);
    for (int i = 0; i < 5; ++i) writeAt(10 + i, 27, box, kExitBox[i]);
    writeAt(11, 34, attrOnBackground(kWindowBackground, colorOf(kWindowText) + kBlinkBit), "EXIT TO DOS");
    char key;
    do {
        key = upperChar(static_cast<char>(getKey()));
    } while (key != 'Y' && key != 'N');
    clearArea(27, 10, 80, 14, kScreenBackground);
    return key == 'Y';
}

void endProgram() {
    cursorOn();
    setTextBackground(0);
    setTextColor(7);
    setWindow(1, 1, 80, 25);
    clearTextWindow();
}
