// The program's global settings and run-time state, with their built-in
// values. The defaults file overlays the saved ones at start-up, the first
// command-line parameter the default catalog name.
#pragma once

#include <cstdint>
#include <string>

extern std::string defaultCatalogName;   // at most 80; saved
extern std::string currentCatalogName;   // at most 80; set by newCatalog and the catalog dialogs
extern std::string defaultsFileName;     // at most 80
extern bool titleScreenOn;               // saved
extern bool autoSortOn;                  // saved
extern bool archiveReadOn;               // saved
extern bool includeActive;               // saved
extern bool excludeActive;               // saved
extern std::string searchPattern;        // at most 13: the directory search's pattern
extern std::string lastVolumeRead;       // at most 80
extern uint8_t lastKey;                  // the last key a menu read, in capitals
extern bool quitRequested;

// Sets every setting above to its built-in value.
void setBuiltInSettings();
