// Reading the database file: its buffer, the refill that keeps unread
// bytes, the header check and the walk over the records.
#include "spoolet.h"

#include "dbf/dbf.h"
#include "io/io.h"
#include "runtime/str.h"
#include "startup/failure.h"

database_buffer dbbuf;

namespace {

uint16_t buffered() {
    return static_cast<uint16_t>(dbbuf.end_pos - dbbuf.read_pos);
}

[[noreturn]] void unexpected_end() {
    fatal_error("Unexpected end of input file", 0);
}

// A read may bring fewer bytes than asked without the file having ended:
// refill until want bytes are buffered. False when the file ends first.
bool fill_to(uint16_t want) {
    while (buffered() < want)
        if (refill_database()) return false;
    return true;
}

} // namespace

bool refill_database() {
    uint16_t kept = buffered();
    if (kept > 0 && dbbuf.read_pos > 0) buf_copy(dbbuf.bytes, dbbuf.bytes + dbbuf.read_pos, kept);
    err_t got =
        io_read(spool.input, dbbuf.bytes + kept, static_cast<uint16_t>(SPOOL_BUFFER_SIZE - kept));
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
    if (!fill_to(DBF_HEADER_SIZE) ||
        buf_compare(dbbuf.bytes, DBF_HEADER_SIZE, dbf_header_block.data(), DBF_HEADER_SIZE) != 0) {
        fatal_error("Input file is not a valid DATA .DBF file", 0);
    }
    dbbuf.read_pos = DBF_HEADER_SIZE;
    for (;;) {
        if (!fill_to(2)) {
            if (buffered() == 0) return; // the file ends on a record boundary
            unexpected_end();
        }
        uint16_t word = dbf_get_word(dbbuf.bytes + dbbuf.read_pos);
        dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + 2);
        uint16_t length = dbf_word_length(word);
        if (!fill_to(length)) unexpected_end();
        switch (dbf_word_type(word)) {
        case rec_descriptive:
            write_label_file(length);
            break;
        case rec_data:
            write_text_line(length);
            break;
        default:
            dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length);
            break;
        }
    }
}
