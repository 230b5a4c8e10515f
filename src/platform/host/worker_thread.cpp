#include "platform/host/worker_thread.h"

#include <system_error>

namespace {
bool threadsAllowed = true;
}

bool startWorkerThread(WorkerThread& worker, void (*body)(void*), void* data) {
    if (!threadsAllowed) return false;
    // The library says that a thread cannot be had (too many, no memory) by
    // an exception, which ends here: the caller goes on without one.
    try {
        worker.thread = std::thread(body, data);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void joinWorkerThread(WorkerThread& worker) {
    if (worker.thread.joinable()) worker.thread.join();
}

void allowWorkerThreads(bool allowed) { threadsAllowed = allowed; }
