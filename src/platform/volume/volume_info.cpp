#include "platform/volume/volume_info.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/files/atomic_replace.h"
#include "platform/host/cp437.h"
#include "platform/host/host_info.h"
#include "platform/host/io_result.h"
#include "platform/volume/dir_search.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"

namespace {

constexpr size_t kLabelMax = 11;
constexpr const char* kByLabelDir = "/dev/disk/by-label";
constexpr const char* kByUuidDir = "/dev/disk/by-uuid";

std::string joinPath(const std::string& dir, const std::string& name) {
    return dir + (dir.empty() || dir.back() != '/' ? "/" : "") + name;
}

// What one read of the open file gives, up to 4096 bytes (a small file's
// whole); the file is closed.
std::string readAndClose(int fd) {
    char buffer[4096];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// The label file's first line; false when there is no label file that is a
// regular file (a pipe or device of that name is never opened for long: it
// is opened without waiting and let go).
bool readLabelFile(const std::string& root, std::string& label) {
    int fd = open(joinPath(root, kLabelFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    label = labelFromFileText(readAndClose(fd));
    return true;
}

// The name of a link in `dir` (by-uuid or by-label) that leads to the block
// device numbered `device`, its \xHH escapes decoded; false when none does.
bool deviceLinkName(const char* dir, dev_t device, std::string& name) {
    DIR* links = opendir(dir);
    if (!links) return false;
    bool found = false;
    while (dirent* entry = readdir(links)) {
        if (entry->d_name[0] == '.') continue;
        struct stat target;
        if (stat(joinPath(dir, entry->d_name).c_str(), &target) != 0) continue;
        if (S_ISBLK(target.st_mode) && target.st_rdev == device) {
            name = decodeLabelLinkName(entry->d_name);
            found = true;
            break;
        }
    }
    closedir(links);
    return found;
}

// The first line of a small file of /sys, without its line end; false when
// it cannot be read.
bool readSysLine(const std::string& path, std::string& line) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    line = readAndClose(fd);
    line = line.substr(0, line.find('\n'));
    return !line.empty();
}

// What libblkid finds in a superblock: the file system's UUID and label.
struct Superblock {
    std::string uuid;
    std::string label;
};

// Probes the superblock at `offset` of the open file `fd` (a block device,
// or an image).
bool probeSuperblock(int fd, int64_t offset, Superblock& found) {
    blkid_probe probe = blkid_new_probe();
    if (!probe) return false;
    bool probed = false;
    if (blkid_probe_set_device(probe, fd, offset, 0) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
        // 0: one file system found; 1 none, and below 0 a failure or
        // signatures of more than one kind (nothing to be sure of).
        if (blkid_do_safeprobe(probe) == 0) {
            probed = true;
            const char* value = nullptr;
            size_t length = 0;
            if (blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value) found.uuid = value;
            if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value) found.label = value;
        }
    }
    blkid_free_probe(probe);
    return probed;
}

// The superblock of the file system on the block device numbered `device`,
// through libblkid: read from the device where it may be read (as root), or
// for a loop device from the image it reads, at its offset, where the user
// may read that. The device's name is the one /sys gives for its number
// (blkid_devno_to_devname). False when neither can be read.
bool readSuperblock(dev_t device, Superblock& found) {
    if (char* name = blkid_devno_to_devname(device)) {
        int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        std::free(name);
        if (fd >= 0) {
            bool probed = probeSuperblock(fd, 0, found);
            close(fd);
            if (probed) return true;
        }
    }
    const std::string sys =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/loop/";
    std::string image, offset;
    if (!readSysLine(sys + "backing_file", image) || image.empty() || image[0] != '/') return false;
    int64_t start = readSysLine(sys + "offset", offset) ? std::strtoll(offset.c_str(), nullptr, 10) : 0;
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool probed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && probeSuperblock(fd, start, found);
    close(fd);
    return probed;
}

// The label of the file system mounted at root: the by-label link that
// leads to its device, else its superblock.
bool fileSystemLabel(const std::string& root, std::string& label) {
    struct stat top, above;
    if (stat(root.c_str(), &top) != 0 || stat(joinPath(root, "..").c_str(), &above) != 0) return false;
    bool mountPoint = top.st_dev != above.st_dev || top.st_ino == above.st_ino;
    if (!mountPoint) return false;
    std::string name;
    Superblock superblock;
    if (deviceLinkName(kByLabelDir, top.st_dev, name)) {
        label = labelFromFileText(name);
        return true;
    }
    if (!readSuperblock(top.st_dev, superblock) || superblock.label.empty()) return false;
    label = labelFromFileText(superblock.label);
    return true;
}

// File systems by the magic number statfs gives them (linux/magic.h, and
// the few it lacks).
constexpr long kExt4Magic = 0xEF53;  // ext2, ext3 and ext4
constexpr long kXfsMagic = 0x58465342;
constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kIsoMagic = 0x9660;
constexpr long kUdfMagic = 0x15013346;
constexpr long kF2fsMagic = 0xF2F52010;
constexpr long kJfsMagic = 0x3153464A;
constexpr long kReiserMagic = 0x52654973;
constexpr long kHfsPlusMagic = 0x482B;
constexpr long kNilfsMagic = 0x3434;
constexpr long kNtfs3Magic = 0x7366746E;
constexpr long kNtfsMagic = 0x5346544E;
constexpr long kBcachefsMagic = 0xCA451A4E;
constexpr long kErofsMagic = 0xE0F5E1E2;
constexpr long kSquashfsMagic = 0x73717368;
constexpr long kFatMagic = 0x4D44;
constexpr long kExfatMagic = 0x2011BAB0;
// The inode number FAT and exFAT give the root folder, at every mount.
constexpr uint64_t kFatRootInode = 1;

// Whether the file system numbers its files with inodes kept on the disk
// (or, for tmpfs, for the life of its files), which a rename or a move
// leaves alone; FAT and exFAT number them anew at every mount, and a file
// system not known here is not trusted to.
bool inodesLast(long magic) {
    switch (magic) {
        case kExt4Magic:
        case kXfsMagic:
        case kBtrfsMagic:
        case kTmpfsMagic:
        case kIsoMagic:
        case kUdfMagic:
        case kF2fsMagic:
        case kJfsMagic:
        case kReiserMagic:
        case kHfsPlusMagic:
        case kNilfsMagic:
        case kNtfs3Magic:
        case kNtfsMagic:
        case kBcachefsMagic:
        case kErofsMagic:
        case kSquashfsMagic:
            return true;
        default:
            return false;
    }
}

bool isFat(long magic) { return magic == kFatMagic || magic == kExfatMagic; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decodeLabelLinkName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hexValue(name[i + 2]) >= 0 &&
            hexValue(name[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string labelFromFileText(std::string_view text) {
    std::string_view raw = text.substr(0, text.find_first_of("\r\n"));
    // Trailing blanks and control characters are no part of a label; those
    // inside it become "_".
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) < 0x21) raw.remove_suffix(1);
    std::string line = hostNameToCp437(raw);
    if (line.size() > kLabelMax) line.resize(kLabelMax);
    return line;
}

bool readDriveLabel(std::string& label) {
    label.clear();
    std::string root = currentDriveRoot();
    if (readLabelFile(root, label)) return true;
    return fileSystemLabel(root, label);
}

bool writeDriveLabel(std::string_view label) {
    std::string_view trimmed = label;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    std::string root = currentDriveRoot();
    std::string target = joinPath(root, kLabelFileName);
    FileReplacement replacement;
    // The reader never follows a link of that name, and the writer does not
    // either: a link on the volume may lead to any file of the user's.
    bool written = openReplacement(replacement, target, 0644, false);
    if (written) {
        std::string text = cp437ToUtf8(trimmed) + "\n";
        ssize_t n = write(replacement.fd, text.data(), text.size());
        if (n == static_cast<ssize_t>(text.size())) {
            written = commitReplacement(replacement);
        } else {
            if (n >= 0) errno = ENOSPC;  // a part written: the disk is full
            abandonReplacement(replacement);
            written = false;
        }
    }
    if (!written) setIoResult(dosCodeFromErrno(errno));
    return written;
}

bool (*volumeIdentityOverride)(VolumeIdentity& identity) = nullptr;

bool fileSystemInodesLast() {
    struct statfs fs;
    return statfs(currentHostDirectory().c_str(), &fs) == 0 && inodesLast(static_cast<long>(fs.f_type));
}

bool readVolumeIdentity(VolumeIdentity& identity) {
    identity = VolumeIdentity{};
    // TAVIX_IDENTIFY=0: volumes are known by their names alone, as on DOS.
    if (hostSetting("TAVIX_IDENTIFY") == "0") return false;
    if (volumeIdentityOverride) return volumeIdentityOverride(identity);
    const std::string top = currentHostDirectory();
    struct stat st;
    struct statfs fs;
    if (stat(top.c_str(), &st) != 0 || statfs(top.c_str(), &fs) != 0) return false;
    const long magic = static_cast<long>(fs.f_type);
    uint64_t topInode;
    if (inodesLast(magic)) {
        topInode = st.st_ino;
    } else if (isFat(magic) && st.st_ino == kFatRootInode) {
        topInode = 0;
    } else {
        return false;  // a folder that its inode does not tell again
    }
    std::string uuid;
    Superblock superblock;
    if (!deviceLinkName(kByUuidDir, st.st_dev, uuid)) {
        if (!readSuperblock(st.st_dev, superblock) || superblock.uuid.empty()) return false;
        uuid = superblock.uuid;
    }
    identity.fileSystem = uuid;
    identity.topInode = topInode;
    return true;
}

double (*freeSpaceOverride)() = nullptr;

double driveFreeSpace() {
    if (freeSpaceOverride) return freeSpaceOverride();
    struct statvfs vfs;
    if (statvfs(currentDriveRoot().c_str(), &vfs) != 0) return 0.0;
    return static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
}
