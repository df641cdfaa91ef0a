// Semaphores, idle handlers and the poller that completes requests.
#pragma once
#include <cstdint>

#include "runtime/list.h"

constexpr int16_t SEM_SLOTS = 4;
constexpr int16_t SEM_FREE = -32768; // the marker of a free slot

// The lowest free index, -1 when the table is full; PANIC_SEMAPHORE_COUNT
// for initial < 0.
int16_t sem_create(int16_t initial);
void sem_delete(int16_t index);
int16_t sem_add(int16_t index, int16_t amount); // indivisible; returns the new count
void sem_wait(int16_t index);
void sem_signal(int16_t index);
int16_t sem_value(int16_t index);
// Every call but sem_create: PANIC_SEMAPHORE on an index >= 4 or a free slot.

extern int16_t io_semaphore;       // the I/O semaphore's index, set by lib_start
extern uint16_t heap_check_switch; // when set, sem_wait checks the heap before waiting

struct idle_entry {
    list_node link;
    void (*fn)(void* arg);
    void* arg;
};
idle_entry* idle_add(void (*fn)(void*), void* arg); // null when no memory
void idle_remove(idle_entry* entry);                // null ignored
void idle_run();

struct poll_entry {
    list_node link;
    int16_t (*handler)(void* arg); // non-zero claims the signal; 2 also disables the entry
    void* arg;
    uint16_t enabled;
};
poll_entry* poll_add(int16_t (*handler)(void*), void* arg); // added disabled; null when no memory
void poll_enable(poll_entry* entry, uint16_t flag);
void poll_remove(poll_entry* entry); // null ignored

void io_signal(); // one completion
void io_poll();   // consumes one completion, offering it to the poller entries first
