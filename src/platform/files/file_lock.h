// Advisory locks with which programs take turns on one file: `tavix read`
// holds its catalog's for the whole read-modify-write, the screen holds it
// while it reads or writes the catalog.
//
// The lock is a companion file beside the file, ".NAME.tavix-lock" for NAME,
// locked with flock: the kernel drops the lock with the process that holds
// it, however that process ends, and the file it guards may be replaced
// (atomic_replace.h) as often as it likes, since the lock is not on it. The
// lock file is there only while someone holds it (and after a holder was
// killed, until the next one is done): the last holder removes it, and one
// that takes a lock file which has just been removed tries again, so that
// all holders always agree on one file. The directory search never
// delivers a lock file.
//
// Where no lock file can be made or opened (a directory the user may not
// write, where the file cannot be written either; a name too long) there is
// no lock, and the work goes on without one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class LockKind { Shared, Exclusive };

enum class LockResult {
    Taken,   // held until unlockFile
    Busy,    // another process holds it
    NoLock,  // none to be had here
};

struct FileLock {
    int fd = -1;  // the lock file, locked; -1 while none is held
    LockKind kind = LockKind::Shared;
    std::string path;  // the lock file's host path

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // A lock still held is let go.
    ~FileLock();
};

// The lock file's host path for a file's (sharedFilePath, file_identity.h).
std::string lockFilePath(const std::string& filePath);
// Whether a host name is that of a lock file.
bool isLockFileName(std::string_view hostName);

// One try at the file's lock (a lock held already by `lock` is let go
// first). Shared locks are held by many at once, an exclusive one by one
// alone.
LockResult tryLockFile(FileLock& lock, const std::string& filePath, LockKind kind);
// Tries again and again, with short pauses, while the lock is busy, for up
// to `waitMs` milliseconds (0: one try). `stillWaiting`, when given, is
// called after each busy try (`first` on the first) and may end the wait at
// once by returning false. Busy when the wait ended without the lock.
LockResult waitForFileLock(FileLock& lock, const std::string& filePath, LockKind kind, int64_t waitMs,
                           bool (*stillWaiting)(bool first) = nullptr);
// Lets the lock go; does nothing when none is held.
void unlockFile(FileLock& lock);
