// Channels over memory, for driving the conversion without files: a source
// read in chunks of a chosen size and a sink that keeps every write.
#pragma once
#include "io/io.h"
#include <cstdint>

struct memory_channel {
    io_object head;        // link and handler; the handle is &head
    const uint8_t* source; // what reads deliver
    uint32_t source_length;
    uint32_t source_pos;
    uint16_t chunk; // most bytes one read delivers (0: as many as asked)
    uint8_t* sink;  // where writes go
    uint32_t sink_capacity;
    uint32_t sink_length;
    uint32_t reads;      // read requests seen
    uint32_t writes;     // write requests seen
    uint32_t fail_read;  // the read request (1, 2, ...) that fails; 0: none
    uint32_t fail_write; // the write request that fails; 0: none
    err_t failure;       // the code they fail with
    bool zero_at_end;    // reads past the end deliver 0 bytes instead of E_EOF
};

// A source channel over bytes; reads past its end give E_EOF.
channel memory_source(memory_channel* m, const void* bytes, uint32_t length, uint16_t chunk);
// A sink channel over capacity bytes; a write that does not fit gives E_DISK_FULL.
channel memory_sink(memory_channel* m, void* bytes, uint32_t capacity);
