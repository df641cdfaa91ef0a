// The record writer shared by the label step and the conversion.
#include "quillet.h"
#include "startup/failure.h"

void write_output(const void* bytes, uint16_t count) {
    err_t r = io_write(quill.output, bytes, count);
    if (r < 0) fatal_error("Writing output file", r);
}

void write_record(uint8_t type, uint16_t length) {
    if (length > DBF_MAX_RECORD) fatal_error("Maximum record size of 4094 bytes exceeded", 0);
    if (length == 0) fatal_error("Cannot write zero length records", 0);
    dbf_put_word(recbuf.word, dbf_word(type, length));
    // Header word and data lie back to back: one write per record.
    write_output(recbuf.word, static_cast<uint16_t>(length + 2));
}
