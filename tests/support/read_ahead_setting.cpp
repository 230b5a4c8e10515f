/*
 * Overrides two global settings for a scope, and counts descriptors and threads by listing folders
 * of /proc/self.
 */
#include "support/read_ahead_setting.h"

#include <dirent.h>
#include <fstream>
#include <string>

#include "platform/volume/read_ahead.h"

// The initializers take the old values before the body overwrites them.
ReadAheadSetting::ReadAheadSetting(int threads, int processors)
    : threads_(readAheadThreads), processors_(readAheadProcessors) {
    readAheadThreads = threads;
    readAheadProcessors = processors;
}

ReadAheadSetting::~ReadAheadSetting() {
    readAheadThreads = threads_;
    readAheadProcessors = processors_;
}

namespace {
// Skips names that begin with a dot, among them . and .. themselves.
int entriesOf(const char* path) {
    int n = 0;
    if (DIR* d = opendir(path)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
}  // namespace

int openDescriptorCount() { return entriesOf("/proc/self/fd") - 1; }  // less the one opendir holds

int aheadThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            // A thread may end before its comm file is read; getline then fails and it is not
            // counted.
            if (std::getline(comm, name) && name == "tavix-ahead") ++n;
        }
        closedir(d);
    }
    return n;
}
