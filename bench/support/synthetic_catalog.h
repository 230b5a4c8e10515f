// What the benchmarks share: a clock, the best of several runs of a shell
// command, and a synthetic catalog built node by node.
#pragma once

#include <chrono>
#include <random>
#include <string>

using BenchClock = std::chrono::steady_clock;

double secondsSince(BenchClock::time_point start);

// The best wall time of `runs` runs of the command through the shell; a
// failing run is said on standard output.
double timeCommand(const std::string& command, int runs = 3);

// Writes back what is dirty and drops the page cache, the dentries and the
// inodes (as root); false where the host does not let this process.
bool dropPageCache();

struct SyntheticCatalog {
    int volumes;
    int directories;  // per volume; the first is the volume's top directory
    int entries;      // per directory
    // Comments of 40 characters and up to this many dots more.
    int commentPadding = 0;
    // One date in eight with the date word's top bit set (2044 and later).
    bool lateDates = false;
    // Every entry with a comment, or none.
    bool comments = true;
    // Every other entry with a long name (its name on the host), and every
    // other directory node with a host path; or none.
    bool longNames = false;
};

// A new catalog of volumes x directories x entries with random 8.3 names:
// every entry with a comment (unless `comments` is off), one in fifty a
// subdirectory entry; with `longNames`, half the entries and directory
// nodes with long names of lower-case words.
void buildSyntheticCatalog(const SyntheticCatalog& shape, std::mt19937& random);
