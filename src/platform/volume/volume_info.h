// The label, the identity and the free space of the volume being read.
//
// A drive's label is the first line of the label file in its top directory
// (at most 11 characters); without one, the label of the file system
// mounted there as the system names it (its by-label link, else its
// superblock read through libblkid); else none.
//
// A volume's identity tells it again however it is named: the identity of
// its file system (its UUID) and the inode of its top folder. The UUID is
// the name of the by-uuid link that leads to the file system's block
// device, else what libblkid reads in the device's superblock where the
// device may be read (as root), or for a loop device in the image it reads
// from (where the user may read that). A file system on no block device
// (tmpfs, a network or FUSE file system), or on one that cannot be read,
// has none. With TAVIX_IDENTIFY=0 no volume has one: volumes are known by
// their names alone.
#pragma once

#include <cstdint>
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

struct VolumeIdentity {
    std::string fileSystem;  // the file system's UUID, as the host gives it
    uint64_t topInode = 0;   // the top folder's; 0 for the root of a file system whose inode numbers do not last
};
// The identity of the volume whose top is the current directory. Its file
// system's inode numbers must last for the folder to be known by one (they
// do on ext4, XFS, ISO 9660 and the like); on FAT and exFAT, which number
// their files anew at every mount, only the file system's root folder has
// an identity, the UUID alone. False, with an empty identity, when there is
// none.
bool readVolumeIdentity(VolumeIdentity& identity);
// Whether the current directory's file system numbers its files with inodes
// that last (from one mount to the next), so that a file renamed or moved
// is the same inode still.
bool fileSystemInodesLast();
// Test seam: when set, gives the identity in place of the host's (a test of
// the catalog's use of identities on any host).
extern bool (*volumeIdentityOverride)(VolumeIdentity& identity);

// A by-label link name with its \xHH escapes decoded.
std::string decodeLabelLinkName(std::string_view name);
// The label as the label file holds it: its first line without trailing
// blanks and control characters, in code page 437, control characters
// inside it as "_", cut to 11.
std::string labelFromFileText(std::string_view text);
