// Fixture trees for the reading tests: a temporary folder mapped as drive A:,
// scanned into a volume node, and the volume written out as lines that a
// test compares.
#pragma once

#include <string>
#include <vector>

#include "support/fixture_drive.h"

struct CatalogNode;

// Scans the current directory as a volume's top directory: a new volume node
// (unlinked) holding the directory nodes.
CatalogNode* scanFixtureVolume();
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
// Lines joined with "\n", for messages and comparisons.
std::string joinLines(const std::vector<std::string>& lines);
