// Free memory as the program sees it: a budget from which the fixed charges
// of its records are taken (38 bytes a catalog node, 81 a text, 4 x count + 2
// an entry list) and to which freeing gives them back. The budget is set by
// TAVIX_MEMORY (bytes, with an optional K, M or G), at most 4,294,967,295 so
// that it fits the 32-bit figure on the screen; 256 MiB without it.
#pragma once

#include <cstdint>
#include <string_view>

constexpr uint64_t kDefaultMemoryBudget = 256ull * 1024 * 1024;
constexpr uint64_t kMaxMemoryBudget = 4294967295ull;

// Parses a count of bytes: digits with an optional K, M or G; false when
// the text is anything else. Values above `max` (at most 2^60) are cut to it.
bool parseByteCount(std::string_view text, uint64_t max, uint64_t& bytes);
// Parses a TAVIX_MEMORY value; false when it is not a number with an optional
// K, M or G. Values above the maximum are cut to it.
bool parseMemorySetting(std::string_view text, uint64_t& bytes);

// Sets the budget from TAVIX_MEMORY; unset or empty, the default. False
// when the value cannot be read (the default is set all the same): the
// program then reports it and does not start.
bool initMemoryBudget();
// Starts afresh with `bytes` free (tests use small budgets).
void setMemoryBudget(uint64_t bytes);

// The budget less what is charged as the books hold it, below 0 once the
// charges have passed the budget. Kept by the procedures below alone,
// which are inline: a catalog's reader charges every node.
inline int64_t memoryBudgetLeft = static_cast<int64_t>(kDefaultMemoryBudget);

// The free bytes: the budget less what is charged, never below 0.
inline uint32_t memoryFree() {
    if (memoryBudgetLeft <= 0) return 0;
    if (memoryBudgetLeft > static_cast<int64_t>(kMaxMemoryBudget)) return static_cast<uint32_t>(kMaxMemoryBudget);
    return static_cast<uint32_t>(memoryBudgetLeft);
}
// The budget less what is charged, below 0 once the charges have passed
// the budget (for checks that every charge is given back).
inline int64_t memoryBalance() { return memoryBudgetLeft; }
inline void memoryCharge(uint64_t bytes) { memoryBudgetLeft -= static_cast<int64_t>(bytes); }
inline void memoryRelease(uint64_t bytes) { memoryBudgetLeft += static_cast<int64_t>(bytes); }
