// The program's state as start-up leaves it, for the tests, the benchmarks
// and the fuzzer, each of which begins from it again and again.
#pragma once

#include <cstdint>
#include <string_view>

#include "testing/headless.h"

constexpr uint64_t kStartMemory = 256ull * 1024 * 1024;

// Built-in settings, colours and masks; no catalog (catalogRoot none,
// changesMade and outOfMemory off); `memory` bytes free; a blank screen and
// the whole-screen text window; no pending I/O code. The console stays as it
// is (none, for the fuzzer).
void resetProgramData(uint64_t memory = kStartMemory);
// The same on a fresh headless console holding `script`.
HeadlessBackend* resetProgramState(std::string_view script = "", uint64_t memory = kStartMemory);
