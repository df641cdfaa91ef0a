// The upper half of code page 850 as Unicode code points, and the UTF-8
// forms derived from them.
#include "charset/cp850_utf8.h"

#include <array>

namespace {

// clang-format off
constexpr std::array<uint16_t, 128> upper_half = {
    // 0x80: accented letters
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and box drawing among capitals
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    // 0xD0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    // 0xF0: soft hyphen first, no-break space last
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

} // namespace

// The lead byte gives the sequence's length, its first value bits and the least value that length
// may encode; each further byte then adds six bits. E2 82 AC starts with value 2, becomes 0x82 and
// ends as 0x20AC, length 3. The result is stored only after the last check, which keeps *cp
// untouched on failure.
size_t utf8_decode(const char* in, size_t len, uint32_t* cp) {
    if (len == 0) return 0;
    const auto lead = static_cast<uint8_t>(in[0]);
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    size_t n;
    uint32_t value, least;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII, and F5 and
    // above because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, value = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        n = 3, value = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, value = lead & 0x07, least = 0x10000;
    else
        return 0; // a stray continuation byte, or a lead no character has
    // This has to come before the loop, which reads n bytes without looking at len again.
    if (len < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<uint8_t>(in[i]);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // E0 9F BF decodes to 0x7FF, below the least 0x800 for three bytes, and is refused; F4 90 80
    // 80 gives 0x110000 and fails the upper limit.
    if (value < least || value > 0x10FFFF) return 0;  // overlong, or beyond Unicode
    if (value >= 0xD800 && value <= 0xDFFF) return 0; // surrogates are no characters
    *cp = value;
    return n;
}

uint16_t cp850_code_point(uint8_t c) {
    return c < 0x80 ? c : upper_half[c - 0x80];
}

// Three bytes are enough because the largest code point in the table is 0x25A0. Byte 0x80 is
// U+00C7 and becomes C3 87; byte 0xB0 is U+2591 and becomes E2 96 91.
size_t cp850_to_utf8(uint8_t c, char* out) {
    const uint16_t cp = cp850_code_point(c);
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// The search runs the table backwards: the index of the matching code point plus 0x80 is the CP850
// byte. U+00E9 stands at index 2 and gives 0x82.
size_t utf8_to_cp850(const char* in, size_t len, uint8_t* c) {
    uint32_t cp = 0;
    const size_t n = utf8_decode(in, len, &cp);
    if (n == 0) return 0;
    if (cp < 0x80) {
        *c = static_cast<uint8_t>(cp);
        return n;
    }
    // cp stays 32 bits wide in the comparison; cut to 16 bits, a code point above U+FFFF could
    // match a wrong entry.
    for (size_t i = 0; i < upper_half.size(); ++i) {
        if (upper_half[i] == cp) {
            *c = static_cast<uint8_t>(0x80 + i);
            return n;
        }
    }
    // Well-formed UTF-8 without a CP850 form, such as U+20AC, ends here, and the caller cannot
    // tell it from a malformed sequence.
    return 0;
}
