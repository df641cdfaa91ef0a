// Requests on channel objects: issuing, completing, waiting, the default
// handler's generic types, layers, and the guard on closed objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"
#include "runtime/str.h"
#include "support/child.h"

namespace {

// A channel that logs what reaches it. Reads give "abc" cut to the length
// asked; writes and seeks record their arguments.
struct probe_record {
    // Must stay the first member: the handler receives an io_object pointer and casts it to the
    // whole record, which is only valid while both share one address.
    io_object head;
    // One digit per request, in order of arrival. channel_alloc zero-fills everything past the
    // head, so a new record starts with an empty string and str_append can be used at once.
    char log[64];
    uint16_t last_count;
    uint16_t last_mode;
};

// The digit is logged before the type is looked at, so a request that the default handler later
// refuses still leaves its mark. Only the last decimal digit is kept. Read, write and seek are
// completed here through io_complete; the others, close and attach among them, get their meaning
// from io_default_handler.
int16_t probe_handler(io_object* self, io_request_block* rb) {
    auto* p = reinterpret_cast<probe_record*>(self);
    char t[8];
    t[0] = static_cast<char>('0' + rb->type % 10);
    t[1] = '\0';
    str_append(p->log, sizeof p->log, t);
    switch (rb->type) {
    case req_read: {
        auto* count = static_cast<uint16_t*>(rb->arg2);
        // The count is both input and output: the caller's room goes in, the bytes delivered come
        // out. It is lowered before the copy, so a request for 8 copies 3 bytes, one for 2 copies
        // 2 and one for 0 copies none.
        if (*count > 3) *count = 3;
        std::memcpy(rb->arg1, "abc", *count);
        io_complete(rb, 0);
        return 0;
    }
    case req_write:
        p->last_count = *static_cast<uint16_t*>(rb->arg2);
        io_complete(rb, 0);
        return 0;
    case req_seek:
        // arg1 carries the mode and arg2 the position. Doubling the position in place shows that
        // the value travels both ways: 21 goes in and 42 comes out.
        p->last_mode = *static_cast<uint16_t*>(rb->arg1);
        *static_cast<int32_t*>(rb->arg2) *= 2;
        io_complete(rb, 0);
        return 0;
    default:
        return io_default_handler(self, rb);
    }
}

channel probe_open() {
    channel h = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a handle. After a failed allocation the caller gets null.
    EXPECT_EQ(channel_alloc(&h, sizeof(probe_record), probe_handler), 0);
    return h;
}
const char* log_of(channel h) {
    return reinterpret_cast<probe_record*>(h)->log;
}

// Refuses by its return value alone and never calls io_complete, so storing the status and
// signalling are left to whoever issued the request. It refuses close as well, which is why the
// tests using it release the channel with mem_free.
int16_t refuse_handler(io_object*, io_request_block*) {
    return E_READ_FAILED;
}

// Completes later. The block dies with the issuer's call; the status word
// lives on in the waiter's frame, so that is what the handler keeps.
io_request_block held = {};
int16_t hold_handler(io_object*, io_request_block* rb) {
    *rb->status = E_PENDING;
    // The copy is taken whole, so its status pointer still leads to the waiter's word after this
    // block is gone. A non-null held.status also marks that a request is outstanding.
    held = *rb;
    return 0;
}
// Runs as an idle handler, possibly in many rounds. Clearing held.status before completing makes
// it finish a held request once; later rounds find null and do nothing. The status 7 is what the
// waiting io_request then returns.
void finish_held(void*) {
    if (held.status) {
        io_request_block rb = held;
        held.status = nullptr;
        io_complete(&rb, 7);
    }
}

// The exact bytes a panicking child writes, line ends included. The number in the names of the
// panic tests is the facility shifted left by ten bits plus the function: 21H and 029H give 8400H
// + 29H = 8429H.
std::string panic_line(const char* facility, const char* function) {
    return std::string("\r\n*** PANIC *** FACILITY=") + facility + "H FUNCTION=" + function +
           "H\r\n";
}

using Requests = IoTest;

TEST_F(Requests, ChannelAllocZeroFillsAndLinksTheRecordToItself) {
    channel h = nullptr;
    ASSERT_EQ(channel_alloc(&h, 40, probe_handler), 0);
    ASSERT_NE(h, nullptr);
    // A link to itself means that no layer is attached: requests start at the channel's own
    // handler.
    EXPECT_EQ(h->link, h);
    EXPECT_EQ(h->handler, probe_handler);
    const auto* bytes = reinterpret_cast<const unsigned char*>(h);
    // Starts behind the head, whose link and handler have just been shown to be set.
    for (size_t i = sizeof(io_object); i < 40; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(Requests, ChannelAllocFailures) {
    channel h = reinterpret_cast<channel>(&h); // a marker that must survive
    const channel marker = h;
    // Makes the next allocation fail, so the first call runs out of memory. The second is refused
    // for its size, one byte short of a head. Neither may write the caller's handle.
    mem_fail_nth(1);
    EXPECT_EQ(channel_alloc(&h, sizeof(probe_record), probe_handler), E_NO_MEMORY);
    EXPECT_EQ(h, marker);
    EXPECT_EQ(channel_alloc(&h, sizeof(io_object) - 1, probe_handler), E_BAD_ARGS);
    EXPECT_EQ(h, marker);
}

TEST_F(Requests, ReadWriteAndSeekCarryTheirArguments) {
    channel h = probe_open();
    char buf[8] = {};
    // io_read returns the count as the handler left it, so asking for 8 yields 3.
    EXPECT_EQ(io_read(h, buf, 8), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(io_read(h, buf, 2), 2);
    EXPECT_EQ(io_read(h, buf, 0), 0);
    EXPECT_EQ(io_write(h, "hello", 5), 0); // the count is not returned
    EXPECT_EQ(reinterpret_cast<probe_record*>(h)->last_count, 5);
    int32_t pos = 21;
    EXPECT_EQ(io_seek(h, seek_end, &pos), 0);
    EXPECT_EQ(pos, 42);
    EXPECT_EQ(reinterpret_cast<probe_record*>(h)->last_mode, seek_end);
    // Three reads log 1 each, the write logs 2, and the seek logs 0, the last digit of its type.
    // The close comes after this check and so is not in the string.
    EXPECT_STREQ(log_of(h), "11120");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(Requests, ReadLongerThanACountCanSayIsRefusedWithoutARequest) {
    channel h = probe_open();
    char buf[4];
    // 32768 is one more than the largest int16_t, 32767. The empty log below shows that the
    // refusal comes before the handler is reached.
    EXPECT_EQ(io_read(h, buf, 32768), E_BAD_ARGS);
    EXPECT_EQ(io_read(h, buf, 65535), E_BAD_ARGS);
    EXPECT_STREQ(log_of(h), "");
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(Requests, AnImmediateRefusalBecomesTheFinalStatus) {
    channel h = nullptr;
    ASSERT_EQ(channel_alloc(&h, sizeof(io_object), refuse_handler), 0);
    char buf[4];
    int16_t status = 99;
    // The refusal is both returned and stored, replacing the 99. The issuer also signals for it,
    // so a caller who waits on the status afterwards does not hang.
    EXPECT_EQ(io_issue(h, req_read, &status, buf, nullptr), E_READ_FAILED);
    EXPECT_EQ(status, E_READ_FAILED);
    io_wait(&status); // consumes the signal the issuer gave
    EXPECT_EQ(io_request(h, req_flush, nullptr, nullptr), E_READ_FAILED);
    EXPECT_EQ(io_read(h, buf, 4), E_READ_FAILED);
    EXPECT_EQ(io_write(h, buf, 4), E_READ_FAILED);
    // io_close would be refused like every other request to this handler, so the record is freed
    // directly.
    mem_free(h);
}

TEST_F(Requests, ForwardTouchesNeitherStatusNorSemaphore) {
    channel h = nullptr;
    ASSERT_EQ(channel_alloc(&h, sizeof(io_object), refuse_handler), 0);
    int16_t status = 99;
    const int16_t before = sem_value(io_semaphore);
    // The same refusal as with io_issue, but only as a return value: the 99 stays and no signal is
    // given. A forwarded request still belongs to its first issuer, who does that accounting once.
    EXPECT_EQ(io_forward(h, req_read, &status, nullptr, nullptr), E_READ_FAILED);
    EXPECT_EQ(status, 99);
    EXPECT_EQ(sem_value(io_semaphore), before);
    mem_free(h);
}

// A request that completes later, while the waiter has taken a signal that
// was not its own: the wait gives that one back.
TEST_F(Requests, WaitGivesBackTheSignalsOfOtherCompletions) {
    channel h = nullptr;
    ASSERT_EQ(channel_alloc(&h, sizeof(io_object), hold_handler), 0);
    // Has to be in the list before the request is made, since only an idle round can complete what
    // hold_handler keeps.
    idle_entry* idle = idle_add(finish_held, nullptr);
    const int16_t before = sem_value(io_semaphore);
    io_signal(); // someone else's completion, not yet consumed
    // The wait first takes the foreign signal and finds its own status still pending. An idle
    // round then completes the request with 7 and signals, and the foreign unit goes back.
    // Starting from a count of n, it ends at n + 1.
    EXPECT_EQ(io_request(h, req_read, nullptr, nullptr), 7);
    const int16_t after = sem_value(io_semaphore);
    idle_remove(idle);
    mem_free(h);
    EXPECT_EQ(after, before + 1);
    if (after > before) io_poll(); // the other completion's signal, still there
}

TEST_F(Requests, WaitingForARequestNobodyCompletesPanics8008) {
    // A panic ends the process, so it has to happen in a child. No idle handler is added there, so
    // the held request can never complete; if the call came back, "returned" would spoil the
    // expected output.
    child_result r = run_in_child([] {
        channel h = nullptr;
        channel_alloc(&h, sizeof(io_object), hold_handler);
        io_request(h, req_read, nullptr, nullptr);
        child_say("returned");
    });
    EXPECT_EQ(r.out, panic_line("20", "008")) << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

struct type_case {
    uint16_t type;
    err_t status;
};

// googletest finds this function by argument-dependent lookup and prints the type number where it
// would otherwise dump the raw bytes of the parameter.
void PrintTo(const type_case& c, std::ostream* os) {
    *os << "type " << c.type;
}

class DefaultHandler : public IoTest, public testing::WithParamInterface<type_case> {};

TEST_P(DefaultHandler, CompletesTheGenericTypesAndRefusesTheRest) {
    channel h = nullptr;
    ASSERT_EQ(channel_alloc(&h, sizeof(io_object), io_default_handler), 0);
    char buf[4];
    uint16_t count = 4;
    EXPECT_EQ(io_request(h, GetParam().type, buf, &count), GetParam().status);
    // A refused request must leave the object as it was: same handler, still linked to itself, and
    // still able to be closed.
    EXPECT_EQ(h->handler, io_default_handler);
    EXPECT_EQ(h->link, h);
    EXPECT_EQ(io_close(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DefaultHandler,
    testing::Values(type_case{req_nop, 0}, type_case{req_read, E_BAD_REQUEST},
                    type_case{req_write, E_BAD_REQUEST}, type_case{7, E_BAD_REQUEST},
                    type_case{8, E_BAD_REQUEST}, type_case{req_flush, E_BAD_REQUEST},
                    type_case{req_seek, E_BAD_REQUEST}, type_case{req_set_size, E_BAD_REQUEST},
                    type_case{12, E_BAD_REQUEST}, type_case{0xFFFF, E_BAD_REQUEST}));

TEST_F(Requests, TypeZeroPanics8429) {
    child_result r = run_in_child([] {
        channel h = probe_open();
        io_request(h, req_none, nullptr, nullptr);
        child_say("returned");
    });
    EXPECT_EQ(r.out, panic_line("21", "029")) << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

TEST_F(Requests, CloseOfANullHandleIssuesNothing) {
    // Compared before and after, the number of calls shows that closing null does not even touch
    // the memory manager.
    const uint32_t calls = mem_calls();
    EXPECT_EQ(io_close(nullptr), 0);
    EXPECT_EQ(mem_calls(), calls);
}

struct closed_case {
    const char* what;
    bool layered;
    int request; // 0 read, 1 close again, 2 nop
};

class ClosedObject : public IoTest, public testing::WithParamInterface<closed_case> {};

TEST_P(ClosedObject, ARequestOnAJustClosedHandlePanics8428) {
    const closed_case c = GetParam();
    child_result r = run_in_child([c] {
        channel h = probe_open();
        if (c.layered) io_request(h, req_attach, upper_layer_new(), nullptr);
        // A failed close would add its text to the child's output, so it cannot pass for the
        // expected panic.
        if (io_close(h) != 0) child_say("close failed");
        char buf[4];
        if (c.request == 0) io_read(h, buf, 4);
        if (c.request == 1) io_close(h);
        if (c.request == 2) io_request(h, req_nop, nullptr, nullptr);
        child_say("returned");
    });
    EXPECT_EQ(r.out, panic_line("21", "028")) << hex(r.out);
    EXPECT_EQ(r.status, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedObject,
    testing::Values(closed_case{"read", false, 0}, closed_case{"closeAgain", false, 1},
                    closed_case{"nop", false, 2}, closed_case{"readAfterLayeredClose", true, 0}),
    [](const testing::TestParamInfo<closed_case>& i) { return std::string(i.param.what); });

TEST_F(Requests, ClosedRecordsAreFreedAsTheGuardMovesOn) {
    // Twenty open and close rounds would leave twenty records if the guard never let go; the bound
    // allows four above the starting figure.
    const uint16_t used = mem_count_used();
    for (int i = 0; i < 20; ++i) {
        channel h = probe_open();
        ASSERT_EQ(io_close(h), 0);
    }
    // Only the last few closed records are still held for the guard.
    EXPECT_LE(mem_count_used(), used + 4);
}

TEST_F(Requests, LayersRouteRequestsAndDetachRestoresTheChannel) {
    channel h = probe_open();
    upper_layer* a = upper_layer_new();
    upper_layer* b = upper_layer_new();
    char buf[8] = {};
    ASSERT_EQ(io_request(h, req_attach, a, nullptr), 0);
    // Channel and layer form a ring: the channel's link names the top layer, and the lowest
    // layer's link leads back to the channel.
    EXPECT_EQ(h->link, &a->head);
    EXPECT_EQ(a->head.link, h);
    EXPECT_EQ(io_read(h, buf, 8), 3);
    // The probe supplies "abc" and the layer turns it into capitals on the way back up.
    EXPECT_STREQ(buf, "ABC");
    EXPECT_EQ(a->requests, 1);

    // A second layer goes on top; the attach passes down through the first.
    ASSERT_EQ(io_request(h, req_attach, b, nullptr), 0);
    EXPECT_EQ(h->link, &b->head);
    EXPECT_EQ(b->head.link, &a->head);
    EXPECT_EQ(io_read(h, buf, 2), 2);
    EXPECT_EQ(b->requests, 1);
    // The first layer has seen the first read, the attach of the second layer and the second read.
    // The second layer has seen only the last of these.
    EXPECT_EQ(a->requests, 3);

    // Detach takes off the top layer, so the layers leave in the reverse order of their arrival.
    ASSERT_EQ(io_request(h, req_detach, nullptr, nullptr), 0);
    EXPECT_EQ(h->link, &a->head);
    ASSERT_EQ(io_request(h, req_detach, nullptr, nullptr), 0);
    EXPECT_EQ(h->link, h);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(io_read(h, buf, 8), 3);
    EXPECT_STREQ(buf, "abc"); // the channel's own handler again
    // Three so far plus both detaches. The second layer counted one read and its own detach, and
    // the last read reached neither.
    EXPECT_EQ(a->requests, 5);
    EXPECT_EQ(b->requests, 2);
    // Attach logs 5, read 1 and detach 6. The string is attach, read, attach, read, detach,
    // detach, read: each request came all the way down to the channel, whatever lay above it.
    EXPECT_STREQ(log_of(h), "5151661");
    // Detaching hands the layers back without freeing them, so the test that made them releases
    // them.
    mem_free(a);
    mem_free(b);
    EXPECT_EQ(io_close(h), 0);
}

TEST_F(Requests, CloseThroughALayerClosesTheChannelBelow) {
    channel h = probe_open();
    ASSERT_EQ(io_request(h, req_attach, upper_layer_new(), nullptr), 0);
    EXPECT_EQ(io_close(h), 0);
    // The record can still be read here because recently closed ones are held back. The closed
    // handler and the self link make a later request on the old handle end in the guard instead of
    // in a layer.
    EXPECT_EQ(h->handler, io_closed_handler);
    EXPECT_EQ(h->link, h);
}

} // namespace
