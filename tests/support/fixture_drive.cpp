/*
 * Drops old mappings and cached listings before mapping, then returns changeDirectory's result.
 */
#include "support/fixture_drive.h"

#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"

bool mapFixtureDrive(const std::string& root) {
    unmapAllDrives();
    forgetHostListings();
    mapDrive('A', root);
    return changeDirectory("A:\\");
}
