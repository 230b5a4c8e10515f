#include "catalog/catalog_file.h"

bool catalogIoError = false;

// The catalog file is written and read once its module is built; until then
// the dialogs do nothing and nothing needs saving.
void writeCatalog(int x, int y) {}
void readCatalog(int x, int y) {}
bool saveChangesPrompt(int x, int y) { return true; }
