// The poller: completion signals offered to the active list before the
// waiting caller takes one as its own.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"

namespace {

// Entries of a test share one log, so the marks in it show the order in which signals were
// offered.
struct poller {
    std::string* log;
    char mark;
    int claims_left; // answers 1 this many times, then 0
    int16_t final_answer = 0;
};

// Logs the offer first and answers after. An answer of 1 claims the signal, 0 passes it on, and 2
// claims it and disables the entry.
int16_t offer(void* arg) {
    auto* p = static_cast<poller*>(arg);
    *p->log += p->mark;
    if (p->claims_left > 0) {
        --p->claims_left;
        return 1;
    }
    return p->final_answer;
}

using Poller = IoTest;

TEST_F(Poller, SignalThenPollWithNoEntriesLeavesTheCount) {
    const int16_t before = sem_value(io_semaphore);
    io_signal();
    EXPECT_EQ(sem_value(io_semaphore), before + 1);
    io_poll();
    EXPECT_EQ(sem_value(io_semaphore), before);
}

TEST_F(Poller, AnEntryThatClaimsMakesThePollWaitForTheNextSignal) {
    std::string log;
    poller a = {&log, 'a', 2};
    poller b = {&log, 'b', 0};
    poll_entry* ea = poll_add(offer, &a);
    poll_entry* eb = poll_add(offer, &b);
    ASSERT_TRUE(ea && eb);
    poll_enable(ea, 1);
    poll_enable(eb, 1);
    const int16_t before = sem_value(io_semaphore);
    // All three are given before the poll, because two are claimed and the poll would wait without
    // a third.
    io_signal();
    io_signal();
    io_signal();
    io_poll();
    // a claims the first two signals; the third passes a and b and is the caller's.
    EXPECT_EQ(log, "aaab");
    EXPECT_EQ(sem_value(io_semaphore), before);
    EXPECT_EQ(ea->enabled, 1);
    // The entries point at locals of this test, so they must go before it returns.
    poll_remove(ea);
    poll_remove(eb);
}

TEST_F(Poller, AnEntryThatReturnsTwoStaysDisabledUntilEnabledAgain) {
    std::string log;
    poller a = {&log, 'a', 0, 2};
    poller b = {&log, 'b', 0};
    poll_entry* ea = poll_add(offer, &a);
    poll_entry* eb = poll_add(offer, &b);
    poll_enable(ea, 1);
    poll_enable(eb, 1);
    // 2 also claims the signal it was offered.
    io_signal();
    io_signal();
    // a answers 2 to the first signal and is disabled, so the second goes to b alone and ends the
    // poll.
    io_poll();
    EXPECT_EQ(log, "ab");
    EXPECT_EQ(ea->enabled, 0);
    io_signal();
    io_poll();
    io_signal();
    io_poll();
    EXPECT_EQ(log, "abbb");
    // Enabled again, a is asked before b and now passes the signal on, which adds ab to the log.
    poll_enable(ea, 1);
    a.final_answer = 0;
    io_signal();
    io_poll();
    EXPECT_EQ(log, "abbbab");
    poll_remove(ea);
    poll_remove(eb);
}

TEST_F(Poller, EntriesStartDisabledAndRemovedOnesAreNotOffered) {
    std::string log;
    poller a = {&log, 'a', 0};
    poll_entry* ea = poll_add(offer, &a);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->enabled, 0);
    io_signal();
    io_poll();
    EXPECT_EQ(log, "");
    poll_enable(ea, 1);
    // Removed while still enabled, so the empty log shows that it is gone from the list, not just
    // disabled.
    poll_remove(ea);
    poll_remove(nullptr);
    io_signal();
    io_poll();
    EXPECT_EQ(log, "");
}

TEST_F(Poller, AddWithoutMemoryGivesNull) {
    std::string log;
    poller a = {&log, 'a', 0};
    mem_fail_nth(1);
    // A failed poll_add leaves nothing behind: the next signal goes straight to the caller.
    EXPECT_EQ(poll_add(offer, &a), nullptr);
    io_signal();
    io_poll();
    EXPECT_EQ(log, "");
}

} // namespace
