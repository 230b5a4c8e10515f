// A catalog file's trailer of long names made from its parts, for tests
// that write catalog files by hand.
#pragma once

#include <string>
#include <vector>

// The trailer after the catalog lines `before`: its mark line, the header of
// `nodeLines` and the checksum of `before`, the record lines (each without
// its line end) and the end line counting them, with their checksum.
std::string catalogTrailer(const std::string& before, int nodeLines, const std::vector<std::string>& records);
