// The attribute bits of a DOS directory entry, as the directory search
// delivers them and the catalog keeps them.
#pragma once

#include <cstdint>

enum : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};
