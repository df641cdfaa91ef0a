// The text layer's request handler: line reads through a 1024-byte buffer,
// line writes with CR LF, the line seeks, and close of the whole channel.
#include "localfs/text_layer.h"

#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// Serves requests on a text_layer through text_handler, which turns reads, writes and seeks into
// requests on the channel below. read_line takes bytes one at a time from the buffer that refill
// fills, and consume keeps position at the next unread byte, although the channel below may
// already have moved on by up to a whole buffer. That is why a seek sets position and line_start
// and drops the buffer together. A layer starts with text_layer_alloc, goes onto a channel with
// text_layer_attach, and is freed by its own close request.
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CTRL_Z = 0x1A;

// Requests issued on the layer itself go to the object below it.
channel below(text_layer* t) {
    return &t->head;
}

bool empty(const text_layer* t) {
    return t->read_ptr == nullptr;
}

// Sets both pointers to null once the last byte is taken, since empty() tests read_ptr alone.
void consume(text_layer* t) {
    ++t->read_ptr;
    ++t->position;
    if (t->read_ptr == t->end_ptr) t->read_ptr = t->end_ptr = nullptr;
}

err_t refill(text_layer* t) {
    uint16_t count = TEXT_BUFFER_SIZE;
    err_t r = io_request(below(t), req_read, t->buffer, &count);
    if (r < 0) return r;
    // A channel that answers success with no bytes has nothing more to give.
    if (count == 0) return E_EOF;
    t->read_ptr = t->buffer;
    // A count above the size asked for is cut to 1024, which keeps end_ptr inside the buffer.
    t->end_ptr = t->buffer + (count < TEXT_BUFFER_SIZE ? count : TEXT_BUFFER_SIZE);
    return 0;
}

err_t read_line(text_layer* t, uint8_t* out, uint16_t* count) {
    uint16_t capacity = *count;
    t->line_start = t->position;
    *count = 0;
    err_t result = 0;
    bool overflow = false;
    for (;;) {
        if (empty(t)) {
            err_t r = refill(t);
            if (r < 0) return r;
        }
        uint8_t c = *t->read_ptr;
        // Ctrl-Z at the start of a line stays unread: the text has ended.
        if (c == CTRL_Z && *count == 0) return E_EOF;
        consume(t);
        if (c == CTRL_Z) return result;
        bool line_end = c == CR || c == LF;
        // The byte after this one is needed to pair a line end: a CR as byte 1024 of the buffer
        // may have its LF in the next fill.
        if (empty(t)) {
            err_t r = refill(t);
            if (r == E_EOF) return line_end ? result : static_cast<err_t>(E_EOF);
            if (r < 0) return r;
        }
        if (line_end) {
            uint8_t partner = c == CR ? LF : CR;
            if (*t->read_ptr == partner) consume(t);
            return result;
        }
        // An overlong line is still read to its line end with the surplus dropped, so the next
        // read starts on a fresh line.
        if (overflow || *count >= TEXT_LINE_MAX || *count >= capacity) {
            result = E_RECORD_TOO_LARGE;
            overflow = true;
        } else {
            out[*count] = c;
            ++*count;
        }
    }
}

err_t write_line(text_layer* t, const uint8_t* line, uint16_t count) {
    if (count > TEXT_LINE_MAX) return E_BAD_ARGS;
    uint8_t area[TEXT_LINE_MAX + 2];
    buf_copy(area, line, count);
    area[count] = CR;
    area[count + 1] = LF;
    uint16_t n = static_cast<uint16_t>(count + 2);
    err_t r = io_request(below(t), req_write, area, &n);
    t->line_start = t->position;
    t->position += count + 2;
    return r;
}

err_t seek(text_layer* t, uint16_t mode, int32_t* offset) {
    int32_t target = 0;
    switch (mode) {
    case seek_line_position:
        *offset = t->line_start;
        return 0;
    case seek_line_set:
        target = *offset;
        break;
    case seek_rewind:
        target = 0;
        break;
    default:
        return E_BAD_REQUEST;
    }
    // The layer changes only after the channel below has moved, so a failed seek leaves buffer and
    // offsets as they were.
    err_t r = io_seek(below(t), seek_start, &target);
    if (r < 0) return r;
    t->position = t->line_start = target;
    if (mode == seek_line_set) *offset = target;
    t->read_ptr = t->end_ptr = nullptr;
    return 0;
}

} // namespace

text_layer* text_layer_alloc() {
    auto* t = static_cast<text_layer*>(mem_alloc(sizeof(text_layer)));
    if (t == nullptr) return nullptr;
    t->head.link = &t->head;
    t->head.handler = text_handler;
    t->position = 0;
    t->line_start = 0;
    t->read_ptr = t->end_ptr = nullptr;
    return t;
}

void text_layer_attach(channel h, text_layer* layer) {
    // The position is asked for before req_attach, because seek() here has no case for
    // seek_current.
    uint16_t mode = seek_current;
    int32_t position = 0;
    io_request(h, req_seek, &mode, &position);
    layer->position = position;
    io_request(h, req_attach, &layer->head, nullptr);
}

int16_t text_handler(io_object* self, io_request_block* rb) {
    // The cast holds only while head is the first member of text_layer.
    auto* t = reinterpret_cast<text_layer*>(self);
    err_t status = 0;
    switch (rb->type) {
    case req_read:
        status = read_line(t, static_cast<uint8_t*>(rb->arg1), static_cast<uint16_t*>(rb->arg2));
        break;
    case req_write:
        status =
            write_line(t, static_cast<const uint8_t*>(rb->arg1), *static_cast<uint16_t*>(rb->arg2));
        break;
    case req_seek:
        status = seek(t, *static_cast<uint16_t*>(rb->arg1), static_cast<int32_t*>(rb->arg2));
        break;
    case req_close:
        // The channel below goes first; what its close reports is not passed on.
        io_request(below(t), req_close, nullptr, nullptr);
        t->head.handler = io_closed_handler;
        mem_free(t);
        break;
    default:
        return self->link->handler(self->link, rb);
    }
    // After req_close the layer is already freed, so only rb and status are used from here.
    io_complete(rb, status);
    return 0;
}
