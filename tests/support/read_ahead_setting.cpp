#include "support/read_ahead_setting.h"

#include <dirent.h>

#include "platform/read_ahead.h"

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

int threadCount() { return entriesOf("/proc/self/task"); }
