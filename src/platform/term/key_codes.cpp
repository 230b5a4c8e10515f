/*
 * Holds the scan code tables for Alt letters and named keys and searches them by letter or by
 * name; both lookups give 0 for no match, a value no entry uses.
 */
#include "platform/term/key_codes.h"

namespace {

// Alt-letter scan codes, A to Z.
constexpr uint8_t kAltScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};
static_assert(sizeof(kAltScan) == 26);

}  // namespace

// Entries follow the order of NamedKeyIndex, so that namedKeys[kNamedUp] is "Up"; a new key needs
// the same place in both.
const NamedKey namedKeys[kNamedKeyCount] = {
    {"Up", kScanUp},     {"Down", kScanDown}, {"Left", kScanLeft},
    {"Right", kScanRight}, {"Home", kScanHome}, {"End", kScanEnd},
    {"PgUp", kScanPgUp}, {"PgDn", kScanPgDn}, {"Ins", kScanIns},
    {"Del", kScanDel},   {"F1", 59},          {"F2", 60},
    {"F3", 61},          {"F4", 62},          {"F5", 63},
    {"F6", 64},          {"F7", 65},          {"F8", 66},
    {"F9", kScanF9},     {"F10", kScanF10},
};
static_assert(sizeof(namedKeys) / sizeof(namedKeys[0]) == kNamedKeyCount);

uint8_t altScanCode(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return 0;
    // For 'c', raised to 'C' above, the index is 2 and the result 46.
    return kAltScan[letter - 'A'];
}

uint8_t namedKeyScan(std::string_view name) {
    for (const NamedKey& key : namedKeys)
        if (key.name == name) return key.scan;
    return 0;
}
