// The database file format both tools share: the 56-byte header block,
// record header words, field pieces and the labels sub-record.
#pragma once
#include <array>
#include <cstdint>

constexpr uint16_t DBF_HEADER_SIZE = 56;
constexpr uint16_t DBF_MAX_RECORD = 4094;  // longest data a written record holds
constexpr uint16_t DBF_MAX_LENGTH = 4095;  // longest data a header word can announce
constexpr uint16_t DBF_MAX_PIECE = 255;    // bytes in one field piece
constexpr uint8_t DBF_CONTINUATION = 0x14; // first byte of every further piece
constexpr uint16_t DBF_MAX_LABELS = 4092;  // label bytes a descriptive record carries

// Record types.
enum : uint8_t {
    rec_data = 1,
    rec_field_info = 2,
    rec_descriptive = 3,
    rec_labels = 4, // sub-record inside a descriptive record
};

// "VEXDatabaseFile", NUL, the format words, the field information record
// (type 2, 32 bytes) declaring 32 text fields.
constexpr std::array<uint8_t, DBF_HEADER_SIZE> dbf_header_block = [] {
    std::array<uint8_t, DBF_HEADER_SIZE> h{};
    const char magic[] = "VEXDatabaseFile";
    for (int i = 0; i < 16; ++i)
        h[i] = static_cast<uint8_t>(magic[i]);
    h[16] = 0x0F;
    h[17] = 0x10;
    h[18] = 0x16;
    h[19] = 0x00;
    h[20] = 0x0F;
    h[21] = 0x10;
    h[22] = 0x20;
    h[23] = 0x20;
    for (int i = 24; i < 56; ++i)
        h[i] = 0x03;
    return h;
}();

// Record header word: type in bits 15-12, data length in bits 11-0.
constexpr uint16_t dbf_word(uint8_t type, uint16_t length) {
    return static_cast<uint16_t>((type << 12) | (length & 0x0FFF));
}
constexpr uint8_t dbf_word_type(uint16_t word) {
    return static_cast<uint8_t>(word >> 12);
}
constexpr uint16_t dbf_word_length(uint16_t word) {
    return word & 0x0FFF;
}
// Stored low byte first.
inline void dbf_put_word(uint8_t* at, uint16_t word) {
    at[0] = static_cast<uint8_t>(word & 0xFF);
    at[1] = static_cast<uint8_t>(word >> 8);
}
inline uint16_t dbf_get_word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
