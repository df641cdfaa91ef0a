// The generic request types, which every driver passes on to this handler,
// and the guard against requests on closed objects.
#include "io/io.h"

#include "runtime/exit.h"
#include "runtime/mem.h"

namespace {

// Closed objects are not freed at once: the last few wait here with the
// closed handler installed, so that a request on a handle just closed
// still meets the guard instead of memory that has been handed out again.
constexpr uint16_t QUARANTINE_SLOTS = 4;
io_object* quarantine[QUARANTINE_SLOTS] = {};
uint16_t quarantine_next = 0;

} // namespace

void io_retire(io_object* o) {
    o->handler = io_closed_handler;
    // The handle may still name a layer above it that its owner frees.
    o->link = o;
    mem_free(quarantine[quarantine_next]);
    quarantine[quarantine_next] = o;
    quarantine_next = static_cast<uint16_t>((quarantine_next + 1) % QUARANTINE_SLOTS);
}

namespace {

int16_t done(io_request_block* rb) {
    io_complete(rb, 0);
    return 0;
}

} // namespace

int16_t io_default_handler(io_object* self, io_request_block* rb) {
    switch (rb->type) {
    case req_none:
        lib_panic(PANIC_REQUEST_ZERO);
    case req_close:
        io_retire(self);
        return done(rb);
    case req_nop:
        return done(rb);
    case req_attach: {
        auto* layer = static_cast<io_object*>(rb->arg1);
        layer->link = self->link;
        self->link = layer;
        return done(rb);
    }
    case req_detach:
        // The popped layer belongs to whoever attached it.
        self->link = self->link->link;
        return done(rb);
    default:
        return E_BAD_REQUEST;
    }
}

int16_t io_closed_handler(io_object*, io_request_block*) {
    lib_panic(PANIC_CLOSED_OBJECT);
}
