// Memory channels: requests complete inside the handler, as every driver's do.
#include "support/memory_channel.h"

#include "runtime/str.h"

namespace {

// The status reaches the requester through io_complete, so the handler returns 0 even for a failed
// request.
int16_t complete(io_request_block* rb, int16_t status) {
    io_complete(rb, status);
    return 0;
}

int16_t memory_read(memory_channel* m, io_request_block* rb) {
    auto* count = static_cast<uint16_t*>(rb->arg2);
    ++m->reads;
    // A failure made to order leaves source_pos and *count alone, so the next read delivers the
    // bytes this one would have.
    if (m->reads == m->fail_read) return complete(rb, m->failure);
    uint32_t left = m->source_length - m->source_pos;
    if (left == 0 && !m->zero_at_end) {
        *count = 0;
        return complete(rb, E_EOF);
    }
    uint32_t n = *count;
    if (m->chunk != 0 && m->chunk < n) n = m->chunk;
    // The smallest of request, chunk and rest wins: 10 bytes with chunk 4 and requests of 100 give
    // 4, 4, 2, then E_EOF. With zero_at_end, n is 0 here at the end and the read succeeds.
    if (left < n) n = left;
    buf_copy(rb->arg1, m->source + m->source_pos, static_cast<uint16_t>(n));
    m->source_pos += n;
    *count = static_cast<uint16_t>(n);
    return complete(rb, 0);
}

int16_t memory_write(memory_channel* m, io_request_block* rb) {
    uint16_t n = *static_cast<uint16_t*>(rb->arg2);
    ++m->writes;
    // Noted before the checks below, so refused writes are listed too.
    if (m->sink_sizes) m->sink_sizes->push_back(n);
    if (m->writes == m->fail_write) return complete(rb, m->failure);
    if (m->sink_text) {
        m->sink_text->append(static_cast<const char*>(rb->arg1), n);
        return complete(rb, 0);
    }
    // Comparing the room left avoids a sum that could overflow. A write that does not fit stores
    // nothing, not even a part.
    if (m->sink_capacity - m->sink_length < n) return complete(rb, E_DISK_FULL);
    buf_copy(m->sink + m->sink_length, rb->arg1, n);
    m->sink_length += n;
    return complete(rb, 0);
}

int16_t memory_handler(io_object* self, io_request_block* rb) {
    // Works because head is the first member of the record.
    auto* m = reinterpret_cast<memory_channel*>(self);
    switch (rb->type) {
    case req_read:
        return m->source ? memory_read(m, rb) : int16_t{E_BAD_REQUEST};
    case req_write:
        return m->sink || m->sink_text ? memory_write(m, rb) : int16_t{E_BAD_REQUEST};
    case req_close:
        return complete(rb, 0); // the record belongs to the caller
    default:
        return io_default_handler(self, rb);
    }
}

// Clears the whole record, so set fail_read, fail_write, failure and zero_at_end after making the
// channel. The handle points into *m, which must stay in place while in use.
channel init(memory_channel* m) {
    *m = memory_channel{};
    m->head.link = &m->head;
    m->head.handler = memory_handler;
    return &m->head;
}

} // namespace

channel memory_source(memory_channel* m, const void* bytes, uint32_t length, uint16_t chunk) {
    channel h = init(m);
    m->source = static_cast<const uint8_t*>(bytes);
    m->source_length = length;
    m->chunk = chunk;
    return h;
}

channel memory_sink(memory_channel* m, void* bytes, uint32_t capacity) {
    channel h = init(m);
    m->sink = static_cast<uint8_t*>(bytes);
    m->sink_capacity = capacity;
    return h;
}

channel memory_text_sink(memory_channel* m, std::string* text, std::vector<uint16_t>* sizes) {
    channel h = init(m);
    m->sink_text = text;
    m->sink_sizes = sizes;
    return h;
}
