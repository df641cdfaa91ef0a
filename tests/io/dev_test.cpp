// Devices, io_open with its device-name rule, the default device and the
// node-list channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes.h"
#include "runtime/exit.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"
#include "runtime/str.h"
#include "support/child.h"

namespace {

// Exercises the device list and the opening of channels against fakes: the device TSD and the
// filing systems TST and ALT, which record what they were asked to do. The fixture puts TSD in
// front of the built-in FIL after the base set-up and takes it out before the base tear-down.
// Names pass through io_open, which either hands the rest of the name to a listed device or goes
// through FIL to a filing system; later requests travel through the returned channel. The install
// test runs in a child process because its remove callbacks fire at program exit.
class Devices : public IoTest {
  protected:
    void SetUp() override {
        IoTest::SetUp();
        dev_add(&tsd.dev);
    }
    void TearDown() override {
        dev_remove("TSD");
        IoTest::TearDown();
    }
};

TEST_F(Devices, FindMatchesWholeNamesWithoutCaseAndGivesTheLink) {
    device** link = nullptr;
    EXPECT_EQ(dev_find("tsd", &link), &tsd.dev);
    // The link is the address of the pointer that leads to the device: dev_list itself for the
    // head, the previous device's next field for those after it. A caller can unlink through it
    // without a special case for the head.
    EXPECT_EQ(link, &dev_list);
    device* fil = dev_find("fIl", &link);
    ASSERT_NE(fil, nullptr);
    EXPECT_STREQ(fil->name, "FIL");
    EXPECT_EQ(link, &tsd.dev.next);
    EXPECT_EQ(fil->next, nullptr); // "FIL" stays last
    // Cleared so that the last check shows a failed search leaves it alone. "FI" and "FILE" rule
    // out prefix matches in either direction.
    link = nullptr;
    EXPECT_EQ(dev_find("FI", &link), nullptr);
    EXPECT_EQ(dev_find("FILE", &link), nullptr);
    EXPECT_EQ(dev_find("", &link), nullptr);
    EXPECT_EQ(link, nullptr);
}

TEST_F(Devices, AddingAnInstalledNameChangesNothing) {
    EXPECT_EQ(tsd.installs, 1);
    // The twin's install callback raises the same counter as the real one, so a wrongly accepted
    // duplicate would show up in it.
    device twin = {nullptr, "tsd", [] { ++tsd.installs; }, nullptr, nullptr};
    dev_add(&twin);
    EXPECT_EQ(tsd.installs, 1);
    EXPECT_EQ(dev_list, &tsd.dev);
    // Adding the head in front of itself would turn the list into a loop.
    dev_add(&tsd.dev);
    EXPECT_EQ(tsd.installs, 1);
    EXPECT_EQ(dev_list, &tsd.dev);
}

TEST_F(Devices, RemoveUnlinksAndCallsTheRemoveCallback) {
    EXPECT_EQ(dev_remove("NON"), 0);
    EXPECT_EQ(tsd.removes, 0);
    EXPECT_EQ(dev_remove("Tsd"), 0);
    EXPECT_EQ(tsd.removes, 1);
    // The link argument may be null when only the device is wanted.
    EXPECT_EQ(dev_find("TSD", nullptr), nullptr);
    EXPECT_NE(dev_find("FIL", nullptr), nullptr);
    dev_add(&tsd.dev); // for TearDown
}

// Install callbacks collect their marks here, and the child prints them in one go. Remove
// callbacks run after that, during exit, so they have to print for themselves.
std::string dev_log;
device dev_a = {nullptr, "AAA", [] { dev_log += "+A"; }, [] { child_say("-A"); }, nullptr};
device dev_b = {nullptr, "BBB", [] { dev_log += "+B"; }, [] { child_say("-B"); }, nullptr};
device dev_c = {nullptr, "CCC", [] { dev_log += "+C"; }, nullptr, nullptr};
device dev_a2 = {nullptr, "aaa", [] { dev_log += "+a"; }, nullptr, nullptr};

TEST(DeviceInstall, AddsEachChainInOrderAndLetsThemGoAtExit) {
    child_result r = run_in_child([] {
        // Adding a device at the head of the list rewrites its next field, so the chain's own link
        // must be picked up before each device is added.
        dev_a.next = &dev_b;
        dev_b.next = &dev_a2; // a second AAA in the chain is ignored
        device* const chains[] = {&dev_a, &dev_c, nullptr};
        dev_install(chains);
        std::string order;
        for (device* d = dev_list; d; d = d->next)
            order += std::string(d->name) + " ";
        dev_log += " " + order;
        child_say(dev_log);
        lib_exit(0);
    });
    // Remove callbacks run from the head at exit; "CCC" and "FIL" have none.
    EXPECT_EQ(r.out, "+A+B+C CCC BBB AAA FIL -B-A");
    EXPECT_EQ(r.status, 0);
}

struct route_case {
    const char* name;
    uint16_t mode;
    err_t result;
    const char* device_got; // what TSD's open entry was given, or null
    const char* tst_got;    // what TST::'s open slot was given, or null
};

// GoogleTest finds this overload by the argument's type and uses it in its messages instead of
// dumping the raw bytes of the structure.
void PrintTo(const route_case& c, std::ostream* os) {
    *os << '"' << c.name << "\" mode " << c.mode;
}

// Devices already derives from the test base class, so only the parameter interface is added here;
// TestWithParam would bring in that base a second time.
class IoOpenRoute : public Devices, public testing::WithParamInterface<route_case> {};

TEST_P(IoOpenRoute, PicksTheDeviceByNameOrGoesThroughTheDefaultDevice) {
    const route_case c = GetParam();
    tst_fs.files["\\D\\A.TXT"] = "hello";
    tst_fs.files["\\WORK\\A.TXT"] = "work";
    // The handle starts as its own address, a value that is neither null nor a real channel. A
    // failed open must leave it unchanged and a successful one must replace it.
    channel h = reinterpret_cast<channel>(&h);
    const channel marker = h;
    EXPECT_EQ(io_open(&h, c.name, c.mode), c.result);
    if (c.device_got) {
        EXPECT_EQ(tsd.opened, c.device_got);
    } else {
        EXPECT_EQ(tsd.opened, "");
    }
    if (c.tst_got) {
        EXPECT_EQ(tst_fs.slot_name, c.tst_got);
        EXPECT_EQ(tst_fs.open_mode, c.mode);
    } else {
        // A last slot of -1 means that the filing system was not called at all, not even for a
        // name it would refuse.
        EXPECT_EQ(tst_fs.last_slot, -1);
    }
    if (c.result == 0) {
        EXPECT_NE(h, marker);
        EXPECT_EQ(io_close(h), 0);
    } else {
        EXPECT_EQ(h, marker);
    }
}

// With its 4-byte prefix this name has 127 characters, which fit NAME_MAX_BYTES together with the
// terminator; 128 do not. The strings live at namespace scope because the test parameters keep
// pointers into them.
const std::string tsd_127 = "TSD:" + std::string(123, 'n');
const std::string tsd_128 = "TSD:" + std::string(124, 'n');
const std::string bare_128(128, 'n');

// The expected TST names show the path after expansion: "fil:a.txt" loses its device prefix, is
// folded to upper case and gains the default directory, giving \WORK\A.TXT. A name with a root
// directory keeps its own path.
INSTANTIATE_TEST_SUITE_P(
    Names, IoOpenRoute,
    testing::Values(route_case{"TSD:abc", 0, 0, "abc", nullptr},
                    route_case{"tsd:abc", 0, 0, "abc", nullptr},
                    route_case{"TSD:", 0, 0, "", nullptr},
                    route_case{"TSD:TST::\\D\\A.TXT", 0, 0, "TST::\\D\\A.TXT", nullptr},
                    route_case{tsd_127.c_str(), 0, 0, tsd_127.c_str() + 4, nullptr},
                    route_case{tsd_128.c_str(), 0, E_BAD_NAME, nullptr, nullptr},
                    route_case{bare_128.c_str(), 0, E_BAD_NAME, nullptr, nullptr},
                    // A node prefix is never a device name.
                    route_case{"TSD::A", 0, E_NO_FILING_SYSTEM, nullptr, nullptr},
                    route_case{"TST::\\D\\A.TXT", 0, 0, nullptr, "\\D\\A.TXT"},
                    route_case{"FIL:TST::\\D\\A.TXT", 0, 0, nullptr, "\\D\\A.TXT"},
                    route_case{"fil:a.txt", 0, 0, nullptr, "\\WORK\\A.TXT"},
                    // No such device: the whole name goes to the default device.
                    route_case{"XYZ:A.TXT", 0, E_NOT_FOUND, nullptr, "\\WORK\\XYZ:A.TXT"},
                    route_case{"ABC::A.TXT", 0, E_NO_FILING_SYSTEM, nullptr, nullptr},
                    route_case{"\\D\\NONE", 0, E_NOT_FOUND, nullptr, "\\D\\NONE"},
                    route_case{"\\D\\A.TXT", 0x8000, E_NO_DEVICE, nullptr, nullptr},
                    route_case{"FIL:\\D\\A.TXT", 0xFFFF, E_NO_DEVICE, nullptr, nullptr},
                    route_case{"A|B", 0, E_BAD_NAME, nullptr, nullptr}));

TEST_F(Devices, OpenedChannelsCarryTheRequests) {
    tst_fs.files["\\D\\A.TXT"] = "hello";
    channel h = nullptr;
    ASSERT_EQ(io_open(&h, "fil:tst::\\d\\a.txt", 0), 0);
    EXPECT_EQ(read_all(h, 2), "hello");
    EXPECT_EQ(io_close(h), 0);

    ASSERT_EQ(io_open(&h, "TSD:xy", 0), 0);
    EXPECT_EQ(read_all(h), "tsd:xy");
    EXPECT_EQ(io_close(h), 0);

    // A layer attached to a file channel and taken off again.
    ASSERT_EQ(io_open(&h, "\\D\\A.TXT", 0x0100), 0);
    upper_layer* layer = upper_layer_new();
    // The layer changes what is read, not the file: the same bytes arrive as "HELLO" through it
    // and in lower case once it is detached.
    ASSERT_EQ(io_request(h, req_attach, layer, nullptr), 0);
    EXPECT_EQ(read_all(h, 3), "HELLO");
    ASSERT_EQ(io_request(h, req_detach, nullptr, nullptr), 0);
    // Reading from position 1 to the end leaves the position after the last byte, so the write
    // that follows appends and the file becomes "helloJ".
    int32_t pos = 1;
    ASSERT_EQ(io_seek(h, seek_start, &pos), 0);
    EXPECT_EQ(read_all(h), "ello");
    EXPECT_EQ(io_write(h, "J", 1), 0);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(tst_fs.files["\\D\\A.TXT"], "helloJ");
    // The layer is freed by the test itself, and only after it was detached and the channel
    // closed.
    mem_free(layer);
}

TEST_F(Devices, FailuresOfTheDriverComeBackUnchanged) {
    tst_fs.files["\\D\\A.TXT"] = "x";
    channel h = nullptr;
    EXPECT_EQ(io_open(&h, "\\D\\A.TXT", 1), E_EXISTS);
    // Makes the next allocation fail, and only that one: the open after it gets as far as the
    // driver's own error.
    mem_fail_nth(1);
    EXPECT_EQ(io_open(&h, "\\D\\A.TXT", 0), E_NO_MEMORY);
    tsd.open_result = E_NOT_READY;
    EXPECT_EQ(io_open(&h, "TSD:q", 0), E_NOT_READY);
    // None of the three failed opens has written to the handle.
    EXPECT_EQ(h, nullptr);
}

TEST_F(Devices, AGeneratedNameComesBackOnlyToANamedBufferOnTheDefaultDevice) {
    channel h = nullptr;
    fs_name name = "\\d\\x";
    ASSERT_EQ(io_open_named(&h, name, 0x0004), 0);
    EXPECT_STREQ(name, "TST::\\D\\TMP1.$$$");
    // The whole buffer is compared, including the bytes behind the terminator, so the name comes
    // back as a full copy of fs_full_name.
    EXPECT_EQ(std::memcmp(name, fs_full_name, sizeof name), 0);
    EXPECT_EQ(tst_fs.files.count("\\D\\TMP1.$$$"), 1u);
    EXPECT_EQ(io_close(h), 0);

    // Reached by the device name "FIL:" it comes back too.
    str_copy(name, sizeof name, "FIL:\\d\\x");
    ASSERT_EQ(io_open_named(&h, name, 0x0104), 0);
    EXPECT_STREQ(name, "TST::\\D\\TMP2.$$$");
    EXPECT_EQ(io_close(h), 0);

    // Other actions, and other devices, leave the caller's name alone.
    str_copy(name, sizeof name, "\\d\\y");
    ASSERT_EQ(io_open_named(&h, name, 0x0002), 0);
    EXPECT_STREQ(name, "\\d\\y");
    EXPECT_EQ(io_close(h), 0);
    str_copy(name, sizeof name, "TSD:z");
    // The same mode sent to another device generates no name. The fake's numbering doesn't move
    // either, as the next generated name is TMP3.
    ASSERT_EQ(io_open_named(&h, name, 0x0004), 0);
    EXPECT_STREQ(name, "TSD:z");
    EXPECT_EQ(io_close(h), 0);

    // A plain io_open never writes the caller's string (a short literal here).
    static const char literal[] = "\\d\\x";
    // The caller's array has room for just this short text, so writing back the longer generated
    // name would overrun it. The result is found in fs_full_name only.
    ASSERT_EQ(io_open(&h, literal, 0x0004), 0);
    EXPECT_STREQ(literal, "\\d\\x");
    EXPECT_STREQ(fs_full_name, "TST::\\D\\TMP3.$$$");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(Devices, TheNodeListChannelReportsEachNodeOnceThenEndOfFile) {
    channel h = nullptr;
    // In this mode the name plays no part in choosing a file: an empty one, "FIL:" and "x" all
    // open the node list.
    ASSERT_EQ(io_open(&h, "", 0x0060), 0);
    // A node added after the open is not seen: the cursor started at the old head.
    fs_node late = tst_fs.node;
    str_copy(late.prefix, sizeof late.prefix, "LAT::");
    ASSERT_EQ(fs_add(&late), 0);

    char prefix[6];
    // Filled with a nonzero byte so that the six-byte comparison proves the terminator was written
    // along with the five characters.
    std::memset(prefix, 0xEE, sizeof prefix);
    fs_system_info_record info = {{9, 9, 9}};
    ASSERT_EQ(io_request(h, req_read, prefix, &info), 0);
    EXPECT_EQ(std::string(prefix, 6), std::string("TST::\0", 6));
    EXPECT_EQ(info.words[0], 2);
    EXPECT_EQ(info.words[1], 1);
    EXPECT_EQ(info.words[2], 0);
    // Set back to -1 so that the check after the next read covers that read alone.
    alt_fs.last_slot = -1;
    ASSERT_EQ(io_request(h, req_read, prefix, nullptr), 0);
    EXPECT_STREQ(prefix, "ALT::");
    EXPECT_EQ(alt_fs.last_slot, -1); // no record: slot 9 not called
    EXPECT_EQ(io_request(h, req_read, prefix, nullptr), E_EOF);
    // Reading again after the end keeps giving the end-of-file code; the cursor doesn't start
    // over.
    EXPECT_EQ(io_request(h, req_read, prefix, nullptr), E_EOF);
    EXPECT_EQ(io_request(h, req_write, prefix, nullptr), E_BAD_REQUEST);
    EXPECT_EQ(io_close(h), 0);
    // The added node is a local variable, so it must leave the list before this function returns
    // or the list would point into a dead stack frame.
    EXPECT_EQ(fs_remove("LAT"), 0);

    mem_fail_nth(1);
    h = nullptr;
    EXPECT_EQ(io_open(&h, "FIL:", 0x0160), E_NO_MEMORY);
    EXPECT_EQ(h, nullptr);
}

TEST_F(Devices, TheNodeListChannelOverNoNodesEndsAtOnce) {
    fs_remove("TST");
    fs_remove("ALT");
    channel h = nullptr;
    // An empty node list is no reason to refuse the open; the first read reports the end instead.
    ASSERT_EQ(io_open(&h, "x", 0x0060), 0);
    char prefix[6];
    EXPECT_EQ(io_request(h, req_read, prefix, nullptr), E_EOF);
    EXPECT_EQ(io_close(h), 0);
    // Without the node of the default path nothing else can be opened.
    EXPECT_EQ(io_open(&h, "x", 0), E_NO_FILING_SYSTEM);
}

} // namespace
