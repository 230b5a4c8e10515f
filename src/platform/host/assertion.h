// Checks of a module's invariants: what must hold between its steps if its
// code is right (a count that matches what it counts, a state a record may
// be in at that point). They are compiled into the test builds, where
// TAVIX_CHECKS is on (the CMake option of that name, which `make test` sets
// in each of its builds), and out of every other build: the program that
// `make run` builds does not pay for them. A check that fails names itself
// on standard error and ends the program at once (abort), so that a test
// shows where the fault is rather than what it led to later.
//
// A check is never the handling of bad input: a broken file or a full disk
// gets the program's own message, never a failed check.
#pragma once

#ifndef TAVIX_CHECKS
#define TAVIX_CHECKS 0
#endif

// Whether the checks are compiled in, for code that checks more than one
// condition (a walk over a list): `if constexpr (kChecksOn)`.
constexpr bool kChecksOn = TAVIX_CHECKS != 0;

// Writes the failed check and where it is to standard error, then aborts.
[[noreturn]] void checkFailed(const char* condition, const char* what, const char* file, int line);

#if TAVIX_CHECKS
#define TAVIX_ASSERT(condition, what) \
    ((condition) ? static_cast<void>(0) : checkFailed(#condition, what, __FILE__, __LINE__))
#else
// Not evaluated; its names still count as used.
#define TAVIX_ASSERT(condition, what) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
