// The start of a run: built-in settings, the defaults file, the catalog name
// from the command line, the title screen and the empty catalog.
#pragma once

void startUp();
void titleScreen();
