// What a file is on the disk at one moment, to tell later whether another
// program has replaced or written it since: the file system and inode (an
// atomic replacement puts a new inode under the name), the size and the
// modification and change times to the nanosecond (a write in place moves
// them; the change time cannot be set back by any program).
//
// And the host path that stands for a DOS file name wherever two programs
// must agree on one file: its identity, its lock (file_lock.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FileIdentity {
    bool exists = false;  // false: no file there (all else zero)
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    int64_t changedSec = 0;
    int64_t changedNsec = 0;
};

bool sameFileIdentity(const FileIdentity& a, const FileIdentity& b);

// The file at a host path now, symbolic links followed; exists false when
// there is none (or it cannot be looked at).
FileIdentity fileIdentityAt(const std::string& hostPath);
// The file open on a descriptor.
FileIdentity fileIdentityOf(int fd);

// The host path of the file a DOS name stands for, the same for every
// program and every spelling of the name: the file the name finds (in any
// case, as a text file is opened) with its symbolic links followed, or, for
// a name not in use yet, the name to be created in its directory (that
// directory's links followed). False when the name leads nowhere (no such
// drive or directory); the pending I/O result is left as it was.
bool sharedFilePath(std::string_view dosName, std::string& hostPath);
