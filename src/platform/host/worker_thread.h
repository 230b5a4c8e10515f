// A thread beside the program's own, for work that can go on while the
// program does other work (the long names of a catalog file read while its
// node lines are): started with a procedure and its data, and waited for.
// Where the host will not start one, nothing runs and the caller does the
// work itself.
#pragma once

#include <thread>

struct WorkerThread {
    std::thread thread;
};

// Starts body(data) on a thread of its own; false when none can be had.
bool startWorkerThread(WorkerThread& worker, void (*body)(void*), void* data);
// Waits for the thread to end; at once when none was started.
void joinWorkerThread(WorkerThread& worker);

// For tests: whether threads may be started (on at start); off, every
// start is refused, as a host that has none to give would.
void allowWorkerThreads(bool allowed);
