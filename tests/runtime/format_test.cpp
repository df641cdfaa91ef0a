// The formatter: directives, fields, argument checking and bounded output.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "support/child.h"

namespace {

// Only the widths the formatter knows can be packed.
template <class T>
concept packable = requires(T v) {
    // True when the call compiles for a T, so a refused type can be asserted below without
    // breaking the build.
    fmt_pack(v);
};
static_assert(!packable<long> && !packable<double> && !packable<bool>);
static_assert(!packable<const void*> && !packable<int*>);
// Plain int and the bare 32-bit types are refused, so a caller has to choose a width: int16_t or
// uint16_t for 16 bits, fmt_long for 32.
static_assert(!packable<int> && !packable<uint32_t> && !packable<int32_t>);
static_assert(packable<int16_t> && packable<fmt_long> && packable<char> && packable<const char*>);

using arg_list = std::vector<fmt_arg>;

// Keeps the low 16 bits, so one helper serves signed and unsigned directives: -12 is stored as
// 0xFFF4, which %d shows as -12 again.
fmt_arg w16(int v) {
    return fmt_pack(static_cast<uint16_t>(v));
}
// The sign is left to the directive: 0xFFFFFFFF is -1 under %ld, while %U shows the same bits as
// 4294967295.
fmt_arg w32(uint32_t v) {
    return fmt_pack(fmt_long(v));
}
fmt_arg text(const char* s) {
    return fmt_pack(s);
}

// None of the expected outputs contains this byte, so finding it in a result means that a counted
// byte was not written.
constexpr char CANARY = '\xA5';

// Formats into an area of exactly `size` bytes followed by canaries;
// fails the test if anything lands beyond the area.
std::string format_into(uint16_t size, const char* fmt, const arg_list& args) {
    // The area itself is filled too, so a returned count that is too high brings canaries into the
    // result and fails the comparison.
    std::vector<char> area(size + 16u, CANARY);
    uint16_t n = format_list(area.data(), size, fmt, fmt_args(args.data(), args.size()));
    EXPECT_LE(n, size) << fmt;
    for (size_t i = size; i < area.size(); ++i)
        EXPECT_EQ(area[i], CANARY) << "written past the area: " << fmt << " size " << size;
    // Built from the count and not from a terminator, since outputs such as that of %c with 0
    // contain NUL bytes.
    return std::string(area.data(), n);
}

struct format_case {
    const char* fmt;
    arg_list args;
    // A std::string, because some expected outputs hold NUL bytes that a C string would end at.
    std::string out;
};

// Built on the first call and shared by the two tests that loop over it. After an alignment sign
// the next character is the pad, even a digit: "%-10s" has pad '1' and width 0, so it prints
// nothing. A star in that place takes the pad from the arguments, and a star in the width's place
// takes the width: "%+**d" with '#', 3 and 5 gives "##5". Too small a width keeps the left end, so
// 0x12F under "%02x" gives "12".
const std::vector<format_case>& directive_cases() {
    static const std::vector<format_case> cases = {
        // Plain text and the empty format.
        {"", {}, ""},
        {"no directives", {}, "no directives"},
        // Width cuts and pads; 0 as the first digit pads with zeros.
        {"%02x", {w16(0x3F)}, "3F"},
        {"%02x", {w16(0x12F)}, "12"},
        {"%03x", {w16(5)}, "005"},
        {"%x", {w16(0xbeef)}, "BEEF"},
        {"%lx", {w32(0xABC)}, "ABC"},
        {"%X", {w32(0xabcdef01)}, "ABCDEF01"},
        {"%5d", {w16(-12)}, "  -12"},
        {"%05d", {w16(-12)}, "00-12"},
        {"%d|%d", {w16(-32768), w16(32767)}, "-32768|32767"},
        {"%u", {w16(65535)}, "65535"},
        {"%o", {w16(8)}, "10"},
        {"%b", {w16(5)}, "101"},
        {"%D", {w32(0x80000000u)}, "-2147483648"},
        {"%ld", {w32(0xFFFFFFFFu)}, "-1"},
        {"%Ld", {w32(7)}, "7"},
        {"%U", {w32(4294967295u)}, "4294967295"},
        {"%lu", {w32(65536)}, "65536"},
        {"%O", {w32(0xFFFFFFFFu)}, "37777777777"},
        {"%B", {w32(0xFFFFFFFFu)}, "11111111111111111111111111111111"},
        {"%lb", {w32(6)}, "110"},
        // Alignment and pad characters.
        {"%-*10s", {w16('.'), text("abc")}, "abc......."},
        {"%-10s", {text("abc")}, ""},
        {"%=-7s", {text("abc")}, "--abc--"},
        {"%=-7s", {text("ab")}, "---ab--"},
        {"%=.6s", {text("ab")}, "..ab.."},
        {"%-.5s|", {text("ab")}, "ab...|"},
        {"%+.5s|", {text("ab")}, "...ab|"},
        {"%+ 4d", {w16(7)}, "   7"},
        {"%-05d", {w16(3)}, "30000"},
        {"%-*5s", {w16(0x1241), text("x")}, "xAAAA"}, // the pad is the low byte
        {"%=*5s", {w16('*'), text("x")}, "**x**"},
        {"%=-3s", {text("abcdef")}, "abc"},
        {"%=-1s", {text("")}, "-"},
        // Width from the arguments, pad then width then value.
        {"%*d", {w16(4), w16(7)}, "   7"},
        {"%+#*d", {w16(3), w16(5)}, "##5"},
        {"%+**d", {w16('#'), w16(3), w16(5)}, "##5"},
        {"%0*d", {w16(3), w16(7)}, "007"},
        {"%*s", {w16(0), text("gone")}, ""},
        // Raw bytes and single bytes.
        {"%w", {w16(0x4142)}, "BA"},
        {"%m", {w16(0x4142)}, "AB"},
        {"%4w", {w16(0x4142)}, "  BA"},
        {"%W", {w32(0x41424344)}, "DCBA"},
        {"%M", {w32(0x41424344)}, "ABCD"},
        {"%lw", {w32(0x00410042)}, std::string("\x42\x00\x41\x00", 4)},
        {"%c", {w16('A')}, "A"},
        {"%c", {w16(0x1241)}, "A"},
        {"%c%c", {w16(0), w16('z')}, std::string("\0z", 2)},
        {"%C", {w32(0x141)}, "A"},
        {"%3c", {w16('q')}, "  q"},
        {"%-_3c", {w16('q')}, "q__"},
        // Strings.
        {"%s", {text("hello")}, "hello"},
        {"%S", {text("hello")}, "hello"},
        {"%ls", {text("long")}, "long"},
        {"%3s", {text("hello")}, "hel"},
        {"[%8s]", {text("\x82t\x82")}, "[     \x82t\x82]"},
        // Empty fields, percent signs and unknown letters.
        {"%f%F", {}, ""},
        {"%f%d", {w16(9)}, "9"},
        {"%3f|%-*4F|", {w16('+')}, "   |++++|"},
        {"%q", {}, "%q"},
        {"%lq", {}, "%Q"},
        {"%Lq", {}, "%Q"},
        {"%l\x82", {}, "%E"}, // the long marker folds the letter
        {"%l%", {}, "%"},
        {"%%", {}, "%"},
        {"%3%", {}, "  %"},
        {"%-x4%", {}, "%xxx"},
        {"100%% %s", {text("sure")}, "100% sure"},
        {"%4q", {}, "  %q"},
        {"%1q", {}, "%"},
        // Width from the format that does not fit 16 bits: no width at all.
        {"%99999d|", {w16(42)}, "42|"},
        {"%032768d|", {w16(42)}, "42|"},
        // Width from the arguments that is negative: no width at all.
        {"%*d|", {w16(-3), w16(42)}, "42|"},
        {"%*d|", {w16(0x8000), w16(42)}, "42|"},
        // Missing and wrong-kind arguments: nothing for that directive,
        // but a present argument is still used up.
        {"[%d]", {}, "[]"},
        {"[%d]", {w32(5)}, "[]"},
        {"[%d]", {text("x")}, "[]"},
        {"[%5d]", {w32(5)}, "[]"},
        {"%d|%d", {w32(5), w16(7)}, "|7"},
        {"[%D]", {w16(5)}, "[]"},
        {"[%X]%x", {w16(5), w16(6)}, "[]6"},
        {"[%s]", {w16(5)}, "[]"},
        {"[%5s]", {fmt_arg{fmt_arg::str, 0, nullptr}}, "[]"},
        {"[%s]%s", {fmt_arg{fmt_arg::str, 0, nullptr}, text("ok")}, "[]ok"},
        {"[%c]", {w32(65)}, "[]"},
        {"[%C]", {w16(65)}, "[]"},
        {"[%w%M]", {w32(1), w16(2)}, "[]"},
        {"[%*d]", {w16(4)}, "[]"},
        {"[%*d]%d", {text("w"), w16(5), w16(6)}, "[]6"},
        {"[%-*5d]%d", {text("p"), w16(5), w16(6)}, "[]6"},
        {"[%-*5d]", {}, "[]"},
        {"%d%s%u", {w16(1)}, "1"},
        {"[%f]", {w16(3)}, "[]"}, // %f takes nothing, leftovers are ignored
        {"[%q]%d", {w16(3)}, "[%q]3"},
    };
    return cases;
}

TEST(Format, Directives) {
    // 200 bytes is more than any row's result, the longest being 32 binary digits, so nothing is
    // cut here. Both sides go through hex so that NUL and high bytes can be read in a failure
    // message.
    for (const format_case& c : directive_cases())
        EXPECT_EQ(hex(format_into(200, c.fmt, c.args)), hex(c.out)) << "format " << c.fmt;
}

TEST(Format, EverySmallerAreaHoldsAPrefixAndNothingMore) {
    // Whatever the area, the output is the start of the full result.
    for (const format_case& c : directive_cases()) {
        // Runs from no room at all to one byte more than needed, so the exact fit and the places
        // on both sides of it are covered for every row.
        for (uint16_t size = 0; size <= c.out.size() + 1; ++size) {
            std::string got = format_into(size, c.fmt, c.args);
            // substr stops at the end of the string, so the size one past the full length still
            // expects the whole output.
            EXPECT_EQ(hex(got), hex(c.out.substr(0, size)))
                << "format " << c.fmt << " size " << size;
        }
    }
}

TEST(Format, HugeWidthIsCutAtTheArea) {
    // Right alignment puts the padding first: 32765 blanks come before "42", so the ten bytes are
    // filled before the number is reached.
    EXPECT_EQ(format_into(10, "%32767d", {w16(42)}), std::string(10, ' '));
    EXPECT_EQ(format_into(10, "%-32767d", {w16(42)}), "4233333333"); // pad 3, width 2767
    // With 'x' taken as the pad, all of 32767 is the width; the text comes first and padding fills
    // the other eight bytes.
    EXPECT_EQ(format_into(10, "%-x32767d", {w16(42)}), "42xxxxxxxx");
    // The width comes from an argument here, at the largest positive 16-bit value. Two bytes go to
    // "ab" and the last four to padding, so the 'z' is never reached.
    EXPECT_EQ(format_into(6, "ab%*s", {w16(32767), text("z")}), "ab    ");
}

// A format cut short inside a directive, held in a heap block of exactly
// its own size: reading past the terminator would be caught by the sanitizer
// build, and the bytes placed after it here must never show up.
struct short_case {
    // The rows give the length explicitly, because a std::string made from the bare literal would
    // stop at the first NUL and lose the bytes after it.
    std::string fmt; // terminator included; anything after it must be ignored
    std::string out;
};

TEST(Format, FormatEndingInsideADirectiveEndsTheOutput) {
    const short_case cases[] = {
        {std::string("ab%\0%d", 6), "ab"},  {std::string("ab%l\0x", 6), "ab"},
        {std::string("ab%L\0", 5), "ab"},   {std::string("ab%-\0x", 6), "ab"},
        {std::string("ab%=\0", 5), "ab"},   {std::string("ab%-x\0d", 7), "ab"},
        {std::string("ab%5\0d", 6), "ab"},  {std::string("ab%05\0d", 7), "ab"},
        {std::string("ab%*\0d", 6), "ab"},  {std::string("ab%-**\0d", 8), "ab"},
        {std::string("ab%5l\0d", 7), "ab"}, {std::string("%d%\0s", 5), "1"},
    };
    // More arguments than the cut directives need, so an empty result cannot be put down to a
    // missing argument. A formatter that ran on to the 'd' after the NUL in "ab%-**" would have a
    // pad, a width and a value to print.
    const arg_list args = {w16(1), w16(2), w16(3), text("bad")};
    for (const short_case& c : cases) {
        // This copy keeps the bytes after the terminator, so reading on would change the output.
        std::unique_ptr<char[]> exact(new char[c.fmt.size()]);
        std::memcpy(exact.get(), c.fmt.data(), c.fmt.size());
        EXPECT_EQ(format_into(100, exact.get(), args), c.out) << hex(c.fmt);
        // This copy ends at the terminator, so reading even one byte further leaves the heap
        // block. Both copies must give the same output.
        std::unique_ptr<char[]> tight(new char[std::strlen(c.fmt.c_str()) + 1]);
        std::memcpy(tight.get(), c.fmt.c_str(), std::strlen(c.fmt.c_str()) + 1);
        EXPECT_EQ(format_into(100, tight.get(), args), c.out) << hex(c.fmt);
    }
}

TEST(Format, TemplateFormsPackTheirArguments) {
    char out[64];
    // The casts are needed: a plain -5 or 70000 is an int, which fmt_pack refuses.
    uint16_t n = format_text(out, sizeof out, "%s=%d/%U/%c", "n", int16_t(-5),
                             fmt_long(uint32_t(70000)), 'x');
    EXPECT_EQ(std::string(out, n), "n=-5/70000/x");
    n = format_text(out, sizeof out, "plain");
    EXPECT_EQ(std::string(out, n), "plain");
    // fmt_long takes signed and unsigned 32-bit values alike, and %D shows this one with its sign.
    n = format_text(out, sizeof out, "%u %D", uint16_t(65535), fmt_long(int32_t(-70000)));
    EXPECT_EQ(std::string(out, n), "65535 -70000");
}

// The full text has 13 characters, so 14 bytes hold it and its terminator exactly, 13 bytes lose
// the last 'e', and a single byte leaves room for the terminator alone.
TEST(StrFormat, TerminatesInsideTheBuffer) {
    const struct {
        uint16_t size;
        std::string stored; // bytes before the terminator
    } cases[] = {
        {32, "Error 42 here"}, {14, "Error 42 here"}, {13, "Error 42 her"}, {2, "E"}, {1, ""}};
    for (const auto& c : cases) {
        std::vector<char> buf(c.size + 8u, CANARY);
        uint16_t n = str_format(buf.data(), c.size, "Error %d %s", int16_t(42), "here");
        // The count leaves out the terminator, which is why buf[n] is where the zero is looked
        // for.
        EXPECT_EQ(n, c.stored.size()) << "size " << c.size;
        EXPECT_EQ(std::string(buf.data(), n), c.stored);
        EXPECT_EQ(buf[n], 0);
        for (size_t i = c.size; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], CANARY) << "size " << c.size;
    }
}

// With no room there is no terminator either; writing one would overwrite b.
TEST(StrFormat, SizeZeroWritesNothing) {
    char b = CANARY;
    EXPECT_EQ(str_format(&b, 0, "abc%d", int16_t(1)), 0);
    EXPECT_EQ(b, CANARY);
}

// Both numbers are shorter than their fields, so the zero pad must fill them: 0x5 in a width of 3
// becomes 005.
TEST(StrFormat, PanicLineShape) {
    char line[80];
    str_format(line, sizeof line, "*** PANIC *** FACILITY=%02xH FUNCTION=%03xH", uint16_t(0x20),
               uint16_t(0x5));
    EXPECT_STREQ(line, "*** PANIC *** FACILITY=20H FUNCTION=005H");
}

struct field_case {
    // Negative means no width, so the text is written whole; 0 is a real width and leaves nothing
    // of the text.
    int16_t width;
    const char* text;
    uint8_t align;
    char pad;
    const char* out;
};

TEST(FormatField, LayoutOfOneField) {
    // When centring leaves an odd number of pads, the extra one goes on the left: "abc" in 6 has
    // three to share and becomes "--abc-". The last row shows that an alignment value outside the
    // named ones, here 9, works as right alignment.
    const field_case cases[] = {
        {-1, "abc", ALIGN_RIGHT, '.', "abc"},     {-1, "", ALIGN_LEFT, '.', ""},
        {5, "abc", ALIGN_RIGHT, '.', "..abc"},    {5, "abc", ALIGN_LEFT, '.', "abc.."},
        {7, "abc", ALIGN_CENTRE, '-', "--abc--"}, {7, "ab", ALIGN_CENTRE, '-', "---ab--"},
        {6, "abc", ALIGN_CENTRE, '-', "--abc-"},  {1, "", ALIGN_CENTRE, '-', "-"},
        {2, "abc", ALIGN_RIGHT, '.', "ab"},       {2, "abc", ALIGN_CENTRE, '.', "ab"},
        {0, "abc", ALIGN_LEFT, '.', ""},          {3, "abc", ALIGN_CENTRE, '.', "abc"},
        {-7, "abc", ALIGN_RIGHT, '.', "abc"},     {4, "x", 9, '.', "...x"},
    };
    for (const field_case& c : cases) {
        char area[40];
        std::memset(area, CANARY, sizeof area);
        // The limit is 20 bytes into a 40-byte area, far more than the widest field of 7, so no
        // row is cut. The returned pointer is one past the last byte written, and its distance
        // from area is the length.
        char* end = format_field(area, area + 20, c.width, c.text,
                                 static_cast<uint16_t>(std::strlen(c.text)), c.align, c.pad);
        EXPECT_EQ(std::string(area, end - area), c.out) << c.width << " " << c.text;
        // A field gets no terminator: the byte at the returned end must be untouched.
        EXPECT_EQ(area[end - area], CANARY);
    }
}

// The field is 7 wide and the room grows from 0 to 8, so the limit falls in the padding, in the
// text and past the end for each alignment. With room 5 and right alignment, "....abc" must stop
// at "....a".
TEST(FormatField, NeverWritesAtOrPastTheEnd) {
    const struct {
        uint8_t align;
        const char* full;
    } cases[] = {{ALIGN_RIGHT, "....abc"}, {ALIGN_LEFT, "abc...."}, {ALIGN_CENTRE, "..abc.."}};
    for (const auto& c : cases) {
        for (int room = 0; room <= 8; ++room) {
            char area[16];
            std::memset(area, CANARY, sizeof area);
            char* end = format_field(area, area + room, 7, "abc", 3, c.align, '.');
            // The field ends at its own width even when there is more room, so room 8 still gives
            // 7 bytes.
            size_t kept = room < 7 ? room : 7;
            EXPECT_EQ(end, area + kept);
            EXPECT_EQ(std::string(area, kept), std::string(c.full, kept));
            for (size_t i = kept; i < sizeof area; ++i)
                EXPECT_EQ(area[i], CANARY) << room;
        }
    }
}

TEST(FormatField, TextIsReadOnlyUpToTheWidth) {
    // Only the first width bytes of a longer text are looked at.
    std::unique_ptr<char[]> two(new char[2]{'x', 'y'});
    char area[8];
    char* end = format_field(area, area + 8, 2, two.get(), 60000, ALIGN_LEFT, ' ');
    EXPECT_EQ(std::string(area, end - area), "xy");
}

} // namespace
