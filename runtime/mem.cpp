// Memory: host heap blocks, each behind a header that puts it on the list of
// the library's own blocks. The host heap is taken as healthy; the checks
// look at the headers, which is where the library's own damage shows.
#include "runtime/mem.h"
#include "runtime/mem_testing.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/exit.h"

heap_failure mem_heap_failure = {0, 0};

namespace {

constexpr uint32_t BLOCK_MAGIC = 0x4B4C4241; // "ABLK"

struct alignas(std::max_align_t) block_head {
    list_node link; // first, so a list node is its block head
    uint32_t magic;
    uint16_t size; // the size asked
};

list_node blocks = {&blocks, &blocks};
uint32_t call_count = 0;
uint32_t fail_at = 0; // call number that fails; 0: none

uint32_t start_free = 0;
void* start_probe = nullptr;
bool marks_taken = false;

block_head* head_of(const void* block) {
    return reinterpret_cast<block_head*>(const_cast<char*>(static_cast<const char*>(block)) -
                                         sizeof(block_head));
}
void* body_of(block_head* h) {
    return reinterpret_cast<char*>(h) + sizeof(block_head);
}

bool sound(const block_head* h) {
    return h->magic == BLOCK_MAGIC && h->link.next->prev == &h->link &&
           h->link.prev->next == &h->link;
}

[[noreturn]] void heap_damaged(int16_t code, uint32_t value) {
    mem_heap_failure.code = code;
    mem_heap_failure.value = value;
    lib_panic(PANIC_HEAP);
}

uint32_t address_bits(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A block handed back by a caller must be one of ours and intact.
block_head* checked_head(const void* block) {
    block_head* h = head_of(block);
    if (!sound(h)) heap_damaged(2, address_bits(block));
    return h;
}

// Counts the call; true when this is the call the test hook picked to fail.
bool call_fails() {
    ++call_count;
    if (fail_at != 0 && call_count == fail_at) {
        fail_at = 0;
        return true;
    }
    return false;
}

void* alloc_block(uint16_t size) {
    auto* h = static_cast<block_head*>(std::malloc(sizeof(block_head) + size));
    if (!h) return nullptr;
    h->magic = BLOCK_MAGIC;
    h->size = size;
    list_append(&h->link, &blocks);
    return body_of(h);
}

void count_in_use(void* arg, uint16_t in_use, uint16_t) {
    if (in_use) ++*static_cast<uint16_t*>(arg);
}

} // namespace

void* mem_alloc(uint16_t size) {
    if (call_fails() || size == 0) return nullptr;
    return alloc_block(size);
}

void mem_free(void* block) {
    if (!block) return;
    block_head* h = checked_head(block);
    list_unlink(&h->link);
    h->magic = 0;
    std::free(h);
}

void* mem_realloc(void* block, uint16_t size) {
    if (call_fails()) return nullptr;
    if (!block) return size == 0 ? nullptr : alloc_block(size);
    if (size == 0) {
        mem_free(block);
        return nullptr;
    }
    block_head* h = checked_head(block);
    auto* moved = static_cast<block_head*>(std::realloc(h, sizeof(block_head) + size));
    if (!moved) return nullptr;
    // The copy kept its links; the neighbours still point at the old place.
    moved->link.next->prev = &moved->link;
    moved->link.prev->next = &moved->link;
    moved->size = size;
    return body_of(moved);
}

uint16_t mem_size(const void* block) {
    return checked_head(block)->size;
}

void* mem_adjust(void* block, uint16_t offset, int16_t amount) {
    auto* p = static_cast<char*>(block);
    const int32_t size = mem_size(block);
    const int32_t at = offset > size ? size : offset;
    const int32_t new_size = size + amount;
    if (amount <= 0) {
        if (-amount > size) lib_panic(PANIC_ADJUST);
        if (at < new_size) std::memmove(p + at, p + at - amount, size - (at - amount));
    } else if (new_size > UINT16_MAX) {
        return nullptr; // a 16-bit size cannot grow past 65535
    }
    p = static_cast<char*>(mem_realloc(block, static_cast<uint16_t>(new_size)));
    if (p && amount > 0) std::memmove(p + at + amount, p + at, size - at);
    return p;
}

void mem_check(int16_t code) {
    for (list_node* n = blocks.next; n != &blocks; n = n->next) {
        if (!sound(list_owner<block_head>(n))) heap_damaged(code, 0);
    }
}

void mem_walk(mem_walk_fn fn, void* arg) {
    mem_check(-1);
    list_node* last = &blocks;
    for (list_node* n = blocks.next; n != &blocks; n = n->next) {
        auto* h = list_owner<block_head>(n);
        // A callback may damage what the check just passed.
        if (!sound(h)) heap_damaged(1, address_bits(last));
        fn(arg, 1, h->size);
        last = n;
    }
}

uint16_t mem_count_used() {
    uint16_t used = 0;
    mem_walk(count_in_use, &used);
    return used;
}

uint32_t mem_start_marks(void** probe) {
    if (probe) *probe = start_probe;
    return start_free;
}

void mem_marks() {
    if (marks_taken) return;
    marks_taken = true;
    const size_t free_bytes = mallinfo2().fordblks;
    start_free = free_bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(free_bytes);
    start_probe = mem_alloc(2);
    mem_free(start_probe);
}

void mem_fail_nth(uint32_t n) {
    fail_at = n == 0 ? 0 : call_count + n;
}

uint32_t mem_calls() {
    return call_count;
}
