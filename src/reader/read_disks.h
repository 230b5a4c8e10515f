// The read-disks screen (main menu U) and the volume dialog: one volume read
// per Enter, named, checked against the catalog (update or relabel a
// namesake) and inserted under the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/dir_scanner.h"
#include "reader/moved_entries.h"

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
MovedComments updateVolume(CatalogNode* volume);
// The catalogued volume of the same identity as the volume just read (its
// file system's and its top folder's, readLabel), or none. The volume is
// that one, whatever it is named now: a label given or typed does not make
// it another.
CatalogNode* volumeOfSameIdentity(const CatalogNode* volume);
// The catalogued volume that the volume just read updates: the one of its
// identity, else its namesake; or none.
CatalogNode* catalogedVolumeOf(const CatalogNode* volume);
// Carries the comments of the catalogued volume (catalogedVolumeOf) over to
// the new volume, which takes its name (the volume's own comment, and each
// entry's that is still there; an archive's mark is the reader's finding and
// is not carried over), then removes the catalogued one. An
// entry is the old one of the same host name in the directory of the same
// host path, where the catalogued volume holds long names; it then keeps the
// short name it had where no other entry of its directory has that now. In
// one read without long names, an entry is the old one of the same name in
// the directory of the same path. Then the comments of entries renamed or
// moved follow them where they can be told for certain (moved_entries.h).
// What the catalogued volume holds of the parts that could not be read this
// time (unreadParts: a directory and all below it, an archive's members)
// takes the place of what the new volume has of them, comments and all.
MovedComments takeOverNamesake(CatalogNode* volume);
// Puts the volume's name in front of the text of each directory node.
void prefixDirectoryPaths(CatalogNode* volume);
// Adds the finished volume to the catalog: its directory paths prefixed,
// inserted under the root, changesMade set.
void insertVolume(CatalogNode* volume);
