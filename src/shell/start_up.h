// The start of a run: built-in settings, the defaults file, the catalog name
// from the command line, the title screen and the empty catalog.
#pragma once

#include <string>

// The title screen shows at start-up (a saved setting; built in: on).
extern bool titleScreenOn;
// The defaults file's name, at most 80 (built in "TAVIX.DEF").
extern std::string defaultsFileName;

// Sets every setting of the program to its built-in value: the ones above,
// the catalog name, the mask switches and lists, the search pattern,
// auto-sort and the colour scheme. The one place that holds them.
void setBuiltInSettings();

void startUp();
void titleScreen();
