// One data record as one delimited text line.
#include "spoolet.h"

namespace {

void put_quoted(const uint8_t* bytes, uint16_t count) {
    uint8_t q = spool.quote_char;
    put_byte(q);
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] == q) put_byte(q);
        put_byte(bytes[i]);
    }
    put_byte(q);
}

} // namespace

void write_text_line(uint16_t length) {
    ++spool.record_count;
    const uint8_t* at = dbbuf.bytes + dbbuf.read_pos;
    const uint8_t* end = at + length;
    bool first = true;
    while (at < end) {
        if (!first) put_byte(spool.delimiter);
        first = false;
        uint16_t n = *at++;
        // A piece that claims more than its record holds gives what is
        // there; the bytes after the record belong to the next one.
        uint16_t left = static_cast<uint16_t>(end - at);
        if (n > left) n = left;
        if (spool.quote_flag) put_quoted(at, n);
        else put_bytes(at, n);
        at += n;
    }
    put_byte('\r');
    put_byte('\n');
    dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length);
}
