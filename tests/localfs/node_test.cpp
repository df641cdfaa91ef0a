// The local node and device and the critical-error handler.
#include <unistd.h>

#include <string>

#include "fixture.h"

namespace {

// Writes straight to descriptor 1, so no stdio buffer can hold the line back when a child ends. A
// failed write leaves with status 99, which the check for status 0 catches.
void say(const std::string& s) {
    std::string line = s + "\r\n";
    if (::write(1, line.data(), line.size()) < 0) _exit(99);
}

class NodeTest : public LocTest {};

TEST_F(NodeTest, StartedLibrary) {
    fs_name path;
    ASSERT_EQ(fs_get_default_path(path), 0);
    EXPECT_STREQ(path, "LOC::C:\\");
    // The local device stands at the head of the list, before FIL.
    EXPECT_EQ(dev_list, &local_device);
    ASSERT_NE(dev_list->next, nullptr);
    EXPECT_STREQ(dev_list->next->name, "FIL");
    EXPECT_EQ(fs_node_list, &local_node);
    EXPECT_EQ(local_node.next, nullptr);
    EXPECT_EQ(dos_get_critical_handler(), loc_critical_error);
    EXPECT_EQ(sem_value(io_semaphore), 0);
}

// Pins each entry of the node record to its function, since two entries of the same signature
// could be swapped without a compile error. loc_open serves both the node and the device.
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
    // Taken before the second dev_add, so the test compares with the handler really in place.
    dos_critical_handler before = dos_get_critical_handler();
    dev_add(&local_device);
    EXPECT_EQ(dev_list, &local_device);
    EXPECT_EQ(fs_node_list, &local_node);
    EXPECT_EQ(local_node.next, nullptr);
    EXPECT_EQ(dos_get_critical_handler(), before);
    EXPECT_EQ(fs_add(&local_node), E_EXISTS);
}

TEST_F(NodeTest, CriticalErrorHandlerRecordsCodeAndStatus) {
    // The recorded value is the status word in the high half and the low byte of the error word
    // below: 0x1234 with 0x0A02 gives 0x0A020034. Versions 3 and 5 answer fail, 1 and 2 answer
    // ignore.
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
        // A leftover value, to show that the handler replaces the whole word rather than adding
        // bits to it.
        last_host_error = 0x5555;
        EXPECT_EQ(loc_critical_error(c.error_word, c.status), c.answer) << std::hex << c.error_word;
        EXPECT_EQ(last_host_error, c.recorded) << std::hex << c.error_word;
    }
}

TEST_F(NodeTest, DeviceLevelFailureShowsNoPrompt) {
    auto r = run_in_child([] {
        host.open = [](const char*, int, mode_t) {
            // ENXIO comes out as device-level code 2, which the device-level table turns into -41;
            // the code itself stays in last_host_error.
            errno = ENXIO;
            return -1;
        };
        channel h = nullptr;
        err_t r = io_open(&h, "X.TXT", mode_replace);
        say("open=" + std::to_string(r) + " code=" + std::to_string(last_host_error));
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "open=-41 code=2\r\n");
    // With only the one line on standard output and nothing here, no prompt was written to either.
    EXPECT_EQ(r.err, "");
}

} // namespace
