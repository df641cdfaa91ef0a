// The local node and device, the critical-error handler and library
// start-up. Start-up and the ends of a program are watched in a fresh
// process: this test program run again with --start-scenario, which starts
// the library the way a tool does and ends in the way named.
#include <unistd.h>

#include <cstring>

#include "fixture.h"
#include "runtime/exit.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "text/cmdline.h"

namespace {

// --- The scenario, run in the fresh process.

int removes = 0;
void (*real_remove)() = nullptr;
void counting_remove() {
    ++removes;
    real_remove();
}
uint8_t handler_before(uint16_t, uint16_t) {
    return DOS_CRIT_FAIL;
}

void say(const std::string& s) {
    std::string line = s + "\r\n";
    if (::write(1, line.data(), line.size()) < 0) _exit(99);
}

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

    fs_name full;
    std::string line = "resolved=";
    if (fs_parse("DATA", ".TXT", full, nullptr) == 0) line += full;
    channel h = nullptr;
    if (io_open(&h, full, mode_text) == 0) {
        char buf[64];
        err_t n = io_read(h, buf, sizeof buf);
        if (n >= 0) line += " read=" + std::string(buf, static_cast<size_t>(n));
        io_close(h);
    }
    say(line + " sem=" + std::to_string(sem_value(io_semaphore)));

    std::string how = argv[2];
    if (how == "exit") lib_exit(0);
    if (how == "fatal") fatal_error("Testing", E_NOT_FOUND);
    if (how == "panic") lib_panic(PANIC_SEEK);
    return 0;
}

std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// --- Tests.

class NodeTest : public LocTest {};

TEST_F(NodeTest, StartedLibrary) {
    fs_name path;
    ASSERT_EQ(fs_get_default_path(path), 0);
    EXPECT_STREQ(path, "LOC::C:\\");
    EXPECT_EQ(dev_list, &local_device);
    ASSERT_NE(dev_list->next, nullptr);
    EXPECT_STREQ(dev_list->next->name, "FIL");
    EXPECT_EQ(fs_node_list, &local_node);
    EXPECT_EQ(local_node.next, nullptr);
    EXPECT_EQ(dos_get_critical_handler(), loc_critical_error);
    EXPECT_EQ(sem_value(io_semaphore), 0);
}

TEST_F(NodeTest, NodeAndDeviceRecords) {
    EXPECT_STREQ(local_node.prefix, "LOC::");
    EXPECT_EQ(local_node.install, nullptr);
    EXPECT_EQ(local_node.remove, nullptr);
    EXPECT_EQ(local_node.open, loc_open);
    EXPECT_EQ(local_node.rename, loc_rename);
    EXPECT_EQ(local_node.remove_file, loc_delete);
    EXPECT_EQ(local_node.info, loc_file_info);
    EXPECT_EQ(local_node.set_attributes, loc_set_attributes);
    EXPECT_EQ(local_node.parse, loc_parse);
    EXPECT_EQ(local_node.make_dir, loc_make_directory);
    EXPECT_EQ(local_node.volume, loc_volume_info);
    EXPECT_EQ(local_node.check_path, loc_check_path);
    EXPECT_EQ(local_node.system_info, loc_system_info);
    EXPECT_EQ(local_node.path_edit, loc_path_edit);
    EXPECT_EQ(local_node.set_time, loc_set_time);
    EXPECT_STREQ(local_device.name, "LOC");
    EXPECT_EQ(local_device.open, loc_open);
}

TEST_F(NodeTest, SecondInstallChangesNothing) {
    dos_critical_handler before = dos_get_critical_handler();
    dev_add(&local_device);
    EXPECT_EQ(dev_list, &local_device);
    EXPECT_EQ(fs_node_list, &local_node);
    EXPECT_EQ(local_node.next, nullptr);
    EXPECT_EQ(dos_get_critical_handler(), before);
    EXPECT_EQ(fs_add(&local_node), E_EXISTS);
}

TEST_F(NodeTest, CriticalErrorHandlerRecordsCodeAndStatus) {
    const struct {
        uint16_t error_word, status;
        uint8_t version, answer;
        uint32_t recorded;
    } cases[] = {
        {0x1234, 0x0A02, 5, DOS_CRIT_FAIL, 0x0A020034u},
        {0x00FF, 0xFFFF, 3, DOS_CRIT_FAIL, 0xFFFF00FFu},
        {0x0100, 0x0800, 2, DOS_CRIT_IGNORE, 0x08000000u},
        {0x000B, 0x0002, 1, DOS_CRIT_IGNORE, 0x0002000Bu},
    };
    for (const auto& c : cases) {
        dos_set_version_major(c.version);
        last_host_error = 0x5555;
        EXPECT_EQ(loc_critical_error(c.error_word, c.status), c.answer) << std::hex << c.error_word;
        EXPECT_EQ(last_host_error, c.recorded) << std::hex << c.error_word;
    }
}

TEST_F(NodeTest, DeviceLevelFailureShowsNoPrompt) {
    auto r = run_in_child([] {
        host.open = [](const char*, int, mode_t) {
            errno = ENXIO;
            return -1;
        };
        channel h = nullptr;
        err_t r = io_open(&h, "X.TXT", mode_replace);
        say("open=" + std::to_string(r) + " code=" + std::to_string(last_host_error));
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "open=-41 code=2\r\n");
    EXPECT_EQ(r.err, "");
}

TEST(StartTest, EveryEndRunsTheRemoveCallbackOnce) {
    temp_dir d;
    write_file(d.file("DATA.TXT"), "hello\r\n");
    const std::string start = "path=LOC::C:\\ sem=0 handler=ours node=installed\r\n"
                              "resolved=LOC::C:\\DATA.TXT read=hello sem=0\r\n";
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
        auto r = run_program(self_path(), {"--start-scenario", c.how}, d.path);
        EXPECT_EQ(r.status, c.status);
        std::string marks = std::string("marks=taken tail= --start-scenario ") + c.how + "\r\n";
        EXPECT_EQ(r.out, marks + start + c.middle + end);
        EXPECT_EQ(r.err, "");
    }
}

} // namespace

// A fresh process for the start-up scenario; the tests otherwise.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--start-scenario") == 0) return run_scenario(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
