// The start of a run: built-in settings, the defaults file, the catalog name
// from the command line, the title screen and the empty catalog.
#pragma once

#include "settings/defaults_file.h"  // titleScreenOn, defaultsFileName

// Sets every setting of the program to its built-in value: the title screen
// switch and the defaults file's name, the catalog name, the mask switches
// and lists, the search pattern, auto-sort, the colour scheme and the print
// layout and settings. The one place that holds them.
void setBuiltInSettings();

// The settings a run starts from, on the screen and in the subcommands
// alike: the built-in values; the catalog that TAVIX_CATALOG names, when it
// is set, as the default catalog (a host path, absolute so that it names the
// same file from any folder); then the defaults file of the working
// directory over both, when there is one.
void loadStartSettings();

void startUp();
void titleScreen();
