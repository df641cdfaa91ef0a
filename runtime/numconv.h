// Conversions between integers and digit text. Writers put digits (no
// terminator) into a 32-byte area and return the count; readers work on a
// text cursor that moves past the number only on success.
#pragma once
#include "runtime/types.h"

constexpr uint16_t NUM_TEXT_MAX = 32; // 32 radix-2 digits of a 32-bit value

using num_text = char[NUM_TEXT_MAX];
uint16_t u16_to_text(num_text& out, uint16_t value, uint16_t radix); // radix 2 to 16
uint16_t u32_to_text(num_text& out, uint32_t value, uint16_t radix);
uint16_t i16_to_text(num_text& out, int16_t value); // decimal, "-" when negative
uint16_t i32_to_text(num_text& out, int32_t value);

// 0, E_GENERAL when no digit comes first, E_OVERFLOW for a number too large.
err_t text_to_u16(const char** cursor, uint16_t* out, uint16_t radix);
err_t text_to_u32(const char** cursor, uint32_t* out, uint16_t radix);
err_t text_to_i16(const char** cursor, int16_t* out); // optional sign, decimal
