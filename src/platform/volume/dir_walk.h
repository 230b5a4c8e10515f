// The walk through the directories of a volume being read: the scanner's
// handle on the volume. A VolumeWalkGuard opens it at the current directory
// (the volume's top) and closes it when the guard goes; in between the
// scanner enters a subdirectory, leaves it, lists the directory it stands
// in (findFirstInWalk, dir_search.h) and opens a file there
// (openWalkByteFile), each through the handle. The walk keeps its own
// position: the drive's current directory (dos_drives.h) stays at the
// volume's top while it goes down and up.
//
// From the volume's top directory down to the walk's directory every level
// is a directory held open (or known well enough to be opened again), so
// that no host path is resolved again from the root, however deep the tree:
// the depth is bound by memory alone.
//
// A subdirectory is opened relative to its parent's descriptor, never
// following a symbolic link, and is entered only when it is the directory
// the search listed (the same device and inode as the search's look at it),
// on the volume's device and on its parent's mount (the mount ID, or where
// the host gives none, /proc/self/mountinfo). So a directory swapped for a
// link or for another directory since it was listed, and a mount point of
// any kind (another file system, a bind mount of the same one), are listed
// but never entered.
//
// Only the deepest levels, and the top one, keep their descriptors
// (kHeldLevels); a level above them is opened again on the way up, as the
// ".." of the level below, and taken only when it is the directory it was;
// otherwise it is found again name by name from the nearest level still
// held. A level that cannot be found again is lost: its search is empty and
// nothing in it can be entered or opened.
//
// While a walk is open the read-ahead (read_ahead.h) may open and list the
// directories the walk will enter next, on threads of its own, by the same
// rules (openWalkSubdirectory); the walk takes over what is ready, after
// judging it again (judgeWalkSubdirectory), and its listing. Its threads
// start with the walk and end before it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/host_listing.h"

struct AheadDirectory;
struct AheadExamination;
struct ByteFile;

// The levels that keep their descriptors besides the top one.
constexpr size_t kHeldLevels = 64;

// The walk of one volume; there is one at a time, held by its guard.
struct VolumeWalk;

// Opens the walk at the current directory, which is the volume's top, for
// the guard's lifetime. A top that cannot be opened gives a walk that lists
// nothing (as a directory that cannot be listed) and enters nothing.
class VolumeWalkGuard {
public:
    VolumeWalkGuard();
    ~VolumeWalkGuard();
    VolumeWalkGuard(const VolumeWalkGuard&) = delete;
    VolumeWalkGuard& operator=(const VolumeWalkGuard&) = delete;
    VolumeWalk& walk() { return *walk_; }

private:
    VolumeWalk* walk_;
};

// The levels below the walk's top (0 at the top).
size_t walkDepth(const VolumeWalk& walk);

// Enters the subdirectory of the walk's directory that the DOS name finds;
// false with a DOS code: 3 ("Path not found") when there is no directory of
// the volume there (missing, not a directory, a link or a mount point, or
// not the directory that was listed); 5 ("Access denied") when it is one the
// user may not search; the code of the host's answer when it cannot be
// opened for another reason (4 when no descriptor is left). A reader of the
// volume takes every code but 3 for a part of the volume it could not read.
bool enterWalkDirectory(VolumeWalk& walk, std::string_view dosName);
// Goes up to the parent; false at the walk's top (nothing changes).
bool leaveWalkDirectory(VolumeWalk& walk);
// Opens a file of the walk's directory by its DOS name as a byte file
// (byte_file.h): only a regular file of the volume, never through a link,
// nor one mounted over the name. False with the DOS code otherwise (2 when
// no name is found, or a file of another mount stands there; 5 when the
// user may not open it, for a link or for what is no regular file).
bool openWalkByteFile(VolumeWalk& walk, ByteFile& file, std::string_view dosName);

// The walk's directory as the directory search needs it.
struct WalkDirectory {
    int fd = -1;             // for the *at calls; owned by the walk
    uint64_t device = 0;     // the volume's device
    bool driveTop = false;   // the top directory of its drive (which holds the label file)
    // Its entries as the read-ahead looks at them, when it does.
    std::shared_ptr<AheadExamination> exam;
};
// Lists the walk's directory afresh and keeps the listing for the names that
// are entered or opened in it. Null when it cannot be listed (a lost level,
// a directory that may be entered but not read, a walk that did not open),
// with the errno in `error`.
std::shared_ptr<const HostListing> listWalkDirectory(VolumeWalk& walk, int& error, WalkDirectory& where);
// The search of the walk's directory delivered this subdirectory, which it
// saw with this device and inode: entering it later takes only that one.
void noteWalkDirectory(VolumeWalk& walk, const HostListing& listing, const HostListingEntry& entry, uint64_t device,
                       uint64_t inode);

// A subdirectory opened for the walk, as the host saw it then.
struct OpenedDirectory {
    int fd = -1;
    bool readable = false;  // open for reading (else a mere handle)
    uint64_t device = 0, inode = 0, mountId = 0;
    // When it was not opened, why, as enterWalkDirectory's DOS code.
    int refusal = 0;
};
// Whether the host gives no mount IDs and the volume of the walk open now
// holds mount points, so that a directory's host path (`mountPath` below)
// tells a mount point.
bool walkNeedsMountPaths();
// Opens the subdirectory `name` of the open directory `parentFd` (whose
// mount is `parentMountId`) as the walk enters one: never through a link;
// only when it is the directory a search saw there (`device`, `inode`), on
// the volume's device and on its parent's mount, and the user may search
// it. With `mustRead`, only when it can be opened for reading. False, with
// nothing left open, otherwise. May be called on any thread while a walk is
// open (the read-ahead does), and judges by that walk's volume.
bool openWalkSubdirectory(int parentFd, const char* name, uint64_t device, uint64_t inode, uint64_t parentMountId,
                          const std::string& mountPath, bool mustRead, OpenedDirectory& out);
// The same judgement of `fd`, the subdirectory `name` of `parentFd` opened
// before (by the read-ahead, for reading), as the walk enters it now: false
// when what stands at the name now is not that directory (a link, a mount
// point or another directory put there since), or it is not the one
// listed, not of the mount, or not searchable now. The descriptor stays the
// caller's either way.
bool judgeWalkSubdirectory(int parentFd, const char* name, int fd, uint64_t device, uint64_t inode,
                           uint64_t parentMountId, const std::string& mountPath, OpenedDirectory& out);

// Test seams. Called just before a subdirectory is opened, with its parent's
// descriptor and its host name, so that a test can change the tree at that
// very moment; on the thread that opens it (the walk's, or a read-ahead
// thread's: it must bear being called from several at once).
extern void (*walkBeforeOpening)(int parentFd, const char* hostName);
// Makes the walk act as on a host that gives no mount IDs, so that the
// mountinfo route is taken.
extern bool walkIgnoresMountIds;
