// The formatter: expands a format text with the library's directives into
// a bounded output area. Arguments travel as a type-checked list: 16-bit
// and 32-bit integers and string pointers, in the order the directives
// take them. A directive whose argument is missing or of the wrong kind
// takes it (if present) and produces nothing.
#pragma once
#include "runtime/types.h"
#include <cstddef>
#include <span>

struct fmt_arg {
    enum kind_t : uint8_t { none, k16, k32, str } kind = none;
    uint32_t value = 0;         // k16: low 16 bits; k32: all 32
    const char* text = nullptr; // str
};

constexpr fmt_arg fmt_pack(int16_t v) {
    return {fmt_arg::k16, static_cast<uint16_t>(v), nullptr};
}
constexpr fmt_arg fmt_pack(uint16_t v) {
    return {fmt_arg::k16, v, nullptr};
}
constexpr fmt_arg fmt_pack(char c) {
    return {fmt_arg::k16, static_cast<uint8_t>(c), nullptr};
}
constexpr fmt_arg fmt_pack(uint8_t c) {
    return {fmt_arg::k16, c, nullptr};
}
constexpr fmt_arg fmt_pack(const char* s) {
    return {fmt_arg::str, 0, s};
}
// A 32-bit argument is spelled out, fmt_long(x): int and int32_t are one
// type here, so a bare int must not silently become a 32-bit argument.
struct fmt_long {
    uint32_t value;
    constexpr explicit fmt_long(uint32_t v) : value(v) {}
    constexpr explicit fmt_long(int32_t v) : value(static_cast<uint32_t>(v)) {}
};
constexpr fmt_arg fmt_pack(fmt_long v) {
    return {fmt_arg::k32, v.value, nullptr};
}
constexpr fmt_arg fmt_pack(const fmt_arg& a) {
    return a;
}
// Everything else (int, long, bool, double, other pointers) is refused at
// compile time: say int16_t(...), uint16_t(...) or fmt_long(...).
template <class T> fmt_arg fmt_pack(T) = delete;

using fmt_args = std::span<const fmt_arg>;

enum : uint8_t { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTRE = 2 };

// Expands fmt into out, never more than size bytes; no terminator.
uint16_t format_list(char* out, uint16_t size, const char* fmt, fmt_args args);
// Writes one field of width (-1: the text's length) into out, never past
// end; returns the address just past the field (or end where it was cut).
char* format_field(char* out, char* end, int16_t width, const char* text, uint16_t len,
                   uint8_t align, char pad);
// format_list into buf and a terminator: at most size-1 bytes produced.
uint16_t str_format_list(char* buf, uint16_t size, const char* fmt, fmt_args args);

template <class... A> uint16_t format_text(char* out, uint16_t size, const char* fmt, A... a) {
    const fmt_arg list[sizeof...(A) + 1] = {fmt_pack(a)..., fmt_arg{}};
    return format_list(out, size, fmt, fmt_args(list, sizeof...(A)));
}
template <class... A> uint16_t str_format(char* buf, uint16_t size, const char* fmt, A... a) {
    const fmt_arg list[sizeof...(A) + 1] = {fmt_pack(a)..., fmt_arg{}};
    return str_format_list(buf, size, fmt, fmt_args(list, sizeof...(A)));
}
