// The text layer: turns a byte-stream channel into a line channel. Reads
// deliver one line without its line end (CR LF, LF CR, CR or LF; Ctrl-Z
// ends the text), writes append CR LF. It reaches the channel below only
// through requests, so it works on any channel that answers read, write,
// seek and close.
#pragma once
#include "io/io.h"

constexpr uint16_t TEXT_BUFFER_SIZE = 1024;
constexpr uint16_t TEXT_LINE_MAX = 256;

struct text_layer {
    io_object head;
    int32_t position;   // offset of the next byte the reader delivers
    int32_t line_start; // offset of the line last read or written
    uint8_t* read_ptr;  // unread bytes lie between these; both null when empty
    uint8_t* end_ptr;
    uint8_t buffer[TEXT_BUFFER_SIZE];
};

// A fresh layer from mem_alloc; null when there is no memory.
text_layer* text_layer_alloc();
// Takes the channel's position and puts the layer on top of channel h.
void text_layer_attach(channel h, text_layer* layer);
int16_t text_handler(io_object* self, io_request_block* rb);
