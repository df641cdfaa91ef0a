// Error texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/errors.h"
#include "support/child.h"

namespace {

// Checks the message that error_text writes for a code: fixed texts and fallbacks row by row from
// a table, then the host error text, then the cut to a small buffer. The host number comes from
// the global last_host_error, so the test that changes it puts the old value back before it
// compares. Its starting value is checked in a child process, which sends the text back over
// standard output.
struct text_case {
    err_t code;
    const char* text;
};

// Every message of both tables, and the codes around and between them.
const text_case text_cases[] = {
    {-1, "General failure"},
    {-2, "Invalid arguments"},
    {-4, "Service not supported"},
    {-5, "Underflow"},
    {-6, "Overflow"},
    {-7, "Argument out of range"},
    {-8, "Divide by zero"},
    {-9, "In use"},
    {-10, "No system memory left"},
    {-11, "Segment table full"},
    {-12, "Semaphore table full"},
    {-13, "Maximum number of processes reached"},
    {-14, "Resource already open"},
    {-15, "Resource not open"},
    {-16, "Invalid program file"},
    {-17, "No message receiver"},
    {-18, "Device table full"},
    {-19, "Filing system not found"},
    {-20, "Failed to start"},
    {-21, "Font Not Loaded"},
    {-22, "Too Wide"},
    {-23, "Too Many Items"},
    {-24, "unknown error [-24]"},
    {-25, "unknown error [-25]"},
    {-31, "unknown error [-31]"},
    {-32, "File already exists"},
    {-33, "File does not exist"},
    {-34, "Write to file failed"},
    {-35, "Read from file failed"},
    {-36, "Read past end of file"},
    {-37, "Disk full"},
    {-38, "Invalid file name"},
    {-39, "Access to file denied"},
    {-40, "Resource locked"},
    {-41, "Device does not exist"},
    {-42, "Directory does not exist"},
    {-43, "Record too large"},
    {-44, "Read only file"},
    {-45, "Invalid I/O operation requested"},
    {-46, "I/O operation pending"},
    {-47, "Corrupt disk"},
    {-48, "I/O cancelled"},
    {-49, "Task has exceeded memory quota"},
    {-50, "Disconnected"},
    {-51, "Connected"},
    {-52, "Too many retries"},
    {-53, "Line failure"},
    {-54, "Inactivity timeout"},
    {-55, "Incorrect parity"},
    {-56, "Character received in error (frame)"},
    {-57, "Character received in error (overrun)"},
    {-58, "Cannot connect to remote modem"},
    {-59, "Remote modem is busy"},
    {-60, "No answer from remote modem"},
    {-61, "Phone number is black listed"},
    {-62, "Not ready"},
    {-63, "Unrecognised disk in drive"},
    {-64, "Root directory full"},
    {-65, "Disk is write protected"},
    {-66, "Media is corrupt"},
    {-67, "User aborted operation"},
    {-68, "Erase pack failure"},
    {-69, "Invalid file"},
    {-70, "unknown error [-70]"},
    {-32768, "unknown error [-32768]"},
    {0, "unknown error [0]"},
    {1, "unknown error [1]"},
    {5, "unknown error [5]"},
    {32767, "unknown error [32767]"},
};

// The empty body is enough: the base class carries one table row to the test body through
// GetParam, so a new code needs only a new row.
class ErrorText : public testing::TestWithParam<text_case> {};

TEST_P(ErrorText, IsTheCodesMessage) {
    char buf[128];
    error_text(buf, sizeof buf, GetParam().code);
    EXPECT_STREQ(buf, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorText, testing::ValuesIn(text_cases));

struct host_error_case {
    // Unsigned and 32 bits wide, so that 0xDEADBEEF keeps its top bit and is expected as eight
    // digits with no sign.
    uint32_t value;
    const char* text;
};

class HostErrorText : public testing::TestWithParam<host_error_case> {};

TEST_P(HostErrorText, ShowsTheLastHostErrorInUpperCaseHex) {
    // The global outlives this test, so it is saved here and put back right after the call;
    // otherwise later tests in the same process would see this row's value.
    const uint32_t saved = last_host_error;
    last_host_error = GetParam().value;
    char buf[128];
    error_text(buf, sizeof buf, E_OS_ERROR);
    last_host_error = saved;
    EXPECT_STREQ(buf, GetParam().text);
}

// The digits are not padded: 31 is 1F in hex and shows as two digits, and 0 shows as one.
INSTANTIATE_TEST_SUITE_P(Values, HostErrorText,
                         testing::Values(host_error_case{0, "operating system error [0]"},
                                         host_error_case{31, "operating system error [1F]"},
                                         host_error_case{0xDEADBEEF,
                                                         "operating system error [DEADBEEF]"}));

// A plain TEST does not use the parameterised class of the same name, so it runs once and has no
// GetParam.
TEST(ErrorText, LastHostErrorIsZeroAtStart) {
    child_result r = run_in_child([] {
        char buf[128];
        error_text(buf, sizeof buf, E_OS_ERROR);
        std::fputs(buf, stdout);
    });
    EXPECT_EQ(r.out, "operating system error [0]");
}

TEST(ErrorText, IsCutToTheBuffer) {
    // Twelve bytes are set aside but only 8 are announced, so bytes 8 to 11 act as guards that
    // must keep their 'x'.
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    // Eight bytes hold seven characters and the terminator, which makes "General failure" end as
    // "General".
    error_text(buf, 8, E_GENERAL);
    EXPECT_STREQ(buf, "General");
    EXPECT_EQ(buf[8], 'x');
    // A code without a message of its own takes the "unknown error [-25]" form, and that text must
    // be cut to the same limit.
    error_text(buf, 8, -25);
    EXPECT_STREQ(buf, "unknown");
    EXPECT_EQ(buf[8], 'x');
}

} // namespace
