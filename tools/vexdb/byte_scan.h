// Looking for bytes of a small set sixteen at a time, for the writers
// that look at every byte of their text. The compiler turns the vectors
// into the machine's own (SSE2, NEON), or into plain words where it has
// none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

using byte_block = uint8_t __attribute__((vector_size(16)));
constexpr size_t BYTE_BLOCK = sizeof(byte_block);

// The bytes of [p, p + blocks * 16) that are a, b, c or d.
inline size_t count_bytes_of(const char* p, size_t blocks, uint8_t a, uint8_t b, uint8_t c,
                             uint8_t d) {
    // The sum of the eight bytes of a word, each below 256.
    auto add_up = [](uint64_t w) {
        w = (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
        return static_cast<size_t>((w * 0x0001000100010001ull) >> 48);
    };
    size_t total = 0;
    while (blocks > 0) {
        // Each lane counts to at most 255 before the lanes are added up.
        size_t k = blocks < 255 ? blocks : 255;
        blocks -= k;
        byte_block sum = {};
        for (; k > 0; --k, p += BYTE_BLOCK) {
            byte_block v;
            std::memcpy(&v, p, BYTE_BLOCK);
            sum -= reinterpret_cast<byte_block>((v == a) | (v == b) | (v == c) | (v == d));
        }
        uint64_t half[2];
        std::memcpy(half, &sum, sizeof half);
        total += add_up(half[0]) + add_up(half[1]);
    }
    return total;
}
