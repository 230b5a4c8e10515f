#include "catalog/scratch_mount.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Tries once per process to move into a private mount namespace.
void enterPrivateMountNamespace() {
    static bool tried = false;
    if (tried) return;
    tried = true;
    if (unshare(CLONE_NEWNS) != 0) return;
    // Mounts made from here on stay in this process's namespace.
    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

}  // namespace

ScratchMount::ScratchMount(const std::string& where, const std::string& size) : where_(where), size_(size) {
    enterPrivateMountNamespace();
    ::mkdir(where.c_str(), 0755);
    std::string options = "size=" + size;
    if (mount("tavix-test", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        whyNot_ = "mounting a tmpfs on " + where + " was refused (" + std::strerror(errno) +
                  "); this test needs a real full or read-only file system";
        return;
    }
    mounted_ = true;
}

ScratchMount::~ScratchMount() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}

bool ScratchMount::remountReadOnly() {
    if (!mounted_) return false;
    std::string options = "size=" + size_;
    return mount("tavix-test", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                 options.c_str()) == 0;
}

BindMount::BindMount(const std::string& source, const std::string& where) : where_(where) {
    enterPrivateMountNamespace();
    ::mkdir(where.c_str(), 0755);
    if (mount(source.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        whyNot_ = "bind-mounting " + source + " on " + where + " was refused (" + std::strerror(errno) +
                  "); this test needs a real mount point";
        return;
    }
    mounted_ = true;
}

BindMount::~BindMount() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}
