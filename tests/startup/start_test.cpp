// Library start-up, and the ends of a program. Both are watched in a fresh
// process: this test program run again with --start-scenario, which starts
// the library the way a tool does and ends in the way named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "io/dev.h"
#include "io/fs.h"
#include "io/sem.h"
#include "localfs/dos.h"
#include "localfs/loc.h"
#include "runtime/errors.h"
#include "runtime/exit.h"
#include "runtime/mem.h"
#include "startup/failure.h"
#include "startup/start.h"
#include "support/child.h"
#include "text/cmdline.h"

namespace {

// --- The scenario, run in the fresh process.

int removes = 0;
// Holds the device's own callback, so counting_remove can count a call and still have the removal
// done. It must be set before the callback is replaced.
void (*real_remove)() = nullptr;
void counting_remove() {
    ++removes;
    real_remove();
}
// Serves as a recognisable address: installed before the library starts, it lets the exit report
// tell whether the earlier handler came back.
uint8_t handler_before(uint16_t, uint16_t) {
    return DOS_CRIT_FAIL;
}

// Writes straight to descriptor 1 without stdio buffering, so lines from exit handlers keep their
// place in the output.
void say(const std::string& s) {
    std::string line = s + "\r\n";
    if (::write(1, line.data(), line.size()) < 0) _exit(99);
}

// Finding some node is not enough; it must be the local one, so the same check can report both
// installation and removal.
bool node_installed() {
    fs_node* n = nullptr;
    return fs_find("LOC::X", &n) == 0 && n == &local_node;
}

// Runs after the device exit handler: registered after it.
exit_handler_entry report_entry;
void report_at_exit() {
    say("removes=" + std::to_string(removes) +
        " node=" + (node_installed() ? "installed" : "gone") +
        " handler=" + (dos_get_critical_handler() == handler_before ? "restored" : "other"));
}

// The order matters: the known handler and the counting callback go in before lib_start, and the
// report is registered after it. main checks for exactly three arguments, so argv[2] exists.
int run_scenario(int argc, char** argv) {
    lib_early_start(argc, argv);
    void* probe = nullptr;
    mem_start_marks(&probe);
    char tail[CMD_LINE_AREA];
    cmd_fetch(tail, sizeof tail);
    say(std::string("marks=") + (probe ? "taken" : "none") + " tail=" + tail);

    dos_set_critical_handler(handler_before);
    real_remove = local_device.remove;
    local_device.remove = counting_remove;
    lib_start({&local_device, nullptr});
    exit_add(&report_entry, report_at_exit);

    fs_name path;
    fs_get_default_path(path);
    say(std::string("path=") + path + " sem=" + std::to_string(sem_value(io_semaphore)) +
        " handler=" + (dos_get_critical_handler() == loc_critical_error ? "ours" : "other") +
        " node=" + (node_installed() ? "installed" : "gone"));

    // fs_parse completes DATA with the given extension and the default path, giving
    // LOC::C:\DATA.TXT for the open below.
    fs_name full;
    std::string line = "resolved=";
    if (fs_parse("DATA", ".TXT", full, nullptr) == 0) line += full;
    channel h = nullptr;
    if (io_open(&h, full, mode_text) == 0) {
        char buf[64];
        // A negative result is an error code and must not be used as a length. In this mode the
        // line "hello" arrives without its CR LF.
        err_t n = io_read(h, buf, sizeof buf);
        if (n >= 0) line += " read=" + std::string(buf, static_cast<size_t>(n));
        io_close(h);
    }
    // The semaphore value is printed again after open, read and close, to show that it is back at
    // 0.
    say(line + " sem=" + std::to_string(sem_value(io_semaphore)));

    std::string how = argv[2];
    if (how == "exit") lib_exit(0);
    if (how == "fatal") fatal_error("Testing", E_NOT_FOUND);
    if (how == "panic") lib_panic(PANIC_SEEK);
    // Reached for "return": main then ends normally, and the exit handlers must still run.
    return 0;
}

std::string self_path() {
    char buf[4096];
    // readlink stores no terminator, so the string is built from the count; a failure gives an
    // empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// --- Tests.

TEST(StartTest, StartedLibrary) {
    // Starting the library changes global lists and the critical handler, so it happens in a child
    // and the test process keeps its own state.
    auto r = run_in_child([] {
        lib_start({&local_device});
        fs_name path;
        std::string devices;
        for (device* d = dev_list; d; d = d->next)
            devices += std::string(d->name) + " ";
        const bool ok = fs_get_default_path(path) == 0;
        say(std::string("path=") + (ok ? path : "?") + " devices=" + devices +
            "nodes=" + (fs_node_list == &local_node && local_node.next == nullptr ? "LOC" : "?") +
            " handler=" + (dos_get_critical_handler() == loc_critical_error ? "ours" : "other") +
            " sem=" + std::to_string(io_semaphore) + ":" + std::to_string(sem_value(io_semaphore)));
    });
    EXPECT_EQ(r.out, "path=LOC::C:\\ devices=LOC FIL nodes=LOC handler=ours sem=0:0\r\n");
    EXPECT_EQ(r.status, 0);
}

TEST(StartTest, EveryEndRunsTheRemoveCallbackOnce) {
    temp_dir d;
    write_file(d.file("DATA.TXT"), "hello\r\n");
    const std::string start = "path=LOC::C:\\ sem=0 handler=ours node=installed\r\n"
                              "resolved=LOC::C:\\DATA.TXT read=hello sem=0\r\n";
    // The same closing line is expected for all four ways to end, after any message of the ending
    // itself: one removal, the node gone and the earlier handler back.
    const std::string end = "removes=1 node=gone handler=restored\r\n";
    const struct {
        const char* how;
        int status;
        std::string middle;
    } cases[] = {
        {"return", 0, ""},
        {"exit", 0, ""},
        {"fatal", 3,
         "\r\nTesting failed - File does not exist\r\nProgram terminated abnormally\r\n"},
        {"panic", 3, "\r\n*** PANIC *** FACILITY=20H FUNCTION=001H\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The program is given the directory where DATA.TXT was written and reads that file as
        // LOC::C:\DATA.TXT.
        auto r = run_program(self_path(), {"--start-scenario", c.how}, d.path);
        EXPECT_EQ(r.status, c.status);
        // The command tail keeps the blank in front of the first argument, hence the space after
        // "tail=".
        std::string marks = std::string("marks=taken tail= --start-scenario ") + c.how + "\r\n";
        EXPECT_EQ(r.out, marks + start + c.middle + end);
        EXPECT_EQ(r.err, "");
    }
}

} // namespace

// A fresh process for the start-up scenario; the tests otherwise.
int main(int argc, char** argv) {
    // Checked before the test framework sees the arguments, so a scenario run starts no tests and
    // prints nothing but its own lines.
    if (argc == 3 && std::strcmp(argv[1], "--start-scenario") == 0) return run_scenario(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
