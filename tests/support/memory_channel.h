// Channels over memory, for driving the library and the conversions
// without files: a source read in chunks of a chosen size, and a sink that
// keeps every write, in a fixed area or a growing string, with failures
// made to order. Tests, benchmarks and fuzz targets share it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "io/io.h"

struct memory_channel {
    io_object head;        // link and handler; the handle is &head
    const uint8_t* source; // what reads deliver
    uint32_t source_length;
    uint32_t source_pos;
    uint16_t chunk; // most bytes one read delivers (0: as many as asked)
    uint8_t* sink;  // where writes go
    uint32_t sink_capacity;
    uint32_t sink_length;
    std::string* sink_text;            // where writes go instead, without a limit
    std::vector<uint16_t>* sink_sizes; // when set, the size of every write request
    uint32_t reads;                    // read requests seen
    uint32_t writes;                   // write requests seen
    uint32_t fail_read;                // the read request (1, 2, ...) that fails; 0: none
    uint32_t fail_write;               // the write request that fails; 0: none
    err_t failure;                     // the code they fail with
    bool zero_at_end;                  // reads past the end deliver 0 bytes instead of E_EOF
};

// A source channel over bytes; reads past its end give E_EOF and a count of 0.
channel memory_source(memory_channel* m, const void* bytes, uint32_t length, uint16_t chunk);
// A sink channel over capacity bytes; a write that does not fit gives E_DISK_FULL.
channel memory_sink(memory_channel* m, void* bytes, uint32_t capacity);
// A sink channel that appends every write to text, and the size of each
// write request to sizes when given.
channel memory_text_sink(memory_channel* m, std::string* text,
                         std::vector<uint16_t>* sizes = nullptr);
