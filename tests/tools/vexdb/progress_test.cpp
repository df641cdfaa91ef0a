// Progress on standard error: shown only on a terminal, cleared at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/expected.h"
#include "vexdb_run.h"

namespace {

// The run gets a pseudo-terminal as standard error and a pipe as standard input, so the test sets
// the pace of the input and reads back what the terminal was sent.
TEST(VexdbProgress, ShownOnATerminalAndClearedAtTheEnd) {
    vexdb_dir d;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(slave, STDERR_FILENO);
        // The child's own copy of the write end would keep its standard input from ever reaching
        // end of file.
        close(in[1]);
        close(master);
        if (chdir(d.path.c_str()) != 0) _exit(126);
        const char* argv[] = {"vexdb", "export", "-o", "out.csv", "-", nullptr};
        execv(VEXDB.c_str(), const_cast<char**>(argv));
        _exit(127);
    }
    close(slave);
    // With no read end left here, a write fails if the child dies instead of blocking on a full
    // pipe.
    close(in[0]);
    // A slow producer: the run lasts long enough for the display to refresh.
    std::string chunk;
    for (int i = 0; i < 2048; ++i)
        chunk += data_record({"row"});
    std::string first = header_block() + chunk;
    ASSERT_EQ(write(in[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    for (int i = 0; i < 7; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(write(in[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    // End of input lets the run finish, so this must come before waitpid.
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string shown;
    char buf[4096];
    // Once the child has ended, its output is already waiting; non-blocking reads stop when it is
    // drained.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        shown.append(buf, static_cast<size_t>(n));
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    size_t line = shown.find("\rvexdb: ");
    ASSERT_NE(line, std::string::npos) << shown;
    EXPECT_NE(shown.find(" rows, ", line), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MB\x1b[K", line), std::string::npos) << shown;
    // Cleared, then the summary.
    EXPECT_NE(shown.find("\r\x1b[Kvexdb: (standard input): 16384 rows, 1 column"),
              std::string::npos)
        << shown;
    // 8 chunks of 2048 records give 16384 rows, each "row" and LF, 4 bytes.
    EXPECT_EQ(d.get("out.csv").size(), 16384u * 4);
}

} // namespace
