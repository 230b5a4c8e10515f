/*
 * Defines the global settings and run-time state.
 */
#include "shell/settings.h"

std::string defaultCatalogName = "CATALOG.CAT";
std::string currentCatalogName = "CATALOG.CAT";
std::string defaultsFileName = "TAVIX.DEF";
bool titleScreenOn = true;
bool autoSortOn = false;
bool archiveReadOn = true;
bool includeActive = false;
bool excludeActive = false;
std::string searchPattern = "*.*";
std::string lastVolumeRead = "<none>";
uint8_t lastKey = 0;
bool quitRequested = false;

// Leaves currentCatalogName, lastVolumeRead, lastKey and quitRequested alone. The values repeat
// the initializers above, so a changed default has to be changed in both places.
void setBuiltInSettings() {
    defaultCatalogName = "CATALOG.CAT";
    titleScreenOn = true;
    autoSortOn = false;
    searchPattern = "*.*";
    archiveReadOn = true;
    includeActive = false;
    excludeActive = false;
    defaultsFileName = "TAVIX.DEF";
}
