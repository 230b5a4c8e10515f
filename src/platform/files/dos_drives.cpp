#include "platform/files/dos_drives.h"

#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/dos_text.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"

namespace {

struct Drive {
    bool mapped = false;
    std::string hostRoot;              // canonical where it exists
    std::vector<std::string> hostDirs;  // the current directory below the root, host names
    std::vector<std::string> dosDirs;   // the same levels in the names used to reach them
};

Drive drives[kDriveCount];
int current = -1;                // index into drives, or -1: on no drive
std::string offDriveDirectory;   // the current directory while on no drive

int driveIndex(char letter) {
    letter = upperChar(letter);
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

std::string joinHost(const std::string& root, const std::vector<std::string>& dirs) {
    std::string path = root;
    for (const std::string& d : dirs) {
        if (path.empty() || path.back() != '/') path += '/';
        path += d;
    }
    return path.empty() ? "/" : path;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A DOS path split into its drive index (-1 when none is given), whether it
// starts at the top directory, and its components without trailing blanks.
struct ParsedPath {
    int drive = -1;
    bool absolute = false;
    std::vector<std::string> components;
};

ParsedPath parsePath(std::string_view path) {
    ParsedPath parsed;
    if (path.size() >= 2 && path[1] == ':' && driveIndex(path[0]) >= 0) {
        parsed.drive = driveIndex(path[0]);
        path.remove_prefix(2);
    }
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) parsed.absolute = true;
    std::string component;
    auto flush = [&]() {
        // DOS ignores trailing blanks in a name.
        while (!component.empty() && component.back() == ' ') component.pop_back();
        if (!component.empty()) parsed.components.push_back(component);
        component.clear();
    };
    for (char c : path) {
        if (c == '\\' || c == '/')
            flush();
        else
            component += c;
    }
    flush();
    return parsed;
}

// The host name of one component in hostDir: exact, any case, short name
// (with its lstat).
bool lookupComponent(const std::string& hostDir, const std::string& dosName, std::string& hostName, struct stat& st) {
    return lookupHostName(hostDir, dosName, hostName, st);
}

bool lookupComponent(const std::string& hostDir, const std::string& dosName, std::string& hostName) {
    struct stat st;
    return lookupHostName(hostDir, dosName, hostName, st);
}

// Whether the user may enter the directory, as faccessat (X_OK, AT_EACCESS)
// answers: root enters any directory and an owner by the owner's bit
// (access control lists never change it); anyone else asks the host.
bool maySearch(const std::string& target, const struct stat& st) {
    uid_t user = geteuid();
    if (S_ISDIR(st.st_mode) && user == 0) return true;
    if (S_ISDIR(st.st_mode) && st.st_uid == user) return (st.st_mode & S_IXUSR) != 0;
    return faccessat(AT_FDCWD, target.c_str(), X_OK, AT_EACCESS) == 0;
}

// Where a path starts: the host root it may not climb above and the levels
// below that root.
struct Base {
    std::string root;
    std::vector<std::string> hostDirs;
    std::vector<std::string> dosDirs;
};

// Fills `base` for a parsed path; leaves the DOS code and returns false for
// an unmapped or missing drive.
bool baseOf(const ParsedPath& parsed, Base& base, bool checkReady = true) {
    int index = parsed.drive >= 0 ? parsed.drive : current;
    if (index < 0) {
        base.root = parsed.absolute ? "/" : offDriveDirectory;
        return true;
    }
    const Drive& drive = drives[index];
    if (!drive.mapped) {
        setIoResult(kDosInvalidDrive);
        return false;
    }
    if (checkReady && !isDirectory(drive.hostRoot)) {
        setIoResult(kDosDriveNotReady);
        return false;
    }
    base.root = drive.hostRoot;
    if (!parsed.absolute) {
        base.hostDirs = drive.hostDirs;
        base.dosDirs = drive.dosDirs;
    }
    return true;
}

// Walks directory components from the base; false (code 3) when one is
// missing or is not a directory that can be entered.
bool walkDirectories(Base& base, const std::vector<std::string>& components, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::string& c = components[i];
        if (c == ".") continue;
        if (c == "..") {
            if (base.hostDirs.empty()) continue;  // DOS stays at the top directory
            base.hostDirs.pop_back();
            base.dosDirs.pop_back();
            continue;
        }
        std::string hostDir = joinHost(base.root, base.hostDirs);
        std::string hostName;
        struct stat st;
        bool found = lookupComponent(hostDir, c, hostName, st);
        std::string target = found ? joinHost(hostDir, {hostName}) : std::string();
        if (found && S_ISLNK(st.st_mode))
            found = isDirectory(target);
        else
            found = found && S_ISDIR(st.st_mode);
        if (!found || !maySearch(target, st)) {
            setIoResult(kDosPathNotFound);
            return false;
        }
        base.hostDirs.push_back(hostName);
        base.dosDirs.push_back(upperAscii(c));
    }
    return true;
}

}  // namespace

void initDrives() {
    unmapAllDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("TAVIX_DRIVE_") + letter;
        if (const char* value = std::getenv(name.c_str()))
            mapDrive(letter, value);  // an empty value leaves the letter unmapped
        else if (letter == 'C')
            mapDrive('C', "/");
    }
    char cwd[PATH_MAX];
    setStartDirectory(getcwd(cwd, sizeof cwd) ? cwd : "/");
}

void mapDrive(char letter, const std::string& hostDir) {
    int index = driveIndex(letter);
    if (index < 0) return;
    drives[index] = Drive{};
    if (hostDir.empty()) return;
    drives[index].mapped = true;
    drives[index].hostRoot = canonical(hostDir);
}

void unmapAllDrives() {
    for (Drive& d : drives) d = Drive{};
    current = -1;
    offDriveDirectory = "/";
}

namespace {

// The mapped drive whose directory holds the canonical host directory `dir`
// most closely (the longest root), or -1.
int driveHolding(const std::string& dir) {
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < kDriveCount; ++i) {
        const Drive& d = drives[i];
        if (!d.mapped) continue;
        const std::string& root = d.hostRoot;
        bool inside = root == "/" || dir == root ||
                      (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 && dir[root.size()] == '/');
        if (inside && (best < 0 || root.size() > bestLength)) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}

// The folders of `dir` below the drive's directory: their host names, and
// the DOS names they are reached by.
void levelsBelow(const Drive& d, const std::string& dir, std::vector<std::string>& hostDirs,
                 std::vector<std::string>& dosDirs) {
    hostDirs.clear();
    dosDirs.clear();
    std::string rest = dir.substr(d.hostRoot == "/" ? 0 : d.hostRoot.size());
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t slash = rest.find('/', pos);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > pos) {
            std::string part = rest.substr(pos, slash - pos);
            hostDirs.push_back(part);
            dosDirs.push_back(upperAscii(hostNameToCp437(part)));
        }
        pos = slash + 1;
    }
}

}  // namespace

void setStartDirectory(const std::string& hostDir) {
    std::string cwd = canonical(hostDir);
    current = driveHolding(cwd);
    offDriveDirectory = cwd;
    if (current < 0) return;
    Drive& d = drives[current];
    levelsBelow(d, cwd, d.hostDirs, d.dosDirs);
}

std::string dosNameOfHostFile(const std::string& hostPath) {
    std::string asGiven = upperAscii(hostNameToCp437(hostPath));
    if (hostPath.empty() || hostPath[0] != '/' || current < 0 || drives[current].hostRoot == "/") return asGiven;
    size_t slash = hostPath.find_last_of('/');
    std::string dir = canonical(hostPath.substr(0, slash == 0 ? 1 : slash));
    std::string name = hostPath.substr(slash + 1);
    if (!isDirectory(dir)) return asGiven;
    int drive = driveHolding(dir);
    if (drive < 0) {
        char letter = mapHostDirectory(dir);
        if (!letter) {
            takeIoResult();  // every letter taken: the path fails where it is opened
            return asGiven;
        }
        drive = letter - 'A';
    }
    std::vector<std::string> hostDirs, dosDirs;
    levelsBelow(drives[drive], dir, hostDirs, dosDirs);
    std::string dosName = std::string(1, static_cast<char>('A' + drive)) + ":";
    for (const std::string& level : dosDirs) dosName += "\\" + level;
    return dosName + "\\" + upperAscii(hostNameToCp437(name));
}

bool driveMapped(char letter) {
    int index = driveIndex(letter);
    return index >= 0 && drives[index].mapped;
}

char currentDrive() { return current < 0 ? '\0' : static_cast<char>('A' + current); }

std::string currentHostDirectory() {
    if (current < 0) return offDriveDirectory;
    return joinHost(drives[current].hostRoot, drives[current].hostDirs);
}

std::string currentDirectoryText() {
    if (current < 0) return offDriveDirectory;
    std::string text = std::string(1, static_cast<char>('A' + current)) + ":";
    for (const std::string& d : drives[current].dosDirs) text += "\\" + d;
    if (drives[current].dosDirs.empty()) text += "\\";
    return text;
}

bool currentIsTopDirectory() {
    if (current < 0) return offDriveDirectory == "/";
    return drives[current].hostDirs.empty();
}

std::string currentDriveRoot() { return current < 0 ? std::string("/") : drives[current].hostRoot; }

bool changeDirectory(std::string_view dosPath) {
    ParsedPath parsed = parsePath(dosPath);
    if (parsed.drive >= 0) {
        Drive& drive = drives[parsed.drive];
        if (!drive.mapped) {
            setIoResult(kDosInvalidDrive);
            return false;
        }
        current = parsed.drive;
        if (!isDirectory(drive.hostRoot)) {
            setIoResult(kDosDriveNotReady);
            return false;
        }
        if (!parsed.absolute && parsed.components.empty()) return true;
    }
    // A drive named here was found ready just now; a change within the
    // current drive asks the disk only for the directories it walks.
    Base base;
    if (!baseOf(parsed, base, false)) return false;
    if (!walkDirectories(base, parsed.components, parsed.components.size())) return false;
    if (current < 0) {
        offDriveDirectory = joinHost(base.root, base.hostDirs);
    } else {
        drives[current].hostDirs = base.hostDirs;
        drives[current].dosDirs = base.dosDirs;
    }
    return true;
}

DriveState saveDriveState() {
    DriveState state;
    state.current = current;
    state.offDriveDirectory = offDriveDirectory;
    for (const Drive& d : drives) {
        state.hostDirs.push_back(d.hostDirs);
        state.dosDirs.push_back(d.dosDirs);
    }
    return state;
}

void restoreDriveState(const DriveState& state) {
    current = state.current;
    offDriveDirectory = state.offDriveDirectory;
    for (int i = 0; i < kDriveCount && i < static_cast<int>(state.hostDirs.size()); ++i) {
        drives[i].hostDirs = state.hostDirs[static_cast<size_t>(i)];
        drives[i].dosDirs = state.dosDirs[static_cast<size_t>(i)];
    }
}

bool resolveDosPath(std::string_view dosPath, ResolvePurpose purpose, std::string& hostPath) {
    ParsedPath parsed = parsePath(dosPath);
    if (parsed.components.empty()) {
        setIoResult(kDosFileNotFound);
        return false;
    }
    Base base;
    if (!baseOf(parsed, base)) return false;
    size_t last = parsed.components.size() - 1;
    if (!walkDirectories(base, parsed.components, last)) return false;
    std::string dir = joinHost(base.root, base.hostDirs);
    const std::string& name = parsed.components[last];
    std::string hostName;
    if (name == "." || name == ".." || !lookupComponent(dir, name, hostName)) {
        if (purpose == ResolvePurpose::Existing || name == "." || name == "..") {
            setIoResult(purpose == ResolvePurpose::Existing ? kDosFileNotFound : kDosAccessDenied);
            return false;
        }
        hostName = dosNameToHost(name);
    }
    hostPath = joinHost(dir, {hostName});
    return true;
}

char mapHostDirectory(const std::string& hostDir) {
    std::string root = canonical(hostDir);
    if (!isDirectory(root)) {
        setIoResult(kDosPathNotFound);
        return 0;
    }
    for (int i = 0; i < kDriveCount; ++i)
        if (drives[i].mapped && drives[i].hostRoot == root) return static_cast<char>('A' + i);
    for (int i = kDriveCount - 1; i >= 0; --i) {
        if (drives[i].mapped) continue;
        mapDrive(static_cast<char>('A' + i), root);
        return static_cast<char>('A' + i);
    }
    setIoResult(kDosInvalidDrive);
    return 0;
}
