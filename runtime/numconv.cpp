// Integer <-> digit text. Writers never exceed the 32-byte area (radix 2 of
// 32 bits is the longest); readers leave the cursor alone on any failure.
#include "runtime/numconv.h"

#include "runtime/chartab.h"

namespace {

// An unusable radix would divide by zero or run past the area: use 10.
uint32_t usable_radix(uint16_t radix) {
    return (radix < 2 || radix > 16) ? 10 : radix;
}

char digit_char(uint32_t d) {
    return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
}

uint16_t unsigned_text(char* out, uint32_t value, uint16_t radix) {
    uint32_t r = usable_radix(radix);
    char rev[NUM_TEXT_MAX];
    uint16_t n = 0;
    do {
        rev[n++] = digit_char(value % r);
        value /= r;
    } while (value != 0);
    for (uint16_t i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    return n;
}

// Value of c as a digit of radix, or -1 when c ends the number.
int digit_value(char c, uint32_t radix) {
    int v = -1;
    if (class_of(c) & CLS_DIGIT)
        v = c - '0';
    else if (radix == 16 && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else if (radix == 16 && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    return (v >= 0 && static_cast<uint32_t>(v) < radix) ? v : -1;
}

err_t read_unsigned(const char** cursor, uint32_t* out, uint16_t radix, uint32_t max) {
    uint32_t r = usable_radix(radix);
    const char* p = *cursor;
    uint32_t value = 0;
    bool any = false;
    for (int d; (d = digit_value(*p, r)) >= 0; ++p) {
        if (value > max / r) return E_OVERFLOW;
        uint32_t scaled = value * r;
        if (static_cast<uint32_t>(d) > max - scaled) return E_OVERFLOW;
        value = scaled + static_cast<uint32_t>(d);
        any = true;
    }
    if (!any) return E_GENERAL;
    *out = value;
    *cursor = p;
    return 0;
}

} // namespace

uint16_t u16_to_text(num_text& out, uint16_t value, uint16_t radix) {
    return unsigned_text(out, value, radix);
}

uint16_t u32_to_text(num_text& out, uint32_t value, uint16_t radix) {
    return unsigned_text(out, value, radix);
}

uint16_t i16_to_text(num_text& out, int16_t value) {
    return i32_to_text(out, value);
}

uint16_t i32_to_text(num_text& out, int32_t value) {
    if (value >= 0) return unsigned_text(out, static_cast<uint32_t>(value), 10);
    out[0] = '-';
    // The magnitude taken unsigned, so the most negative value survives.
    uint32_t magnitude = 0u - static_cast<uint32_t>(value);
    return static_cast<uint16_t>(1 + unsigned_text(out + 1, magnitude, 10));
}

err_t text_to_u16(const char** cursor, uint16_t* out, uint16_t radix) {
    uint32_t v = 0;
    err_t r = read_unsigned(cursor, &v, radix, 0xFFFF);
    if (r == 0) *out = static_cast<uint16_t>(v);
    return r;
}

err_t text_to_u32(const char** cursor, uint32_t* out, uint16_t radix) {
    return read_unsigned(cursor, out, radix, 0xFFFFFFFFu);
}

err_t text_to_i16(const char** cursor, int16_t* out) {
    const char* p = *cursor;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint16_t magnitude = 0;
    err_t r = text_to_u16(&p, &magnitude, 10);
    if (r != 0) return r;
    if (magnitude > (negative ? 32768u : 32767u)) return E_OVERFLOW;
    *out = static_cast<int16_t>(negative ? -static_cast<int32_t>(magnitude) : magnitude);
    *cursor = p;
    return 0;
}
