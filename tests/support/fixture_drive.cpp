#include "support/fixture_drive.h"

#include "platform/dos_drives.h"
#include "platform/host_names.h"

bool mapFixtureDrive(const std::string& root) {
    unmapAllDrives();
    forgetHostListings();
    mapDrive('A', root);
    return changeDirectory("A:\\");
}
