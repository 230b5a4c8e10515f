/*
 * Turns the TAVIX_MEMORY text into the starting value of memoryBudgetLeft: initMemoryBudget parses
 * it, and setMemoryBudget stores it, forgetting charges made before.
 */
#include "platform/host/memory_budget.h"

#include <cstdlib>

bool parseByteCount(std::string_view text, uint64_t max, uint64_t& bytes) {
    size_t i = 0;
    uint64_t value = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        digits = true;
        // Past max the value stops growing while digits are still consumed, so a long number
        // cannot overflow: with max at 2^60 it stays below 2^64.
        if (value <= max) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        ++i;
    }
    if (!digits) return false;
    uint64_t unit = 1;
    if (i < text.size()) {
        switch (text[i]) {
        case 'k': case 'K': unit = 1024; break;
        case 'm': case 'M': unit = 1024 * 1024; break;
        case 'g': case 'G': unit = 1024ull * 1024 * 1024; break;
        default: return false;
        }
        ++i;
    }
    if (i != text.size()) return false;
    // Dividing max avoids overflow in the product: "4G" with max 4294967295 compares 4 with 3 and
    // gives max.
    bytes = value > max / unit ? max : value * unit;
    return true;
}

bool parseMemorySetting(std::string_view text, uint64_t& bytes) { return parseByteCount(text, kMaxMemoryBudget, bytes); }

bool initMemoryBudget() {
    uint64_t bytes = kDefaultMemoryBudget;
    bool readable = true;
    const char* setting = std::getenv("TAVIX_MEMORY");
    if (setting && *setting) {
        uint64_t parsed;
        readable = parseMemorySetting(setting, parsed);
        if (readable) bytes = parsed;
    }
    setMemoryBudget(bytes);
    return readable;
}

void setMemoryBudget(uint64_t bytes) {
    if (bytes > kMaxMemoryBudget) bytes = kMaxMemoryBudget;
    memoryBudgetLeft = static_cast<int64_t>(bytes);
}
