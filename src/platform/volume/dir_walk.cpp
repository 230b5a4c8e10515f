#include "platform/volume/dir_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/files/byte_file.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/assertion.h"
#include "platform/host/io_result.h"
#include "platform/volume/read_ahead.h"

void (*walkBeforeOpening)(int parentFd, const char* hostName) = nullptr;
bool walkIgnoresMountIds = false;

namespace {

// A subdirectory the search delivered, as the search saw it.
struct ListedDirectory {
    uint32_t index;  // into the level's listing
    uint64_t device, inode;
};

struct Level {
    int fd = -1;            // -1: closed (above the held levels), or lost
    bool readable = false;  // open for reading (else a mere handle: it may be entered, not listed)
    uint64_t device = 0, inode = 0, mountId = 0;
    std::string hostName;   // its name in the level above; empty at the top
    std::shared_ptr<const HostListing> listing;  // its last listing
    std::vector<ListedDirectory> listed;         // by index
    std::shared_ptr<AheadDirectory> ahead;       // the read-ahead's record of it, if any
};

}  // namespace

// The volume's device, mountIdsKnown, topPath and mountPoints are set when
// the walk opens and stay as they are until it closes (after the read-ahead's
// threads have ended): the read-ahead's threads read them.
struct VolumeWalk {
    bool active = false;
    bool topIsDriveTop = false;  // the walk's top is its drive's top directory
    uint64_t volumeDevice = 0;
    bool mountIdsKnown = false;
    // Where the host gives no mount IDs: the top directory's canonical path
    // and the mount points below it, sorted.
    std::string topPath;
    std::vector<std::string> mountPoints;
    std::vector<Level> levels;  // [0] the top, back() the walk's directory
};

namespace {

// The one walk; open while its guard lives. The read-ahead's threads judge
// the directories they open by it.
VolumeWalk openWalk;

// What the host says of an open file.
struct Identity {
    uint64_t device = 0, inode = 0, mountId = 0;
    bool mountIdKnown = false;
    bool mountRoot = false;  // the root of a mount, where the host tells
    uint32_t mode = 0, uid = 0;
};

// What the host says of `name` in the directory `dirFd` (never through a
// link), or of `dirFd` itself when `name` is empty.
bool identifyAt(int dirFd, const char* name, Identity& id) {
    struct statx stx;
    int flags = AT_NO_AUTOMOUNT | (*name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH);
    if (statx(dirFd, name, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &stx) == 0) {
        id.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        id.inode = stx.stx_ino;
        id.mountIdKnown = (stx.stx_mask & STATX_MNT_ID) != 0 && !walkIgnoresMountIds;
        id.mountId = id.mountIdKnown ? stx.stx_mnt_id : 0;
        id.mountRoot = !walkIgnoresMountIds && (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                       (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        id.mode = stx.stx_mode;
        id.uid = stx.stx_uid;
        return true;
    }
    struct stat st;  // a host without statx
    if (fstatat(dirFd, name, &st, *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH) != 0) return false;
    id = Identity{};
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.mode = st.st_mode;
    id.uid = st.st_uid;
    return true;
}

bool identify(int fd, Identity& id) { return identifyAt(fd, "", id); }

// Opens `name` in the directory `parentFd` as a directory, never through a
// link: for reading where the user may read it, else as a mere handle (a
// directory that may be entered but not listed).
int openDirectoryAt(int parentFd, const char* name, bool& readable) {
    readable = true;
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

// Whether the user may search the open directory: root any, an owner by the
// owner's bit (access control lists never change it), anyone else as the
// host answers for the directory's "." (which needs the search right).
bool maySearch(int fd, const Identity& id) {
    uid_t user = geteuid();
    if (user == 0) return true;
    if (id.uid == user) return (id.mode & S_IXUSR) != 0;
    return faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
}

bool sameDirectory(int fd, const Level& level) {
    Identity id;
    return identify(fd, id) && S_ISDIR(id.mode) && id.device == level.device && id.inode == level.inode;
}

// The host path of the walk's directory, for the mountinfo route.
std::string currentPath(const VolumeWalk& walk) {
    std::string path = walk.topPath;
    for (size_t i = 1; i < walk.levels.size(); ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += walk.levels[i].hostName;
    }
    return path;
}

// The host path of a name in the walk's directory, for the mountinfo
// route.
std::string pathOfName(const VolumeWalk& walk, const char* name) {
    std::string path = currentPath(walk);
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

// A mount point field of /proc/self/mountinfo with its escapes ("\040" for
// a blank) undone.
std::string unescapeMountField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mount points strictly below `top`, from /proc/self/mountinfo (its
// fifth field), sorted; none where the file cannot be read.
std::vector<std::string> mountPointsBelow(const std::string& top) {
    std::vector<std::string> points;
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return points;
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    std::string prefix = top == "/" ? "/" : top + "/";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        size_t field = 0, pos = 0;
        for (; field < 4 && pos != std::string_view::npos; ++field) {
            pos = line.find(' ', pos);
            if (pos != std::string_view::npos) ++pos;
        }
        if (pos == std::string_view::npos) continue;
        size_t stop = line.find(' ', pos);
        std::string point = unescapeMountField(line.substr(pos, stop == std::string_view::npos ? stop : stop - pos));
        if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0) points.push_back(point);
    }
    std::sort(points.begin(), points.end());
    return points;
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool listLevel(Level& here, int& error) {
    if (here.fd < 0) {
        error = ENOENT;
        return false;
    }
    int readFd = here.fd;
    if (!here.readable) {
        readFd = openat(here.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readFd < 0) {
            error = errno;
            here.listing.reset();
            here.listed.clear();
            return false;
        }
    }
    here.listing = readHostListing(readFd, error);
    here.listed.clear();
    if (readFd != here.fd) close(readFd);
    return here.listing != nullptr;
}

// Opens level k again from the level below it (its ".."), or else name by
// name from the nearest level above that is still held; -1 when the
// directory it was is no longer there.
int openLevelAgain(VolumeWalk& walk, size_t k, int childFd) {
    bool readable;
    if (childFd >= 0) {
        int fd = openDirectoryAt(childFd, "..", readable);
        if (fd >= 0 && sameDirectory(fd, walk.levels[k])) {
            walk.levels[k].readable = readable;
            return fd;
        }
        if (fd >= 0) close(fd);
    }
    size_t j = k;
    while (j > 0 && walk.levels[j].fd < 0) --j;
    int fd = walk.levels[j].fd;
    for (size_t i = j + 1; i <= k; ++i) {
        int next = openDirectoryAt(fd, walk.levels[i].hostName.c_str(), readable);
        if (i > j + 1) close(fd);
        if (next >= 0 && !sameDirectory(next, walk.levels[i])) {
            close(next);
            next = -1;
        }
        if (next < 0) return -1;
        fd = next;
        walk.levels[i].readable = readable;
    }
    return fd;
}

bool notFound() {
    setIoResult(kDosPathNotFound);
    return false;
}

// Opens the walk at a host directory, the volume's top; false when it cannot
// be opened (then the walk stays closed: it lists and enters nothing).
bool openWalkAt(VolumeWalk& walk, const std::string& hostDir) {
    bool readable = true;
    int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = open(hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    Identity id;
    if (!identify(fd, id) || !S_ISDIR(id.mode)) {
        close(fd);
        return false;
    }
    Level top;
    top.fd = fd;
    top.readable = readable;
    top.device = id.device;
    top.inode = id.inode;
    top.mountId = id.mountId;
    walk.levels.push_back(std::move(top));
    walk.volumeDevice = id.device;
    walk.mountIdsKnown = id.mountIdKnown;
    if (!walk.mountIdsKnown) {
        walk.topPath = canonical(hostDir);
        walk.mountPoints = mountPointsBelow(walk.topPath);
    }
    walk.active = true;
    startReadAhead(walk.volumeDevice, geteuid());
    return true;
}

// Closes the walk and lets every directory go.
void closeWalk(VolumeWalk& walk) {
    // The read-ahead's threads first: they use the walk's volume.
    stopReadAhead();
    for (Level& level : walk.levels)
        if (level.fd >= 0) close(level.fd);
    walk = VolumeWalk{};
}

}  // namespace

VolumeWalkGuard::VolumeWalkGuard() : walk_(&openWalk) {
    TAVIX_ASSERT(!openWalk.active, "one volume walk at a time");
    closeWalk(openWalk);
    openWalk.topIsDriveTop = currentIsTopDirectory();
    openWalkAt(openWalk, currentHostDirectory());
}

VolumeWalkGuard::~VolumeWalkGuard() { closeWalk(*walk_); }

size_t walkDepth(const VolumeWalk& walk) { return walk.levels.empty() ? 0 : walk.levels.size() - 1; }

bool walkNeedsMountPaths() { return !openWalk.mountIdsKnown && !openWalk.mountPoints.empty(); }

namespace {

// Whether the open directory is the one listed (device, inode), on the
// volume's device and its parent's mount, and searchable by the user.
// `id` is what the host says of the directory open on `fd`.
bool judgeIdentity(int fd, const Identity& id, uint64_t device, uint64_t inode, uint64_t parentMountId,
                   const std::string& mountPath, OpenedDirectory& out) {
    const VolumeWalk& walk = openWalk;
    bool same = S_ISDIR(id.mode) && id.device == device && id.inode == inode;
    bool sameMount = id.device == walk.volumeDevice && !id.mountRoot && (!walk.mountIdsKnown || id.mountId == parentMountId);
    if (sameMount && walkNeedsMountPaths())
        sameMount = !std::binary_search(walk.mountPoints.begin(), walk.mountPoints.end(), mountPath);
    if (!same || !sameMount) {
        out.refusal = kDosPathNotFound;  // no directory of the volume, or not the one listed
        return false;
    }
    if (!maySearch(fd, id)) {
        out.refusal = kDosAccessDenied;
        return false;
    }
    out.fd = fd;
    out.device = id.device;
    out.inode = id.inode;
    out.mountId = id.mountId;
    return true;
}

bool judgeOpened(int fd, uint64_t device, uint64_t inode, uint64_t parentMountId, const std::string& mountPath,
                 OpenedDirectory& out) {
    Identity id;
    if (!identify(fd, id)) {
        out.refusal = kDosPathNotFound;
        return false;
    }
    return judgeIdentity(fd, id, device, inode, parentMountId, mountPath, out);
}

}  // namespace

bool judgeWalkSubdirectory(int parentFd, const char* name, int fd, uint64_t device, uint64_t inode,
                           uint64_t parentMountId, const std::string& mountPath, OpenedDirectory& out) {
    // What stands at the name now is the directory opened (not a link, a
    // mount or another directory put there since), as an open now would
    // find it.
    Identity now;
    if (!identifyAt(parentFd, name, now) || !S_ISDIR(now.mode) || now.mountRoot || now.device != device ||
        now.inode != inode || (now.mountIdKnown && now.mountId != parentMountId))
        return false;
    // What stands at the name is the directory open on `fd` (the same
    // device and inode), as the host says of it now: its owner and mode for
    // the search right, its mount.
    return judgeIdentity(fd, now, device, inode, parentMountId, mountPath, out);
}

bool openWalkSubdirectory(int parentFd, const char* name, uint64_t device, uint64_t inode, uint64_t parentMountId,
                          const std::string& mountPath, bool mustRead, OpenedDirectory& out) {
    out.refusal = kDosPathNotFound;
    if (device != openWalk.volumeDevice) return false;  // another file system is mounted there
    if (walkBeforeOpening) walkBeforeOpening(parentFd, name);
    bool readable;
    int fd = openDirectoryAt(parentFd, name, readable);
    if (fd < 0) {
        // Gone, or a link or a file now: no directory there. Anything else
        // (no descriptor left, an I/O error) is a directory not read.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) out.refusal = dosCodeFromErrno(errno);
        return false;
    }
    if (mustRead && !readable) out.refusal = kDosAccessDenied;
    if ((mustRead && !readable) || !judgeOpened(fd, device, inode, parentMountId, mountPath, out)) {
        close(fd);
        return false;
    }
    out.readable = readable;
    return true;
}

std::shared_ptr<const HostListing> listWalkDirectory(VolumeWalk& walk, int& error, WalkDirectory& where) {
    error = 0;
    if (!walk.active) {
        error = ENOENT;
        return nullptr;
    }
    Level& here = walk.levels.back();
    where.exam.reset();
    where.driveTop = walk.topIsDriveTop && walk.levels.size() == 1;
    // A directory read ahead is listed already: its first search takes that
    // listing, with its entries looked at.
    if (here.ahead && here.fd >= 0) {
        if (std::shared_ptr<AheadExamination> exam = takeAheadExamination(*here.ahead)) {
            here.listing = examinationListing(*exam);
            here.listed.clear();
            where.fd = here.fd;
            where.device = walk.volumeDevice;
            where.exam = std::move(exam);
            return here.listing;
        }
    }
    if (!listLevel(here, error)) return nullptr;
    where.fd = here.fd;
    where.device = walk.volumeDevice;
    // Listed here: the read-ahead looks at its entries and plans its
    // subdirectories while the search delivers them.
    if (readAheadActive() && here.readable) {
        here.ahead = examineAhead(here.fd, here.listing, here.mountId,
                                  walkNeedsMountPaths() ? currentPath(walk) : std::string());
        if (here.ahead) where.exam = takeAheadExamination(*here.ahead);
    }
    return here.listing;
}

void noteWalkDirectory(VolumeWalk& walk, const HostListing& listing, const HostListingEntry& entry, uint64_t device,
                       uint64_t inode) {
    if (!walk.active) return;
    Level& here = walk.levels.back();
    if (here.listing.get() != &listing) return;
    uint32_t index = static_cast<uint32_t>(&entry - listing.entries.data());
    auto at = std::lower_bound(here.listed.begin(), here.listed.end(), index,
                               [](const ListedDirectory& d, uint32_t i) { return d.index < i; });
    if (at != here.listed.end() && at->index == index)
        *at = {index, device, inode};
    else
        here.listed.insert(at, {index, device, inode});
}

bool enterWalkDirectory(VolumeWalk& walk, std::string_view dosName) {
    if (!walk.active) return notFound();
    Level& here = walk.levels.back();
    int error;
    if (here.fd < 0 || (!here.listing && !listLevel(here, error))) return notFound();
    const HostListingEntry* entry = findListedName(*here.listing, dosName);
    if (!entry) return notFound();
    const char* name = here.listing->hostNameZ(*entry);
    // What was listed: the search's look at it, or else a look now.
    uint32_t index = static_cast<uint32_t>(entry - here.listing->entries.data());
    auto listed = std::lower_bound(here.listed.begin(), here.listed.end(), index,
                                   [](const ListedDirectory& d, uint32_t i) { return d.index < i; });
    uint64_t device, inode;
    if (listed != here.listed.end() && listed->index == index) {
        device = listed->device;
        inode = listed->inode;
    } else {
        struct stat st;
        if (fstatat(here.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return notFound();
        device = st.st_dev;
        inode = st.st_ino;
    }
    if (device != walk.volumeDevice) return notFound();  // another file system is mounted there
    const std::string mountPath = walkNeedsMountPaths() ? pathOfName(walk, name) : std::string();
    OpenedDirectory opened;
    // The directory read ahead, when it is ready: judged as one opened now.
    std::shared_ptr<AheadDirectory> ahead;
    if (here.ahead) {
        int fd;
        ahead = takeAhead(*here.ahead, index, fd);
        if (ahead && judgeWalkSubdirectory(here.fd, name, fd, device, inode, here.mountId, mountPath, opened)) {
            opened.readable = true;
        } else if (ahead) {
            close(fd);
            dropAhead(ahead);
            setAheadCurrent(here.ahead);
            ahead.reset();
        }
    }
    if (!ahead && !openWalkSubdirectory(here.fd, name, device, inode, here.mountId, mountPath, false, opened)) {
        setIoResult(opened.refusal ? opened.refusal : kDosPathNotFound);
        return false;
    }
    Level below;
    below.fd = opened.fd;
    below.readable = opened.readable;
    below.device = opened.device;
    below.inode = opened.inode;
    below.mountId = opened.mountId;
    below.hostName = name;
    below.ahead = std::move(ahead);
    if (!below.ahead) setAheadCurrent(nullptr);
    walk.levels.push_back(std::move(below));
    // Only the deepest levels and the top keep their descriptors.
    size_t depth = walk.levels.size() - 1;
    if (depth > kHeldLevels) {
        Level& above = walk.levels[depth - kHeldLevels];
        if (above.fd >= 0) close(above.fd);
        above.fd = -1;
    }
    return true;
}

bool leaveWalkDirectory(VolumeWalk& walk) {
    if (!walk.active || walk.levels.size() < 2) return false;
    Level& child = walk.levels.back();
    Level& parent = walk.levels[walk.levels.size() - 2];
    if (parent.fd < 0) parent.fd = openLevelAgain(walk, walk.levels.size() - 2, child.fd);
    if (child.fd >= 0) close(child.fd);
    walk.levels.pop_back();
    setAheadCurrent(walk.levels.back().ahead);
    return true;
}

namespace {

// Opens a file of the walk's directory by its DOS name with open flags
// (O_NOFOLLOW is always added); the descriptor, or -1 with the DOS code set
// (2 when no name is found).
int openWalkFile(VolumeWalk& walk, std::string_view dosName, int flags) {
    if (!walk.active) {
        setIoResult(kDosFileNotFound);
        return -1;
    }
    Level& here = walk.levels.back();
    int error;
    if (here.fd < 0 || (!here.listing && !listLevel(here, error))) {
        setIoResult(kDosFileNotFound);
        return -1;
    }
    const HostListingEntry* entry = findListedName(*here.listing, dosName);
    if (!entry) {
        setIoResult(kDosFileNotFound);
        return -1;
    }
    const char* name = here.listing->hostNameZ(*entry);
    int fd = openat(here.fd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setIoResult(dosCodeFromErrno(errno));  // a link: ELOOP, "Access denied"
        return -1;
    }
    // Only a file of the volume: not one mounted over the name. The mount
    // decides where the host tells it: a union file system (overlayfs)
    // gives its files the devices of its layers, not its own.
    Identity id;
    if (!identify(fd, id) || id.mountRoot || (walk.mountIdsKnown && id.mountId != here.mountId) ||
        (!walk.mountIdsKnown && id.device != walk.levels.front().device) ||
        (!walk.mountIdsKnown && !walk.mountPoints.empty() &&
         std::binary_search(walk.mountPoints.begin(), walk.mountPoints.end(), pathOfName(walk, name)))) {
        close(fd);
        setIoResult(kDosFileNotFound);  // no file of the volume by that name, as a mount point is no directory of it
        return -1;
    }
    return fd;
}

}  // namespace

bool openWalkByteFile(VolumeWalk& walk, ByteFile& file, std::string_view dosName) {
    file.fd = -1;
    int fd = openWalkFile(walk, dosName, kByteFileOpenFlags);
    return fd >= 0 && adoptByteFile(file, fd);
}
