#include "reader/masks.h"

#include <algorithm>

MaskSet maskSet;
bool includeActive;
bool excludeActive;
bool archiveReadOn;

namespace {

const std::string kBlankMask(kMaskMax, ' ');

// M(i, j): the pattern from i matched against the name from j (0-based).
// A "*" tries every split of the rest of the name, the shortest first. The
// splits that failed are remembered for the call (stamped with its number),
// so a pattern full of stars costs at most one try per (i, j) instead of
// one per way of placing them; the result is the same.
struct FailedSplits {
    unsigned stamp[81][81] = {};
    unsigned call = 0;
};

bool matchFrom(std::string_view pattern, size_t i, std::string_view name, size_t j, FailedSplits& failed) {
    while (true) {
        if (i >= pattern.size() || j >= name.size()) return i >= pattern.size() && j >= name.size();
        if (pattern[i] == '*') {
            for (size_t k = j; k <= name.size(); ++k) {
                if (failed.stamp[i + 1][k] == failed.call) continue;
                if (matchFrom(pattern, i + 1, name, k, failed)) return true;
                failed.stamp[i + 1][k] = failed.call;
            }
            return false;
        }
        if (pattern[i] != '?' && pattern[i] != name[j]) return false;
        ++i;
        ++j;
    }
}

bool anyMatches(const std::string (&masks)[kMaskSlots], std::string_view name) {
    for (const std::string& mask : masks)
        if (wildcardMatch(mask, name)) return true;
    return false;
}

}  // namespace

void setBuiltInMasks() {
    static const char* const kIncludes[kMaskSlots] = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC"};
    for (int i = 0; i < kMaskSlots; ++i) {
        maskSet.include[i] = kIncludes[i] ? kIncludes[i] : kBlankMask;
        maskSet.exclude[i] = kBlankMask;
    }
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    pattern = pattern.substr(0, std::min<size_t>(pattern.size(), 80));
    name = name.substr(0, std::min<size_t>(name.size(), 80));
    if (name.size() >= pattern.size() && name.compare(0, pattern.size(), pattern) == 0) return true;
    static FailedSplits failed;
    if (++failed.call == 0) {  // the stamps wrapped: start them afresh
        failed = FailedSplits{};
        failed.call = 1;
    }
    return matchFrom(pattern, 0, name, 0, failed);
}

bool passesMasks(std::string_view name) {
    name = name.substr(0, std::min<size_t>(name.size(), kMaskMax));
    bool result = true;
    if (excludeActive && anyMatches(maskSet.exclude, name)) result = false;
    if (includeActive) result = anyMatches(maskSet.include, name);
    return result;
}

bool isArchiveName(std::string_view name) {
    if (!archiveReadOn) return false;
    // ".ARC" anywhere in the name: a plain loop, as the scanner asks this of
    // every file.
    for (size_t i = 0; i + 4 <= name.size(); ++i)
        if (name[i] == '.' && name[i + 1] == 'A' && name[i + 2] == 'R' && name[i + 3] == 'C') return true;
    return false;
}
