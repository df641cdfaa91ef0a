// Panics, exit handlers, the exit call and the circular list primitives.
#pragma once
#include "runtime/types.h"

// Circular doubly linked list with a sentinel head; nodes begin with this.
struct list_node {
    list_node* next;
    list_node* prev;
};
void list_init(list_node* head);                    // an empty list: head points to itself
void list_append(list_node* node, list_node* head); // insert at the tail
void list_unlink(list_node* node);                  // neighbours joined; node's own links kept

// Exit-handler entry: static storage owned by the registering module.
struct exit_handler_entry {
    list_node link;
    void (*fn)();
};
// Registers fn to run at program exit; handlers run first registered, first run.
void exit_add(exit_handler_entry* entry, void (*fn)());

[[noreturn]] void lib_exit(uint16_t status);  // host exit; the exit handlers run
[[noreturn]] void lib_panic(panic_code code); // prints the panic line, status 3
