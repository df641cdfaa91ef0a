// The 16384-byte output buffer: text lines collect here and go to the text
// file one write per full buffer.
#include "spoolet.h"

#include "io/io.h"
#include "runtime/errors.h"
#include "runtime/str.h"

namespace {
uint8_t out_bytes[SPOOL_BUFFER_SIZE];
uint16_t out_pos;
} // namespace

void empty_output() { out_pos = 0; }

void flush_output() {
    err_t e = io_write(spool.output, out_bytes, out_pos);
    if (e < 0) fatal_error("Writing output file", e);
    out_pos = 0;
}

void put_byte(uint8_t b) {
    if (out_pos >= SPOOL_BUFFER_SIZE) flush_output();
    out_bytes[out_pos++] = b;
}

void put_bytes(const uint8_t* bytes, uint16_t count) {
    if (count > SPOOL_BUFFER_SIZE - out_pos) flush_output();
    buf_copy(out_bytes + out_pos, bytes, count);
    out_pos = static_cast<uint16_t>(out_pos + count);
}
