// The print layout: which fields a printed catalog list shows, at which
// column and how wide, and how many lines make a page; with the "Print
// Settings" window through which the user changes it.
#pragma once

#include <cstdint>

// The seven print items, numbered 1 to 7 as the window shows them. Items 1
// to 6 are fields of the listing; item 7 carries the page length in its
// width.
enum PrintItemNumber : int {
    kItemFilename = 1,
    kItemSize,
    kItemDate,
    kItemComments,
    kItemVolume,
    kItemPath,
    kItemLinesPerPage,
};
constexpr int kPrintItemCount = 7;
constexpr int kPrintFieldCount = 6;

constexpr char kSelectedMark = '*';

struct PrintItem {
    char mark;            // "*" selected; a blank (or any other character) not
    int16_t startColumn;  // the column of the printed line where the field begins
    int16_t width;        // the columns it takes; item 7: lines per page
};

struct PrintLayout {
    PrintItem items[kPrintItemCount];  // items 1 to 7 at indices 0 to 6
};

// The layout in force for the run (the defaults file saves and restores it).
extern PrintLayout printLayout;

// Item k (1 to 7) of the layout.
PrintItem& printItem(int k);
bool itemSelected(int k);
// The page length: the width of item 7, whatever its mark.
int linesPerPage();

// The built-in layout: Filename 5/14, Size 20/9, Date 30/9, Comments 40/40
// selected, Volume 0/14 and Path 0/65 not, 60 lines a page.
void setBuiltInPrintLayout();

// The label of item k as the window shows it, and the letter of field k in
// the print order ("FSDCVP").
const char* printItemLabel(int k);
char printOrderLetter(int k);

// The window (column 46, rows 4 to 18) with every item and the print order.
void printSettingsWindow();
// The selection menu on the window, until Esc. The caller saves and
// restores the screen under the window.
void printSettingsMenu();
// Item k's row in the attribute.
void showPrintItem(int k, int16_t attr);
// The letters of the selected fields in the order of their start columns.
void showPrintOrder();
// Asks for item k's start column (items 1 to 6) and width.
void enterPrintItem(int k);
// Warns on the status lines, with two tones, when two selected fields
// overlap.
void checkPrintOverlap();
// True when no two selected fields overlap.
bool printLayoutSound();
