#include "browse/browse_screen.h"

// Browsing comes with its own module; until then V does nothing.
void viewCatalog() {}
