/*
 * Gives the program what it needs from its host: the local date, the time zone, environment
 * variables and the command line. The parameters live in one vector that setCommandLine fills and
 * that paramCount and paramStr read, so these two find nothing before that call. handleInfoOption
 * reads argv itself and does not depend on the vector; it answers --help, --version and unknown
 * options, and its result tells whether the command line is dealt with.
 */
#include "platform/host/host_info.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/host/library_versions.h"
#include "platform/host/std_streams.h"

namespace {
// Without the program's name: parameter 1 is at place 0.
std::vector<std::string> params;

// The short form, shown after an unknown option; --help prints the long text below.
const char kUsageLine[] = "Usage: tavix [CATALOG-FILE] | find ... | list ... | read ... | --help | --version\n";

// Plain text, tied to no code: a changed default, limit or variable name has to be changed here as
// well.
const char kUsage[] =
    "Usage: tavix [CATALOG-FILE]\n"
    "       tavix find [--json] MASK [CATALOG-FILE]\n"
    "       tavix find [--json] --comment TEXT [CATALOG-FILE]\n"
    "       tavix find [--json] --free BYTES [CATALOG-FILE]\n"
    "       tavix list [--json] [CATALOG-FILE [VOLUME]]\n"
    "       tavix read DIR [--label NAME] [--wait SECONDS] [CATALOG-FILE]\n"
    "       tavix --help | --version\n"
    "\n"
    "Tavix catalogues drives and directories (volumes) into one catalog file\n"
    "(CATALOG.CAT unless CATALOG-FILE, the defaults file TAVIX.DEF or the\n"
    "variable TAVIX_CATALOG names another) and lets you browse, sort, search,\n"
    "comment and print it. It needs a terminal of at least 80 x 25.\n"
    "\n"
    "The subcommands work without the screen, for a shell prompt or a script:\n"
    "  find   the entries whose names match a mask, or whose comments hold a\n"
    "         text, or the volumes with more free bytes than a number\n"
    "  list   the volumes with their free space, or the entries of one volume\n"
    "  read   read a host directory into the catalog as a volume and save it\n"
    "Each subcommand has its own --help. They end with status 0 when something\n"
    "was found or done, 1 when nothing was found, 2 on an error.\n"
    "\n"
    "Environment:\n"
    "  TAVIX_CATALOG   the catalog file when CATALOG-FILE names none and no\n"
    "                  TAVIX.DEF in the working directory does; an absolute path\n"
    "                  names the same file from any directory\n"
    "  TAVIX_DRIVE_X   the host directory that drive X: (A to Z) stands for,\n"
    "                  e.g. TAVIX_DRIVE_A=/media/usb; C: is / unless set\n"
    "  TAVIX_MEMORY    the program's memory budget in bytes, with an optional\n"
    "                  K, M or G (default 256M, at most 4294967295)\n"
    "  TAVIX_PRINTER   the printer: a file or device path to append to, or\n"
    "                  |command to pipe each listing into (default |lp when\n"
    "                  lp is installed)\n"
    "  TAVIX_READ_AHEAD  the threads that read directories and archives ahead\n"
    "                  while a volume is read, 0 (none) to 64; by default one for\n"
    "                  each processor (2 to 8), up to four each (8 to 16) while\n"
    "                  the disk is slow\n"
    "  TAVIX_IDENTIFY  0: volumes are known by their names alone; otherwise a\n"
    "                  volume read again is the catalogued one of the same file\n"
    "                  system (its UUID) and top folder, whatever its label\n"
    "  TAVIX_ARCHIVE_LIMIT  the bytes of one archive read at most to list its\n"
    "                  members, with an optional K, M or G (default 1G; 0 no\n"
    "                  bound); a compressed tar is decompressed whole\n"
    "  TAVIX_ASCII     1: the screen's boxes and signs in ASCII alone, for a\n"
    "                  terminal without UTF-8 (the screen is drawn in UTF-8\n"
    "                  whatever the locale says)\n"
    "  COMSPEC, SHELL  the command processor of the shell command (else /bin/sh)\n";
}  // namespace

SystemDate systemDate() {
    time_t now = time(nullptr);
    tm local;
    // POSIX does not oblige localtime_r to read TZ, so settleTimeZone, which calls tzset, should
    // run before it. The year in tm counts from 1900 and the month from 0: 124 and 2 stand for
    // March 2024.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void settleTimeZone() {
    // A TZ that is already set stays, even an empty one. setenv changes the environment of the
    // whole process, which child processes inherit, and it must not run while another thread reads
    // the environment, so this belongs before any threads start.
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

std::string hostSetting(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is not set and one set to nothing look the same to the caller.
    return value ? value : "";
}

void setCommandLine(int argc, char** argv) {
    // Clearing first lets a second call replace the parameters instead of adding to them.
    params.clear();
    for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
}

int paramCount() { return static_cast<int>(params.size()); }

std::string paramStr(int index) {
    // Counted from 1; 0 gives an empty text, not the program's name, as does any number past the
    // last.
    if (index < 1 || index > paramCount()) return {};
    return params[static_cast<size_t>(index - 1)];
}

bool handleInfoOption(int argc, char** argv, int& exitCode) {
    exitCode = 0;
    if (argc < 2) return false;
    // Only the first parameter is looked at, so "find --help" returns false here and is left to
    // the subcommand.
    if (std::strcmp(argv[1], "--help") == 0) {
        stdWrite(StdStream::Out, kUsage);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::string text = std::string("tavix ") + TAVIX_VERSION + "\n";
        for (const std::string& line : libraryVersions()) text += line + "\n";
        stdWrite(StdStream::Out, text);
        return true;
    }
    // Any other first parameter that looks like an option is a mistake, not
    // the name of a catalog file ("--bogus" would otherwise become one).
    if (argv[1][0] == '-' && argv[1][1] != '\0') {
        // Sent to standard error, so that a script reading standard output gets nothing from it; 2
        // is the status the usage text gives for an error. A lone "-" does not come here, because
        // the test asks for a second character.
        stdWrite(StdStream::Err, std::string("tavix: unknown option '") + argv[1] + "'\n" + kUsageLine);
        exitCode = 2;
        return true;
    }
    return false;
}
