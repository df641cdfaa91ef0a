// Devices, named by three letters, and io_open, the one call that opens
// anything: "XYZ:name" goes to device XYZ when installed, every other name
// to the default device "FIL" and through the filing-system manager.
#pragma once
#include "io/fs.h"

struct device {
    device* next;
    char name[4];
    void (*install)();
    void (*remove)();
    err_t (*open)(channel* handle, char* name, uint16_t mode);
};

extern device* dev_list; // head; "FIL" alone at load

device* dev_find(const char* name, device*** link); // case-insensitive; link may be null
void dev_add(device* dev);                          // ignored when the name is installed
void dev_add_chain(device* first);
void dev_install(device* const* chains); // null-terminated array, then the exit handler
err_t dev_remove(const char* name);

// Opens name with mode. Names longer than 127 bytes give E_BAD_NAME.
err_t io_open(channel* handle, const char* name, uint16_t mode);
// As io_open; with mode action 4 the full name of the file created is
// copied back into name.
err_t io_open_named(channel* handle, fs_name& name, uint16_t mode);
