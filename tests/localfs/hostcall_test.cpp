// host_translate: the host error table, the device-level table, the last
// host error, the invalid-handle panic and the path of old hosts.
#include <gtest/gtest.h>

#include "localfs/dos.h"
#include "localfs/hostcall.h"
#include "runtime/errors.h"
#include "support/child.h"

namespace {

struct version_guard {
    ~version_guard() { dos_set_version_major(5); }
};

TEST(HostTranslate, HostErrorTable) {
    struct {
        uint16_t number;
        err_t code;
    } cases[] = {
        {2, -33},
        {3, -42},
        {4, -10},
        {5, -39},
        {8, -10},
        {15, -41},
        {18, -33},
        {19, -65},
        {21, -62},
        {26, -47},
        {29, -34},
        {30, -35},
        {31, -40},
        {80, -32},
        // Without an entry: the host's number is kept for the message.
        {1, -3},
        {7, -3},
        {16, -3},
        {17, -3},
        {32, -3},
        {82, -3},
        {84, -3},
        {0x1016, -3},
        {0xFFFF, -3},
    };
    for (const auto& c : cases) {
        last_host_error = 0;
        EXPECT_EQ(host_translate(c.number), c.code) << c.number;
        uint32_t kept = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.number)));
        EXPECT_EQ(last_host_error, kept) << c.number;
    }
}

TEST(HostTranslate, UnknownNumberShowsInTheMessage) {
    EXPECT_EQ(host_translate(32), -3);
    char text[80];
    error_text(text, sizeof text, -3);
    EXPECT_STREQ(text, "operating system error [20]");
}

TEST(HostTranslate, DeviceLevelTable) {
    const err_t expected[] = {-39, -47, -41, -45, -3, -3, -3, -3, -3, -3, -34, -35, -3, -3};
    for (uint16_t code = 0; code < 14; code++) {
        // The handler left its drive and flags word in the high half.
        last_host_error = 0x1A2B0000u | code;
        EXPECT_EQ(host_translate(83), expected[code]) << code;
        EXPECT_EQ(last_host_error, code) << "only the device-level code stays";
    }
}

TEST(HostTranslate, SuccessLeavesNoHostError) {
    last_host_error = 0;
    EXPECT_EQ(host_translate(0), 0);
    EXPECT_EQ(last_host_error, 0u);
    EXPECT_EQ(host_call([] { return uint16_t{0}; }), 0);
    EXPECT_EQ(last_host_error, 0u);
}

TEST(HostTranslate, HostCallClearsTheLastErrorFirst) {
    last_host_error = 77;
    EXPECT_EQ(host_call([] { return uint16_t{0}; }), 0);
    EXPECT_EQ(last_host_error, 0u);
    EXPECT_EQ(host_call([] { return uint16_t{2}; }), -33);
    EXPECT_EQ(last_host_error, 2u);
}

TEST(HostTranslate, OldHostsReportIgnoredDeviceFailuresAsSuccess) {
    version_guard g;
    // Version 5: a success is a success, whatever the handler recorded.
    dos_set_version_major(5);
    last_host_error = 0x00010000u | 11;
    EXPECT_EQ(host_translate(0), 0);
    // Version 2: the recorded code turns the success into a failure.
    dos_set_version_major(2);
    last_host_error = 0x00010000u | 11;
    EXPECT_EQ(host_translate(0), -35);
    EXPECT_EQ(last_host_error, 11u);
    last_host_error = 0;
    EXPECT_EQ(host_translate(0), 0);
    // Code 0 (write-protected) is seen through the status word beside it.
    last_host_error = 0x38010000u;
    EXPECT_EQ(host_translate(0), -39);
    EXPECT_EQ(last_host_error, 0u);
}

TEST(HostTranslate, InvalidHandlePanics) {
    child_result r = run_in_child([] { host_translate(6); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=20H FUNCTION=020H\r\n") << hex(r.out);
}

} // namespace
