// The saved command line and the option parser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/mem.h"
#include "runtime/mem_testing.h"
#include "support/child.h"
#include "support/host_fakes.h"
#include "text/cmdline.h"

namespace {

// Takes the arguments by value to get writable strings of its own. They are gone when it returns,
// so a later cmd_fetch or cmd_program_path must not depend on argv still being there.
void capture(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null is not counted in argc, as in the argv that main receives.
    argv.push_back(nullptr);
    cmd_capture(static_cast<int>(args.size()), argv.data());
}

// Fetches the tail into a buffer that has one byte more than cmd_fetch is told about; that byte
// must still be '#' afterwards. The result is read up to its terminator, so cmd_fetch has to end
// the string even when it refuses, and the refusal tests expect "" then.
std::string fetched(uint16_t size, err_t* result) {
    std::vector<char> buf(size + 1, '#');
    *result = cmd_fetch(buf.data(), size);
    EXPECT_EQ(buf[size], '#') << "written past the buffer";
    return buf.data();
}

// One row: the arguments after the program name and the tail they must give.
struct tail_case {
    std::vector<std::string> args; // after the program name
    const char* tail;
};

class CommandTail : public testing::TestWithParam<tail_case> {};

// The program name never shows in the tail. Each later argument adds one blank and its own bytes.
TEST_P(CommandTail, IsABlankBeforeEachArgument) {
    std::vector<std::string> args = {"prog"};
    for (const std::string& a : GetParam().args)
        args.push_back(a);
    capture(args);
    err_t r = 1;
    EXPECT_EQ(fetched(CMD_LINE_AREA, &r), GetParam().tail);
    EXPECT_EQ(r, 0);
}

// Nothing is quoted: "a b", "" and "c" give " a b  c", where the empty argument leaves only its
// blank. A tab inside an argument stays a tab.
INSTANTIATE_TEST_SUITE_P(Args, CommandTail,
                         testing::Values(tail_case{{}, ""},
                                         tail_case{{"-Q", "DATA.TXT"}, " -Q DATA.TXT"},
                                         tail_case{{"a b", "", "c"}, " a b  c"},
                                         tail_case{{"-L\tx"}, " -L\tx"}));

// Arguments in UTF-8 reach the tail in code page 850; each byte of a
// character that code page 850 lacks becomes 0x1A, which no name accepts
// and no one-character option takes; an argument that is not UTF-8 stays
// byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Utf8, CommandTail,
    testing::Values(tail_case{{"m\xC3\xBCller"}, " m\x81ller"},
                    tail_case{{"s\xC3\xB8ren", "-O\xC3\x98.dbf"}, " s\x9Bren -O\x9D.dbf"},
                    tail_case{{"\xE2\x96\x91\xC2\xA0x"}, " \xB0\xFFx"},     // shade, no-break space
                    tail_case{{"a\xE2\x82\xAC.txt"}, " a\x1A\x1A\x1A.txt"}, // the euro sign
                    tail_case{{"\xF0\x9F\x98\x80"}, " \x1A\x1A\x1A\x1A"},   // outside the BMP
                    tail_case{{"m\x81ller", "\xC3\xBC"}, " m\x81ller \x81"}, // CP850 already
                    tail_case{{"\xC3\xBC\xC3"}, " \xC3\xBC\xC3"},            // cut short
                    tail_case{{"\xC0\xAF"}, " \xC0\xAF"},                    // overlong
                    tail_case{{"\xED\xA0\x80"}, " \xED\xA0\x80"}));          // a surrogate

// The limit of 255 bytes applies after the conversion to code page 850. A blank and 254 characters
// make exactly 255 and pass, though they were 509 bytes in UTF-8; one more character makes 256 and
// is refused.
TEST(CommandLine, TheLimitCountsTheConvertedTail) {
    std::string two_bytes;
    for (int i = 0; i < 254; ++i)
        two_bytes += "\xC3\xA9"; // 508 bytes, 254 characters
    capture({"prog", two_bytes});
    err_t r = 1;
    EXPECT_EQ(fetched(CMD_LINE_AREA, &r), " " + std::string(254, '\x82'));
    EXPECT_EQ(r, 0);
    capture({"prog", two_bytes + "\xC3\xA9"});
    EXPECT_EQ(fetched(CMD_LINE_AREA, &r), "");
    EXPECT_EQ(r, E_OVERFLOW);
}

// The name given as argv[0] is "whatever", so a match with /proc/self/exe shows that the host's
// answer wins over it.
TEST(CommandLine, ProgramPathIsTheHostsNameForTheProgram) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator; the size passed above leaves room for this one.
    self[n] = 0;
    capture({"whatever", "x"});
    EXPECT_STREQ(cmd_program_path(), self);
}

// With readlink failing, argv[0] serves as the path, and the tail still starts at the argument
// after it.
TEST(CommandLine, ProgramPathFallsBackToTheFirstArgument) {
    host_guard guard;
    host.readlink = [](const char*, char*, size_t) -> ssize_t { return -1; };
    capture({"/opt/tools/QUILLET", "-Q"});
    EXPECT_STREQ(cmd_program_path(), "/opt/tools/QUILLET");
    err_t r = 1;
    EXPECT_EQ(fetched(CMD_LINE_AREA, &r), " -Q");
    EXPECT_EQ(r, 0);
}

// The layout in numbers: "/p" is 2 bytes, its terminator 1, the length byte 1 and the tail " ab"
// 3, so the block is 7 bytes. mem_size must agree, which leaves no room for a terminator after the
// tail.
TEST(CommandLine, BlockHoldsPathLengthByteAndTail) {
    host_guard guard;
    // Like the real call, the fake adds no terminator; only the returned 2 tells where the path
    // ends.
    host.readlink = [](const char*, char* buf, size_t) -> ssize_t {
        std::memcpy(buf, "/p", 2);
        return 2;
    };
    capture({"p", "ab"});
    const char* block = cmd_program_path();
    // The explicit length of 7 is needed because the path's terminator lies inside the compared
    // bytes.
    EXPECT_EQ(std::string(block, 7), std::string("/p\0\x03 ab", 7));
    EXPECT_EQ(mem_size(block), 7);
}

// Two limits meet here: the tail may have at most 255 bytes, and the caller's buffer must hold the
// tail and its terminator.
struct limit_case {
    size_t tail_length; // blank and argument
    uint16_t size;      // of the caller's buffer
    err_t result;
};

class TailLimits : public testing::TestWithParam<limit_case> {};

TEST_P(TailLimits, LongTailsAndSmallBuffersAreRefused) {
    const limit_case c = GetParam();
    // The blank before the argument is part of tail_length, hence the 1 less. A length of 1 means
    // an empty argument.
    const std::string arg(c.tail_length - 1, 'w');
    capture({"prog", arg});
    err_t r = 1;
    // Must run before the checks below, since it sets r.
    const std::string got = fetched(c.size, &r);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(got, c.result == 0 ? " " + arg : "");
}

// A tail of 12 fits a buffer of 13 but not one of 12, where the terminator has no place; 255 in
// 256 or 255 is the same case at the upper limit. The last row needs 2 bytes and has 1.
INSTANTIATE_TEST_SUITE_P(Limits, TailLimits,
                         testing::Values(limit_case{255, CMD_LINE_AREA, 0},
                                         limit_case{256, CMD_LINE_AREA, E_OVERFLOW},
                                         limit_case{1000, CMD_LINE_AREA, E_OVERFLOW},
                                         limit_case{12, 13, 0}, limit_case{12, 12, E_OVERFLOW},
                                         limit_case{255, 256, 0}, limit_case{255, 255, E_OVERFLOW},
                                         limit_case{1, 1, E_OVERFLOW}));

// Each argument is short, so only the running total with its blanks can pass the limit.
TEST(CommandLine, TailOfSeveralArgumentsOverTheLimitIsRefused) {
    std::vector<std::string> args = {"prog"};
    for (int i = 0; i < 26; ++i)
        args.push_back("ABCDEFGHI"); // 26 x 10 = 260 bytes
    capture(args);
    err_t r = 1;
    EXPECT_EQ(fetched(CMD_LINE_AREA, &r), "");
    EXPECT_EQ(r, E_OVERFLOW);
}

// The panic ends the process with status 3, so it has to happen in a child. The failure is armed
// right before the capture to hit the first allocation that the capture makes.
TEST(CommandLine, NoMemoryForTheBlockPanics) {
    child_result r = run_in_child([] {
        mem_fail_nth(1);
        capture({"prog", "x"});
    });
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=20H FUNCTION=071H\r\n");
    EXPECT_EQ(r.status, 3);
}

// Runs in a fresh copy of this program, where nothing was captured yet.
TEST(CommandLineFresh, DISABLED_BeforeCaptureFetchGivesTheEmptyLine) {
    // Filled beforehand, so an empty string afterwards proves that cmd_fetch wrote the terminator.
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(cmd_fetch(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(cmd_program_path(), "");
}

// Other tests in this process may have captured a line already, so the check runs in a new process
// of the same program. The DISABLED_ prefix keeps that test out of ordinary runs, and the second
// flag lets it run here.
TEST(CommandLine, BeforeCapture) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    temp_dir dir;
    child_result r =
        run_program(self,
                    {"--gtest_filter=CommandLineFresh.DISABLED_BeforeCaptureFetchGivesTheEmptyLine",
                     "--gtest_also_run_disabled_tests"},
                    dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    // Status 0 alone is not enough: a filter that matches no test can also end with 0. This line
    // shows that one test did run.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// The option parser, driven by a table. Every slot starts with a marker
// (77, or a list count of -1) so that the table shows which slots the
// parser reset and filled.
struct parse_case {
    // One row of the table. In shown, 77 or "-" marks a slot the parser never reached, "[]" a list
    // that was reset and stayed empty, and "<>" an empty value.
    const char* line;
    const char* spec;
    int16_t capacity;      // of every string option
    int16_t args_capacity; // of the remaining arguments
    err_t result;
    const char* shown;
};

struct parse_run {
    err_t result;
    std::string shown;
};

// Keeps an untouched list, with its count still -1, apart from an emptied one, and an empty value
// apart from no value.
std::string show_list(const value_list& l) {
    if (l.count < 0) return "-";
    std::string s = "[";
    for (int i = 0; i < l.count; ++i) {
        const std::string v = l.values[i];
        s += (i ? "|" : "") + (v.empty() ? std::string("<>") : v);
    }
    return s + "]";
}

// Builds the slots that the spec asks for, parses a copy of the line and writes all slots as one
// string to compare with shown. It also checks that the values point into the line and that
// nothing behind the line was written.
parse_run run_parse(const parse_case& c) {
    const std::string line = c.line;
    std::vector<char> buf(CMD_LINE_AREA + 32, '#');
    std::memcpy(buf.data(), line.c_str(), line.size() + 1);
    // One past the line's terminator: values must end before it, and the filler starts at it.
    const char* inside_end = buf.data() + line.size() + 1;

    struct entry {
        char letter, type;
    };
    std::vector<entry> entries;
    // Reads the spec just far enough to make slots, stopping at the first entry of unknown type:
    // "A*,B?" gives a slot for A only, plus the arguments. The test of p[1] comes before strchr,
    // which would otherwise find the terminator. The break below keeps p += 3 from stepping past
    // the end of the spec.
    for (const char* p = c.spec; *p && p[1] && std::strchr("!#$*", p[1]); p += 3) {
        entries.push_back({p[0], p[1]});
        if (p[2] != ',') break;
    }
    const size_t n = entries.size();
    std::vector<uint16_t> n16(n, 77);
    std::vector<uint32_t> n32(n, 77);
    // One more than the entries: the last list takes the remaining arguments. The slots point into
    // these vectors, so they get their full size first and must not grow afterwards.
    std::vector<value_list> lists(n + 1);
    std::vector<std::vector<char*>> arrays(n + 1);
    std::vector<opt_slot> slots;
    for (size_t i = 0; i <= n; ++i) {
        const bool is_args = i == n;
        const char type = is_args ? '*' : entries[i].type;
        if (type == '*') {
            arrays[i].assign(is_args ? c.args_capacity : c.capacity, nullptr);
            // The capacity comes from the array just sized, so a parser that keeps to it cannot
            // write past the array.
            lists[i] = {-1, static_cast<int16_t>(arrays[i].size()), arrays[i].data()};
            slots.push_back(opt_place(&lists[i]));
        } else if (type == '$') {
            slots.push_back(opt_place(&n32[i]));
        } else {
            slots.push_back(opt_place(&n16[i]));
        }
    }

    parse_run run;
    run.result = opt_parse_list(buf.data(), c.spec, slots);
    for (size_t i = 0; i <= n; ++i) {
        if (!run.shown.empty()) run.shown += ' ';
        run.shown += i == n ? std::string("args") : std::string(1, entries[i].letter);
        run.shown += '=';
        const char type = i == n ? '*' : entries[i].type;
        if (type == '*') {
            run.shown += show_list(lists[i]);
            for (int v = 0; v < lists[i].count; ++v) {
                const char* s = lists[i].values[v];
                // The values are pointers, not copies, so they must lie in the caller's line with
                // their terminators. A pointer into a working copy inside the parser would fail
                // here.
                EXPECT_TRUE(s >= buf.data() && s + std::strlen(s) < inside_end)
                    << "value outside the line";
            }
        } else if (type == '$') {
            run.shown += std::to_string(n32[i]);
        } else {
            run.shown += std::to_string(n16[i]);
        }
    }
    // Only the first changed byte is reported; it is enough to locate the overrun.
    for (const char* p = inside_end; p < buf.data() + buf.size(); ++p) {
        if (*p != '#') {
            ADD_FAILURE() << "written past the line at " << (p - buf.data());
            break;
        }
    }
    return run;
}

// GoogleTest finds this by argument lookup and shows the line and spec of a failing case instead
// of the raw bytes of the struct.
void PrintTo(const parse_case& c, std::ostream* os) {
    *os << "line \"" << c.line << "\" spec \"" << c.spec << "\"";
}

class OptParse : public testing::TestWithParam<parse_case> {};

TEST_P(OptParse, Case) {
    const parse_case c = GetParam();
    const parse_run run = run_parse(c);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.shown, c.shown);
}

// The options are handled in spec order and an error stops the work, so the marks show how far it
// came. "-N65536" clears F and N, then fails, leaving W at 77 and S and args at "-". An unknown
// letter such as "-X" is noticed only in the last pass over the arguments, when every slot is
// already reset. Numbers may be octal or hexadecimal, and a minus wraps: "-N-1" gives 65535,
// "-N017" gives 15.
constexpr const char* KINDS = "F!,N#,W$,S*";
constexpr const char* TOOLS = "L*,O*,Q*,D*";

// clang-format off
const parse_case kinds[] = {
    {"", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[]"},
    {"   ", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[]"},
    {"-F", KINDS, 2, 2, 0, "F=1 N=0 W=0 S=[] args=[]"},
    {"-F -F", KINDS, 2, 2, 0, "F=1 N=0 W=0 S=[] args=[]"},
    {"-Fx", KINDS, 2, 2, E_BAD_ARGS, "F=1 N=77 W=77 S=- args=-"},
    {"-F-N1", KINDS, 2, 2, E_BAD_ARGS, "F=1 N=77 W=77 S=- args=-"},
    {"-N0x1F", KINDS, 2, 2, 0, "F=0 N=31 W=0 S=[] args=[]"},
    {"-N0X1f", KINDS, 2, 2, 0, "F=0 N=31 W=0 S=[] args=[]"},
    {"-N017", KINDS, 2, 2, 0, "F=0 N=15 W=0 S=[] args=[]"},
    {"-N-1", KINDS, 2, 2, 0, "F=0 N=65535 W=0 S=[] args=[]"},
    {"-N-0x10", KINDS, 2, 2, 0, "F=0 N=65520 W=0 S=[] args=[]"},
    {"-N65535", KINDS, 2, 2, 0, "F=0 N=65535 W=0 S=[] args=[]"},
    {"-N65536", KINDS, 2, 2, E_OVERFLOW, "F=0 N=0 W=77 S=- args=-"},
    {"-N0x10000", KINDS, 2, 2, E_OVERFLOW, "F=0 N=0 W=77 S=- args=-"},
    {"-N12a", KINDS, 2, 2, E_BAD_ARGS, "F=0 N=12 W=77 S=- args=-"},
    {"-Nabc", KINDS, 2, 2, E_BAD_ARGS, "F=0 N=0 W=77 S=- args=-"},
    {"-N08", KINDS, 2, 2, E_BAD_ARGS, "F=0 N=0 W=77 S=- args=-"},
    {"-N", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[]"},
    {"-N0", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[]"},
    {"-N-", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[]"},
    {"-N0x", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[]"},
    {"-N5 -N7", KINDS, 2, 2, 0, "F=0 N=7 W=0 S=[] args=[]"},
    {"-W4294967295", KINDS, 2, 2, 0, "F=0 N=0 W=4294967295 S=[] args=[]"},
    {"-W4294967296", KINDS, 2, 2, E_OVERFLOW, "F=0 N=0 W=0 S=- args=-"},
    {"-W0x12345678", KINDS, 2, 2, 0, "F=0 N=0 W=305419896 S=[] args=[]"},
    {"-W-1", KINDS, 2, 2, 0, "F=0 N=0 W=4294967295 S=[] args=[]"},
    {"-W070000", KINDS, 2, 2, 0, "F=0 N=0 W=28672 S=[] args=[]"},
    {"-Sa -Sbc", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[a|bc] args=[]"},
    {"-Sa -Sb -Sc", KINDS, 2, 2, E_OVERFLOW, "F=0 N=0 W=0 S=[a|b] args=-"},
    {"-S", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[<>] args=[]"},
    {"-S x", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[<>] args=[x]"},
    {"-S-F", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[-F] args=[]"},
    {"x -Sa y -F z", KINDS, 2, 3, 0, "F=1 N=0 W=0 S=[a] args=[x|y|z]"},
    {"b -N3 a", KINDS, 2, 2, 0, "F=0 N=3 W=0 S=[] args=[b|a]"},
    {"\t-F\n-N3\r\x0B" "a\f", KINDS, 2, 2, 0, "F=1 N=3 W=0 S=[] args=[a]"},
    {"a\xFF" "b", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[a|b]"},
    {"a b c", KINDS, 2, 2, E_OVERFLOW, "F=0 N=0 W=0 S=[] args=[a|b]"},
    {"-X", KINDS, 2, 2, E_BAD_ARGS, "F=0 N=0 W=0 S=[] args=[]"},
    {"a -f", KINDS, 2, 2, E_BAD_ARGS, "F=0 N=0 W=0 S=[] args=[a]"},
    {"-", KINDS, 2, 2, E_BAD_ARGS, "F=0 N=0 W=0 S=[] args=[]"},
    {"/F", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[/F]"},
    {"x-F", KINDS, 2, 2, 0, "F=0 N=0 W=0 S=[] args=[x-F]"},
};

// A value must be joined to its letter. In "-L FILE IN.TXT", L gets an empty value, FILE takes the
// only argument place and IN.TXT overflows. Letters are matched by case, so "-l" is unknown here.
const parse_case tools[] = {
    {" -LFILE IN.TXT", TOOLS, 1, 1, 0, "L=[FILE] O=[] Q=[] D=[] args=[IN.TXT]"},
    {" -L FILE IN.TXT", TOOLS, 1, 1, E_OVERFLOW, "L=[<>] O=[] Q=[] D=[] args=[FILE]"},
    {" -LA -LB X", TOOLS, 1, 1, E_OVERFLOW, "L=[A] O=- Q=- D=- args=-"},
    {" -Q DATA.TXT", TOOLS, 1, 1, 0, "L=[] O=[] Q=[<>] D=[] args=[DATA.TXT]"},
    {" -Q' -D; X -OOUT.DBF", TOOLS, 1, 1, 0, "L=[] O=[OUT.DBF] Q=['] D=[;] args=[X]"},
    {" -l X", TOOLS, 1, 1, E_BAD_ARGS, "L=[] O=[] Q=[] D=[] args=[]"},
    {"", TOOLS, 1, 1, 0, "L=[] O=[] Q=[] D=[] args=[]"},
};

// A bad spec is noticed only when its bad entry is reached: "A*,2*" still fills A before
// E_GENERAL. Without a comma after an entry the spec ends there, so in "A*;B*" the B is no option
// and "-Bb" gives E_BAD_ARGS. An empty spec leaves only the arguments.
const parse_case specs[] = {
    {"a b", "", 1, 2, 0, "args=[a|b]"},
    {"-a", "", 1, 2, E_BAD_ARGS, "args=[]"},
    {"-Aa", "1*", 1, 1, E_GENERAL, "1=- args=-"},
    {"-Aa", "A*,2*", 1, 1, E_GENERAL, "A=[a] 2=- args=-"},
    {"-Aa", "A*,B?", 1, 1, E_GENERAL, "A=[a] args=-"},
    {"-Aa", "A*,", 1, 1, E_GENERAL, "A=[a] args=-"},
    {"-Aa -Bb", "A*;B*", 1, 1, E_BAD_ARGS, "A=[a] args=[]"},
    {"-Aa -Bb", "A*B*", 1, 1, E_BAD_ARGS, "A=[a] args=[]"},
    {"-Aa -aB", "A*,a*", 1, 1, 0, "A=[a] a=[B] args=[]"},
    {"-\x82" "x", "\x82*", 1, 1, 0, "\x82=[x] args=[]"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Kinds, OptParse, testing::ValuesIn(kinds));
INSTANTIATE_TEST_SUITE_P(Tools, OptParse, testing::ValuesIn(tools));
INSTANTIATE_TEST_SUITE_P(Specs, OptParse, testing::ValuesIn(specs));

// The longest line the parser takes is 257 bytes: "-S" and a value of 255.
TEST(OptParseLine, LongestLineFitsTheWorkingCopy) {
    std::string line = "-S" + std::string(255, 'v'); // 257 bytes
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    // Both lists share this one place. No arguments remain, so only S writes to it.
    char* value = nullptr;
    value_list s = {0, 1, &value};
    value_list args = {0, 1, &value};
    EXPECT_EQ(opt_parse(buf.data(), "S*", &s, &args), 0);
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(std::string(value), std::string(255, 'v'));
}

// One byte over the longest line. The counts start at 5 so that even a reset would show: the
// length has to be checked before the line or a slot is changed.
TEST(OptParseLine, LongerLineIsRefusedUntouched) {
    std::string line = "-S" + std::string(256, 'v'); // 258 bytes
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    char* value = nullptr;
    value_list s = {5, 1, &value};
    value_list args = {5, 1, &value};
    EXPECT_EQ(opt_parse(buf.data(), "S*", &s, &args), E_OVERFLOW);
    EXPECT_EQ(std::string(buf.data()), line);
    EXPECT_EQ(s.count, 5);
    EXPECT_EQ(args.count, 5);
}

// The line is faulty as well, since "-Nx" would give E_BAD_ARGS. Getting E_GENERAL instead shows
// that the slots are checked before the line is parsed.
TEST(OptParseSlots, SlotsThatDoNotFitTheEntriesAreRefusedUntouched) {
    char line[] = "-Nx -Sy z";
    int16_t n16 = 9;
    int32_t n32 = 9;
    char* values[2] = {};
    value_list s = {9, 2, values};
    value_list args = {9, 2, values};
    // "#" needs a 16-bit slot, "$" a 32-bit one, "*" a list, and the last is a list.
    EXPECT_EQ(opt_parse(line, "N#,S*", &n32, &s, &args), E_GENERAL);
    EXPECT_EQ(opt_parse(line, "N$,S*", &n16, &s, &args), E_GENERAL);
    EXPECT_EQ(opt_parse(line, "N#,S*", &n16, &n16, &args), E_GENERAL);
    EXPECT_EQ(opt_parse(line, "N#,S*", &n16, &s, &n16), E_GENERAL);
    // The spec needs three slots: one for each entry and one for the arguments. This call lacks
    // the last, the next has one too many, and the one after it lacks the slot for N.
    EXPECT_EQ(opt_parse(line, "N#,S*", &n16, &s), E_GENERAL);
    EXPECT_EQ(opt_parse(line, "N#,S*", &n16, &s, &args, &args), E_GENERAL);
    EXPECT_EQ(opt_parse(line, "N#,S*", &s, &args), E_GENERAL);
    EXPECT_EQ(n16, 9);
    EXPECT_EQ(n32, 9);
    EXPECT_EQ(s.count, 9);
    EXPECT_EQ(args.count, 9);
    EXPECT_STREQ(line, "-Nx -Sy z");
}

// A capacity below zero must act as zero and not turn into a huge unsigned number. The first
// argument overflows before anything is stored, so the null array is not written.
TEST(OptParseSlots, NegativeCapacityHoldsNothing) {
    char line[] = "a";
    value_list args = {0, -1, nullptr};
    EXPECT_EQ(opt_parse(line, "", &args), E_OVERFLOW);
    EXPECT_EQ(args.count, 0);
}

// A slot takes a signed or unsigned variable of the right width and stores the bits alone: -2
// reads back as -2 from the int16_t, and as 4294967294 from the uint32_t.
TEST(OptParseSlots, UnsignedAndSignedPlacesTakeTheSameBits) {
    char line[] = "-A-2 -B-2";
    int16_t a = 0;
    uint32_t b = 0;
    // No arguments follow the options, so a list without any room is enough.
    value_list args = {0, 0, nullptr};
    EXPECT_EQ(opt_parse(line, "A#,B$", &a, &b, &args), 0);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0xFFFFFFFEu);
}

} // namespace
