// Lists, exit handlers, the exit call and the panic line.
#include <gtest/gtest.h>

#include <string>

#include "runtime/exit.h"
#include "support/child.h"
#include "support/host_fakes.h"

namespace {

// Checks the linked list on its own, then the exit handlers and the panic line that end a process.
// Whatever ends the process runs in a child, and the parent compares the child's output and
// status. Tests replace entries of the host table inside the child to watch or refuse a host call,
// and they do so before the call under test. The handler entries live at namespace scope, because
// handlers run after the function that registered them may have returned.
TEST(List, AppendAndUnlinkKeepTheRingClosed) {
    // Only the head is initialised. Appending has to set both links of a new node, which the
    // checks on a, b and c confirm.
    list_node head, a, b, c;
    list_init(&head);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    list_append(&a, &head);
    list_append(&b, &head);
    list_append(&c, &head);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(c.next, &head);
    EXPECT_EQ(head.prev, &c);
    EXPECT_EQ(c.prev, &b);
    EXPECT_EQ(a.prev, &head);

    // Taking out the middle node must join its two neighbours in both directions.
    list_unlink(&b);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);
    // The node's own links are left as they were.
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(b.prev, &a);

    // Removing the first and then the last node must leave the head pointing to itself, the same
    // state list_init gives.
    list_unlink(&a);
    list_unlink(&c);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
}

struct panic_case {
    panic_code code;
    const char* line;
};

class PanicLine : public testing::TestWithParam<panic_case> {};

TEST_P(PanicLine, IsOneWriteBetweenLineEndsAndExitsWithThree) {
    const panic_case c = GetParam();
    child_result r = run_in_child([&] {
        // Frame every host write to show that the line is written in one piece.
        host.write = [](int fd, const void* buf, size_t n) -> ssize_t {
            // The brackets go through host_posix, not host, so the replacement does not call
            // itself. A line sent in two writes would come out as two bracketed pieces.
            host_posix.write(fd, "[", 1);
            host_posix.write(fd, buf, n);
            host_posix.write(fd, "]", 1);
            // Reporting all n bytes as written tells the caller that nothing is left to send.
            return static_cast<ssize_t>(n);
        };
        lib_panic(c.code);
    });
    EXPECT_EQ(r.out, std::string("[\r\n") + c.line + "\r\n]") << hex(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 3);
}

// The code splits into six high bits and ten low bits: 0x8429 shifted right by 10 is 21H, and its
// low ten bits are 029H. 0xFFFF fills both parts, giving 3FH and 3FFH.
INSTANTIATE_TEST_SUITE_P(
    Codes, PanicLine,
    testing::Values(panic_case{0x8429, "*** PANIC *** FACILITY=21H FUNCTION=029H"},
                    panic_case{0x8410, "*** PANIC *** FACILITY=21H FUNCTION=010H"},
                    panic_case{0x8071, "*** PANIC *** FACILITY=20H FUNCTION=071H"},
                    panic_case{0x0000, "*** PANIC *** FACILITY=00H FUNCTION=000H"},
                    panic_case{0xFFFF, "*** PANIC *** FACILITY=3FH FUNCTION=3FFH"},
                    panic_case{0x7C0A, "*** PANIC *** FACILITY=1FH FUNCTION=00AH"}));

exit_handler_entry entry_a, entry_b, entry_c;
void say_a() {
    child_say("A");
}
void say_b() {
    child_say("B");
}
void say_c() {
    child_say("C");
}
// Adds C while the handlers are running: it must still run, after A.
void say_a_and_add_c() {
    // A is printed before C is registered, so the expected "AC" also shows that C did not run at
    // once.
    say_a();
    exit_add(&entry_c, say_c);
}

struct ending {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*end)();
    const char* out_before; // what the ending itself prints
    int status;
};

class HandlersAtExit : public testing::TestWithParam<ending> {};

TEST_P(HandlersAtExit, RunFirstRegisteredFirst) {
    const ending e = GetParam();
    child_result r = run_in_child([&] {
        exit_add(&entry_a, say_a);
        exit_add(&entry_b, say_b);
        e.end();
    });
    EXPECT_EQ(r.out, std::string(e.out_before) + "AB") << hex(r.out);
    EXPECT_EQ(r.status, e.status);
}

// All three ways out must run the handlers: returning from the child's function, lib_exit with its
// status kept, and a panic, whose line comes before the handlers' output.
INSTANTIATE_TEST_SUITE_P(
    Endings, HandlersAtExit,
    testing::Values(ending{"Return", [] {}, "", 0}, ending{"LibExit", [] { lib_exit(5); }, "", 5},
                    ending{"Panic", [] { lib_panic(PANIC_SEMAPHORE); },
                           "\r\n*** PANIC *** FACILITY=20H FUNCTION=006H\r\n", 3}),
    [](const testing::TestParamInfo<ending>& i) { return std::string(i.param.name); });

TEST(ExitHandlers, HandlerAddedDuringExitRunsToo) {
    child_result r = run_in_child([] {
        exit_add(&entry_a, say_a_and_add_c);
        lib_exit(0);
    });
    EXPECT_EQ(r.out, "AC");
    EXPECT_EQ(r.status, 0);
}

TEST(ExitHandlers, RoutineRegisteredWithTheHostOnlyOnce) {
    child_result r = run_in_child([] {
        // Static, because the lambda below must convert to a function pointer and so cannot
        // capture a local.
        static int registrations = 0;
        host.atexit = [](void (*fn)()) {
            ++registrations;
            // Passing the routine on to the real atexit keeps the handlers working, which is why
            // ABC still appears at the end.
            return host_posix.atexit(fn);
        };
        exit_add(&entry_a, say_a);
        exit_add(&entry_b, say_b);
        exit_add(&entry_c, say_c);
        child_say(std::to_string(registrations) + ";");
    });
    EXPECT_EQ(r.out, "1;ABC");
}

TEST(ExitHandlers, HostRefusingTheRoutinePanics) {
    child_result r = run_in_child([] {
        host.atexit = [](void (*)()) { return -1; };
        exit_add(&entry_a, say_a);
        child_say("not reached");
    });
    // Neither "A" nor "not reached" may follow: the panic comes from inside exit_add, and the
    // refused handler does not run.
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=20H FUNCTION=040H\r\n");
    EXPECT_EQ(r.status, 3);
}

} // namespace
