// The semaphore table. Every change of a count goes through sem_add, the
// one step that has to stay indivisible against an asynchronous signaller.
//
// The library runs on one thread, and every driver of it completes its
// requests, and signals, inside its handler. A driver may also complete a
// request from a signal handler: that signal can arrive between the read
// and the write of a plain count and lose one of the two changes.
// std::atomic_ref makes each change one indivisible read-modify-write of
// the slot, and a lock-free one, which a signal handler may do.
#include "io/sem.h"

#include <atomic>

#include "runtime/exit.h"

int16_t io_semaphore = -1; // invalid until lib_start creates it
uint16_t heap_check_switch = 0;

namespace {

int16_t counts[SEM_SLOTS] = {SEM_FREE, SEM_FREE, SEM_FREE, SEM_FREE};

// The slot of a semaphore in use; anything else is a programming error.
int16_t& slot(int16_t index) {
    if (static_cast<uint16_t>(index) >= static_cast<uint16_t>(SEM_SLOTS) ||
        counts[index] == SEM_FREE) {
        lib_panic(PANIC_SEMAPHORE);
    }
    return counts[index];
}

static_assert(std::atomic_ref<int16_t>::is_always_lock_free,
              "a count changed by a signal handler needs lock-free atomics");

} // namespace

int16_t sem_create(int16_t initial) {
    if (initial < 0) lib_panic(PANIC_SEMAPHORE_COUNT);
    for (int16_t i = 0; i < SEM_SLOTS; ++i) {
        if (counts[i] == SEM_FREE) {
            counts[i] = initial;
            return i;
        }
    }
    return -1;
}

void sem_delete(int16_t index) {
    slot(index) = SEM_FREE;
}

int16_t sem_add(int16_t index, int16_t amount) {
    std::atomic_ref<int16_t> count(slot(index));
    return static_cast<int16_t>(count.fetch_add(amount) + amount);
}

void sem_signal(int16_t index) {
    sem_add(index, 1);
}

int16_t sem_value(int16_t index) {
    return std::atomic_ref<int16_t>(slot(index)).load();
}
