#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool makeDirectoryChain(const std::string& root, const std::vector<std::string>& names,
                        const std::vector<std::pair<std::string, std::string>>& bottomFiles) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    for (const std::string& name : names) {
        if (mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) break;
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        if (fd < 0) return false;
    }
    bool ok = true;
    for (const auto& [name, bytes] : bottomFiles) {
        int file = openat(fd, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ok = ok && file >= 0 && write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (file >= 0) close(file);
    }
    close(fd);
    return ok;
}

namespace {

// Unlinks every non-directory of the open directory; the name of its first
// subdirectory, or empty when it has none left.
std::string clearFilesAndFindDirectory(int fd) {
    int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return {};
    }
    std::string subdirectory;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (subdirectory.empty()) subdirectory = name;
        } else {
            unlinkat(fd, name, 0);
        }
    }
    closedir(dir);
    return subdirectory;
}

}  // namespace

void removeTree(const std::string& root) {
    chmod(root.c_str(), 0700);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlink(root.c_str());
        return;
    }
    // Down into the first subdirectory until one has none, then back up by
    // ".." removing it: one descriptor at a time, names kept on a stack.
    std::vector<std::string> names;
    while (true) {
        std::string below = clearFilesAndFindDirectory(fd);
        if (!below.empty()) {
            fchmodat(fd, below.c_str(), 0700, 0);
            int next = openat(fd, below.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                close(fd);
                fd = next;
                names.push_back(below);
                continue;
            }
            // A subdirectory that cannot be opened: removed if it is empty.
            if (unlinkat(fd, below.c_str(), AT_REMOVEDIR) == 0) continue;
        }
        if (names.empty()) break;
        int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if (up < 0) return;
        fd = up;
        if (unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) break;  // something that will not go
        names.pop_back();
    }
    close(fd);
    rmdir(root.c_str());
}
