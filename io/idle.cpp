// The idle list and the wait that runs it: a waiter whose semaphore count
// is negative can only make progress through what the idle handlers do.
#include "io/sem.h"

#include "runtime/exit.h"
#include "runtime/mem.h"

namespace {

list_node idle_list = {&idle_list, &idle_list};

} // namespace

idle_entry* idle_add(void (*fn)(void*), void* arg) {
    auto* e = static_cast<idle_entry*>(mem_alloc(sizeof(idle_entry)));
    if (!e) return nullptr;
    e->fn = fn;
    e->arg = arg;
    list_append(&e->link, &idle_list);
    return e;
}

void idle_remove(idle_entry* entry) {
    if (!entry) return;
    entry->fn = nullptr;
    list_unlink(&entry->link);
    mem_free(entry);
}

void idle_run() {
    // The next link is read after the call: a handler must not remove itself.
    for (list_node* n = idle_list.next; n != &idle_list; n = n->next) {
        auto* e = list_owner<idle_entry>(n);
        e->fn(e->arg);
    }
}

void sem_wait(int16_t index) {
    if (sem_add(index, -1) >= 0) return;
    if (heap_check_switch) mem_check(-1);
    while (sem_value(index) < 0) {
        // Nothing is left that could raise the count: waiting would never end.
        if (idle_list.next == &idle_list) lib_panic(PANIC_SEMAPHORE_STUCK);
        idle_run();
    }
}
