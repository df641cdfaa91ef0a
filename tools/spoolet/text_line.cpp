// One data record as one delimited text line.
#include "spoolet.h"
#include "dbf/record.h"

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
    // A piece that claims more than its record holds gives what is there;
    // the bytes after the record belong to the next one.
    dbf_piece_reader pieces(std::span<const uint8_t>(dbbuf.bytes + dbbuf.read_pos, length));
    dbf_piece piece;
    bool first = true;
    while (pieces.next(piece)) {
        if (!first) put_byte(spool.delimiter);
        first = false;
        auto n = static_cast<uint16_t>(piece.bytes.size());
        if (spool.quote_flag) put_quoted(piece.bytes.data(), n);
        else put_bytes(piece.bytes.data(), n);
    }
    put_byte('\r');
    put_byte('\n');
    dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length);
}
