// Console output (one host write per piece, CR LF line ends, cut at the
// line area, the upper half in UTF-8) and console input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/host_fakes.h"
#include "text/console.h"

namespace {

using writes = std::vector<recorded_write>;

// The guard is a member, so it is constructed before SetUp changes the host table and destroyed
// only after the test body has run.
class ConsoleOut : public testing::Test {
  protected:
    host_guard guard;
    void SetUp() override { record_writes(); }
};

TEST_F(ConsoleOut, PrintLineIsTheTextThenTheLineEnd) {
    print_line("\r\n%s failed", "Opening input file");
    EXPECT_EQ(written(), (writes{{1, "\r\nOpening input file failed"}, {1, "\r\n"}}));
}

TEST_F(ConsoleOut, EmptyFormatGivesOnlyTheLineEnd) {
    print_line("");
    ASSERT_EQ(written().size(), 2u);
    // The empty text is still a write of its own, with zero bytes.
    EXPECT_EQ(written()[0].bytes, "");
    EXPECT_EQ(written()[1], (recorded_write{1, "\r\n"}));
}

TEST_F(ConsoleOut, PrintLineStopsAtAZeroByte) {
    // The formatted text is "ab", a zero byte, then "de". Output ends at the zero, but the line
    // end still follows.
    print_line("ab%cde", '\0');
    EXPECT_EQ(written(), (writes{{1, "ab"}, {1, "\r\n"}}));
}

// The cut applies to the text alone. The line end comes on top of it, so print_error_line writes
// CON_LINE_AREA + 2 bytes in one piece.
TEST_F(ConsoleOut, LongLinesAreCutAtTheArea) {
    const std::string text(400, 'q');
    print_line("%s", text.c_str());
    print_text("%s", text.c_str());
    print_error_text("%s", text.c_str());
    print_error_line("%s", text.c_str());
    con_write_line(text.c_str());
    const std::string cut(CON_LINE_AREA, 'q');
    EXPECT_EQ(
        written(),
        (writes{
            {1, cut}, {1, "\r\n"}, {1, cut}, {2, cut}, {2, cut + "\r\n"}, {1, cut}, {1, "\r\n"}}));
}

TEST_F(ConsoleOut, EachEntryWritesItsPieces) {
    print_text("n=%d", int16_t(-4));
    print_error_text("e%s", "rr");
    print_error_line("x%uy", uint16_t(7));
    // Takes a length, so the zero byte goes out like any other, unlike in the printing functions
    // that stop at it.
    con_write("a\0b", 3);
    con_write_error("zz", 2);
    con_put_char('!');
    con_write_line("line");
    EXPECT_EQ(written(), (writes{{1, "n=-4"},
                                 {2, "err"},
                                 {2, "x7y\r\n"},
                                 {1, std::string("a\0b", 3)},
                                 {2, "zz"},
                                 {1, "!"},
                                 {1, "line"},
                                 {1, "\r\n"}}));
}

TEST_F(ConsoleOut, ResultIsWhatTheHostReports) {
    host.write = [](int, const void*, size_t) -> ssize_t { return -1; };
    EXPECT_EQ(con_write("abc", 3), -1);
    host.write = [](int, const void*, size_t n) -> ssize_t { return static_cast<ssize_t>(n); };
    // Text and line end are one write here, so the result is 3 + 2 = 5. con_write_line makes two
    // writes and returns the result of the second, which is 2.
    EXPECT_EQ(print_error_line("abc"), 5);
    EXPECT_EQ(con_write_line("abc"), 2);
}

// The expected characters agree with code page 850, where 0x9D is Ø and 0xBD is ¢.
TEST_F(ConsoleOut, BytesOfTheUpperHalfGoOutInUtf8) {
    print_line("%s to %s", "M\x9ALLER.TXT", "S\x9DREN.DBF");
    // The literal is split because a hex escape takes every hex digit that follows: "\x81ber"
    // would read 'b' and 'e' as part of the number.
    print_error_line("\x81"
                     "ber");
    print_text("\xAB\xBD");
    con_put_char('\xE1');
    con_write("\xB0x", 2);
    con_write_error("\xFF", 1);
    EXPECT_EQ(written(), (writes{{1, "MÜLLER.TXT to SØREN.DBF"},
                                 {1, "\r\n"},
                                 {2, "über\r\n"},
                                 {1, "½¢"},
                                 {1, "ß"},
                                 {1, "░x"},
                                 {2, "\u00A0"}}));
}

// The line area counts characters before conversion. Each 0xDB becomes three bytes of UTF-8, so
// the single write holds 3 * CON_LINE_AREA + 2 bytes.
TEST_F(ConsoleOut, AWholeLineInUtf8IsStillOneWrite) {
    const std::string blocks(400, '\xDB');
    print_error_line("%s", blocks.c_str());
    std::string want;
    for (uint16_t i = 0; i < CON_LINE_AREA; ++i)
        want += "█";
    EXPECT_EQ(written(), (writes{{2, want + "\r\n"}}));
}

// Two-byte and three-byte characters are mixed, 1000 * 2 + 2000 * 3 = 8000 bytes in all, so a
// split at a fixed byte count could easily fall inside a character.
TEST_F(ConsoleOut, LongerWritesAreSplitBetweenCharacters) {
    std::string text, want;
    for (int i = 0; i < 3000; ++i) {
        text += i % 3 ? '\xB0' : '\x81';
        want += i % 3 ? "░" : "ü";
    }
    con_write(text.data(), static_cast<uint16_t>(text.size()));
    EXPECT_GT(written().size(), 1u);
    std::string all;
    for (const recorded_write& w : written()) {
        EXPECT_EQ(w.fd, 1);
        // Every piece starts with a character, not inside one.
        EXPECT_NE(static_cast<uint8_t>(w.bytes[0]) & 0xC0, 0x80);
        all += w.bytes;
    }
    EXPECT_EQ(all, want);
}

TEST_F(ConsoleOut, AFailedWriteEndsTheRestOfThePiece) {
    // Records the attempt before failing it, so the count of writes shows whether anything was
    // tried after the failure.
    host.write = [](int fd, const void* buf, size_t n) -> ssize_t {
        written().push_back({fd, std::string(static_cast<const char*>(buf), n)});
        return -1;
    };
    const std::string text(3000, '\x81');
    EXPECT_EQ(con_write(text.data(), static_cast<uint16_t>(text.size())), -1);
    EXPECT_EQ(written().size(), 1u);
}

TEST(ConsoleStreams, OutputAndErrorGoToTheirDescriptors) {
    child_result r = run_in_child([] {
        print_line("one");
        print_error_line("two");
        print_text("three");
    });
    EXPECT_EQ(r.out, "one\r\nthree");
    EXPECT_EQ(r.err, "two\r\n");
}

struct read_line_case {
    std::vector<std::string> chunks;
    // 0 when a line was read, even an empty one; 1 at the end of input.
    int16_t result;
    const char* text;
};

class ReadLine : public testing::TestWithParam<read_line_case> {
  protected:
    host_guard guard;
};

TEST_P(ReadLine, TakesOneReadAndCutsTheLineEnd) {
    const read_line_case c = GetParam();
    script_input(c.chunks);
    char buf[257];
    // Filled with a byte that is not zero, so the comparison fails if the terminator is missing,
    // also when the input is empty.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(con_read_line(buf, sizeof buf), c.result);
    EXPECT_STREQ(buf, c.text);
    // The list holds one element: exactly one read was made, for the 257 bytes of the buffer less
    // one for the terminator.
    EXPECT_EQ(input().asked, std::vector<size_t>{256});
}

// One LF at the very end is cut, together with a CR directly before it. A CR with no LF after it
// stays, and so do line ends further inside: "x\r\ny\r\n" in one read gives "x\r\ny". In the last
// case the CR LF lies beyond the 256 bytes read, so nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadLine,
    testing::Values(read_line_case{{"abc\r\n"}, 0, "abc"}, read_line_case{{"\r\n"}, 0, ""},
                    read_line_case{{}, 1, ""}, read_line_case{{"abc"}, 0, "abc"},
                    read_line_case{{"a\n"}, 0, "a"}, read_line_case{{"\n"}, 0, ""},
                    read_line_case{{"a\n\n"}, 0, "a\n"}, read_line_case{{"\r"}, 0, "\r"},
                    read_line_case{{"a\n\r"}, 0, "a\n\r"},
                    read_line_case{{"x\r\ny\r\n"}, 0, "x\r\ny"},
                    read_line_case{{"x\ny\n"}, 0, "x\ny"},
                    read_line_case{
                        {std::string(256, 'L') + "\r\n"},
                        0,
                        // the line is split: the first read holds 256 bytes
                        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
                        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
                        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
                        "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"}));

TEST(ReadLineSmall, ReadsNoMoreThanTheBufferHolds) {
    host_guard guard;
    script_input({"abcdefghij\r\n"});
    char buf[6] = "?????";
    // Five of the six bytes are asked for, and "abcde" has no line end to cut. A line longer than
    // the buffer still gives 0.
    EXPECT_EQ(con_read_line(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(input().asked, std::vector<size_t>{5});
}

TEST(ReadLineFromPipe, EndOfRedirectedInput) {
    child_result r = run_in_child(
        [] {
            char buf[257];
            int16_t a = con_read_line(buf, sizeof buf);
            print_text("%d[%s]", a, static_cast<const char*>(buf));
            // The pipe is at its end now: the result is 1 and the buffer holds an empty string,
            // not the line read before.
            int16_t b = con_read_line(buf, sizeof buf);
            print_text("%d[%s]", b, static_cast<const char*>(buf));
        },
        "typed\r\n");
    EXPECT_EQ(r.out, "0[typed]1[]");
}

// A failed read is not reported through the result, where it could pass for the end of input. It
// ends the program with status 3 and the message on standard output.
TEST(ReadLineFailure, Panics) {
    child_result r = run_in_child([] {
        script_input({"never"}, 0);
        char buf[257];
        con_read_line(buf, sizeof buf);
    });
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=20H FUNCTION=005H\r\n");
    EXPECT_EQ(r.status, 3);
}

// A handled signal without SA_RESTART every 20 ms from now on: a blocked
// read or write of a pipe then returns EINTR, as it does in a program that
// handles a signal.
volatile sig_atomic_t ticks = 0;
void tick_every_20ms() {
    struct sigaction tick {};
    tick.sa_handler = [](int) { ticks = ticks + 1; };
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0; // no SA_RESTART
    if (sigaction(SIGALRM, &tick, nullptr) != 0) _exit(97);
    // The first pair is the interval and the second the time to the first tick. A zero interval
    // would give just one signal.
    const itimerval every{{0, 20000}, {0, 20000}};
    if (setitimer(ITIMER_REAL, &every, nullptr) != 0) _exit(97);
}

// A child whose peer end of a pipe waits 200 ms, then writes text into it
// (write_end) or reads everything from it (read_end).
pid_t slow_peer(int fd, const std::string& text) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Ten times the tick interval, so a call that blocks on this peer is interrupted several times
    // before it can finish.
    usleep(200000);
    // An empty text picks the reading role.
    if (text.empty()) {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    } else if (write(fd, text.data(), text.size()) < 0) {
        _exit(1);
    }
    // The child must not return, or it would run the rest of the caller's test as a second
    // process.
    _exit(0);
}

TEST(ConsoleSignals, AReadTheSignalInterruptsIsMadeAgain) {
    child_result r = run_in_child([] {
        int ends[2];
        if (pipe(ends) != 0) _exit(99);
        const pid_t peer = slow_peer(ends[1], "late\n");
        // With this copy closed the peer holds the last write end, so if the peer died early the
        // read would meet the end of input instead of waiting forever.
        close(ends[1]);
        dup2(ends[0], 0);
        tick_every_20ms();
        char buf[257];
        const int16_t got = con_read_line(buf, sizeof buf);
        // The tick count is reported too: without a signal during the wait, a correct line would
        // prove nothing about the repeated read.
        child_say(std::to_string(got) + "[" + buf + "]" + (ticks > 0 ? " interrupted" : ""));
        waitpid(peer, nullptr, 0);
    });
    EXPECT_EQ(r.out, "0[late] interrupted");
    EXPECT_EQ(r.status, 0);
}

TEST(ConsoleSignals, AWriteTheSignalInterruptsIsMadeAgain) {
    child_result r = run_in_child([] {
        int ends[2];
        if (pipe(ends) != 0) _exit(99);
        // A full pipe: the next write waits until the peer reads.
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'f');
        while (write(ends[1], block.data(), block.size()) > 0) {
        }
        // Blocking again, so the write under test waits. The flag belongs to the open pipe, not to
        // the descriptor, so descriptor 2 has it as well after dup2.
        fcntl(ends[1], F_SETFL, 0);
        const pid_t peer = slow_peer(ends[0], "");
        close(ends[0]);
        dup2(ends[1], 2);
        close(ends[1]);
        tick_every_20ms();
        const int32_t wrote = con_write_error("late", 4);
        close(2);
        waitpid(peer, nullptr, 0);
        // Descriptor 2 is the pipe by now, so the report has to come back on standard output. A
        // result of 4 means that the whole text went out.
        child_say(std::to_string(wrote) + (ticks > 0 ? " interrupted" : ""));
    });
    EXPECT_EQ(r.out, "4 interrupted");
    EXPECT_EQ(r.status, 0);
}

// Redirected bytes come back unchanged: 0xE9 as 233, not as a negative number, and the line feed
// as 10. The fourth call finds no input and returns 13, so a caller waiting for Return does not
// hang.
TEST(ReadKey, OneByteOfRedirectedInputThenCarriageReturnAtTheEnd) {
    child_result r = run_in_child(
        [] {
            for (int i = 0; i < 4; ++i)
                print_text("%u,", uint16_t(con_read_key()));
        },
        "a\xE9\n");
    EXPECT_EQ(r.out, "97,233,10,13,");
}

// The terminal as the key reader sees it.
struct fake_tty {
    termios current{};
    std::vector<termios> set; // every tcsetattr
    // The settings in force at the moment of the read, copied by the read wrapper in the test.
    termios during_read{};
};
fake_tty& tty() {
    static fake_tty t;
    return t;
}

class ReadKeyTty : public testing::Test {
  protected:
    host_guard guard;
    void SetUp() override {
        // The state is static and outlives a test, so each one starts from a fresh copy.
        tty() = fake_tty{};
        // These values differ from what the raw mode needs: ICANON, ECHO and ICRNL are on and VMIN
        // is 0. Each change the reader makes is therefore visible.
        tty().current.c_lflag = ICANON | ECHO | ISIG;
        tty().current.c_iflag = ICRNL | IXON;
        tty().current.c_cc[VMIN] = 0;
        tty().current.c_cc[VERASE] = 0x7F;
        host.isatty = [](int fd) { return fd == 0 ? 1 : 0; };
        host.tcgetattr = [](int, termios* t) {
            *t = tty().current;
            return 0;
        };
        host.tcsetattr = [](int, int, const termios* t) {
            // The new settings take effect in the fake, so a later tcgetattr returns them, and a
            // failed restore would show in current.
            tty().current = *t;
            tty().set.push_back(*t);
            return 0;
        };
    }
};

TEST_F(ReadKeyTty, RawForTheReadAndRestoredAfter) {
    script_input({"k"});
    // Set again after script_input, so that descriptor 0 counts as a terminal whatever the script
    // has put into the table.
    host.isatty = [](int fd) { return fd == 0 ? 1 : 0; };
    // Keeps the scripted read before it is replaced. It is static because the wrapper has no
    // captures and could not reach a plain local.
    static ssize_t (*scripted)(int, void*, size_t) = host.read;
    host.read = [](int fd, void* buf, size_t n) {
        tty().during_read = tty().current;
        return scripted(fd, buf, n);
    };
    const termios before = tty().current;
    EXPECT_EQ(con_read_key(), 'k');
    const termios raw = tty().during_read;
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_lflag & ISIG, tcflag_t(ISIG));
    // With ICRNL on, the terminal would turn Return into a line feed and the key would arrive as
    // 10 instead of 13.
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    // With VMIN 0 a read may return no bytes at all, which would look like the end of input.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    ASSERT_EQ(tty().set.size(), 2u);
    EXPECT_EQ(tty().current.c_lflag, before.c_lflag);
    EXPECT_EQ(tty().current.c_iflag, before.c_iflag);
    EXPECT_EQ(tty().current.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(input().asked, std::vector<size_t>{1});
}

TEST_F(ReadKeyTty, EraseKeyIsBackspaceAndEndOfInputIsCarriageReturn) {
    script_input({"\x7F", "\r"});
    host.isatty = [](int fd) { return fd == 0 ? 1 : 0; };
    // 0x7F is the erase character set in SetUp, and it is delivered as 8.
    EXPECT_EQ(con_read_key(), 8);
    EXPECT_EQ(con_read_key(), 13);
    EXPECT_EQ(con_read_key(), 13); // end of input
    // Three keys with two changes each, one to raw and one back. The call that meets the end of
    // input restores the terminal too.
    EXPECT_EQ(tty().set.size(), 6u);
}

struct input_case {
    const char* name;
    const char* keys;
    // Counts characters without the terminator, so the buffer needs max + 1 bytes.
    uint16_t max;
    const char* stored;
    std::string echo; // everything after the prompt
};

class InputLine : public testing::TestWithParam<input_case> {
  protected:
    host_guard guard;
};

TEST_P(InputLine, EchoesAndEdits) {
    const input_case c = GetParam();
    record_writes();
    script_input({c.keys});
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    // The prompt contains "%s" on purpose: it must be printed as it is, not taken as a format.
    const uint16_t n = con_input_line("Name %s? ", buf, c.max);
    EXPECT_EQ(n, std::string(c.stored).size());
    EXPECT_STREQ(buf, c.stored);
    EXPECT_EQ(buf[c.max + 1], 'x'); // max + 1 bytes used at most
    std::string out;
    for (const recorded_write& w : written()) {
        EXPECT_EQ(w.fd, 1);
        out += w.bytes;
    }
    EXPECT_EQ(out, "Name %s? " + c.echo) << hex(out);
    EXPECT_EQ(written().front().bytes, "Name %s? ");
}

// In BackspaceThenMore the 'd' exceeds the maximum of 3 and is dropped without an echo, so the
// backspace removes 'c' and 'e' takes its place: "abe". In EraseAll the third backspace finds an
// empty line and echoes nothing. AccentedLetter stores the single byte 0x82 and echoes its two
// bytes of UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputLine,
    testing::Values(input_case{"Plain", "ab c\r", 10, "ab c", "ab c\r\n"},
                    input_case{"StopsAtMax", "abcd\r", 3, "abc", "abc\r\n"},
                    input_case{"BackspaceThenMore", "abcd\be\r", 3, "abe", "abc\b \be\r\n"},
                    input_case{"BackspaceAtStartIgnored", "\b\bx\r", 3, "x", "x\r\n"},
                    input_case{"ControlsIgnored",
                               "a\t\x1B\n\x01"
                               "b\r",
                               5, "ab", "ab\r\n"},
                    input_case{"EraseAll", "ab\b\b\b\r", 5, "", "ab\b \b\b \b\r\n"},
                    input_case{"EndOfInputEnds", "xyz", 5, "xyz", "xyz\r\n"},
                    input_case{"StopsAtFirstReturn", "a\rb\r", 5, "a", "a\r\n"},
                    input_case{"AccentedLetter", "\x82\r", 5, "\x82", "\xC3\xA9\r\n"},
                    input_case{"ZeroMax", "ab\r", 0, "", "\r\n"}),
    [](const testing::TestParamInfo<input_case>& i) { return std::string(i.param.name); });

TEST(InputLineChars, EveryKeyIsEchoedAsOneWrite) {
    host_guard guard;
    record_writes();
    script_input({"ab\b\r"});
    char buf[4];
    con_input_line("", buf, 3);
    // The empty prompt is a write as well, and a backspace sends its three characters (back,
    // blank, back) in one piece.
    EXPECT_EQ(written(), (writes{{1, ""}, {1, "a"}, {1, "b"}, {1, "\b \b"}, {1, "\r\n"}}));
}

} // namespace
