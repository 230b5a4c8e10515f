// The set-defaults screen (main menu S), from which the user changes every
// setting the defaults file keeps, reads and writes that file and changes
// its name; with the colour editor, its colour sample box, and the mask
// settings window. Changes are in force at once and survive the run only
// when the file is written.
#pragma once

// The screen and its key loop, until Esc.
void setDefaultsMenu();
// The colour sample box with its top-left corner at col, row, drawn from
// the colour scheme in force.
void colorPreview(int col, int row);
// Key C: picks a feature with Up and Down and its colour with Left and
// Right on the palette, until Esc.
void colorEditor();
// Key M: the exclude and include lists with their marks, until Esc. The
// caller saves and restores the screen under the window.
void maskSettingsMenu();
