// The read-ahead's settings for the length of a scope: the number of
// threads, and the processors it counts on (several, unless a test says
// otherwise, so that it works as on the machines that have them). Put back
// as they were at the end.
#pragma once

class ReadAheadSetting {
public:
    explicit ReadAheadSetting(int threads, int processors = 4);
    ~ReadAheadSetting();
    ReadAheadSetting(const ReadAheadSetting&) = delete;
    ReadAheadSetting& operator=(const ReadAheadSetting&) = delete;

private:
    int threads_, processors_;
};

// The descriptors and the threads the test program has open now (from
// /proc/self).
int openDescriptorCount();
int threadCount();
