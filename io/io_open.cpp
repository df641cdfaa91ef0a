// io_open: a name of three letters and a colon picks a device; every other
// name goes to the default device. A device always gets a writable copy of
// its name in a full-size buffer, never the caller's string.
#include "io/dev.h"

#include "runtime/str.h"

extern device fil_device; // dev_fil.cpp

namespace {

// The length of name, looking no further than a full name can reach.
uint16_t bounded_length(const char* name) {
    uint16_t len = 0;
    while (len < NAME_MAX_BYTES && name[len] != '\0')
        ++len;
    return len;
}

bool names_device(const char* name, uint16_t len) {
    if (len < 4 || name[3] != ':') return false;
    return len == 4 || name[4] != ':';
}

// Opens name; work receives what the device was given, and, on "FIL" with
// a generated name, the full name of the file created.
err_t open_into(channel* handle, const char* name, uint16_t mode, fs_name& work, device** used) {
    const uint16_t len = bounded_length(name);
    if (len >= NAME_MAX_BYTES) return E_BAD_NAME;
    device* dev = &fil_device;
    const char* pass = name;
    if (names_device(name, len)) {
        char dev_name[4];
        str_copy(dev_name, sizeof dev_name, name);
        if (device* found = dev_find(dev_name, nullptr)) {
            dev = found;
            pass = name + 4;
        }
    }
    buf_fill(work, sizeof work, 0);
    str_copy(work, sizeof work, pass);
    *used = dev;
    return dev->open(handle, work, mode);
}

} // namespace

err_t io_open(channel* handle, const char* name, uint16_t mode) {
    fs_name work;
    device* used = nullptr;
    return open_into(handle, name, mode, work, &used);
}

err_t io_open_named(channel* handle, fs_name& name, uint16_t mode) {
    fs_name work;
    device* used = nullptr;
    const err_t r = open_into(handle, name, mode, work, &used);
    if (r == 0 && (mode & 0x000F) == 0x0004 && used == &fil_device) {
        buf_copy(name, work, sizeof work);
    }
    return r;
}
