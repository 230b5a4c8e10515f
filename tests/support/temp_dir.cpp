#include "support/temp_dir.h"

#include "support/deep_tree.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Whether every user may pass through each folder of the path, as far as
// the mode bits tell.
bool everyoneMayEnter(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(dir, ec);
    if (ec) return false;
    for (;;) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
        if (p == p.root_path()) return true;
        p = p.parent_path();
    }
}

// The host's temporary directory where every user may pass through it (a
// test's folder is its own, mode 0700, until a test that runs a part as
// another user opens it); a private one (TMPDIR per user) gives way to the
// first shared one of /tmp, /var/tmp and /dev/shm.
std::filesystem::path temporaryBase() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (!ec && everyoneMayEnter(tmp)) return tmp;
    for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"})
        if (everyoneMayEnter(shared) && access(shared, W_OK) == 0) return shared;
    return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace

TempDir::TempDir(const std::string& base) {
    std::filesystem::path where = base.empty() ? temporaryBase() : std::filesystem::path(base);
    std::string pattern = (where / "tavix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // By descriptors, so that trees deeper than a host path can name go too;
    // permissions a test took away are given back on the way.
    removeTree(path_);
}

std::string TempDir::memoryBase() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p = file(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

void TempDir::mkdir(const std::string& relative) const { std::filesystem::create_directories(file(relative)); }

std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::exists(const std::string& relative) const { return std::filesystem::exists(file(relative)); }

bool setNoonDate(const std::string& path, int year, int month, int day) {
    tm noon{};
    noon.tm_year = year - 1900;
    noon.tm_mon = month - 1;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    time_t when = mktime(&noon);
    timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool setTestDate(const std::string& path) { return setNoonDate(path, 1989, 3, 2); }
