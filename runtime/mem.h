// Memory: blocks from the host heap, kept on a list of the library's own
// so that the heap check, the walk and the count of used blocks can see them.
#pragma once
#include <cstdint>

void* mem_alloc(uint16_t size);                // null when no memory or size 0
void mem_free(void* block);                    // null is ignored
void* mem_realloc(void* block, uint16_t size); // null block: alloc; size 0: free, null
uint16_t mem_size(const void* block);          // usable size, at least the size asked
void* mem_adjust(void* block, uint16_t offset, int16_t amount); // insert (+) or remove (-) bytes
void mem_check(int16_t code); // heap damaged: record code, PANIC_HEAP
using mem_walk_fn = void (*)(void* arg, uint16_t in_use, uint16_t size);
void mem_walk(mem_walk_fn fn, void* arg); // every block of the library's heap
uint16_t mem_count_used();                // blocks in use
uint32_t mem_start_marks(void** probe);   // the marks recorded at start
void mem_marks();                         // records the start marks (once, at start)

// The heap failure record, filled just before PANIC_HEAP.
struct heap_failure {
    int16_t code;
    uint32_t value;
};
extern heap_failure mem_heap_failure;
