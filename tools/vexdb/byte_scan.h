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
    // The sum of the lanes, each below 256.
    auto add_up = [](const byte_block& sum) {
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
    };
    size_t total = 0;
    byte_block sum = {};
    // Each lane counts to at most 255 before the lanes are added up.
    for (size_t in_sum = 0; n >= BYTE_BLOCK; n -= BYTE_BLOCK, p += BYTE_BLOCK) {
        sum -= matches(load(p));
        if (++in_sum == 255) {
            total += add_up(sum);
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
    return total + add_up(sum);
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
