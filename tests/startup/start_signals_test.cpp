// What the library sets up before the tool's main routine about the host's
// signals: a reader that leaves and a file size limit end nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "startup/start.h"
#include "support/child.h"
#include "text/console.h"

namespace {

// The arrays are static and writable and the list ends in a null pointer, so they outlive this
// call just as the arguments of main would.
void early_start() {
    static char program[] = "tool";
    static char* argv[] = {program, nullptr};
    lib_early_start(1, argv);
}

TEST(StartSignals, AClosedReaderMakesConsoleWritesFailAndNothingElse) {
    child_result r = run_in_child([] {
        early_start();
        int ends[2];
        if (pipe(ends) != 0) _exit(99);
        // With the sole read end closed, a write to the pipe raises SIGPIPE, which by default ends
        // the process. Standard output is now that pipe, so the outcome has to be reported on
        // standard error.
        close(ends[0]);
        dup2(ends[1], 1);
        const int32_t result = con_write("lost", 4);
        print_line("lost too");
        print_error_line("went on after %d", static_cast<int16_t>(result));
    });
    EXPECT_EQ(r.status, 0) << "not ended by SIGPIPE";
    EXPECT_EQ(r.err, "went on after -1\r\n");
}

TEST(StartSignals, AWriteOverTheSizeLimitFailsInsteadOfEndingTheProgram) {
    temp_dir dir;
    child_result r = run_in_child([&] {
        early_start();
        // The first write of 200 bytes is cut to the 100 that fit. The second starts at the limit,
        // can store nothing and fails with EFBIG; by default SIGXFSZ would end the process there.
        rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
        int fd = open(dir.file("f").c_str(), O_WRONLY | O_CREAT, 0644);
        const char block[200] = {};
        ssize_t first = write(fd, block, sizeof block);
        ssize_t second = write(fd, block, sizeof block);
        std::printf("%zd %zd %s", first, second, errno == EFBIG ? "EFBIG" : "?");
    });
    EXPECT_EQ(r.status, 0) << "not ended by SIGXFSZ";
    EXPECT_EQ(r.out, "100 -1 EFBIG");
}

} // namespace
