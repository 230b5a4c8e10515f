// A temporary folder for a test, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
public:
    // In the host's temporary directory (TMPDIR, else /tmp; where that is
    // private to its user, in /tmp, so that a test may open its folder to
    // another user), or in `base` when one is given.
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes a file (creating folders on the way) with the given bytes.
    void write(const std::string& relative, const std::string& bytes) const;
    void mkdir(const std::string& relative) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

    // A base on a memory file system (/dev/shm) where there is one, else
    // none: for trees so large or deep that a disk would make the test slow.
    static std::string memoryBase();

private:
    std::string path_;
};

// Sets a file's modification time to noon of 2 March 1989, local time (the
// DOS date word 4706); false when the host refuses.
bool setTestDate(const std::string& path);
// The same for noon of another day, local time (of a link itself, not what
// it leads to).
bool setNoonDate(const std::string& path, int year, int month, int day);
