/*
 * Makes throwaway mounts for tests with plain Linux calls: a tmpfs of limited size, a bind mount,
 * and an ext4 image attached to a loop device. The three classes share one step that moves the
 * process into its own mount namespace, and it has to come before the mount itself. A refused step
 * throws nothing: the constructor stores the reason in whyNot_ and returns with mounted_ still
 * false. The destructors go by mounted_ and, for the image, loopFd_ to know what is left to undo.
 */
#include "catalog/scratch_mount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Tries once per process to move into a private mount namespace.
void enterPrivateMountNamespace() {
    // Set before the attempt, so a refusal is not tried again either, and later mount objects stay
    // in the namespace the first one entered.
    static bool tried = false;
    if (tried) return;
    tried = true;
    // The new namespace starts as a copy that still shares mount events with the old one where "/"
    // is shared, so unsharing alone would let a test's mount spread back to the host.
    if (unshare(CLONE_NEWNS) != 0) return;
    // Mounts made from here on stay in this process's namespace.
    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

// The program of e2fsprogs, where it is installed.
std::string e2fsProgram(const char* name) {
    // The sbin folders are named outright because an ordinary user's PATH often lacks them. The
    // first hit wins; an empty string means not installed.
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Runs a program with its output discarded; true when it exits with 0.
bool runQuietly(const std::vector<std::string>& args) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // execv wants a null-terminated array and searches no PATH, so args[0] must be a full
        // path, as e2fsProgram() returns it.
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the unflushed buffers
        // that the child inherited from the test process.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; only that case is tried again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    // The lazy unmount works even while a file in it is still open, where a plain one would fail
    // as busy.
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}

bool ScratchMount::remountReadOnly() {
    if (!mounted_) return false;
    std::string options = "size=" + size_;
    // A remount replaces the mount's flags, so nosuid and nodev are given again beside the
    // read-only flag.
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

Ext4Image::Ext4Image(const std::string& where, const std::string& label, const std::string& uuid)
    : where_(where), image_(where + ".img") {
    std::string mkfs = e2fsProgram("mkfs.ext4");
    if (mkfs.empty()) {
        whyNot_ = "mkfs.ext4 (e2fsprogs) is not installed; this test needs an ext4 disk image";
        return;
    }
    int fd = open(image_.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    // 8 << 20 is 8,388,608 bytes (8 MiB), a sparse file until mkfs writes to it.
    if (fd < 0 || ftruncate(fd, 8 << 20) != 0) {
        whyNot_ = "the disk image " + image_ + " could not be made (" + std::strerror(errno) + ")";
        if (fd >= 0) close(fd);
        return;
    }
    close(fd);
    // -F lets mkfs work on a plain file, and leaving out the journal saves room in so small an
    // image.
    std::vector<std::string> args = {mkfs, "-q", "-F", "-O", "^has_journal", "-U", uuid};
    if (!label.empty()) args.insert(args.end(), {"-L", label});
    args.push_back(image_);
    if (!runQuietly(args)) {
        whyNot_ = "mkfs.ext4 failed on " + image_;
        return;
    }
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        whyNot_ = std::string("there is no loop device to be had (/dev/loop-control: ") + std::strerror(errno) +
                  "); this test needs a real ext4 file system";
        return;
    }
    int image = open(image_.c_str(), O_RDWR | O_CLOEXEC);
    // Another program may take the free device first: ask again.
    for (int attempt = 0; attempt < 10 && loopFd_ < 0 && image >= 0; ++attempt) {
        int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        std::string device = "/dev/loop" + std::to_string(number);
        int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) break;
        if (ioctl(loop, LOOP_SET_FD, image) == 0) {
            // Let go of by itself once nothing holds it (a test that dies).
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            ioctl(loop, LOOP_SET_STATUS64, &info);
            // Stays open as long as the object lives: with autoclear set, the unmount in relabel()
            // could otherwise be the last release and detach the image.
            loopFd_ = loop;
            device_ = device;
        } else {
            close(loop);
        }
    }
    // Saved first, since the close calls below may change errno.
    int error = errno;
    close(control);
    if (image >= 0) close(image);
    if (loopFd_ < 0) {
        whyNot_ = std::string("no loop device could take the disk image (") + std::strerror(error) +
                  "); this test needs a real ext4 file system";
        return;
    }
    enterPrivateMountNamespace();
    ::mkdir(where.c_str(), 0755);
    mount();
}

bool Ext4Image::mount() {
    // The leading :: is needed: a bare mount would name this method, not the system call.
    if (::mount(device_.c_str(), where_.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) {
        whyNot_ = "mounting the ext4 image on " + where_ + " was refused (" + std::strerror(errno) +
                  "); this test needs a real ext4 file system";
        return false;
    }
    mounted_ = true;
    return true;
}

bool Ext4Image::relabel(const std::string& label) {
    if (!mounted_) return false;
    // Not lazy, unlike in the destructor: the file system must really be released before e2label
    // writes to the device. If it is busy, this fails and the mount stays as it was.
    if (umount2(where_.c_str(), 0) != 0) return false;
    mounted_ = false;
    std::string e2label = e2fsProgram("e2label");
    if (e2label.empty() || !runQuietly({e2label, device_, label})) return false;
    return mount();
}

// Undone in reverse order of building: the mount, the loop device, then the image file, which is
// removed even when the constructor stopped early.
Ext4Image::~Ext4Image() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    if (loopFd_ >= 0) {
        ioctl(loopFd_, LOOP_CLR_FD, 0);
        close(loopFd_);
    }
    if (!image_.empty()) unlink(image_.c_str());
}
