// The program's state as start-up leaves it, for the tests, the benchmarks
// and the fuzzer, each of which begins from it again and again.
#pragma once

#include <cstdint>
#include <string_view>

#include "testing/headless.h"

constexpr uint64_t kStartMemory = 256ull * 1024 * 1024;

// Built-in settings, colours and masks; no catalog (catalogRoot none,
// changesMade, outOfMemory and the catalog file's error flags off; no
// catalog file seen, and the dialogs' wait for a catalog in use as built in);
// `memory` bytes free; no printer job, the printer channel empty; the
// browse screen's, the search's, the comment buffer's and the menus' state
// as at start-up; a blank screen and the whole-screen text window; no
// pending I/O code. The console stays as it is (none, for the fuzzer), and
// so do the drives, the host listings and the text file buffer size.
void resetProgramData(uint64_t memory = kStartMemory);
// The same on a fresh headless console holding `script`.
HeadlessBackend* resetProgramState(std::string_view script = "", uint64_t memory = kStartMemory);
