// Replacing a file as a whole, never in place: the new contents go to a new
// file beside the target, under a name that no other file has (one left
// behind by an earlier run is passed over), and only a commit flushes that
// file to the disk, renames it over the target and flushes the directory
// entry of the rename. A failure at any step removes the new file and leaves
// the target as it was. The text files (the catalog, defaults and listing
// files) and the label file are written this way.
#pragma once

#include <string>

// Creates the new file beside `targetPath` (a hidden name in the same
// directory) with `mode`, less the umask, open for writing; its descriptor,
// with its name in `newPath`, or -1 with errno set.
int openReplacement(const std::string& targetPath, std::string& newPath, unsigned mode = 0666);
// Flushes the new file to the disk, closes it and renames it over the
// target, then flushes the directory. False, with errno set and the new file
// removed, when any step fails. `fd` is closed in every case.
bool commitReplacement(int fd, const std::string& newPath, const std::string& targetPath);
// Closes the new file and removes it; the target stays as it was.
void abandonReplacement(int fd, const std::string& newPath);
