// String and buffer helpers: bounds, overlap, comparisons and searches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/str.h"

namespace {

// The fill test spells this byte as \x5A inside its expected string, so the two must change
// together.
constexpr char CANARY = '\x5A';

// A destination of `size` bytes with canaries on both sides.
struct guarded {
    // The destination starts 8 bytes in, so size can be at most 292, and must be smaller for any
    // canary to remain behind it.
    char raw[300];
    uint16_t size;
    // The destination itself is filled too. It therefore starts without a terminator, and a call
    // that should write nothing can be checked by looking at its first byte.
    explicit guarded(uint16_t n) : size(n) { std::memset(raw, CANARY, sizeof raw); }
    char* dst() { return raw + 8; }
    // For size 10 this checks bytes 0 to 7 and 18 to 299; the ten bytes between belong to the
    // function under test.
    bool intact() const {
        for (int i = 0; i < 8; ++i)
            if (raw[i] != CANARY) return false;
        for (size_t i = 8 + size; i < sizeof raw; ++i)
            if (raw[i] != CANARY) return false;
        return true;
    }
};

TEST(Str, Length) {
    EXPECT_EQ(str_length(""), 0);
    EXPECT_EQ(str_length("abc"), 3);
    EXPECT_EQ(str_length("\xFF\x80 x"), 4);
}

// size counts the terminator: with size 5, "hello" is cut to the four characters "hell" and a
// zero.
struct copy_case {
    uint16_t size;
    const char* src;
    const char* result; // what the destination holds
};

TEST(Str, CopyIsBoundedByTheDestination) {
    const copy_case cases[] = {
        {10, "hello", "hello"}, {6, "hello", "hello"}, {5, "hello", "hell"},
        {2, "hello", "h"},      {1, "hello", ""},      {4, "", ""},
    };
    for (const copy_case& c : cases) {
        guarded g(c.size);
        char* end = str_copy(g.dst(), c.size, c.src);
        EXPECT_STREQ(g.dst(), c.result) << "size " << c.size;
        // The returned pointer is the terminator, not the byte after it, which is what lets calls
        // be chained.
        EXPECT_EQ(end, g.dst() + std::strlen(c.result));
        EXPECT_EQ(*end, 0);
        EXPECT_TRUE(g.intact()) << "size " << c.size;
    }
}

// With no room even for a terminator, the start of the destination comes back and no zero can be
// expected there.
TEST(Str, CopyOfSizeZeroWritesNothing) {
    guarded g(0);
    EXPECT_EQ(str_copy(g.dst(), 0, "abc"), g.dst());
    EXPECT_EQ(g.dst()[0], CANARY);
    EXPECT_TRUE(g.intact());
}

// Source and destination overlap, which strcpy does not allow. Copying from the front works
// because each byte is read before the write position, three bytes behind, reaches it.
TEST(Str, CopySlidesAStringTowardsTheStartOfItsBuffer) {
    char buf[] = "-Qx rest of the line";
    char* end = str_copy(buf, sizeof buf, buf + 3);
    EXPECT_STREQ(buf, " rest of the line");
    EXPECT_EQ(end, buf + 17);
}

// size covers the text already present as well: "abc" in 6 bytes leaves room for "de" and the
// terminator.
struct append_case {
    const char* start;
    uint16_t size;
    const char* src;
    const char* result;
};

TEST(Str, AppendIsBoundedByTheWholeDestination) {
    const append_case cases[] = {
        {"abc", 10, "def", "abcdef"}, {"abc", 7, "def", "abcdef"}, {"abc", 6, "def", "abcde"},
        {"abc", 4, "def", "abc"},     {"", 3, "def", "de"},        {"abc", 10, "", "abc"},
    };
    for (const append_case& c : cases) {
        guarded g(c.size);
        // The terminator is copied along because the append looks for it to find where to start.
        // The tightest row, "abc" in 4 bytes, just fits.
        std::memcpy(g.dst(), c.start, std::strlen(c.start) + 1);
        char* end = str_append(g.dst(), c.size, c.src);
        EXPECT_STREQ(g.dst(), c.result);
        EXPECT_EQ(end, g.dst() + std::strlen(c.result));
        EXPECT_TRUE(g.intact());
    }
}

// None of the 4 bytes is zero, so the search for the end must stop at the size. The last byte is
// then given up for the terminator, which turns "wxyz" into "wxy".
TEST(Str, AppendToAnUnterminatedDestinationEndsItInside) {
    guarded g(4);
    std::memcpy(g.dst(), "wxyz", 4);
    char* end = str_append(g.dst(), 4, "more");
    EXPECT_EQ(end, g.dst() + 3);
    EXPECT_STREQ(g.dst(), "wxy");
    EXPECT_TRUE(g.intact());
}

TEST(Str, ConcatChainsEachPieceOnTheLastTerminator) {
    guarded g(64);
    char* end = str_concat_list(g.dst(), 64, {"LOC::", "C:\\", "DATA", ".TXT"});
    EXPECT_STREQ(g.dst(), "LOC::C:\\DATA.TXT");
    EXPECT_EQ(end, g.dst() + 16);

    // The first two pieces fill 7 characters and the terminator takes the eighth byte, so "hij"
    // adds nothing and the end pointer stays.
    guarded small(8);
    end = str_concat_list(small.dst(), 8, {"abc", "defg", "hij"});
    EXPECT_STREQ(small.dst(), "abcdefg");
    EXPECT_EQ(end, small.dst() + 7);
    EXPECT_TRUE(small.intact());

    // An empty list writes nothing, not even a terminator, so the destination is not a valid
    // string afterwards.
    guarded none(8);
    EXPECT_EQ(str_concat_list(none.dst(), 8, {}), none.dst());
    EXPECT_EQ(none.dst()[0], CANARY);

    // A null piece ends the list; "cd" behind it is not appended.
    guarded stop(16);
    end = str_concat_list(stop.dst(), 16, {"ab", nullptr, "cd"});
    EXPECT_STREQ(stop.dst(), "ab");
    EXPECT_EQ(end, stop.dst() + 2);
}

struct compare_case {
    const char* a;
    const char* b;
    int exact;  // sign of str_compare
    int folded; // sign of str_compare_fold
};

// Reduces a difference to -1, 0 or 1, so the table needs to state just the direction.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(Str, CompareExactAndFolded) {
    const compare_case cases[] = {
        {"FIL", "FIL", 0, 0},     {"fil", "FIL", 1, 0},
        {"abc", "abd", -1, -1},   {"ab", "abc", -1, -1}, // a proper prefix compares lower
        {"abc", "ab", 1, 1},      {"", "", 0, 0},
        {"\xA0", "A", 1, 0},      // small a acute folds to A
        {"\xA0", "\xB5", -1, -1}, // capital A acute folds to itself
        {"\x80", "\x7F", 1, -1},  // bytes compare unsigned; C cedilla folds to C
        {"\xE1", "\xE1", 0, 0},
    };
    for (const compare_case& c : cases) {
        EXPECT_EQ(sign(str_compare(c.a, c.b)), c.exact) << c.a << " / " << c.b;
        EXPECT_EQ(sign(str_compare_fold(c.a, c.b)), c.folded) << c.a << " / " << c.b;
    }
}

// The end of a string takes part as a zero byte, so "ab" against "abc" gives 0 - 'c'. 0xFF against
// 0x01 gives 254, where signed characters would give -2. In the folded case the first bytes are
// equal and Z - Y leaves 1.
TEST(Str, CompareReturnsTheByteDifference) {
    EXPECT_EQ(str_compare("abc", "abe"), 'c' - 'e');
    EXPECT_EQ(str_compare("ab", "abc"), -'c');
    EXPECT_EQ(str_compare("\xFF", "\x01"), 0xFE);
    EXPECT_EQ(str_compare_fold("\xA0Z", "aY"), 1);
}

struct find_case {
    const char* s;
    uint8_t c;
    int16_t first, last;
};

// Searching for byte 0 yields -1, so the terminator is not part of the searched text, unlike with
// strchr.
TEST(Str, FindCharForwardAndBackward) {
    const find_case cases[] = {
        {"a.b.c", '.', 1, 3}, {"abc", 'a', 0, 0}, {"abc", 'c', 2, 2}, {"abc", 'x', -1, -1},
        {"abc", 0, -1, -1},   {"", 'a', -1, -1},  {"", 0, -1, -1},    {"\xFF\xFF", 0xFF, 0, 1},
    };
    for (const find_case& c : cases) {
        EXPECT_EQ(str_find_char(c.s, c.c), c.first) << c.s << " " << int(c.c);
        EXPECT_EQ(str_find_last_char(c.s, c.c), c.last) << c.s << " " << int(c.c);
    }
}

TEST(Str, FindLastOnEmptyStringLooksAtNothingBefore) {
    // The byte before the empty string is the one being searched for.
    const char area[] = {'\\', 0};
    // A backward scan that reads before checking for the start would hit the backslash and not
    // return -1. Passing area + 1 keeps that byte inside the array.
    EXPECT_EQ(str_find_last_char(area + 1, '\\'), -1);
}

// 0x82 becomes E, 0xA4 becomes N and 0x9F becomes F, while 0xE1 stays. One byte replaces one byte,
// so the length cannot change.
TEST(Str, FoldInPlace) {
    char s[] = "-l\x82\xE1z\xA4\x9F";
    str_fold(s);
    EXPECT_STREQ(s, "-LE\xE1ZNF");
}

TEST(Str, SkipSpaceAndWord) {
    // Five blanks precede the word at 5 to 8; the vertical tab at 9 ends it, and with the blank at
    // 10 is skipped to reach 11.
    const char* s = " \t\r\n word\x0B next";
    const char* w = skip_space(s);
    EXPECT_EQ(w, s + 5);
    EXPECT_EQ(skip_word(w), s + 9);
    EXPECT_EQ(skip_space(skip_word(w)), s + 11);
    const char* blank_nbsp = "a\xFF";
    EXPECT_EQ(skip_word(blank_nbsp), blank_nbsp + 1); // the no-break space is white
    // The terminator counts neither as a blank nor as part of a word, so both functions stop on
    // it.
    const char* all = "   ";
    EXPECT_EQ(skip_space(all), all + 3);
    const char* word = "word";
    EXPECT_EQ(skip_word(word), word + 4);
    // For a writable string skip_space hands back a writable pointer, so the text can be edited
    // through it.
    char edit[] = "  x y";
    char* e = skip_space(edit);
    *e = 'X';
    EXPECT_EQ(skip_word(e), edit + 3);
    EXPECT_STREQ(edit, "  X y");
}

TEST(Buf, CopyHandlesOverlapBothWays) {
    // Moving up by 3 needs the copy to run from the last byte down, and moving down by 3 from the
    // first byte up; the wrong direction would read bytes already overwritten.
    for (int shift : {3, -3, 1, -1, 0}) {
        char buf[20];
        for (int i = 0; i < 20; ++i)
            buf[i] = static_cast<char>('a' + i);
        char* src = buf + 5;
        char* dst = src + shift;
        // Saved before the call, because an overlapping copy changes the source as well.
        std::string expect(src, 10);
        EXPECT_EQ(buf_copy(dst, src, 10), dst + 10);
        EXPECT_EQ(std::string(dst, 10), expect) << "shift " << shift;
    }
}

TEST(Buf, CopyOfNothingTouchesNothing) {
    char d = 'x';
    const char s = 'y';
    EXPECT_EQ(buf_copy(&d, &s, 0), &d);
    EXPECT_EQ(d, 'x');
}

// 0x1241 is cut to 0x41, the letter A. Five bytes from index 1 leave indexes 0, 6 and 7 untouched.
TEST(Buf, FillUsesTheLowByte) {
    char buf[8];
    std::memset(buf, CANARY, sizeof buf);
    EXPECT_EQ(buf_fill(buf + 1, 5, 0x1241), buf + 6);
    EXPECT_EQ(std::string(buf, 8), std::string("\x5A"
                                               "AAAAA"
                                               "\x5A\x5A"));
    EXPECT_EQ(buf_fill(buf, 0, 'q'), buf);
    EXPECT_EQ(buf[0], CANARY);
}

TEST(Buf, FindByteScansOnlyTheLength) {
    const char data[] = {'a', 0, 'b', 'c', 'b'};
    EXPECT_EQ(buf_find_byte(data, 5, 0), 1); // a zero byte is an ordinary byte here
    EXPECT_EQ(buf_find_byte(data, 5, 'b'), 2);
    EXPECT_EQ(buf_find_byte(data, 2, 'b'), -1);
    EXPECT_EQ(buf_find_byte(data, 0, 'a'), -1);
}

// The expected results are exact, not just signs: the difference of the first unequal bytes, or
// alen - blen when the shared part is equal, as 5 - 3 = 2.
struct buf_compare_case {
    const char* a;
    uint16_t alen;
    const char* b;
    uint16_t blen;
    int16_t exact, folded;
};

TEST(Buf, CompareContentsThenLengths) {
    const buf_compare_case cases[] = {
        {"loc::", 5, "LOC::", 5, 'l' - 'L', 0},
        {"abcde", 5, "abc", 3, 2, 2},
        {"abc", 3, "abcde", 5, -2, -2},
        {"abX", 3, "abY", 3, 'X' - 'Y', 'X' - 'Y'},
        {"abx", 3, "abYzz", 5, 'x' - 'Y', 'X' - 'Y'},
        {"\xA0", 1, "A", 1, 0xA0 - 'A', 0},
        {"\x90", 1, "\x82", 1, 0x90 - 0x82, 0},
        {"ab", 0, "cd", 0, 0, 0},
        {"\0a", 2, "\0b", 2, 'a' - 'b', 'A' - 'B'}, // zero bytes do not stop the walk
    };
    for (const buf_compare_case& c : cases) {
        EXPECT_EQ(buf_compare(c.a, c.alen, c.b, c.blen), c.exact) << c.a << " / " << c.b;
        EXPECT_EQ(buf_compare_fold(c.a, c.alen, c.b, c.blen), c.folded) << c.a << " / " << c.b;
    }
}

TEST(Buf, CompareWithAHugeLengthStaysInsideTheShorterBuffer) {
    // A length above 32767 must not be taken for a negative "smaller" one.
    std::unique_ptr<char[]> big(new char[40000]());
    // 40000 read as a signed 16-bit number is -25536, which would make it the smaller length and
    // run past these 3 bytes. The 1 at index 2 meets a zero in big, so the difference is found
    // inside the shared part and the lengths do not decide.
    std::unique_ptr<char[]> small(new char[3]{0, 0, 1});
    EXPECT_EQ(buf_compare(big.get(), 40000, small.get(), 3), -1);
    EXPECT_EQ(buf_compare_fold(small.get(), 3, big.get(), 40000), 1);
}

} // namespace
