// Channel records: every driver makes its records here, so that each one
// starts zeroed and routes requests to itself until a layer is attached.
#include "io/io.h"

#include "runtime/mem.h"
#include "runtime/str.h"

err_t channel_alloc(channel* handle, uint16_t size, io_handler handler) {
    // A record smaller than its head could not hold the link and handler.
    if (size < sizeof(io_object)) return E_BAD_ARGS;
    auto* record = static_cast<io_object*>(mem_alloc(size));
    if (!record) return E_NO_MEMORY;
    buf_fill(record, size, 0);
    record->link = record;
    record->handler = handler;
    *handle = record;
    return 0;
}
