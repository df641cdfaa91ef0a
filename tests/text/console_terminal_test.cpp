// The terminal while keys are read raw: its settings come back on every way
// out, a signal that ends the program among them, through the host table
// and on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/child.h"
#include "support/host_fakes.h"
#include "text/console.h"

namespace {

// The settings the fake terminal reports before any change. ISIG is among them because raw mode is
// expected to keep it, while ICANON and ECHO must go.
constexpr tcflag_t COOKED = ICANON | ECHO | ISIG;

// A terminal that writes every change of its line settings to standard
// error ("set <lflag>"), and a keyboard whose first key comes with a signal.
int& signal_with_key() {
    // The fakes are lambdas without captures, so the signal number reaches the read through this
    // static. Zero means that no signal is raised.
    static int s;
    return s;
}

// Replaces entries of the host table and does not put them back, so the tests call it inside
// run_in_child.
void fake_terminal(int sig) {
    signal_with_key() = sig;
    host.isatty = [](int fd) { return fd == 0 ? 1 : 0; };
    host.tcgetattr = [](int, termios* t) {
        *t = termios{};
        t->c_lflag = COOKED;
        return 0;
    };
    host.tcsetattr = [](int, int, const termios* t) {
        char line[32];
        int n = std::snprintf(line, sizeof line, "set %x\n", static_cast<unsigned>(t->c_lflag));
        // Goes straight to the real descriptor 2 with no stdio buffer between, so the lines of a
        // child killed by a signal still arrive, in the order of the calls.
        host_posix.write(2, line, static_cast<size_t>(n));
        return 0;
    };
    host.read = [](int, void* buf, size_t) -> ssize_t {
        host_posix.write(2, "key\n", 4);
        // Raised inside the read, when the terminal is already raw and the key has not yet been
        // returned. A signal left at its default action would end the process right here.
        if (signal_with_key() != 0) host_posix.raise(signal_with_key());
        *static_cast<char*>(buf) = '\r';
        return 1;
    };
}

std::string set_line(tcflag_t lflag) {
    char line[32];
    std::snprintf(line, sizeof line, "set %x\n", static_cast<unsigned>(lflag));
    return line;
}
// Only ISIG is left of COOKED. With the Linux values COOKED prints as "set b" (1 + 2 + 8) and RAW
// as "set 1".
const std::string RAW = set_line(ISIG);
const std::string BACK = set_line(COOKED);

TEST(TerminalSignals, ASignalThatEndsTheProgramPutsTheTerminalBackFirst) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        child_result r = run_in_child([sig] {
            // The default action of SIGQUIT dumps core; a limit of zero keeps the test from
            // leaving a core file.
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            fake_terminal(sig);
            char buf[8];
            con_input_line("", buf, 4);
            std::printf("not ended");
        });
        // A death by signal shows as 128 plus its number, so SIGINT, which is 2, gives 130.
        EXPECT_EQ(r.status, 128 + sig) << "the signal still ends the program";
        EXPECT_EQ(r.err, RAW + "key\n" + BACK);
        EXPECT_EQ(r.out, "");
    }
}

TEST(TerminalSignals, AKeyReadAloneIsCoveredToo) {
    child_result r = run_in_child([] {
        fake_terminal(SIGINT);
        con_read_key();
    });
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(r.err, RAW + "key\n" + BACK);
}

TEST(TerminalSignals, AnIgnoredSignalStaysIgnored) {
    child_result r = run_in_child([] {
        // Set before the key reader starts, so the reader meets an ignored signal and has to leave
        // it that way.
        signal(SIGINT, SIG_IGN);
        fake_terminal(SIGINT);
        char buf[8];
        con_input_line("", buf, 4);
        struct sigaction now {};
        // A null new action only queries the current one.
        sigaction(SIGINT, nullptr, &now);
        std::printf("went on, %s", now.sa_handler == SIG_IGN ? "still ignored" : "changed");
    });
    EXPECT_EQ(r.status, 0);
    // The raised signal has no effect, so the read returns its '\r', which ends the line and is
    // echoed as CR LF after the empty prompt.
    EXPECT_EQ(r.out, "\r\nwent on, still ignored");
    EXPECT_EQ(r.err, RAW + "key\n" + BACK);
}

TEST(TerminalSignals, ALineIsTypedRawFromStartToEndAndEverythingIsPutBack) {
    child_result r = run_in_child([] {
        fake_terminal(0);
        // Takes the place of the read that logs "key", so standard error holds nothing but the
        // changes of settings. The three reads give 'a', 'b' and '\r'.
        host.read = [](int, void* buf, size_t) -> ssize_t {
            static const char keys[] = "ab\r";
            static int next;
            *static_cast<char*>(buf) = keys[next++];
            return 1;
        };
        char buf[8];
        con_input_line("", buf, 4);
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        std::printf("[%s] %s", buf, now.sa_handler == SIG_DFL ? "default again" : "left changed");
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ab\r\n[ab] default again");
    EXPECT_EQ(r.err, RAW + BACK) << "one switch for the whole line, not one per key";
}

// --- A real pseudo-terminal: the program is interrupted while it waits for
// a key, and the terminal it leaves behind echoes and edits lines again.

struct pty_pair {
    int master = -1;
    int slave = -1;
    std::string slave_name;
    // Closes whatever was opened, so a pair that open_pty left half made is released as well.
    ~pty_pair() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

bool open_pty(pty_pair& p) {
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) return false;
    const char* name = ptsname(p.master);
    if (!name) return false;
    // ptsname may return a static buffer that a later call overwrites, so the name is copied.
    p.slave_name = name;
    p.slave = open(name, O_RDWR | O_NOCTTY);
    return p.slave >= 0;
}

// Waits until the terminal no longer echoes (the key reader is in), for at
// most five seconds.
bool wait_for_raw(int fd) {
    for (int i = 0; i < 500; ++i) {
        termios t{};
        if (tcgetattr(fd, &t) == 0 && !(t.c_lflag & ECHO)) return true;
        usleep(10000);
    }
    return false;
}

TEST(RealTerminal, InterruptedWhileWaitingForAKey) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        pty_pair p;
        if (!open_pty(p)) GTEST_SKIP() << "no pseudo-terminal here";
        termios before{};
        ASSERT_EQ(tcgetattr(p.slave, &before), 0);
        // Echo must be on at the start, or wait_for_raw would succeed before the child had changed
        // anything.
        ASSERT_TRUE(before.c_lflag & ECHO);
        ASSERT_TRUE(before.c_lflag & ICANON);
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(p.slave_name.c_str(), O_RDWR | O_NOCTTY);
            int null = open("/dev/null", O_WRONLY);
            if (in < 0 || null < 0) _exit(120);
            dup2(in, 0);
            dup2(null, 1);
            char buf[8];
            // Nothing is written to the master side, so the child stays blocked here until the
            // signal comes.
            con_input_line("Name? ", buf, 4);
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        const bool raw = wait_for_raw(p.slave);
        // Sent even when the wait for raw mode failed. Without it waitpid could block forever, and
        // the check of raw comes only after the child is reaped.
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(raw) << "the key reader never made the terminal raw";
        // The child must die of the signal itself; an exit with some status would not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        termios after{};
        ASSERT_EQ(tcgetattr(p.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    }
}

} // namespace
