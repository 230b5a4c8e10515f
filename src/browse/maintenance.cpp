#include "browse/maintenance.h"

// Deleting volumes comes with the maintenance module; until then D does nothing.
void deleteVolumes() {}
