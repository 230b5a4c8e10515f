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

// The descriptors the test program has open now, and the read-ahead's
// threads running in it (by their name), from /proc/self. (A sanitizer may
// run threads of its own: they are not counted.)
int openDescriptorCount();
int aheadThreadCount();
