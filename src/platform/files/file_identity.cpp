/*
 * Takes snapshots of a file's stat data for later comparison, and turns a DOS name into one
 * canonical host path. Snapshots by path and by descriptor go through the same conversion, so the
 * two kinds can be compared with each other.
 */
#include "platform/files/file_identity.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"

namespace {

FileIdentity identityOfStat(const struct stat& st) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.modifiedSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    identity.modifiedNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    identity.changedSec = static_cast<int64_t>(st.st_ctim.tv_sec);
    identity.changedNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return identity;
}

// The path with its symbolic links and "." and ".." resolved; false when
// some part of it does not exist.
bool realPath(const std::string& path, std::string& real) {
    // Given a null buffer, realpath allocates the result, so it is copied and then freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    real = resolved;
    std::free(resolved);
    return true;
}

}  // namespace

// Two snapshots of missing files compare equal, since all their fields keep the defaults.
bool sameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSec == b.modifiedSec && a.modifiedNsec == b.modifiedNsec && a.changedSec == b.changedSec &&
           a.changedNsec == b.changedNsec;
}

FileIdentity fileIdentityAt(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) return {};
    return identityOfStat(st);
}

FileIdentity fileIdentityOf(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return identityOfStat(st);
}

bool sharedFilePath(std::string_view dosName, std::string& hostPath) {
    // Resolving may overwrite the pending code, so it is remembered here and put back if the
    // lookup fails.
    const int pending = peekIoResult();
    std::string path;
    // Create also accepts a last component that matches no file; Existing would reject it.
    bool found = resolveDosPath(dosName, ResolvePurpose::Create, path);
    if (!found) {
        takeIoResult();
        if (pending != kDosOk) setIoResult(pending);
        return false;
    }
    if (realPath(path, hostPath)) return true;
    // Not there yet (or a link to nothing): the name in its directory.
    size_t slash = path.rfind('/');
    // For "/data/new.txt" the directory is "/data"; for "/new.txt" the slash is at 0 and the
    // directory must be "/", as an empty string would not resolve.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string realDir;
    if (!realPath(dir, realDir)) return false;
    // The root already ends in a slash, so adding another would give "//new.txt", a different
    // spelling of the same path.
    hostPath = realDir == "/" ? "/" + name : realDir + "/" + name;
    return true;
}
