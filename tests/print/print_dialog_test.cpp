// The print dialog: its box and status lines, the choice of destination,
// the set-up string and its syntax, the listing file's name, and browse key
// P opening it.
#include <gtest/gtest.h>

#include <string>

#include "browse/browse_screen.h"
#include "catalog/catalog_tree.h"
#include "platform/files/printer.h"
#include "print/catalog_listing.h"
#include "print/print_dialog.h"
#include "print/print_fixture.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "support/printer_setting.h"

namespace {

// Top left corner of the box, which is 31 columns by 7 rows: it covers columns 40 to 70 and rows
// 15 to 21, clear of the status lines on rows 23 and 24.
constexpr int kCol = 40, kRow = 15;

// Every test gets a list of the work volume's catalog. The fixture owns that list and releases it
// in the reverse order of set-up, so a test may run the dialog on it several times.
class PrintDialogTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        buildWorkVolume();
        list = catalogList();
    }
    void TearDown() override {
        releaseEntryList(list);
        PrintTest::TearDown();
    }
    // Runs the dialog on the catalog list with these keys; true when it
    // ended before the keys ran out.
    bool dialog(std::string_view keys) {
        // The keys are queued before the dialog starts. An empty or unfinished key string
        // therefore stops the dialog where it next waits for a key, and the result false leaves
        // its screen in place for the test to examine.
        typeKeys(keys);
        return runsToEnd([&] { printDialog(list, kCol, kRow); });
    }
    // The text is compared over the full 31 by 7 cells, but the colour only in the first column of
    // each row. The shift by four leaves the background half of the attribute.
    bool boxCleared() {
        for (int row = kRow; row < kRow + 7; ++row)
            if (screenText(row, kCol, 31) != std::string(31, ' ') || (attrAt(row, kCol) >> 4) != colorOf(kScreenBackground))
                return false;
        return true;
    }

    EntryList list;
};

TEST_F(PrintDialogTest, TheBoxAndTheStatusLines) {
    EXPECT_FALSE(dialog(""));  // waiting for the choice
    const std::string rows[] = {
        cp::TL + std::string(7, cp::H) + " Print Catalog " + std::string(7, cp::H) + cp::TR,
        cp::V + std::string(" <Y>es - to printer          ") + cp::V,
        cp::V + std::string(" <N>o  - abort printing      ") + cp::V,
        cp::V + std::string(" <D>isk- to ASCII disk file  ") + cp::V,
        cp::V + std::string(29, ' ') + cp::V,
        cp::V + std::string(" CAUTION! Is printer ready?  ") + cp::V,
        cp::BL + std::string(29, cp::H) + cp::BR,
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(screenText(kRow + i, kCol, 31), rows[i]) << "row " << kRow + i;
    EXPECT_EQ(attrAt(kRow + 1, kCol + 3), windowAttr());
    // Offsets 2 and 9 are the C and the exclamation mark of "CAUTION!", the two ends of the
    // highlighted word.
    EXPECT_EQ(attrAt(kRow + 5, kCol + 2), attrOnBackground(kWindowBackground, 140));
    EXPECT_EQ(attrAt(kRow + 5, kCol + 9), attrOnBackground(kWindowBackground, 140));
    EXPECT_EQ(screenLine(23), "<NONE>");
    EXPECT_EQ(screenLine(24), padded("Printer Set Up String      (enter \"*\" to change ... ) ", 64) + "<ESC> to abort");
}

TEST_F(PrintDialogTest, TheSetUpStringIsShownAsNumbersOrAsAnError) {
    printerSetup = "\x1B" "E";
    EXPECT_FALSE(dialog(""));
    // The bytes are shown in decimal, 0x1B as 27 and the letter E as 69, right-aligned so that
    // they end in columns 3 and 7.
    EXPECT_EQ(screenLine(23), " 27  69");

    // A string is set along with the flag to show that the error wins: opening the dialog empties
    // the string, yet leaves the flag on.
    printerSetup = "\x1B" "E";
    setupError = true;
    EXPECT_FALSE(dialog(""));
    EXPECT_EQ(screenLine(23), "<ERROR>");
    EXPECT_EQ(printerSetup, "");
    EXPECT_TRUE(setupError);  // until a new string is typed
}

TEST_F(PrintDialogTest, EscAndNPrintNothingAndOtherKeysAreIgnored) {
    PrinterSetting printer(dir.file("printer.out"));
    for (const char* keys : {"{Esc}", "n", "qx{F1}{Esc}"}) {
        ASSERT_TRUE(dialog(keys)) << keys;
        EXPECT_TRUE(boxCleared()) << keys << "\n" << screenDump();
        EXPECT_FALSE(dir.exists("printer.out")) << keys;
        // N leaves the same key code behind as Esc, so code that looks at lastKey sees both as an
        // abort.
        EXPECT_EQ(lastKey, 27) << keys;
    }
}

TEST_F(PrintDialogTest, YPrintsOnThePrinter) {
    PrinterSetting printer(dir.file("printer.out"));
    ASSERT_TRUE(dialog("y"));
    std::string out = dir.read("printer.out");
    // The date line stands at the very start of the output, which holds only while no set-up bytes
    // are sent ahead of it.
    EXPECT_EQ(out.substr(0, headerDateLine().size()), headerDateLine());
    EXPECT_EQ(out.back(), '\f');
    EXPECT_NE(out.find("    README.TXT"), std::string::npos);
    EXPECT_TRUE(boxCleared());
    EXPECT_FALSE(printerJobOpen());
}

TEST_F(PrintDialogTest, TypingTheSetUpStringPrintsNothing) {
    PrinterSetting printer(dir.file("printer.out"));
    // The star opens the editor. Without an Enter the keys run out there, so the prompt can be
    // checked before anything is stored.
    EXPECT_FALSE(dialog("*#27+#69"));  // still in the editor
    EXPECT_EQ(screenLine(23), "Enter set-up string to be sent to printer");
    EXPECT_EQ(screenLine(24), "");
    // Typed inside the box, as far right as the 40 characters fit on the row.
    EXPECT_EQ(screenText(kRow + 2, kCol + 1, 7), "#27+#69");

    // The flag is raised first, so that the check below proves a valid string clears it.
    setupError = true;
    ASSERT_TRUE(dialog("*#27+#69{Enter}"));
    EXPECT_EQ(printerSetup, "\x1B" "E");
    EXPECT_FALSE(setupError);
    EXPECT_FALSE(dir.exists("printer.out"));
    EXPECT_TRUE(boxCleared());

    // The next P prints with it.
    ASSERT_TRUE(dialog("y"));
    EXPECT_EQ(dir.read("printer.out").substr(0, 2), "\x1B" "E");
}

TEST_F(PrintDialogTest, ASetUpTextOfFortyCharactersNeverRunsIntoTheNextRowAndGoesWithTheBox) {
    const std::string forty = "#27+#69+#1+#2+#3+#4+#5+#6+#7+#8+#9+ABCDE";
    ASSERT_EQ(forty.size(), 40u);
    // Text running past column 80 would go on at column 1 of the next row, so a marker is put
    // there, left of the box, to show any overrun.
    writeAt(kRow + 3, 1, windowAttr(), std::string(30, 'x'));  // what lies below the field's row
    std::string below = screenText(kRow + 3, 1, 30);
    EXPECT_FALSE(dialog("*" + forty));
    EXPECT_EQ(screenText(kRow + 2, 41, 40), forty);  // ends at column 80
    EXPECT_EQ(screenText(kRow + 3, 1, 30), below);
    ASSERT_TRUE(dialog("*" + forty + "{Enter}"));
    // The forty characters make 16 bytes: two from #27 and #69, nine from #1 to #9, and the five
    // letters.
    EXPECT_EQ(printerSetup.size(), 16u);
    EXPECT_TRUE(boxCleared());
    EXPECT_EQ(screenText(kRow + 2, kCol, 41), std::string(41, ' '));  // nothing left beyond the box
    EXPECT_EQ(screenText(kRow + 3, 1, 30), below);
}

TEST_F(PrintDialogTest, AnInvalidNumberShowsAnErrorTheNextTime) {
    // 27 gives the Esc byte, 300 does not fit in a byte and raises the error, and A is still taken
    // after it.
    ASSERT_TRUE(dialog("*#27 #300 A{Enter}"));
    EXPECT_TRUE(setupError);
    EXPECT_EQ(printerSetup, "\x1B" "A");  // the valid parts, for now
    EXPECT_FALSE(dialog(""));
    EXPECT_EQ(screenLine(23), "<ERROR>");
    EXPECT_EQ(printerSetup, "");
}

TEST_F(PrintDialogTest, EscInTheSetUpPromptKeepsTheString) {
    printerSetup = "\x1B" "E";
    // Esc in the editor drops the typed #1 and also ends the dialog; it does not go back to the
    // choice of destination.
    ASSERT_TRUE(dialog("*#1{Esc}"));
    EXPECT_EQ(printerSetup, "\x1B" "E");
    EXPECT_FALSE(setupError);
}

TEST_F(PrintDialogTest, DiskAsksForTheFileNameOfferingTheCatalogsName) {
    EXPECT_FALSE(dialog("d"));  // in the file prompt
    // The file prompt reuses the box: it writes over the empty row and the printer caution, since
    // no printer is involved.
    EXPECT_EQ(screenText(kRow + 4, kCol, 31), cp::V + padded("    file ->", 29) + cp::V);
    EXPECT_EQ(screenText(kRow + 5, kCol, 31), cp::V + padded("     <ENTER> = CATALOG.LST", 29) + cp::V);
    // D sets the flag before a name is known, so each way out of the prompt has to reset it; the
    // Enter and Esc tests below check that.
    EXPECT_TRUE(toListingFile);
}

TEST_F(PrintDialogTest, DiskThenEnterPrintsToTheOfferedFile) {
    ASSERT_TRUE(dialog("d{Enter}"));
    EXPECT_EQ(listingFileName, "CATALOG.LST");
    ASSERT_TRUE(dir.exists("CATALOG.LST"));
    std::string listing = dir.read("CATALOG.LST");
    EXPECT_EQ(listing.substr(0, headerDateLine().size() + 2), headerDateLine() + "\r\n");
    EXPECT_NE(listing.find("    PKX.EXE"), std::string::npos);
    EXPECT_FALSE(toListingFile);
    EXPECT_TRUE(boxCleared());
}

TEST_F(PrintDialogTest, DiskThenANameTyped) {
    // The first d is the menu choice and only "report" is the name, which is put in capitals and
    // given the .LST ending.
    ASSERT_TRUE(dialog("dreport{Enter}"));
    EXPECT_EQ(listingFileName, "REPORT.LST");
    EXPECT_TRUE(dir.exists("REPORT.LST"));
}

TEST_F(PrintDialogTest, DiskThenEscPrintsNothing) {
    PrinterSetting printer(dir.file("printer.out"));
    std::vector<std::string> before = namesIn(dir.path());
    ASSERT_TRUE(dialog("dabc{Esc}"));
    EXPECT_FALSE(toListingFile);
    EXPECT_EQ(lastKey, 27);
    EXPECT_EQ(listingFileName, "CATALOG.LST");  // the offered name is stored all the same
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_FALSE(dir.exists("printer.out"));
    EXPECT_TRUE(boxCleared());
}

// A # starts a number, decimal or hexadecimal after $, that runs to the next blank or plus sign. A
// ~ takes the next character literally. Blanks and plus signs outside these only separate, and the
// result stops at 20 bytes.
TEST(PrintSetUpTest, TheSetUpSyntax) {
    struct Case {
        const char* text;
        // A std::string, not a plain literal, because the #0 case expects one zero byte, which a C
        // string would read as its end.
        std::string bytes;
        bool error;
    } cases[] = {
        {"#27+#69", "\x1B" "E", false},
        {"#27 E", "\x1B" "E", false},
        {"#27#69", "", true},  // one number text "27#69", which is no number
        {"#300", "", true},
        {"#255", "\xFF", false},
        {"#0", std::string(1, '\0'), false},
        {"#-1", "", true},
        {"#$1B", "\x1B", false},
        {"#", "", true},
        {"#12345678901", "", true},  // read from ten characters: 1234567890
        {"~#", "#", false},
        {"~+", "+", false},
        {"~ ", " ", false},
        {"~", "", false},
        {"a b+c", "abc", false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "ABCDEFGHIJKLMNOPQRST", false},  // 30 letters keep 20
        {"ABCDEFGHIJKLMNOPQRST#300", "ABCDEFGHIJKLMNOPQRST", false},        // nothing read past the 20th
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so each case proves that
        // setupFromText writes it, on success as well as on failure.
        bool error = !c.error;
        EXPECT_EQ(setupFromText(c.text, error), c.bytes) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// In a typed name a second dot ends the name and stays in it, as a blank does, so x.y.z becomes
// "X.Y."; .LST is added only when there is no dot.
TEST(PrintSetUpTest, ListingFileNames) {
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {
        {"report", "REPORT.LST"},
        {"list.txt", "LIST.TXT"},
        {"LIST.TXT", "LIST.TXT"},
        {"a b", "A .LST"},     // the blank ends the name and stays in it
        {"a.b c", "A.B "},
        {"x.y.z", "X.Y."},
        {"C:\\TMP\\OUT", "C:\\TMP\\OUT.LST"},
    };
    for (const Case& c : cases) EXPECT_EQ(listingNameFromTyped(c.typed), c.name) << c.typed;

    // The offered name drops the folder, after a backslash or a slash alike, is cut at the first
    // dot and keeps its case: A.B.C gives A.LST, and mine.cat gives mine.LST.
    struct Offered {
        const char* catalog;
        const char* offered;
    } offered[] = {
        {"C:\\DATA\\MY.CAT", "MY.LST"},
        {"CATALOG.CAT", "CATALOG.LST"},
        {"NODOT", "NODOT.LST"},
        {"A.B.C", "A.LST"},
        {"/home/me/mine.cat", "mine.LST"},
    };
    for (const Offered& o : offered) EXPECT_EQ(offeredListingName(o.catalog), o.offered) << o.catalog;
}

TEST_F(PrintDialogTest, AnEmptyOrBlankNameTakesTheOfferedOne) {
    // In the last case the name starts with blanks, so it counts as blank although an x follows.
    for (const char* keys : {"d{Enter}", "d {Enter}", "d  x{Enter}"}) {
        currentCatalogName = "C:\\DATA\\MY.CAT";
        ASSERT_TRUE(dialog(keys)) << keys;
        EXPECT_EQ(listingFileName, "MY.LST") << keys;
    }
}

// --- browse key P -----------------------------------------------------------

void printAtFortyFifteen(const EntryList& list) { printDialog(list, 40, 15); }
// This counter lives outside the fixture and keeps its value between tests, so a test that uses it
// must set it to 0 first.
int hookCalls = 0;
void countCall(const EntryList&) { ++hookCalls; }

TEST_F(PrintDialogTest, BrowseKeyPOpensTheDialogForTheListShown) {
    printListHook = printAtFortyFifteen;
    typeKeys("{Down}p");
    EXPECT_FALSE(runsToEnd(viewCatalog));  // waiting in the dialog
    EXPECT_EQ(screenText(kRow, kCol, 16), cp::TL + std::string(7, cp::H) + " Print C");
}

TEST_F(PrintDialogTest, BrowseKeyPPrintsTheListShown) {
    printListHook = printAtFortyFifteen;
    // P opens the dialog, D and Enter print to the offered file, and the final Esc is left for the
    // browse screen, which it ends.
    typeKeys("pd{Enter}{Esc}");
    ASSERT_TRUE(runsToEnd(viewCatalog));
    EXPECT_TRUE(dir.exists("CATALOG.LST"));
}

TEST_F(PrintDialogTest, BrowseKeyPWaitsForAnEmptyKeyboard) {
    hookCalls = 0;
    printListHook = countCall;
    // The bracketed keys arrive together, so x is still waiting when the first P is read and that
    // P is dropped. The second P finds the keyboard empty and calls the hook.
    typeKeys("[px]p{Esc}");
    ASSERT_TRUE(runsToEnd(viewCatalog));
    EXPECT_EQ(hookCalls, 1);  // the P typed ahead of x does nothing
}

}  // namespace
