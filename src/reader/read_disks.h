// The read-disks screen (main menu U) and the volume dialog: one volume read
// per Enter, named, checked against the catalog (update or relabel a
// namesake) and inserted under the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/dir_scanner.h"

struct CatalogNode;

// The name of the volume read last, as the screen shows it ("<none>" at the
// start of a run, "<no label>" for a volume left without one); at most 80.
extern std::string lastVolumeRead;
// True while the volume being read comes from a path typed in (source "*").
extern bool pathMode;
// The path typed in path mode, which names the volume.
extern std::string assignedPath;

// The volume dialog's report of the scan: the path being read on its
// "Directory:" line, the free memory as nodes are made.
extern const ScanReport volumeDialogScanReport;

// The parts of the volume that the last readVolume could not read (its
// scan's ScanOutput::unreadParts): directories that could not be listed or
// entered, archives the user may not open. The scan goes on past them; an
// update keeps what the catalog holds of them (takeOverNamesake).
extern std::vector<std::string> unreadParts;

void readDisks();
// Reads one volume from the source (a drive letter or "*"); the text for
// "Last Vol. Read", or none when no volume was read.
std::optional<std::string> readVolumeDialog(std::string source);
// Enters the volume's top directory, reads its label and scans it; false
// when the top directory cannot be entered or memory ran short.
bool readVolume(CatalogNode* volume, const std::string& source);
// The U key at the already-exists prompt: "Updating volume..." and
// takeOverNamesake.
void updateVolume(CatalogNode* volume);
// Carries the comments of the catalogued namesake over to the new volume
// (the volume's own, and each entry's that is still there; an archive's
// mark is the reader's finding and is not carried over), then
// removes the namesake. An entry is the old one of the same host name in the
// directory of the same host path, where the namesake holds long names; it
// then keeps the short name it had where no other entry of its directory has
// that now. In a namesake read without long names, an entry is the old one
// of the same name in the directory of the same path. What the namesake
// holds of the parts that could not be read this time (unreadParts: a
// directory and all below it, an archive's members) takes the place of what
// the new volume has of them, comments and all.
void takeOverNamesake(CatalogNode* volume);
// Puts the volume's name in front of the text of each directory node.
void prefixDirectoryPaths(CatalogNode* volume);
// Adds the finished volume to the catalog: its directory paths prefixed,
// inserted under the root, changesMade set.
void insertVolume(CatalogNode* volume);
