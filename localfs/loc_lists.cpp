// The two listing channels: the entries of a directory, and the drives.
// Both are read with io_request: a directory read's second argument is a
// file information record (or null), a drive read has none.
#include "localfs/hostcall.h"
#include "localfs/loc_internal.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

constexpr uint16_t LAST_DRIVE = 26;
// Room for eight characters, a dot, three more and the terminator; the buffer of a directory read
// must be this large.
constexpr uint16_t ENTRY_NAME_BYTES = 13;
constexpr uint16_t DRIVE_MAP_UNSUPPORTED = 1;

// The search runs one step ahead of the reader: loc_open_directory finds the first entry, and each
// read hands out the entry in state and then fetches the next. The outcome of that fetch waits in
// result for the following read.
struct directory_channel {
    io_object head;
    int16_t result; // of the last search step
    dos_search state;
};

struct drive_list_channel {
    io_object head;
    uint16_t next_drive; // 1 for A:
};

int16_t directory_handler(io_object* self, io_request_block* rb) {
    auto* d = reinterpret_cast<directory_channel*>(self);
    // The search ends before the default handler takes over the close, while the channel's state
    // can still be used.
    if (rb->type == req_close) dos_find_close(&d->state);
    if (rb->type != req_read) return io_default_handler(self, rb);
    err_t status = d->result;
    if (status == 0) {
        str_copy(static_cast<char*>(rb->arg1), ENTRY_NAME_BYTES, d->state.name);
        if (rb->arg2 != nullptr) loc_entry_info(&d->state, static_cast<file_info*>(rb->arg2));
        d->result = host_call([&] { return dos_find_next(&d->state); });
    } else if (status == E_NOT_FOUND) {
        // The result stays as it is, so further reads report the end again; another search error
        // is likewise repeated.
        status = E_EOF;
    }
    io_complete(rb, status);
    return 0;
}

int16_t drive_list_handler(io_object* self, io_request_block* rb) {
    if (rb->type != req_read) return io_default_handler(self, rb);
    auto* l = reinterpret_cast<drive_list_channel*>(self);
    err_t status = E_EOF;
    while (l->next_drive <= LAST_DRIVE) {
        // The number advances before the host is asked, so a skipped drive is not tried again and
        // the next read goes on behind the one returned.
        uint8_t d = static_cast<uint8_t>(l->next_drive++);
        uint8_t answer = 0;
        uint16_t e = dos_logical_drive_map(d, &answer);
        // A host without this query cannot tell letters apart, so the drive is listed.
        if (e == DRIVE_MAP_UNSUPPORTED)
            answer = 0;
        else if (e != 0)
            continue;
        // Zero means the drive has one letter only; otherwise the answer is the letter now in use.
        // If drive 2 answers 1, B: is left out.
        if (answer == 0 || answer == d) {
            char* out = static_cast<char*>(rb->arg1);
            out[0] = static_cast<char>('A' + d - 1);
            out[1] = ':';
            out[2] = 0;
            status = 0;
            break;
        }
    }
    io_complete(rb, status);
    return 0;
}

} // namespace

err_t loc_open_directory(channel* handle, const char* name) {
    channel c = nullptr;
    err_t r = channel_alloc(&c, sizeof(directory_channel), directory_handler);
    if (r < 0) return r;
    auto* d = reinterpret_cast<directory_channel*>(c);
    char pattern[NAME_MAX_BYTES];
    str_copy(pattern, sizeof pattern, name);
    if (fs_name_parts.name == 0 && fs_name_parts.ext == 0)
        str_append(pattern, sizeof pattern, "*.*");
    d->result = host_call([&] { return dos_find_first(pattern, LOOKUP_NORMAL, &d->state); });
    // Nothing matching still opens the channel; it reads as an empty list.
    if (d->result < 0 && d->result != E_NOT_FOUND) {
        r = d->result;
        // The caller's handle has not been set yet, so the channel is released here.
        mem_free(d);
        return r;
    }
    *handle = c;
    return 0;
}

err_t loc_open_drive_list(channel* handle) {
    channel c = nullptr;
    err_t r = channel_alloc(&c, sizeof(drive_list_channel), drive_list_handler);
    if (r < 0) return r;
    reinterpret_cast<drive_list_channel*>(c)->next_drive = 1;
    *handle = c;
    return 0;
}
