// `tavix read DIR [--label NAME] [--wait SECONDS] [CATALOG]`: a host
// directory read into the catalog as a volume, and the catalog saved, as the
// read-disks screen's Enter and the main menu's W do, without the screen.
//
// The directory is mapped as a drive for the run and read from its top with
// the masks and switches of the settings. The volume is named by --label,
// else by its own label (its .tavix-label, or the file system's), else by
// the next free DISKn; nothing is written into the directory. A volume of
// that name in the catalog is updated: the new one takes over every comment
// whose entry is still there, as U at the already-exists prompt does. The
// catalog file is replaced, atomically, only when the whole read succeeded;
// a catalog file that does not exist yet is a new catalog.
//
// Reads into one catalog take turns: each holds the catalog file's lock
// (file_lock.h) from reading the catalog to saving it, and one that finds
// the lock held waits for it, up to the time given, and then changes
// nothing: the catalog is in use.
#pragma once

#include <optional>
#include <string>

// How long a read waits for a catalog file in use, unless --wait says.
constexpr int kDefaultWaitSeconds = 60;

struct ReadRequest {
    std::string directory;             // a host path
    std::optional<std::string> label;  // as given (UTF-8)
    std::string catalogName;           // from commandCatalogName
    int waitSeconds = kDefaultWaitSeconds;
};

// Reads the volume and saves the catalog; on standard output the volume's
// name, a tab and "added" or "updated". The exit status: 0, or 2 after a
// message (a label longer than 11 characters, a catalog file that cannot be
// read or is in use, a directory that cannot be read, too little memory, a
// failed save). Once the catalog is saved the status is 0: standard output
// failing then is said on standard error, and finishStdStreams leaves the
// status alone.
int readIntoCatalog(const ReadRequest& request);

// The label given on the command line as a volume label: trailing blanks and
// control characters dropped, then a closing ":" (the volume's name as the
// output shows it), in code page 437 (other control characters,
// and characters without a code, as "_"), a to z in capitals. Longer than 11
// characters it is refused by readIntoCatalog.
std::string labelArgument(const std::string& text);
