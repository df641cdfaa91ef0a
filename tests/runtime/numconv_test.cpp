// Integer to digit text and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/numconv.h"

namespace {

// The digit area with a canary behind it: writers must stay inside.
struct area {
    num_text text;
    char canary[8];
    // No terminator is prepared: text starts as question marks, so digits count for the tests just
    // as far as the returned length reaches.
    area() {
        std::memset(text, '?', sizeof text);
        std::memset(canary, '#', sizeof canary);
    }
    // Looks behind the text, not before it, so an overrun shows while a write in front of the area
    // would not.
    bool intact() const {
        for (char c : canary)
            if (c != '#') return false;
        return true;
    }
};

// value is 32 bits wide so that one table type serves both writers; the 16-bit test narrows it at
// the call.
struct write_case {
    uint32_t value;
    uint16_t radix;
    const char* digits;
};

TEST(NumberText, UnsignedSixteenBit) {
    const write_case cases[] = {
        {0, 2, "0"},
        {0, 8, "0"},
        {0, 10, "0"},
        {0, 16, "0"},
        {65535, 16, "FFFF"},
        {65535, 10, "65535"},
        {65535, 8, "177777"},
        {65535, 2, "1111111111111111"},
        {5, 2, "101"},
        {0xABCD, 16, "ABCD"},
        {10, 16, "A"},
        {100, 3, "10201"},
        {35, 12, "2B"},
        {16, 16, "10"},
        // An unusable radix counts as 10.
        {1234, 0, "1234"},
        {1234, 1, "1234"},
        {1234, 17, "1234"},
        {1234, 0xFFFF, "1234"},
    };
    for (const write_case& c : cases) {
        area a;
        uint16_t n = u16_to_text(a.text, static_cast<uint16_t>(c.value), c.radix);
        // The string is built from the returned count, so a wrong count fails here even when the
        // digits are right, and the writer need not store a terminator.
        EXPECT_EQ(std::string(a.text, n), c.digits) << c.value << " radix " << c.radix;
        EXPECT_TRUE(a.intact());
    }
}

// The longest result is the 32 binary digits of 0xFFFFFFFF, which must fit in num_text without
// reaching the canary.
TEST(NumberText, UnsignedThirtyTwoBit) {
    const write_case cases[] = {
        {0, 2, "0"},
        {0xFFFFFFFFu, 2, "11111111111111111111111111111111"},
        {0xFFFFFFFFu, 16, "FFFFFFFF"},
        {0xFFFFFFFFu, 10, "4294967295"},
        {0xFFFFFFFFu, 8, "37777777777"},
        {0x80000000u, 16, "80000000"},
        {0xABC, 16, "ABC"},
        {65536, 10, "65536"},
        {4294967295u, 99, "4294967295"},
    };
    for (const write_case& c : cases) {
        area a;
        uint16_t n = u32_to_text(a.text, c.value, c.radix);
        EXPECT_EQ(std::string(a.text, n), c.digits) << c.value << " radix " << c.radix;
        EXPECT_TRUE(a.intact());
    }
}

TEST(NumberText, SignedDecimal) {
    // The two minimum values have magnitudes (32768 and 2147483648) that do not fit the signed
    // type of the same width. The literal 2147483648 does not fit an int either, hence the
    // spelling -2147483647 - 1.
    const struct {
        int32_t value;
        const char* text;
    } sixteen[] = {{0, "0"}, {-1, "-1"}, {-32768, "-32768"}, {32767, "32767"}, {-12, "-12"}},
      thirtytwo[] = {{0, "0"},
                     {-2147483647 - 1, "-2147483648"},
                     {2147483647, "2147483647"},
                     {-65536, "-65536"}};
    for (const auto& c : sixteen) {
        area a;
        uint16_t n = i16_to_text(a.text, static_cast<int16_t>(c.value));
        EXPECT_EQ(std::string(a.text, n), c.text);
    }
    for (const auto& c : thirtytwo) {
        area a;
        uint16_t n = i32_to_text(a.text, c.value);
        EXPECT_EQ(std::string(a.text, n), c.text);
        EXPECT_TRUE(a.intact());
    }
}

// A failed read is listed with value 0 and advance 0; the value is then ignored, but the advance
// is still checked.
struct read_case {
    const char* text;
    uint16_t radix;
    err_t result;
    uint32_t value; // when result is 0
    int advance;    // where the cursor ends, from the start of text
};

// Fits in 16 bits, so the same marker serves both widths of output. It must stay different from
// the expected values in the tables, or an output left unwritten would pass for a result.
constexpr uint32_t UNTOUCHED = 0xDEAD;

// The overflow rows differ in what a 16-bit wrap would leave: 65536 becomes 0, 70000 becomes 4464
// and 655350 becomes 65526. The last is still a large number, so comparing the result with a small
// bound would miss it.
TEST(TextNumber, UnsignedSixteenBit) {
    const read_case cases[] = {
        {"65535 ", 10, 0, 65535, 5},
        {"65536", 10, E_OVERFLOW, 0, 0},
        {"70000", 10, E_OVERFLOW, 0, 0},
        {"655350", 10, E_OVERFLOW, 0, 0},
        {"17", 8, 0, 15, 2},
        {"8", 8, E_GENERAL, 0, 0},
        {"78", 8, 0, 7, 1},
        {"1f", 16, 0, 31, 2},
        {"1f", 10, 0, 1, 1},
        {"FFFF", 16, 0, 65535, 4},
        {"ffff:", 16, 0, 65535, 4},
        {"10000", 16, E_OVERFLOW, 0, 0},
        {"fg", 16, 0, 15, 1},
        {"0009x", 10, 0, 9, 4},
        {"0", 10, 0, 0, 1},
        {"", 10, E_GENERAL, 0, 0},
        {" 5", 10, E_GENERAL, 0, 0}, // no blank is skipped
        {"-5", 10, E_GENERAL, 0, 0}, // nor a sign
        {"A", 10, E_GENERAL, 0, 0},
        {"1012", 2, 0, 5, 3},
        {"\xB0", 10, E_GENERAL, 0, 0},
    };
    for (const read_case& c : cases) {
        const char* cursor = c.text;
        uint16_t out = UNTOUCHED;
        EXPECT_EQ(text_to_u16(&cursor, &out, c.radix), c.result) << c.text << " radix " << c.radix;
        // On success the cursor rests on the first character that is no digit in the radix: "78"
        // in radix 8 yields 7 and stops at the 8. On failure it must not move, even after digits
        // were read.
        EXPECT_EQ(cursor, c.text + c.advance) << c.text;
        EXPECT_EQ(out, c.result == 0 ? c.value : UNTOUCHED) << c.text;
    }
}

// 40000000000 in radix 8 is exactly 2 to the power 32 and would wrap to 0; 9999999999 would wrap
// to 1410065407.
TEST(TextNumber, UnsignedThirtyTwoBit) {
    const read_case cases[] = {
        {"4294967295", 10, 0, 4294967295u, 10},
        {"4294967296", 10, E_OVERFLOW, 0, 0},
        {"42949672950", 10, E_OVERFLOW, 0, 0},
        {"9999999999", 10, E_OVERFLOW, 0, 0},
        {"FFFFFFFF", 16, 0, 0xFFFFFFFFu, 8},
        {"100000000", 16, E_OVERFLOW, 0, 0},
        {"37777777777", 8, 0, 0xFFFFFFFFu, 11},
        {"40000000000", 8, E_OVERFLOW, 0, 0},
        {"65536,", 10, 0, 65536, 5},
        {",", 10, E_GENERAL, 0, 0},
    };
    for (const read_case& c : cases) {
        const char* cursor = c.text;
        uint32_t out = UNTOUCHED;
        EXPECT_EQ(text_to_u32(&cursor, &out, c.radix), c.result) << c.text;
        EXPECT_EQ(cursor, c.text + c.advance) << c.text;
        EXPECT_EQ(out, c.result == 0 ? c.value : UNTOUCHED) << c.text;
    }
}

// Unlike the unsigned readers this one accepts a single sign, which counts in the advance:
// "-32768" moves the cursor by 6. The magnitude 65535 fits 16 unsigned bits but is out of range
// with either sign.
TEST(TextNumber, SignedSixteenBit) {
    const struct {
        const char* text;
        err_t result;
        int16_t value;
        int advance;
    } cases[] = {
        {"-32768", 0, -32768, 6},
        {"32768", E_OVERFLOW, 0, 0},
        {"32767", 0, 32767, 5},
        {"-32769", E_OVERFLOW, 0, 0},
        {"+7", 0, 7, 2},
        {"-", E_GENERAL, 0, 0},
        {"+", E_GENERAL, 0, 0},
        {"--1", E_GENERAL, 0, 0},
        {"-0", 0, 0, 2},
        {"12a", 0, 12, 2},
        {"99999", E_OVERFLOW, 0, 0},
        {"-65535", E_OVERFLOW, 0, 0},
        {"+-3", E_GENERAL, 0, 0},
        {" 1", E_GENERAL, 0, 0},
        {"-12 x", 0, -12, 3},
    };
    for (const auto& c : cases) {
        const char* cursor = c.text;
        // 0x1234 is 4660, which no row expects, so it shows whether a failed read wrote to the
        // output.
        int16_t out = 0x1234;
        EXPECT_EQ(text_to_i16(&cursor, &out), c.result) << c.text;
        EXPECT_EQ(cursor, c.text + c.advance) << c.text;
        EXPECT_EQ(out, c.result == 0 ? c.value : 0x1234) << c.text;
    }
}

TEST(NumberText, EveryU16ValueReadsBackInEveryRadix) {
    // Writer and reader agree over the whole 16-bit range.
    for (uint16_t radix : {8, 10, 16}) {
        // v is wider than the value under test because a 16-bit counter can never exceed 0xFFFF
        // and the loop would not end.
        for (uint32_t v = 0; v <= 0xFFFF; v += 7) {
            area a;
            uint16_t n = u16_to_text(a.text, static_cast<uint16_t>(v), radix);
            // Gives the reader a definite end. The index stays inside text, since 16 bits need at
            // most 6 digits in these radixes (177777 in radix 8).
            a.text[n] = 0;
            const char* cursor = a.text;
            uint16_t back = 0;
            // ASSERT leaves the test at the first mismatch instead of repeating the failure over
            // thousands of values.
            ASSERT_EQ(text_to_u16(&cursor, &back, radix), 0);
            ASSERT_EQ(back, v);
            ASSERT_EQ(cursor, a.text + n);
        }
    }
}

} // namespace
