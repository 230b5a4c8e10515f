// The DOS key codes the program reads: a key with a character comes as that
// code; a key without one as 0 followed by its PC scan code.
#pragma once

#include <cstdint>
#include <string_view>

enum KeyCode : uint8_t {
    kKeyCtrlA = 1,
    kKeyCtrlB = 2,
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyEsc = 27,
};

enum ScanCode : uint8_t {
    kScanF1 = 59,
    kScanF9 = 67,
    kScanF10 = 68,
    kScanHome = 71,
    kScanUp = 72,
    kScanPgUp = 73,
    kScanLeft = 75,
    kScanRight = 77,
    kScanEnd = 79,
    kScanDown = 80,
    kScanPgDn = 81,
    kScanIns = 82,
    kScanDel = 83,
};

// The PC scan code of Alt with a letter, or 0 for a character that is not a
// letter.
uint8_t altScanCode(char letter);

// The named extended keys, for the terminal's decoder and the test scripts.
struct NamedKey {
    std::string_view name;
    uint8_t scan;
};
enum NamedKeyIndex {
    kNamedUp, kNamedDown, kNamedLeft, kNamedRight, kNamedHome, kNamedEnd,
    kNamedPgUp, kNamedPgDn, kNamedIns, kNamedDel,
    kNamedF1, kNamedF2, kNamedF3, kNamedF4, kNamedF5, kNamedF6, kNamedF7,
    kNamedF8, kNamedF9, kNamedF10,
    kNamedKeyCount
};
extern const NamedKey namedKeys[kNamedKeyCount];
// The scan code of a named key, or 0 when the name is unknown.
uint8_t namedKeyScan(std::string_view name);
