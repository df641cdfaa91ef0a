// Reading the database file: the refill that keeps unread bytes, the
// header check and the walk over the records.
#include "spoolet.h"

#include "dbf.h"
#include "io/io.h"
#include "runtime/errors.h"
#include "runtime/str.h"

namespace {

uint16_t buffered() { return static_cast<uint16_t>(dbbuf.end_pos - dbbuf.read_pos); }

[[noreturn]] void unexpected_end() { fatal_error("Unexpected end of input file", 0); }

} // namespace

bool refill_database() {
    uint16_t kept = buffered();
    if (kept > 0 && dbbuf.read_pos > 0) buf_copy(dbbuf.bytes, dbbuf.bytes + dbbuf.read_pos, kept);
    err_t got = io_read(spool.input, dbbuf.bytes + kept, static_cast<uint16_t>(SPOOL_BUFFER_SIZE - kept));
    // A read that delivers nothing is taken as the end too, so the walk
    // cannot spin on a channel that never reports -36.
    if (got == E_EOF || got == 0) {
        // The kept bytes stay where they now are, so the count stays true.
        dbbuf.read_pos = 0;
        dbbuf.end_pos = kept;
        return true;
    }
    if (got < 0) fatal_error("Reading input file", got);
    dbbuf.read_pos = 0;
    dbbuf.end_pos = static_cast<uint16_t>(kept + got);
    return false;
}

void walk_records() {
    dbbuf.read_pos = 0;
    dbbuf.end_pos = 0;
    if (refill_database() || buffered() < DBF_HEADER_SIZE ||
        buf_compare(dbbuf.bytes, DBF_HEADER_SIZE, dbf_header_block.data(), DBF_HEADER_SIZE) != 0) {
        fatal_error("Input file is not a valid DATA .DBF file", 0);
    }
    dbbuf.read_pos = DBF_HEADER_SIZE;
    for (;;) {
        if (buffered() < 2) {
            uint16_t had = buffered();
            if (refill_database()) {
                if (had == 0) return;
                unexpected_end();
            }
            if (buffered() < 2) unexpected_end();
        }
        uint16_t word = dbf_get_word(dbbuf.bytes + dbbuf.read_pos);
        dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + 2);
        uint16_t length = dbf_word_length(word);
        if (buffered() < length) {
            if (refill_database() || buffered() < length) unexpected_end();
        }
        switch (dbf_word_type(word)) {
        case rec_descriptive: write_label_file(length); break;
        case rec_data: write_text_line(length); break;
        default: dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length); break;
        }
    }
}
