// CP850 bytes to UTF-8 and back.
#include <gtest/gtest.h>

#include <string>

#include "charset/cp850_utf8.h"

namespace {

// The upper half as the characters a UTF-8 terminal shows, row 0xR0 holding
// bytes 0xR0 to 0xRF (0xF0 is the soft hyphen, 0xFF the no-break space).
const char* const upper_rows[8] = {
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜø£Ø×ƒ", "áíóúñÑªº¿®¬½¼¡«»", "░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐",
    "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤", "ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀", "ÓßÔÒõÕµþÞÚÛÙýÝ¯´", "\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0",
};

// The returned count sets the string's length, so no terminator is needed and byte 0 gives a
// string of one zero byte, not an empty one.
std::string utf8_of(uint8_t c) {
    char out[CP850_UTF8_MAX];
    return std::string(out, cp850_to_utf8(c, out));
}

TEST(Cp850Utf8, UpperHalfMatchesTheChart) {
    // Compares whole rows because the characters differ in UTF-8 length and can't be indexed by
    // column. Row 2, column 1 is byte 0x80 + 32 + 1 = 0xA1, the second character of the third
    // string.
    for (unsigned row = 0; row < 8; ++row) {
        std::string expected = upper_rows[row], got;
        for (unsigned col = 0; col < 16; ++col)
            got += utf8_of(static_cast<uint8_t>(0x80 + row * 16 + col));
        EXPECT_EQ(got, expected) << "row " << std::hex << 0x80 + row * 16;
    }
}

TEST(Cp850Utf8, AsciiIsItself) {
    for (unsigned c = 0; c < 0x80; ++c)
        EXPECT_EQ(utf8_of(static_cast<uint8_t>(c)), std::string(1, static_cast<char>(c)));
}

TEST(Cp850Utf8, EveryByteComesBack) {
    // Coming back unchanged also proves that no two bytes share a sequence, as one of them would
    // return as the other.
    for (unsigned c = 0; c < 256; ++c) {
        const std::string u = utf8_of(static_cast<uint8_t>(c));
        uint8_t back = 0;
        ASSERT_EQ(utf8_to_cp850(u.data(), u.size(), &back), u.size()) << c;
        EXPECT_EQ(back, c);
    }
}

TEST(Cp850Utf8, ReadsOneSequenceOfALongerText) {
    const std::string s = "øren";
    uint8_t c = 0;
    // The text is 5 bytes long, but only the C3 B8 of its first letter is consumed; a caller steps
    // on by the returned 2.
    EXPECT_EQ(utf8_to_cp850(s.data(), s.size(), &c), 2u);
    EXPECT_EQ(c, 0x9B);
}

TEST(Cp850Utf8, RefusesWhatHasNoCp850Form) {
    // The first three are well-formed but have no byte in the code page; the others are malformed,
    // cut short or empty. E0 83 BC would decode to 0xFC, which the code page does have, so only
    // the overlong check refuses it.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"euro sign", "\xE2\x82\xAC"},
        {"CJK", "\xE4\xB8\xAD"},
        {"four-byte form", "\xF0\x9F\x98\x80"},
        {"stray continuation", "\xBC"},
        {"lead without continuation", "\xC3"
                                      "A"},
        {"cut short", "\xC3"},
        {"cut short, three bytes", "\xE2\x96"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong u umlaut", "\xE0\x83\xBC"},
        {"surrogate", "\xED\xA0\x80"},
        {"invalid lead", "\xFF"},
        {"nothing", ""},
    };
    for (const auto& k : cases) {
        // The preset value must survive, since a refusal returns 0 and leaves the output alone.
        uint8_t c = 0x55;
        EXPECT_EQ(utf8_to_cp850(k.bytes.data(), k.bytes.size(), &c), 0u) << k.what;
        EXPECT_EQ(c, 0x55) << k.what;
    }
}

TEST(Cp850Utf8, DecodesAnyUnicodeCharacterAndNothingElse) {
    const struct {
        const char* what;
        std::string bytes;
        size_t length;
        uint32_t code_point;
    } cases[] = {
        {"ASCII", "A", 1, 0x41},
        {"two bytes", "\xC3\xB8", 2, 0xF8},
        {"three bytes", "\xE2\x82\xAC", 3, 0x20AC},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"beyond Unicode", "\xF4\x90\x80\x80", 0, 0},
        {"lead beyond Unicode", "\xF5\x80\x80\x80", 0, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
        {"overlong lead", "\xC1\xBF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"cut short, four bytes", "\xF0\x9F\x98", 0, 0},
        {"stray continuation", "\x80", 0, 0},
    };
    for (const auto& k : cases) {
        // This preset lies above 0x10FFFF, so it can't be mistaken for a decoded character. F4 90
        // 80 80 would give 0x110000, one past the last code point, and must leave it in place.
        uint32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(utf8_decode(k.bytes.data(), k.bytes.size(), &cp), k.length) << k.what;
        EXPECT_EQ(cp, k.length ? k.code_point : 0xFFFFFFFF) << k.what;
    }
}

} // namespace
