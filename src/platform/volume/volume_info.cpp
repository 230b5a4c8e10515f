#include "platform/volume/volume_info.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files/atomic_replace.h"
#include "platform/host/cp437.h"
#include "platform/host/io_result.h"
#include "platform/volume/dir_search.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"

namespace {

constexpr size_t kLabelMax = 11;
constexpr const char* kByLabelDir = "/dev/disk/by-label";

std::string joinPath(const std::string& dir, const std::string& name) {
    return dir + (dir.empty() || dir.back() != '/' ? "/" : "") + name;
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
    char buffer[512];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    close(fd);
    label = labelFromFileText(std::string_view(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    return true;
}

// The label of the file system mounted at root, by the by-label link that
// leads to its device.
bool fileSystemLabel(const std::string& root, std::string& label) {
    struct stat top, above;
    if (stat(root.c_str(), &top) != 0 || stat(joinPath(root, "..").c_str(), &above) != 0) return false;
    bool mountPoint = top.st_dev != above.st_dev || top.st_ino == above.st_ino;
    if (!mountPoint) return false;
    DIR* dir = opendir(kByLabelDir);
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat device;
        if (stat(joinPath(kByLabelDir, entry->d_name).c_str(), &device) != 0) continue;
        if (S_ISBLK(device.st_mode) && device.st_rdev == top.st_dev) {
            label = labelFromFileText(decodeLabelLinkName(entry->d_name));
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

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

double (*freeSpaceOverride)() = nullptr;

double driveFreeSpace() {
    if (freeSpaceOverride) return freeSpaceOverride();
    struct statvfs vfs;
    if (statvfs(currentDriveRoot().c_str(), &vfs) != 0) return 0.0;
    return static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
}
