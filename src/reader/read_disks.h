// The read-disks screen (main menu U) and the volume dialog.
#pragma once

void readDisks();
