// loc_open and the file channel: one host file per channel, no write
// buffer (one host write per write request), the position and size as the
// channel counts them.
#include <cstddef>
#include <cstdint>

#include "localfs/dos.h"
#include "localfs/hostcall.h"
#include "localfs/loc.h"
#include "localfs/loc_internal.h"
#include "localfs/text_layer.h"
#include "runtime/exit.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

constexpr uint16_t ACTION_MASK = 0x000F;
constexpr uint16_t FORMAT_MASK = 0x00F0;
constexpr uint16_t READ_MAX = 0x4000;
constexpr int UNIQUE_TRIES = 26;

struct file_channel {
    io_object head;
    uint16_t mode;
    uint16_t handle;
    int32_t position;
    int32_t size;
};

enum : uint8_t { FROM_START = 0, FROM_END = 2 };

// A failed move of the host file pointer means the handle bookkeeping is
// broken: there is no sound way to go on.
void move_to(uint16_t h, int32_t offset) {
    uint32_t at = 0;
    if (host_call([&] { return dos_seek(h, FROM_START, offset, &at); }) < 0) lib_panic(PANIC_SEEK);
}

bool writable(const file_channel* f) {
    return (f->mode & mode_update) != 0;
}

// A write the host undid for want of room that had crossed the end left
// the file where the write began, shorter than the channel counted: the
// length is taken from the host again.
void follow_host_length(file_channel* f) {
    uint32_t length = 0;
    if (host_call([&] { return dos_seek(f->handle, FROM_END, 0, &length); }) < 0) return;
    if (length < static_cast<uint32_t>(f->size)) f->size = static_cast<int32_t>(length);
    move_to(f->handle, f->position);
}

err_t open_existing(file_channel* f, const char* name, uint16_t mode) {
    uint8_t access = (mode & mode_update) ? DOS_ACCESS_READ_WRITE : DOS_ACCESS_READ;
    uint8_t share = (mode & mode_share) ? DOS_SHARE_DENY_NONE : DOS_SHARE_COMPAT;
    uint16_t h = 0;
    err_t r = host_call([&] { return dos_open(name, access, share, &h); });
    if (r < 0) return r;
    f->handle = h;
    uint32_t length = 0;
    r = host_call([&] { return dos_seek(h, FROM_END, 0, &length); });
    // The channel counts in signed 32 bits: a longer file is refused, not misread.
    if (r == E_OVERFLOW || (r == 0 && length > static_cast<uint32_t>(INT32_MAX))) {
        host_call([&] { return dos_close(h); });
        return E_OVERFLOW;
    }
    if (r < 0) lib_panic(PANIC_SEEK_END);
    f->position = f->size = static_cast<int32_t>(length);
    if ((mode & ACTION_MASK) == mode_open_existing) {
        move_to(h, 0);
        f->position = 0;
    }
    return 0;
}

// The generated name replaces the name part of the last resolution.
err_t open_unique(file_channel* f, char* name) {
    size_t at = static_cast<size_t>(fs_name_parts.drive) + fs_name_parts.dir;
    size_t len = str_length(name);
    if (at > len) at = len;
    char* last =
        str_copy(name + at, static_cast<uint16_t>(NAME_MAX_BYTES - 5 - at), "TEMP.$$A") - 1;
    f->mode |= mode_update;
    err_t r = 0;
    for (int i = 0; i < UNIQUE_TRIES; ++i) {
        if (i > 0) ++*last;
        uint16_t h = 0;
        r = host_call([&] { return dos_create_new(name, &h); });
        if (r == 0) {
            f->handle = h;
            return 0;
        }
        if (r == E_DISK_FULL) return r; // no other name finds room either
    }
    return E_GENERAL;
}

err_t open_host_file(file_channel* f, char* name, uint16_t mode) {
    uint16_t h = 0;
    err_t r = 0;
    switch (mode & ACTION_MASK) {
    case mode_open_existing:
    case mode_append:
        return open_existing(f, name, mode);
    case mode_create:
        r = host_call([&] { return dos_create_new(name, &h); });
        break;
    case mode_replace:
        r = host_call([&] { return dos_create(name, &h); });
        break;
    case mode_unique:
        return open_unique(f, name);
    default:
        return E_BAD_REQUEST;
    }
    if (r == 0) f->handle = h;
    return r;
}

err_t file_read(file_channel* f, void* buf, uint16_t* count) {
    uint16_t wanted = *count;
    if (wanted > READ_MAX) return E_BAD_ARGS;
    if (f->position >= f->size) return E_EOF;
    if (wanted == 0) return 0;
    uint16_t got = 0;
    err_t r = host_call([&] { return dos_read(f->handle, buf, wanted, &got); });
    if (r < 0) return r;
    f->position += got;
    *count = got;
    return 0;
}

err_t file_write(file_channel* f, const void* buf, uint16_t count) {
    if (!writable(f)) return E_READ_ONLY;
    if (count == 0) return 0;
    // Beyond what the channel can count the file is full.
    if (count > INT32_MAX - f->position) return E_DISK_FULL;
    uint16_t wrote = 0;
    err_t r = host_call([&] { return dos_write(f->handle, buf, count, &wrote); });
    if (r < 0) return r;
    if (wrote == 0) {
        follow_host_length(f);
        return E_DISK_FULL;
    }
    if (wrote < count) return E_WRITE_FAILED;
    f->position += count;
    if (f->position > f->size) f->size = f->position;
    return 0;
}

err_t file_seek(file_channel* f, uint16_t mode, int32_t* offset) {
    if (f->mode & FORMAT_MASK) return E_BAD_REQUEST;
    int64_t target = *offset;
    switch (mode) {
    case seek_start:
        break;
    case seek_end:
        target += f->size;
        break;
    case seek_current:
        target += f->position;
        break;
    default:
        return E_BAD_REQUEST;
    }
    if (target > f->size) target = f->size;
    if (target < 0) target = 0;
    move_to(f->handle, static_cast<int32_t>(target));
    f->position = static_cast<int32_t>(target);
    *offset = f->position;
    return 0;
}

err_t file_set_size(file_channel* f, int32_t size) {
    if (!writable(f)) return E_READ_ONLY;
    // A negative length has no meaning for the host; refused before the
    // file pointer moves.
    if (size < 0) return E_BAD_ARGS;
    int32_t kept = f->position;
    move_to(f->handle, size);
    uint16_t wrote = 0;
    err_t r = host_call([&] { return dos_write(f->handle, f, 0, &wrote); });
    if (r < 0) {
        // The next write must still land at the channel's position; the
        // failure's host number outlives that move.
        const uint32_t failed_with = last_host_error;
        move_to(f->handle, f->position);
        last_host_error = failed_with;
        return r;
    }
    f->size = size;
    f->position = kept < size ? kept : size;
    move_to(f->handle, f->position);
    return 0;
}

int16_t file_handler(io_object* self, io_request_block* rb) {
    auto* f = reinterpret_cast<file_channel*>(self);
    err_t status = 0;
    switch (rb->type) {
    case req_read:
        status = file_read(f, rb->arg1, static_cast<uint16_t*>(rb->arg2));
        break;
    case req_write:
        status = file_write(f, rb->arg1, *static_cast<uint16_t*>(rb->arg2));
        break;
    case req_close: {
        uint16_t h = f->handle;
        status = host_call([&] { return dos_close(h); });
        io_retire(self);
        break;
    }
    case req_flush:
        if (writable(f)) {
            uint16_t h = f->handle;
            status = host_call([&] { return dos_commit(h); });
        } else {
            status = E_READ_ONLY;
        }
        break;
    case req_seek:
        status = file_seek(f, *static_cast<uint16_t*>(rb->arg1), static_cast<int32_t*>(rb->arg2));
        break;
    case req_set_size:
        status = file_set_size(f, *static_cast<int32_t*>(rb->arg1));
        break;
    default:
        return io_default_handler(self, rb);
    }
    io_complete(rb, status);
    return 0;
}

err_t open_file_channel(channel* handle, char* name, uint16_t mode) {
    channel c = nullptr;
    err_t r = channel_alloc(&c, sizeof(file_channel), file_handler);
    if (r < 0) return r;
    auto* f = reinterpret_cast<file_channel*>(c);
    f->mode = mode;
    r = open_host_file(f, name, mode);
    if (r < 0) {
        mem_free(f);
        return r;
    }
    *handle = c;
    return 0;
}

} // namespace

err_t loc_open(channel* handle, char* name, uint16_t mode) {
    uint16_t format = mode & FORMAT_MASK;
    switch (format) {
    case 0x40:
        return E_NOT_SUPPORTED;
    case mode_directory:
        return loc_open_directory(handle, name);
    case mode_drive_list:
        return loc_open_drive_list(handle);
    case mode_text:
    case mode_text_stream:
        mode = static_cast<uint16_t>(mode & ~format);
        break;
    default:
        break;
    }
    err_t r = loc_check_new_name(name, mode & ACTION_MASK);
    if (r == 0) r = open_file_channel(handle, name, mode);
    if (r < 0 || format != mode_text) return r;
    text_layer* layer = text_layer_alloc();
    if (layer == nullptr) {
        io_close(*handle);
        *handle = nullptr;
        return E_NO_MEMORY;
    }
    text_layer_attach(*handle, layer);
    return 0;
}
