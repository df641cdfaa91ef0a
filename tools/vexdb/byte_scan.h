// Looking at the bytes of a row sixteen at a time, for the writers that
// look at every byte of their text. The compiler turns the vectors into
// the machine's own (SSE2, NEON), or into plain words where it has none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using byte_block = uint8_t __attribute__((vector_size(16)));
constexpr size_t BYTE_BLOCK = sizeof(byte_block);

inline byte_block load_block(const void* at) {
    byte_block v;
    std::memcpy(&v, at, BYTE_BLOCK);
    return v;
}

// One bit for each lane of v, lane 0 lowest: set where the lane's top bit
// is (as in a block of matches, 0xFF or 0).
inline uint32_t block_bits(byte_block v) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
#else
    uint64_t half[2];
    std::memcpy(half, &v, sizeof half);
    uint32_t bits = 0;
    for (int h = 0; h < 2; ++h) {
        // Each top bit moved to its place in the top byte.
        uint64_t w = (half[h] & 0x8080808080808080ull) >> 7;
        bits |= static_cast<uint32_t>((w * 0x0102040810204080ull) >> 56) << (8 * h);
    }
    return bits;
#endif
}

// The lanes below n of a block, as bits (all of them from 16 on).
inline uint32_t lanes_below(size_t n) {
    return n >= BYTE_BLOCK ? 0xFFFFu : (1u << n) - 1;
}

// Of the n bytes at from, read in whole blocks (so reading up to 15
// bytes past from + n): whether any matches (bit 0; see count_matching)
// and whether any is 0x80 or above (bit 1).
constexpr unsigned LOOK_MATCH = 1, LOOK_HIGH = 2;
template <class Block> unsigned look_in_blocks(const uint8_t* from, size_t n, Block matches) {
    uint32_t hit = 0, high = 0;
    for (size_t k = 0; k < n; k += BYTE_BLOCK) {
        byte_block v = load_block(from + k);
        uint32_t lanes = lanes_below(n - k);
        hit |= block_bits(matches(v)) & lanes;
        high |= block_bits(v) & lanes;
    }
    return (hit != 0 ? LOOK_MATCH : 0) | (high != 0 ? LOOK_HIGH : 0);
}

// A matcher for what matches and, when high, for the bytes of 0x80 and
// above too.
template <class Block> auto or_high(Block matches, bool high) {
    byte_block top = {};
    if (high) top += 0x80;
    return [=](byte_block v) {
        return reinterpret_cast<byte_block>(matches(v) | ((v & top) != byte_block{}));
    };
}

// The sum of the lanes of a block.
inline size_t lane_sum(const byte_block& sum) {
#if defined(__SSE2__)
    __m128i s = _mm_sad_epu8(reinterpret_cast<__m128i>(sum), _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
#endif
    uint64_t half[2];
    std::memcpy(half, &sum, sizeof half);
    size_t total = 0;
    for (uint64_t w : half) {
        w = (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
        total += static_cast<size_t>((w * 0x0001000100010001ull) >> 48);
    }
    return total;
}

// The 0xFF lanes of a block below n (all of them from 16 on).
inline byte_block lanes_mask(size_t n) {
    static constexpr uint8_t ramp[2 * BYTE_BLOCK] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0,    0,    0,    0,    0,    0,    0,    0,
                                                     0,    0,    0,    0,    0,    0,    0,    0};
    return load_block(ramp + BYTE_BLOCK - (n < BYTE_BLOCK ? n : BYTE_BLOCK));
}

// Copies the n bytes at from to at in whole blocks, so writing up to 15
// bytes past at + n and reading as far past from + n, and returns how
// many of them match.
template <class Block>
size_t copy_and_count(char* at, const uint8_t* from, size_t n, Block matches) {
    size_t total = 0;
    byte_block sum = {};
    // Each lane counts to at most 255 before the lanes are added up.
    for (size_t k = 0, in_sum = 0; k < n; k += BYTE_BLOCK) {
        byte_block v = load_block(from + k);
        std::memcpy(at + k, &v, BYTE_BLOCK);
        sum -= matches(v) & lanes_mask(n - k);
        if (++in_sum == 255) {
            total += lane_sum(sum);
            sum = byte_block{};
            in_sum = 0;
        }
    }
    return total + lane_sum(sum);
}

// The same, telling only whether any matches.
template <class Block> bool copy_and_test(char* at, const uint8_t* from, size_t n, Block matches) {
    byte_block any = {};
    for (size_t k = 0; k < n; k += BYTE_BLOCK) {
        byte_block v = load_block(from + k);
        std::memcpy(at + k, &v, BYTE_BLOCK);
        any |= matches(v) & lanes_mask(n - k);
    }
    return block_bits(any) != 0;
}

// The bytes of [p, p + n) that match; reads nothing outside. matches(v)
// gives 0xFF in each lane of the block v that matches and 0 elsewhere;
// one(c) tells it for a single byte.
template <class Block, class Byte>
size_t count_matching(const char* p, size_t n, Block matches, Byte one) {
    if (n < BYTE_BLOCK) {
        size_t total = 0;
        for (const char* end = p + n; p < end; ++p)
            total += one(static_cast<uint8_t>(*p)) ? 1 : 0;
        return total;
    }
    auto load = [](const char* at) {
        byte_block v;
        std::memcpy(&v, at, BYTE_BLOCK);
        return v;
    };
    size_t total = 0;
    byte_block sum = {};
    // Each lane counts to at most 255 before the lanes are added up.
    for (size_t in_sum = 0; n >= BYTE_BLOCK; n -= BYTE_BLOCK, p += BYTE_BLOCK) {
        sum -= matches(load(p));
        if (++in_sum == 255) {
            total += lane_sum(sum);
            sum = byte_block{};
            in_sum = 0;
        }
    }
    if (n > 0) {
        // The last block ends where the bytes end; its lanes before them
        // were counted already.
        static constexpr uint8_t ramp[2 * BYTE_BLOCK] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        byte_block tail;
        std::memcpy(&tail, ramp + n, BYTE_BLOCK);
        sum -= matches(load(p + n - BYTE_BLOCK)) & tail;
    }
    return total + lane_sum(sum);
}

// True when the fields lie back to back in one run with one byte between
// each, as the pieces of a record do; n gets the run's size, from the
// first one's start to the last one's end. Never true for no fields.
inline bool lie_in_one_run(std::span<const std::string_view> fields, size_t& n) {
    if (fields.empty()) return false;
    auto place = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
    uintptr_t next = place(fields[0].data()) + fields[0].size() + 1;
    for (size_t i = 1; i < fields.size(); ++i) {
        if (place(fields[i].data()) != next) return false;
        next += fields[i].size() + 1;
    }
    n = next - 1 - place(fields[0].data());
    return true;
}

// The bytes between the fields of such a run that match one(c).
template <class Byte>
size_t count_matching_between(std::span<const std::string_view> fields, Byte one) {
    size_t total = 0;
    for (size_t i = 1; i < fields.size(); ++i)
        total += one(static_cast<uint8_t>(fields[i].data()[-1])) ? 1 : 0;
    return total;
}
