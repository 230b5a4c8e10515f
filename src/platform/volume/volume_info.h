// The label and the free space of the current drive.
//
// A drive's label is the first line of the label file in its top directory
// (at most 11 characters); without one, the label of the file system
// mounted there as the system names it (its by-label link); else none.
#pragma once

#include <string>
#include <string_view>

// True and the label (code page 437, at most 11 characters, control
// characters turned into "_") when the current drive has one.
bool readDriveLabel(std::string& label);
// Writes or replaces the label file of the current drive, atomically. Only a
// regular file is replaced: a link, a device, a FIFO or a folder of that name
// on the volume is refused ("Access denied") and nothing is written, neither
// there nor where a link leads. False, with the DOS code left, on any
// failure (a read-only medium, a full disk).
bool writeDriveLabel(std::string_view label);
// The bytes available to the user on the current drive's file system; 0
// when it cannot be asked.
double driveFreeSpace();
// Test seam: when set, gives the free space in place of the host's, so that
// a run (of the key fuzzer) does not depend on how full the host's disk is.
extern double (*freeSpaceOverride)();

// A by-label link name with its \xHH escapes decoded.
std::string decodeLabelLinkName(std::string_view name);
// The label as the label file holds it: its first line without trailing
// blanks and control characters, in code page 437, control characters
// inside it as "_", cut to 11.
std::string labelFromFileText(std::string_view text);
