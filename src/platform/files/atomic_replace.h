// Replacing a file as a whole, never in place. The one routine that every
// file the program writes goes through: the catalog, defaults and listing
// files (text_file.h) and the label file.
//
// Only a regular file, or a name that does not exist yet, is ever replaced.
// A directory, a device, a FIFO or a socket in the target's place, named
// directly or through symbolic links, is refused (errno EISDIR or EACCES:
// "Access denied") and nothing is written; so is a regular file the user
// may not write. A name that is a symbolic link replaces the file the link
// leads to, which is created when it does not exist yet; the link stays.
// Where links are refused (`throughLinks` false: a file the program keeps on
// a volume it reads, whose links lead anywhere), a link in the target's
// place is refused as a device is, and nothing is written.
//
// The target's directory is opened once and every later step works on that
// descriptor, so the directory that was checked is the one written in. The
// new contents go to an unnamed file in that directory where the file
// system has them (O_TMPFILE): a process killed while writing leaves
// nothing behind. Elsewhere the new file has a hidden name that no one can
// guess (".tavix-<pid>-<16 random hex digits>.new"), and such files left
// by processes no longer running are removed before the next replacement
// in that directory. Only a commit flushes the new file to the disk, checks
// the target once more, renames the new file over it and flushes the
// directory. A failure at any step removes the new file and leaves the
// target as it was.
//
// A replacement keeps the old file's owner and group where the host allows
// it and its permission bits (never set-user-ID, set-group-ID or sticky).
// A new file gets `mode` less the umask.
#pragma once

#include <string>

struct FileReplacement {
    int fd = -1;               // the new file, open for writing; -1 when none is open
    int directoryFd = -1;      // the target's directory, from the check to the commit
    std::string name;          // the target's name in that directory (links followed)
    std::string newName;       // the new file's name in it, while it has one
    bool unnamed = false;      // the new file has no name until the commit
};

// Checks the target and opens the new file for it. False, with errno set and
// nothing left open or behind, when the target may not be replaced or the
// new file cannot be made.
bool openReplacement(FileReplacement& replacement, const std::string& targetPath, unsigned mode = 0666,
                     bool throughLinks = true);
// Flushes the new file to the disk, gives it its place under the target's
// name and flushes the directory. False, with errno set and the target as it
// was, when any step fails. The replacement is closed in every case.
bool commitReplacement(FileReplacement& replacement);
// Closes and removes the new file; the target stays as it was. Does nothing
// for a replacement that is not open.
void abandonReplacement(FileReplacement& replacement);

// Whether unnamed files are used where the file system has them (on by
// default). Tests turn it off to reach the named new files.
void useUnnamedNewFiles(bool on);
