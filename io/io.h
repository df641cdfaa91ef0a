// Channel objects and asynchronous requests. Every channel record and
// layer begins with an io_object; a handle is a pointer to the channel
// record, and requests go to the object its link names.
#pragma once
#include "runtime/types.h"

struct io_object;
struct io_request_block;
using io_handler = int16_t (*)(io_object* self, io_request_block* rb);

struct io_object {
    io_object* link;    // the object that receives requests issued on this one
    io_handler handler; // this object's request handler
};
using channel = io_object*; // null: no channel

// Request types.
enum : uint16_t {
    req_none = 0,
    req_read = 1,  // arg1 buffer, arg2 uint16_t* count (in: wanted, out: read)
    req_write = 2, // arg1 buffer, arg2 uint16_t* count
    req_close = 3,
    req_nop = 4,
    req_attach = 5, // arg1 the layer's io_object
    req_detach = 6,
    req_flush = 9,
    req_seek = 10,    // arg1 uint16_t* seek mode, arg2 int32_t* offset in, position out
    req_set_size = 11 // arg1 int32_t* new size
};

// Seek modes: 1-3 on a file channel, 4-6 on a text channel.
enum : uint16_t {
    seek_start = 1,
    seek_end = 2,
    seek_current = 3,
    seek_line_position = 4,
    seek_line_set = 5,
    seek_rewind = 6
};

struct io_request_block {
    uint16_t type;
    int16_t* status; // the issuer's status word; E_PENDING while in progress
    void* arg1;
    void* arg2;
};

// Allocates a zero-filled record of size bytes (at least the head) that
// links to itself; E_NO_MEMORY when there is no memory (nothing stored).
err_t channel_alloc(channel* handle, uint16_t size, io_handler handler);
// Stores the final status in the issuer's status word and signals once:
// how a handler completes a request.
void io_complete(io_request_block* rb, int16_t status);

int16_t io_issue(channel h, uint16_t type, int16_t* status, void* arg1, void* arg2);
int16_t io_forward(channel h, uint16_t type, int16_t* status, void* arg1, void* arg2);
void io_wait(int16_t* status); // until the status word leaves E_PENDING
err_t io_request(channel h, uint16_t type, void* arg1, void* arg2); // the final status
err_t io_read(channel h, void* buf, uint16_t len);                  // bytes read, or an error code
err_t io_write(channel h, const void* buf, uint16_t len);           // 0 or an error code
err_t io_seek(channel h, uint16_t mode, int32_t* position);
err_t io_close(channel h); // null handle: 0, nothing issued

int16_t io_default_handler(io_object* self, io_request_block* rb);
int16_t io_closed_handler(io_object* self, io_request_block* rb); // PANIC_CLOSED_OBJECT
// Frees a closed channel record the way the default close does: it gets the
// closed handler, links to itself and is held back from reuse for a while.
void io_retire(io_object* record);
