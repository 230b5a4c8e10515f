#include "reader/read_disks.h"

// Reading volumes comes with its own module; until then U does nothing.
void readDisks() {}
