// The 16384-byte output buffer and its one write.
#include "spoolet.h"

#include "io/io.h"
#include "startup/failure.h"

output_buffer outbuf;

void empty_output() {
    outbuf.pos = 0;
}

void flush_output() {
    err_t e = io_write(spool.output, outbuf.bytes, outbuf.pos);
    if (e < 0) fatal_error("Writing output file", e);
    outbuf.pos = 0;
}
