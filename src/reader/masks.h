// The include and exclude masks that decide which files are catalogued, and
// the program's wildcard rule (also the rule of the search by file name).
#pragma once

#include <string>
#include <string_view>

constexpr int kMaskSlots = 9;
constexpr int kMaskMax = 12;

struct MaskSet {  // NOLINT(bugprone-reserved-identifier): clang-tidy 14 sees the implicit copy of the arrays
    std::string include[kMaskSlots];  // slots 1 to 9 at indices 0 to 8
    std::string exclude[kMaskSlots];
};
extern MaskSet maskSet;

// The switches of the masks, saved in the defaults file: the exclude list and
// the include list in force (built in: neither), and archives read for their
// members (built in: on).
extern bool includeActive;
extern bool excludeActive;
extern bool archiveReadOn;

// The built-in lists: *.COM *.EXE *.TXT *.DOC *.ARC to include, none to
// exclude.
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
