// Eight bytes at a time: a run of bytes taken as one 64-bit word (the first
// byte the lowest), and the questions the readers of text files ask of
// every byte (is it this character, is it a digit) answered for all eight
// at once; and the end of a line looked for 64 bytes at a time. A line of a
// catalog file holds a few dozen bytes, and a byte at a time each question
// costs a branch that the processor cannot foresee.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The place of the first CR or LF in the `length` bytes at `from`, or
// `length` when there is none: 64 bytes at a time (few lines are longer, so
// that the search seldom goes round; sixteen to a step where the host has
// SSE2, eight elsewhere), then by the library's search for what is left.
inline size_t lineEndIn(const char* from, size_t length) {
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    auto ends = [&](size_t offset) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
        return static_cast<uint64_t>(static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs)))));
    };
    for (; at + 64 <= length; at += 64)
        if (uint64_t marks = ends(at) | ends(at + 16) << 16 | ends(at + 32) << 32 | ends(at + 48) << 48)
            return at + static_cast<size_t>(std::countr_zero(marks));
#else
    for (; at + 8 <= length && at < 64; at += 8) {
        uint64_t word = wordAt(from + at);
        if (uint64_t ends = bytesEqual(word, '\r') | bytesEqual(word, '\n')) return at + firstMarked(ends);
    }
#endif
    const void* lf = std::memchr(from + at, '\n', length - at);
    size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - from) : length;
    const void* cr = std::memchr(from + at, '\r', n - at);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - from) : n;
}
