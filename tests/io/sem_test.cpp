// Semaphores, the idle list and the wait that runs it.
#include <gtest/gtest.h>

#include <string>

#include "io/sem.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"
#include "support/child.h"

namespace {

std::string panic_line(const char* facility, const char* function) {
    return std::string("\r\n*** PANIC *** FACILITY=") + facility + "H FUNCTION=" + function +
           "H\r\n";
}

// In a child every slot can be freed, so the table is seen from its start.
void free_all_slots() {
    // The shared semaphore is the one slot given up here. Deleting a slot that is already free
    // panics, so the loop cannot simply delete every index.
    for (int16_t i = 0; i < SEM_SLOTS; ++i) {
        if (i == io_semaphore) sem_delete(i);
    }
}

TEST(Semaphore, TakesTheLowestFreeSlotAndReportsAFullTable) {
    child_result r = run_in_child([] {
        free_all_slots();
        std::string got;
        for (int i = 0; i < 5; ++i)
            got += std::to_string(sem_create(static_cast<int16_t>(i))) + " ";
        sem_delete(2);
        got += std::to_string(sem_create(9)) + " ";
        got += std::to_string(sem_value(0)) + std::to_string(sem_value(1)) +
               std::to_string(sem_value(2)) + std::to_string(sem_value(3));
        child_say(got);
    });
    // Four creates fill the table and the fifth gives -1. Slot 2 is then freed and is the one
    // handed out again, this time with a count of 9, so the final counts are 0, 1, 9 and 3,
    // written without spaces.
    EXPECT_EQ(r.out, "0 1 2 3 -1 2 0193");
    EXPECT_EQ(r.status, 0);
}

TEST(Semaphore, AddGivesTheNewCountAndSignalAddsOne) {
    const int16_t s = sem_create(5);
    ASSERT_GE(s, 0);
    // 5 - 7 = -2: adding may take a count below zero, although a semaphore cannot be created
    // there. The steps that follow are -2 + 1 = -1, -1 + 300 = 299, and 298 after the wait.
    EXPECT_EQ(sem_add(s, -7), -2);
    EXPECT_EQ(sem_value(s), -2);
    sem_signal(s);
    EXPECT_EQ(sem_value(s), -1);
    EXPECT_EQ(sem_add(s, 300), 299);
    sem_wait(s); // a unit is there: no waiting
    EXPECT_EQ(sem_value(s), 298);
    sem_delete(s);
}

struct bad_index_case {
    const char* what;
    void (*call)();
};

// Gives an index that is within the table but not in use, so that the check for a free slot is
// tested apart from the check of the range.
int16_t free_slot() {
    const int16_t s = sem_create(0);
    sem_delete(s);
    return s;
}

class SemaphoreBadIndex : public testing::TestWithParam<bad_index_case> {};

TEST_P(SemaphoreBadIndex, Panics8006) {
    child_result r = run_in_child([] {
        GetParam().call();
        child_say("returned");
    });
    // Out of range and not in use end in the same panic, whichever call was given the index.
    EXPECT_EQ(r.out, panic_line("20", "006")) << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SemaphoreBadIndex,
    testing::Values(bad_index_case{"value4", [] { sem_value(4); }},
                    bad_index_case{"valueMinus1", [] { sem_value(-1); }},
                    bad_index_case{"valueMin", [] { sem_value(INT16_MIN); }},
                    bad_index_case{"valueFree", [] { sem_value(free_slot()); }},
                    bad_index_case{"addFree", [] { sem_add(free_slot(), 1); }},
                    bad_index_case{"signal4", [] { sem_signal(4); }},
                    bad_index_case{"waitFree", [] { sem_wait(free_slot()); }},
                    bad_index_case{"deleteFree", [] { sem_delete(free_slot()); }},
                    bad_index_case{"delete7", [] { sem_delete(7); }}),
    [](const testing::TestParamInfo<bad_index_case>& i) { return std::string(i.param.what); });

TEST(Semaphore, NegativeInitialCountPanics8007) {
    child_result r = run_in_child([] {
        sem_create(-1);
        child_say("returned");
    });
    EXPECT_EQ(r.out, panic_line("20", "007")) << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

// With a count of zero and no idle handler that could raise it, the wait would last for ever. It
// panics instead of hanging.
TEST(Semaphore, WaitWithNothingThatCouldSignalPanics8008) {
    child_result r = run_in_child([] {
        const int16_t s = sem_create(0);
        sem_wait(s);
        child_say("returned");
    });
    EXPECT_EQ(r.out, panic_line("20", "008")) << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

// Idle handlers that raise the count after a few rounds.
struct raiser {
    int16_t sem;
    int rounds_left;
    std::string* log;
    char mark;
};

void raise_later(void* arg) {
    auto* r = static_cast<raiser*>(arg);
    *r->log += r->mark;
    // Signals only in the round that reaches exactly zero. The counter goes on to -1 and beyond,
    // so further rounds still log but do not signal again.
    if (--r->rounds_left == 0) sem_signal(r->sem);
}

TEST(Semaphore, WaitRunsTheIdleHandlersInOrderUntilTheCountIsRaised) {
    const int16_t s = sem_create(0);
    std::string log;
    // With 100 rounds to go this one never signals during the wait; it is there to show the order.
    // The second raiser signals in its third round.
    raiser a = {s, 100, &log, 'a'};
    raiser b = {s, 3, &log, 'b'};
    idle_entry* ea = idle_add(raise_later, &a);
    idle_entry* eb = idle_add(raise_later, &b);
    ASSERT_TRUE(ea && eb);
    heap_check_switch = 1; // the heap is sound: the check passes
    sem_wait(s);
    heap_check_switch = 0;
    // Three full rounds, each in the order of registration. The unit raised in the third is taken
    // by the wait, which leaves the count at 0.
    EXPECT_EQ(log, "ababab");
    EXPECT_EQ(sem_value(s), 0);

    // Taking out the first entry must leave the second linked, so one round logs a single "b".
    // Once that is removed too, and null has been accepted, another round adds nothing.
    idle_remove(ea);
    log.clear();
    idle_run();
    EXPECT_EQ(log, "b");
    idle_remove(eb);
    idle_remove(nullptr);
    idle_run();
    EXPECT_EQ(log, "b");
    sem_delete(s);
}

TEST(Semaphore, IdleAddWithoutMemoryGivesNullAndLeavesTheListAlone) {
    std::string log;
    raiser a = {0, 100, &log, 'a'};
    mem_fail_nth(1);
    EXPECT_EQ(idle_add(raise_later, &a), nullptr);
    // Had the failed call left an entry in the list, this round would log an "a".
    idle_run();
    EXPECT_EQ(log, "");
}

} // namespace
