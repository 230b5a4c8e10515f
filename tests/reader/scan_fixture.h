// Fixture trees for the reading tests: a temporary folder mapped as drive A:,
// scanned into a volume node, and the volume written out as lines that a
// test compares.
#pragma once

#include <string>
#include <vector>

#include "support/fixture_drive.h"

struct CatalogNode;

struct ScanReport;

// Scans the current directory as a volume's top directory, telling the
// report: a new volume node TEST: (unlinked) holding the directory nodes.
CatalogNode* scanFixtureVolume(const ScanReport& report);
CatalogNode* scanFixtureVolume();

// One scan of drive A:'s top directory with so many read-ahead threads,
// and what came of it: the catalog file of the volume as the program writes
// it, what the scanner told the screen (each directory shown, and the free
// memory after every node made) and whether memory ran short.
struct RecordedScan {
    std::string catalogFile;
    std::vector<std::string> screen;
    std::vector<std::string> description;  // describeVolume
    bool outOfMemory = false;
    size_t directoriesTaken = 0;  // handed over by the read-ahead
};
// `folder` receives the catalog file (through drive B:, mapped meanwhile).
RecordedScan recordScan(const std::string& root, int threads, const std::string& folder);
// Every directory node of the volume in list order, as "[text]", each
// followed by its entries as "  name attr size date" (attr in hex, and
// " {comment}" when the entry has one).
std::vector<std::string> describeVolume(const CatalogNode* volume);
// The directory texts alone, in list order.
std::vector<std::string> directoryTexts(const CatalogNode* volume);
// The entry names of the directory node with that text (empty when none).
std::vector<std::string> entryNames(const CatalogNode* volume, const std::string& text);
// The entry of that name in the directory node with that text, or null.
CatalogNode* findEntry(const CatalogNode* volume, const std::string& text, const std::string& name);
// An archive holding the one member PKX.EXE of 1,000 bytes.
std::string oneMemberArchive();
// Lines joined with "\n", for messages and comparisons.
std::string joinLines(const std::vector<std::string>& lines);
