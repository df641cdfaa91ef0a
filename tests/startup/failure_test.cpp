// The failure line and the fatal-error exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/errors.h"
#include "runtime/exit.h"
#include "startup/failure.h"
#include "support/child.h"

namespace {

// line is the complete report with its leading and closing line ends; the fatal test appends the
// end line to it. Code 0 gives no reason after "failed".
struct failure_case {
    const char* step;
    err_t code;
    const char* line;
};

const failure_case failure_cases[] = {
    {"Writing output file", E_DISK_FULL, "\r\nWriting output file failed - Disk full\r\n"},
    {"Invalid input file name", 0, "\r\nInvalid input file name failed\r\n"},
    {"Opening input file", E_NOT_FOUND, "\r\nOpening input file failed - File does not exist\r\n"},
    {"Reading input file", -26, "\r\nReading input file failed - unknown error [-26]\r\n"},
    {"Step", 3, "\r\nStep failed - unknown error [3]\r\n"},
    {"", E_GENERAL, "\r\n failed - General failure\r\n"},
};

// Each table row runs through both parameterised tests below. The plain tests of the same name do
// not use this class.
class FailureLine : public testing::TestWithParam<failure_case> {};

TEST_P(FailureLine, ReportIsTheLineOnStandardOutput) {
    const failure_case c = GetParam();
    child_result r = run_in_child([&] { report_failure(c.step, c.code); });
    EXPECT_EQ(r.out, c.line) << hex(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_P(FailureLine, FatalErrorAddsTheEndLineAndExitsWithThree) {
    const failure_case c = GetParam();
    // fatal_error ends its process, so it has to run in a child. Had it returned, the text behind
    // it would appear in the output and fail the comparison.
    child_result r = run_in_child([&] {
        fatal_error(c.step, c.code);
        std::fputs("not reached", stdout);
    });
    EXPECT_EQ(r.out, std::string(c.line) + "Program terminated abnormally\r\n") << hex(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 3);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailureLine, testing::ValuesIn(failure_cases));

TEST(FailureLine, OperatingSystemErrorShowsTheHostNumber) {
    child_result r = run_in_child([] {
        // Set inside the child, so the value does not leak into other tests. It is printed in
        // hexadecimal, 0x20 as [20], whereas unknown codes such as -26 appear in decimal.
        last_host_error = 0x20;
        fatal_error("Creating output file", E_OS_ERROR);
    });
    EXPECT_EQ(r.out, "\r\nCreating output file failed - operating system error [20]\r\n"
                     "Program terminated abnormally\r\n");
    EXPECT_EQ(r.status, 3);
}

// The cut falls inside the step, so " failed" and the reason are lost as well, but the closing
// line end is still written.
TEST(FailureLine, LongStepIsCutAtTheLineArea) {
    const std::string step(300, 's');
    child_result r = run_in_child([&] { report_failure(step.c_str(), E_GENERAL); });
    // CR LF, then the first 256 bytes of the step: 258 in all, then the line end.
    EXPECT_EQ(r.out, "\r\n" + step.substr(0, 256) + "\r\n");
}

// exit_add is given the addresses of these entries, and static storage keeps them valid while the
// handlers run.
exit_handler_entry entry_a, entry_b;

TEST(FailureLine, FatalErrorRunsTheExitHandlersFirstRegisteredFirst) {
    child_result r = run_in_child([] {
        exit_add(&entry_a, [] { child_say("A"); });
        exit_add(&entry_b, [] { child_say("B"); });
        fatal_error("Writing output file", E_DISK_FULL);
    });
    EXPECT_EQ(r.out,
              "\r\nWriting output file failed - Disk full\r\nProgram terminated abnormally\r\n"
              "AB")
        << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

} // namespace
