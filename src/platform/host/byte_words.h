// Eight bytes at a time: a run of bytes taken as one 64-bit word (the first
// byte the lowest), and the questions the readers of text files ask of
// every byte (is it this character, is it a digit) answered for all eight
// at once. A line of a catalog file holds a few dozen bytes, and a byte at a
// time each question costs a branch that the processor cannot foresee.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

constexpr uint64_t kEachByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The eight bytes at `p`.
inline uint64_t wordAt(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// 0x80 in each byte of `word` that is `c`, 0 in the others.
inline uint64_t bytesEqual(uint64_t word, char c) {
    uint64_t x = word ^ (kEachByte * static_cast<unsigned char>(c));
    return ~(((x & ~kHighBits) + ~kHighBits) | x | ~kHighBits);
}

// 0x80 in each byte of `word` that is a digit, 0 in the others.
inline uint64_t digitBytes(uint64_t word) {
    uint64_t low = word & ~kHighBits;
    uint64_t atLeast0 = low + kEachByte * (0x80 - '0');
    uint64_t atLeastColon = low + kEachByte * (0x80 - '9' - 1);
    return atLeast0 & ~atLeastColon & ~word & kHighBits;
}

// The place (0 to 7) of the first byte marked in a mask of the two above;
// the mask must mark one.
inline int firstMarked(uint64_t marks) { return std::countr_zero(marks) / 8; }

// The eight digits of `word`, the first the most significant, as a number;
// a blank or a 0 byte counts as the digit 0. Pairs, then fours, then all
// eight are put together, each step in one product.
inline uint64_t eightDigits(uint64_t word) {
    uint64_t v = word & (kEachByte * 0x0F);
    v = ((v * (10 * 256 + 1)) >> 8) & 0x00FF00FF00FF00FFull;
    v = ((v * (100 * 65536 + 1)) >> 16) & 0x0000FFFF0000FFFFull;
    return (v * (10000ull << 32 | 1)) >> 32;
}
