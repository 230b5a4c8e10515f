// The libraries the program runs with, as they name their own versions at
// run time (the shared libraries loaded, not the headers built against):
// for --version and for a bug report.
#pragma once

#include <string>
#include <vector>

// One line each, "name version": ncurses, libarchive, libblkid.
std::vector<std::string> libraryVersions();
