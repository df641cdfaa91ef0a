// The exit-handler list, the exit call and the panic.
#include "runtime/exit.h"

#include "host/host.h"
#include "runtime/format.h"

namespace {

list_node exit_handlers = {&exit_handlers, &exit_handlers};
uint16_t exit_registered = 0;

constexpr int OUT_FD = 1;

// Runs at host exit. The host runs its own routines last registered first;
// the library's handlers run in the order they were added.
void run_exit_handlers() {
    if (!exit_registered) return;
    for (list_node* n = exit_handlers.next; n != &exit_handlers;) {
        list_owner<exit_handler_entry>(n)->fn();
        n = n->next; // a handler may have added another after itself
    }
}

} // namespace

void exit_add(exit_handler_entry* entry, void (*fn)()) {
    if (!exit_registered) {
        if (host.atexit(run_exit_handlers) != 0) lib_panic(PANIC_EXIT_REGISTER);
        exit_registered = 1;
    }
    entry->fn = fn;
    list_append(&entry->link, &exit_handlers);
}

void lib_exit(uint16_t status) {
    host.exit(status);
    // A replaced exit that came back still ends the program.
    host_posix.exit(status);
    __builtin_unreachable();
}

void lib_panic(panic_code code) {
    char line[64];
    const uint16_t len =
        str_format(line, sizeof line, "\r\n*** PANIC *** FACILITY=%02xH FUNCTION=%03xH\r\n",
                   static_cast<uint16_t>(code >> 10), static_cast<uint16_t>(code & 0x3FF));
    // One write of plain ASCII, as the console would make it; a failed
    // write changes nothing about the end.
    (void)host_retry([&] { return host.write(OUT_FD, line, len); });
    lib_exit(3);
}
