// The start of a run: built-in settings, the defaults file, the catalog name
// from the command line, the title screen and the empty catalog.
#pragma once

#include "settings/defaults_file.h"  // titleScreenOn, defaultsFileName

// Sets every setting of the program to its built-in value: the title screen
// switch and the defaults file's name, the catalog name, the mask switches
// and lists, the search pattern, auto-sort, the colour scheme and the print
// layout and settings. The one place that holds them.
void setBuiltInSettings();

void startUp();
void titleScreen();
