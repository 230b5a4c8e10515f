/*
 * Stands between the program and one installed backend, holding the screen state and separate
 * queues for typed and pasted characters. Changes to the cells set a dirty flag, which a throttled
 * update or consolePresent clears by having the backend draw. Input goes from the backend through
 * collect into the queues and is taken from their front. Without a backend nothing is drawn, and a
 * read on empty queues gives Esc instead of blocking.
 */
#include "platform/term/console.h"

#include <ctime>

#include "platform/host/process.h"

Cell cellMemory[kScreenCells];
int hardwareCursorRow = 1;
int hardwareCursorColumn = 1;
bool hardwareCursorVisible = true;

namespace {

std::unique_ptr<ConsoleBackend> backend;
std::deque<uint8_t> keyBuffer;
std::deque<uint8_t> pasteBuffer;
bool pastesTaken = false;
bool dirty = true;
long long lastPresentMs = 0;
unsigned changeCounter = 0;

// The frame interval of the throttled update while work runs.
constexpr long long kFrameMs = 33;

long long monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void setConsoleBackend(std::unique_ptr<ConsoleBackend> newBackend) {
    backend = std::move(newBackend);
    keyBuffer.clear();
    pasteBuffer.clear();
    pastesTaken = false;
    dirty = true;
}

ConsoleBackend* consoleBackend() { return backend.get(); }

void shutdownConsole() {
    // The backend stays installed, so later calls still reach it; the terminal one then draws
    // nothing and answers a waiting read with Esc.
    if (backend) backend->shutdown();
}

void consoleChanged() {
    dirty = true;
    // Reading the clock on every cell write would cost the scanner; look at
    // it every 64 changes, which is still far more often than 30 a second.
    if ((++changeCounter & 63) != 0 || !backend) return;
    long long now = monotonicMs();
    // A change that fails either test leaves dirty set, so the next consolePresent still draws it.
    if (now - lastPresentMs >= kFrameMs) {
        backend->present(false);
        lastPresentMs = now;
        dirty = false;
    }
}

void consolePresent() {
    if (!backend) return;
    if (dirty) {
        backend->present(false);
        dirty = false;
    }
    // Restarts the frame interval even when nothing was drawn, which holds the next throttled
    // update back for 33 ms.
    lastPresentMs = monotonicMs();
}

namespace {

// Takes what the backend has, a paste only while pastes are taken.
void collect(bool wait) {
    backend->collectKeys(keyBuffer, pasteBuffer, wait);
    if (!pastesTaken) pasteBuffer.clear();
}

}  // namespace

bool hostKeyReady() {
    if (keyBuffer.empty() && backend) collect(false);
    return !keyBuffer.empty();
}

void hostWaitKey() {
    // One collect may not be enough: a paste alone ends the backend's wait but leaves keyBuffer
    // empty.
    while (keyBuffer.empty() && backend) {
        consolePresent();
        collect(true);
    }
}

uint8_t hostReadKey() {
    hostWaitKey();
    if (keyBuffer.empty()) return 27;  // no backend: behave as if Esc was typed
    uint8_t key = keyBuffer.front();
    keyBuffer.pop_front();
    return key;
}

void hostFlushKeyboard() {
    keyBuffer.clear();
    if (backend) backend->discardInput(pasteBuffer);
    if (!pastesTaken) pasteBuffer.clear();
}

void hostTakePastes(bool on) {
    pastesTaken = on;
    pasteBuffer.clear();
}

bool hostPastesTaken() { return pastesTaken; }

uint8_t hostReadKeyOrPaste(bool& pasted) {
    while (keyBuffer.empty() && pasteBuffer.empty() && backend) {
        consolePresent();
        collect(true);
    }
    // Typed keys go first, so with both queues filled this is false. It is also false when both
    // are empty for want of a backend, and hostReadKey then gives Esc.
    pasted = keyBuffer.empty() && !pasteBuffer.empty();
    if (!pasted) return hostReadKey();
    consolePresent();
    uint8_t key = pasteBuffer.front();
    pasteBuffer.pop_front();
    return key;
}

void hostDropPaste() { pasteBuffer.clear(); }

int ConsoleBackend::runInForeground(const std::string& program, const std::vector<std::string>& args) {
    suspend();
    int result = runForegroundProcess(program, args);
    resume();
    return result;
}

int hostRunProgram(const std::string& program, const std::vector<std::string>& args) {
    if (!backend) return runForegroundProcess(program, args);
    consolePresent();
    return backend->runInForeground(program, args);
}

void hostBell() {
    if (backend) backend->bell();
}

void hostSleepMs(int ms) {
    consolePresent();
    if (backend) backend->sleepMs(ms);
}
