// The allocation-failure hooks of the memory functions, for tests only: the
// programs never fail an allocation on purpose.
#pragma once
#include <cstdint>

// Makes the n-th mem_alloc or mem_realloc from now fail (1 is the next
// call); 0 turns it off.
void mem_fail_nth(uint32_t n);
// Every mem_alloc and mem_realloc made so far.
uint32_t mem_calls();
