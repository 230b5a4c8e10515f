/*
 * Asks each library itself for its version and returns the three lines in fixed order.
 */
#include "platform/host/library_versions.h"

#define NCURSES_WIDECHAR 1
#include <archive.h>
#include <blkid/blkid.h>
#include <curses.h>

std::vector<std::string> libraryVersions() {
    std::vector<std::string> lines;
    lines.emplace_back(curses_version());          // "ncurses 6.4.20221231"
    lines.emplace_back(archive_version_string());  // "libarchive 3.6.2"
    const char* blkid = nullptr;
    // If the call leaves the pointer null, the fallback below keeps null out of the string.
    blkid_get_library_version(&blkid, nullptr);
    lines.push_back(std::string("libblkid ") + (blkid ? blkid : "(unknown)"));
    return lines;
}
