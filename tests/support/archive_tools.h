// Archives for the tests, made where the test runs by Debian's own tools
// (zip, tar, 7z, genisoimage, gcab, cpio, dpkg-deb) or by Python's zipfile
// and tarfile, never copied from elsewhere; and the tools' own reports of
// them (zipinfo, tar -tv, 7z l, isoinfo), to compare with.
#pragma once

#include <string>
#include <vector>

class TempDir;

// Whether a program is on the PATH.
bool toolInstalled(const std::string& program);
// The first of the programs that is not on the PATH, or "" when all are.
std::string missingTool(const std::vector<std::string>& programs);
// Runs a command line through /bin/sh in `dir`; its exit status (-1 when it
// could not be run), and what it wrote to standard output and standard
// error in `output`.
int shellIn(const std::string& dir, const std::string& command, std::string* output = nullptr);
// Runs a Python 3 program (given as text) in `dir`; its exit status.
int pythonIn(const std::string& dir, const std::string& program, std::string* output = nullptr);
// A shell word holding `text` as it is.
std::string shellQuoted(const std::string& text);

// The tree the archives of the tests are made of, under `top` in `dir`:
//   a.txt (6 bytes), "Read Me.txt" (2), docs/ with café.txt (5) and
//   deep/f.dat (5), empty/ (an empty folder),
// every file and folder dated noon of 2 March 1989 but deep/f.dat, of
// 24 December 2010 (setTestDate, temp_dir.h).
void writeMemberTree(const TempDir& dir, const std::string& top);
// `count` bytes that do not compress, the same for the same seed.
std::string noiseBytes(size_t count, uint32_t seed);

// Its members as "path size" lines, sorted, with "/" after a folder's path
// and no size: what every archive of the whole tree lists.
std::vector<std::string> memberTreeLines(const std::string& top);
