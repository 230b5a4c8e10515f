// The include and exclude masks that decide which files are catalogued, and
// the program's wildcard rule (also the rule of the search by file name).
#pragma once

#include <string>
#include <string_view>

constexpr int kMaskSlots = 9;
constexpr int kMaskMax = 12;

struct MaskSet {
    std::string include[kMaskSlots];  // slots 1 to 9 at indices 0 to 8
    std::string exclude[kMaskSlots];
};
extern MaskSet maskSet;

void setBuiltInMasks();

// Pattern and name of up to 80 characters; case-sensitive. A pattern the name
// begins with matches; otherwise "?" is one character and "*" any run that
// leaves the rest to match, and the whole name must be used up.
bool wildcardMatch(std::string_view pattern, std::string_view name);
// The name (cut to 12) against the active lists; the include list alone
// decides when both are on.
bool passesMasks(std::string_view name);
// The name contains ".ARC" and archive reading is on.
bool isArchiveName(std::string_view name);
