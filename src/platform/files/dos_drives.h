// Drives, the current drive and directory, and DOS path resolution.
//
// Drive letters A to Z each name a host directory: TAVIX_DRIVE_X maps drive
// X; without any setting C: is the host's "/". The current drive and
// directory start as those that name the host's working directory; when it
// lies on no mapped drive, names without a drive letter still resolve
// there. The current directory is the program's own: the host's working
// directory is never changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int kDriveCount = 26;

void initDrives();
// Tests map drives to temporary folders; an empty host directory unmaps.
void mapDrive(char letter, const std::string& hostDir);
void unmapAllDrives();
// Makes `hostDir` the working directory the program starts in.
void setStartDirectory(const std::string& hostDir);

// Maps a host directory (as the host names it: absolute, or relative to the
// host's working directory) as a drive for the rest of the run, so that it
// can be read as a volume: the drive already mapped to that very directory,
// else the last letter not mapped yet. The letter, or 0 with the DOS code
// left: "Path not found" when it is no directory, "Invalid drive" when every
// letter is taken.
char mapHostDirectory(const std::string& hostDir);

// The DOS name (code page 437, in capitals) by which the program reaches
// the file a host setting names (TAVIX_CATALOG): the path itself, upper-
// cased, wherever it already resolves so (a relative one, or an absolute one
// while the current drive's top directory is the host's "/" or there is no
// current drive); else the drive letter and path on the mapped drive that
// holds the file's folder; else, where no drive holds it, on a drive mapped
// to that folder for the rest of the run (as mapHostDirectory). A folder
// that does not exist leaves the path as it is, to fail where it is opened.
std::string dosNameOfHostFile(const std::string& hostPath);

bool driveMapped(char letter);
// 'A' to 'Z', or 0 while the current directory lies on no drive.
char currentDrive();
// The host path of the current directory.
std::string currentHostDirectory();
// The current directory with its drive letter, in the names that were used
// to reach it ("C:\WORK"); the host path when it lies on no drive.
std::string currentDirectoryText();

// True when the current directory is its drive's top directory (or "/" while
// on no drive).
bool currentIsTopDirectory();
// The host path of the current drive's top directory ("/" while on no drive).
std::string currentDriveRoot();

// Changes directory: a leading drive letter and colon selects that drive
// first (failing with "Invalid drive" when it is not mapped, "Drive not
// ready" when its directory is missing), then the rest, if any, becomes the
// current directory ("Path not found" when it names none, or one that
// cannot be entered). Leaves the DOS code on failure. (A volume being read
// is walked by its own handle, dir_walk.h, which leaves the current
// directory where it is.)
bool changeDirectory(std::string_view dosPath);

// The whole position (drive, and every drive's directory), to put back later.
struct DriveState {
    int current;
    std::string offDriveDirectory;
    std::vector<std::vector<std::string>> hostDirs;
    std::vector<std::vector<std::string>> dosDirs;
};
DriveState saveDriveState();
void restoreDriveState(const DriveState& state);

enum class ResolvePurpose { Existing, Create };
// The host path of a DOS file name. For Existing the file must exist (code
// 2, or 3 for a missing directory on the way); for Create the last
// component is the existing file whose name matches in any case, or else the
// name as given.
bool resolveDosPath(std::string_view dosPath, ResolvePurpose purpose, std::string& hostPath);
