// Scratch file systems for tests. A small tmpfs for a test that needs a
// disk that really fails: one that is full, or read-only. It is mounted in a mount namespace of the test's own
// process where the host allows one (so nothing outlives the process), else
// in the host's namespace and unmounted at the end. Where mounting is
// refused, mounted() is false and whyNot() says why, for GTEST_SKIP.
#pragma once

#include <string>

class ScratchMount {
public:
    // Mounts a tmpfs of `size` (a tmpfs size option, "64k") on the folder
    // `where`, which is made if missing.
    ScratchMount(const std::string& where, const std::string& size);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::string& path() const { return where_; }
    // Makes the mounted file system read-only; false when refused.
    bool remountReadOnly();

private:
    std::string where_;
    std::string size_;
    bool mounted_ = false;
    std::string whyNot_;
};

// A directory bind-mounted on another folder (as `mount --bind`), in the
// same private mount namespace where the host allows one, unmounted at the
// end. Where mounting is refused, mounted() is false and whyNot() says why.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& where);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string whyNot_;
};

// A small ext4 file system in an image file, with the label (none when
// empty) and UUID given, on a loop device mounted on the folder `where` (made if missing),
// in the same private mount namespace where the host allows one; unmounted
// and let go at the end. Where that is refused (not root, no loop device, no
// mount rights, no mkfs.ext4), mounted() is false and whyNot() says why.
class Ext4Image {
public:
    Ext4Image(const std::string& where, const std::string& label, const std::string& uuid);
    ~Ext4Image();
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::string& path() const { return where_; }
    const std::string& image() const { return image_; }
    // Unmounts it, gives it the new label (e2label) and mounts it again;
    // false when any step fails.
    bool relabel(const std::string& label);

private:
    bool mount();
    std::string where_;
    std::string image_;
    std::string device_;
    int loopFd_ = -1;
    bool mounted_ = false;
    std::string whyNot_;
};
