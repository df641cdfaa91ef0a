// The poller: each completion signal is offered to the enabled entries of
// the active list before the waiting caller takes it as its own.
#include "io/sem.h"

#include "runtime/mem.h"

namespace {

list_node active_list = {&active_list, &active_list};

// An entry that returns 2 has finished and stays disabled.
constexpr int16_t POLL_DONE = 2;

} // namespace

poll_entry* poll_add(int16_t (*handler)(void*), void* arg) {
    auto* e = static_cast<poll_entry*>(mem_alloc(sizeof(poll_entry)));
    if (!e) return nullptr;
    e->handler = handler;
    e->arg = arg;
    e->enabled = 0;
    list_append(&e->link, &active_list);
    return e;
}

void poll_enable(poll_entry* entry, uint16_t flag) {
    entry->enabled = flag;
}

void poll_remove(poll_entry* entry) {
    if (!entry) return;
    entry->handler = nullptr;
    list_unlink(&entry->link);
    mem_free(entry);
}

void io_signal() {
    sem_signal(io_semaphore);
}

void io_poll() {
    for (;;) {
        sem_wait(io_semaphore);
        int16_t claimed = 0;
        for (list_node* n = active_list.next; n != &active_list && !claimed; n = n->next) {
            auto* e = list_owner<poll_entry>(n);
            if (!e->enabled) continue;
            // Disabled during the call, so that a nested poll skips it.
            e->enabled = 0;
            claimed = e->handler(e->arg);
            if (claimed != POLL_DONE) e->enabled = 1;
        }
        if (!claimed) return;
    }
}
