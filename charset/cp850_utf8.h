// Code page 850 and UTF-8: the host speaks UTF-8 at its boundary (console,
// file names), the system's text is CP850. Bytes below 0x80 are ASCII in
// both; each byte of 0x80 and above has a UTF-8 form of 2 or 3 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t CP850_UTF8_MAX = 3; // longest UTF-8 form of one CP850 byte

// Reads one well-formed UTF-8 sequence (1 to 4 bytes; no overlong form, no
// surrogate, nothing beyond U+10FFFF) from the start of in (len bytes
// available) and stores its code point in *cp. Returns its length, or 0
// when there is none (*cp is then untouched).
size_t utf8_decode(const char* in, size_t len, uint32_t* cp);

// The Unicode code point of a CP850 byte.
uint16_t cp850_code_point(uint8_t c);

// Writes the UTF-8 form of c into out (room for CP850_UTF8_MAX bytes, no
// terminator); returns its length, 1 to 3.
size_t cp850_to_utf8(uint8_t c, char* out);

// Reads one UTF-8 sequence from the start of in (len bytes available) and
// stores its CP850 byte in *c. Returns the length of the sequence, or 0
// when it is not well-formed UTF-8 or its character has no CP850 form
// (*c is then untouched).
size_t utf8_to_cp850(const char* in, size_t len, uint8_t* c);
