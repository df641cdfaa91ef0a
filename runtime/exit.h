// Panics, exit handlers and the exit call.
#pragma once
#include "runtime/list.h"
#include "runtime/types.h"

// Exit-handler entry: static storage owned by the registering module.
struct exit_handler_entry {
    list_node link;
    void (*fn)();
};
// Registers fn to run at program exit; handlers run first registered, first run.
void exit_add(exit_handler_entry* entry, void (*fn)());

[[noreturn]] void lib_exit(uint16_t status);  // host exit; the exit handlers run
[[noreturn]] void lib_panic(panic_code code); // the panic line on standard output, status 3
