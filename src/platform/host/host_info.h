// The command line, the environment and the system date.
#pragma once

#include <string>

struct SystemDate {
    int year;
    int month;
    int day;
};
SystemDate systemDate();

// Names the local time zone for the run where TZ is unset: TZ becomes
// ":/etc/localtime", the zone the host takes without it. Without TZ,
// glibc's mktime looks at /etc/localtime again at every call, under a lock
// of its own; libarchive calls it for the time of every member of a zip,
// cab or rar file, so that listing small zips took more than twice as long
// and the read-ahead's threads waited on one another. Child programs (the
// DOS shell) get the same zone. Called once, before any thread starts.
void settleTimeZone();

// The value of an environment variable, empty when it is not set.
std::string hostSetting(const char* name);

// The parameters after the program's name.
void setCommandLine(int argc, char** argv);
int paramCount();
std::string paramStr(int index);  // 1-based; empty beyond the count

// --help and --version as the first parameter print their text to standard
// output; any other first parameter beginning with "-" is an unknown option,
// told on standard error with a usage line. True when the program should end
// at once, with `exitCode` (0, or 2 for an unknown option). The texts go
// through std_streams.h; the caller ends with finishStdStreams.
bool handleInfoOption(int argc, char** argv, int& exitCode);
