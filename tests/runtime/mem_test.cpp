// Memory blocks, the adjust operation, the heap checks and the failure hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/exit.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"
#include "support/child.h"

namespace {

// Checks the memory blocks by their count, sizes and contents, then with forced failures and
// damaged headers. Counts are compared with a value taken at the start of the test, so blocks held
// elsewhere do not matter, but each test must free what it allocates. The forced failure set by
// mem_fail_nth is shared state, so it is used up or switched off before the test ends. Cases that
// panic run in a child process, because a panic ends the process.
std::string bytes_of(const void* p, uint16_t n) {
    return std::string(static_cast<const char*>(p), n);
}

TEST(Mem, ZeroSizeAndNullAreNoOps) {
    const uint16_t used = mem_count_used();
    EXPECT_EQ(mem_alloc(0), nullptr);
    mem_free(nullptr);
    EXPECT_EQ(mem_realloc(nullptr, 0), nullptr);
    EXPECT_EQ(mem_count_used(), used);
}

TEST(Mem, BlocksAreCountedWhileInUse) {
    const uint16_t used = mem_count_used();
    void* a = mem_alloc(7);
    // The largest size that 16 bits can express.
    void* b = mem_alloc(65535);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(mem_size(a), 7);
    EXPECT_GE(mem_size(b), 65535);
    std::memset(b, 0xAA, 65535); // the whole size asked is usable
    EXPECT_EQ(mem_count_used(), used + 2);
    mem_free(a);
    EXPECT_EQ(mem_count_used(), used + 1);
    mem_free(b);
    EXPECT_EQ(mem_count_used(), used);
}

TEST(Mem, ReallocKeepsTheContents) {
    const uint16_t used = mem_count_used();
    // With a null pointer the call acts as an allocation, so the block counts as in use from here
    // on.
    char* p = static_cast<char*>(mem_realloc(nullptr, 4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcd", 4);
    // The block may move, so p takes the returned address and the old one must not be used again.
    p = static_cast<char*>(mem_realloc(p, 5000));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(mem_size(p), 5000);
    EXPECT_EQ(bytes_of(p, 4), "abcd");
    p = static_cast<char*>(mem_realloc(p, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bytes_of(p, 2), "ab");
    EXPECT_EQ(mem_count_used(), used + 1);
    EXPECT_EQ(mem_realloc(p, 0), nullptr); // frees
    EXPECT_EQ(mem_count_used(), used);
}

TEST(Mem, WalkSeesEveryBlockWithItsSize) {
    void* a = mem_alloc(5);
    void* b = mem_alloc(300);
    // Each pair is the in-use flag and the size, in the order the callback receives them.
    std::vector<std::pair<uint16_t, uint16_t>> seen;
    // The callback is a plain function that cannot capture, so the vector reaches it through the
    // untyped argument.
    mem_walk(
        [](void* arg, uint16_t in_use, uint16_t size) {
            static_cast<std::vector<std::pair<uint16_t, uint16_t>>*>(arg)->push_back(
                {in_use, size});
        },
        &seen);
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<uint16_t, uint16_t>{1, 5}), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<uint16_t, uint16_t>{1, 300}),
              seen.end());
    // One entry for each block in use, so the walk and the counter must agree.
    EXPECT_EQ(seen.size(), mem_count_used());
    mem_free(a);
    mem_free(b);
    mem_check(1); // a sound heap passes
}

TEST(Mem, FailNthFailsExactlyThatCall) {
    // Calls are counted whether or not they succeed: the forced failure below is one of the three
    // added.
    const uint32_t calls = mem_calls();
    mem_fail_nth(2);
    void* a = mem_alloc(4);
    void* b = mem_alloc(4);
    void* c = mem_alloc(4);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    // The failure happens once and then disarms itself, so the third call succeeds.
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(mem_calls(), calls + 3);
    mem_free(a);
    mem_free(c);

    mem_fail_nth(1);
    // Zero cancels the failure armed on the line above before any call could meet it.
    mem_fail_nth(0); // off again
    void* d = mem_alloc(4);
    EXPECT_NE(d, nullptr);
    mem_free(d);
}

TEST(Mem, FailedReallocLeavesTheOldBlock) {
    const uint16_t used = mem_count_used();
    char* p = static_cast<char*>(mem_alloc(3));
    std::memcpy(p, "xyz", 3);
    mem_fail_nth(1);
    // Null here means that the caller still owns p, and the checks below confirm its contents,
    // size and count.
    EXPECT_EQ(mem_realloc(p, 1000), nullptr);
    EXPECT_EQ(bytes_of(p, 3), "xyz");
    EXPECT_EQ(mem_size(p), 3);
    EXPECT_EQ(mem_count_used(), used + 1);
    mem_free(p);
    EXPECT_EQ(mem_count_used(), used);
}

struct adjust_case {
    uint16_t offset;
    int16_t amount;
    const char* after; // '?' marks bytes of unspecified content
};

class MemAdjust : public testing::TestWithParam<adjust_case> {};

TEST_P(MemAdjust, InsertsOrRemovesAtTheOffset) {
    const adjust_case c = GetParam();
    char* p = static_cast<char*>(mem_alloc(10));
    // Ten different letters, so that a byte moved to the wrong place shows in the comparison.
    std::memcpy(p, "ABCDEFGHIJ", 10);
    char* q = static_cast<char*>(mem_adjust(p, c.offset, c.amount));
    ASSERT_NE(q, nullptr);
    const std::string want = c.after;
    // Stops the test on a wrong size, because the loop below indexes got by the length of want.
    ASSERT_EQ(mem_size(q), want.size());
    std::string got = bytes_of(q, mem_size(q));
    for (size_t i = 0; i < want.size(); ++i) {
        // Inserted bytes have no defined value, so they are masked in the result before it is
        // compared.
        if (want[i] == '?') got[i] = '?';
    }
    EXPECT_EQ(got, want);
    mem_free(q);
}

// A removal that would run past the end is moved back so that it still takes the full amount:
// offset 9 with -3 acts at 7 and leaves "ABCDEFG". An insertion beyond the end is moved to the
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemAdjust,
    testing::Values(adjust_case{3, 2, "ABC??DEFGHIJ"}, adjust_case{0, 1, "?ABCDEFGHIJ"},
                    adjust_case{10, 2, "ABCDEFGHIJ??"},
                    adjust_case{40, 3, "ABCDEFGHIJ???"}, // beyond: at the end
                    adjust_case{3, -2, "ABCFGHIJ"}, adjust_case{0, -3, "DEFGHIJ"},
                    adjust_case{6, -3, "ABCDEFJ"}, adjust_case{7, -3, "ABCDEFG"},
                    adjust_case{9, -3, "ABCDEFG"}, adjust_case{40, -3, "ABCDEFG"},
                    adjust_case{4, 0, "ABCDEFGHIJ"}));

// Null is not a failure here: no bytes remain, so the block is freed and must not be freed again.
TEST(MemAdjust, RemovingEverythingFreesTheBlock) {
    const uint16_t used = mem_count_used();
    void* p = mem_alloc(10);
    EXPECT_EQ(mem_adjust(p, 0, -10), nullptr);
    EXPECT_EQ(mem_count_used(), used);
}

// Null with the block intact means that growth failed, so the caller must still free p.
TEST(MemAdjust, FailedGrowthLeavesTheBlock) {
    char* p = static_cast<char*>(mem_alloc(4));
    std::memcpy(p, "wxyz", 4);
    mem_fail_nth(1);
    EXPECT_EQ(mem_adjust(p, 1, 5), nullptr);
    EXPECT_EQ(bytes_of(p, 4), "wxyz");
    EXPECT_EQ(mem_size(p), 4);
    mem_free(p);
}

// 65530 plus 6 is 65536, which would become 0 in 16 bits. The growth has to be refused, with the
// block and its last byte unchanged.
TEST(MemAdjust, GrowthPastSixteenBitsFailsInsteadOfWrapping) {
    char* p = static_cast<char*>(mem_alloc(65530));
    p[65529] = 'z';
    EXPECT_EQ(mem_adjust(p, 0, 6), nullptr);
    EXPECT_EQ(mem_size(p), 65530);
    EXPECT_EQ(p[65529], 'z');
    mem_free(p);
}

TEST(MemAdjust, RemovingMoreThanTheBlockPanics) {
    child_result r = run_in_child([] {
        void* p = mem_alloc(10);
        mem_adjust(p, 0, -11);
    });
    EXPECT_EQ(r.out, "\r\n*** PANIC *** FACILITY=21H FUNCTION=011H\r\n");
    EXPECT_EQ(r.status, 3);
}

exit_handler_entry show_record;
// Runs as an exit handler once the panic line is out, so it can report what the heap check stored
// before the process ended.
void print_record() {
    child_say("code=" + std::to_string(mem_heap_failure.code));
}

struct damage_case {
    const char* name;
    void (*act)(void* damaged);
    const char* record;
};

class HeapDamage : public testing::TestWithParam<damage_case> {};

TEST_P(HeapDamage, PanicsWithTheFailureRecordFilled) {
    const damage_case c = GetParam();
    child_result r = run_in_child([&] {
        // Registered before the damage is done, since the handler is the only way to see the
        // record after the panic.
        exit_add(&show_record, print_record);
        void* keep = mem_alloc(8);
        // The damaged block lies between two other allocations, so the heap holds more than the
        // block whose header is broken.
        char* p = static_cast<char*>(mem_alloc(8));
        mem_alloc(8);
        std::memset(p - 16, 0x55, 16); // an underrun over the block's header
        (void)keep;
        c.act(p);
    });
    EXPECT_EQ(r.out, std::string("\r\n*** PANIC *** FACILITY=21H FUNCTION=010H\r\n") + c.record);
    EXPECT_EQ(r.status, 3);
}

// The code tells which check found the damage: mem_check passes on its own argument, 7 here, the
// walk and the count give -1, and free and realloc give 2.
INSTANTIATE_TEST_SUITE_P(
    Checks, HeapDamage,
    testing::Values(damage_case{"Check", [](void*) { mem_check(7); }, "code=7"},
                    damage_case{"Walk",
                                [](void*) { mem_walk([](void*, uint16_t, uint16_t) {}, nullptr); },
                                "code=-1"},
                    damage_case{"CountUsed", [](void*) { mem_count_used(); }, "code=-1"},
                    damage_case{"Free", [](void* p) { mem_free(p); }, "code=2"},
                    damage_case{"Realloc", [](void* p) { mem_realloc(p, 20); }, "code=2"}),
    [](const testing::TestParamInfo<damage_case>& i) { return std::string(i.param.name); });

TEST(MemMarks, AreRecordedOnce) {
    mem_marks();
    void* probe1 = nullptr;
    const uint32_t free1 = mem_start_marks(&probe1);
    // Holding 1000 bytes changes the heap between the two calls, so marks recorded a second time
    // could differ from the first.
    void* hold = mem_alloc(1000);
    mem_marks();
    void* probe2 = nullptr;
    const uint32_t free2 = mem_start_marks(&probe2);
    mem_free(hold);
    EXPECT_NE(probe1, nullptr);
    EXPECT_EQ(probe1, probe2);
    EXPECT_EQ(free1, free2);
}

} // namespace
