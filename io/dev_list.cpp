// The device list: devices found by their three-letter name, the most
// recently added first, and the exit handler that lets each one go.
#include "io/dev.h"

#include "runtime/exit.h"
#include "runtime/str.h"

namespace {

exit_handler_entry dev_exit_entry;
bool exit_handler_added = false;

void dev_exit_handler() {
    for (device* d = dev_list; d; d = d->next) {
        if (d->remove) d->remove();
    }
}

} // namespace

device* dev_find(const char* name, device*** link) {
    for (device** at = &dev_list; *at; at = &(*at)->next) {
        if (str_compare_fold(name, (*at)->name) == 0) {
            if (link) *link = at;
            return *at;
        }
    }
    return nullptr;
}

void dev_add(device* dev) {
    if (dev_find(dev->name, nullptr)) return;
    dev->next = dev_list;
    dev_list = dev;
    if (dev->install) dev->install();
}

void dev_add_chain(device* first) {
    while (first) {
        device* next = first->next; // adding overwrites it
        dev_add(first);
        first = next;
    }
}

void dev_install(device* const* chains) {
    for (; *chains; ++chains)
        dev_add_chain(*chains);
    // The entry is static: linking it a second time would break the list.
    if (!exit_handler_added) {
        exit_add(&dev_exit_entry, dev_exit_handler);
        exit_handler_added = true;
    }
}

err_t dev_remove(const char* name) {
    device** link = nullptr;
    device* d = dev_find(name, &link);
    if (!d) return 0;
    *link = d->next;
    if (d->remove) d->remove();
    return 0;
}
