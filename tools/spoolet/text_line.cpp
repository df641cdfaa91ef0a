// One data record as one delimited text line, into the 16384-byte output
// buffer and its one write.
#include "dbf/record.h"
#include "spoolet.h"
#include "startup/failure.h"

#include <cstring>

output_buffer outbuf;

void empty_output() {
    outbuf.pos = 0;
}

void flush_output() {
    err_t e = io_write(spool.output, outbuf.bytes, outbuf.pos);
    if (e < 0) fatal_error("Writing output file", e);
    outbuf.pos = 0;
}

namespace {

// The field between quotes, each quote inside doubled. The bytes go out
// as if one by one: the buffer is written only when full.
void put_quoted(const uint8_t* bytes, uint16_t count) {
    const uint8_t q = spool.opt.quote_char;
    // Doubling every byte and both quotes is the most a field can take.
    if (2u * count + 2u > static_cast<unsigned>(SPOOL_BUFFER_SIZE - outbuf.pos)) {
        put_byte(q);
        for (uint16_t i = 0; i < count; ++i) {
            if (bytes[i] == q) put_byte(q);
            put_byte(bytes[i]);
        }
        put_byte(q);
        return;
    }
    uint8_t* out = outbuf.bytes + outbuf.pos;
    *out++ = q;
    // Most fields hold no quote: they are copied whole.
    const uint8_t* at = bytes;
    const uint8_t* end = bytes + count;
    while (const void* hit = std::memchr(at, q, static_cast<size_t>(end - at))) {
        auto run = static_cast<size_t>(static_cast<const uint8_t*>(hit) - at) + 1;
        std::memcpy(out, at, run);
        out += run;
        *out++ = q;
        at += run;
    }
    std::memcpy(out, at, static_cast<size_t>(end - at));
    out += end - at;
    *out++ = q;
    outbuf.pos = static_cast<uint16_t>(out - outbuf.bytes);
}

// The plain line when all of it fits behind what is buffered: no write can
// fall inside it, so its bytes go straight in. Each piece's length byte
// gives way to at most one delimiter, so the line takes at most length + 1
// bytes.
void put_plain_line(dbf_piece_reader& pieces) {
    uint8_t* out = outbuf.bytes + outbuf.pos;
    dbf_piece piece;
    bool first = true;
    while (pieces.next(piece)) {
        if (!first) *out++ = spool.opt.delimiter;
        first = false;
        std::memcpy(out, piece.bytes.data(), piece.bytes.size());
        out += piece.bytes.size();
    }
    *out++ = '\r';
    *out++ = '\n';
    outbuf.pos = static_cast<uint16_t>(out - outbuf.bytes);
}

} // namespace

void write_text_line(uint16_t length) {
    ++spool.record_count;
    // A piece that claims more than its record holds gives what is there;
    // the bytes after the record belong to the next one.
    dbf_piece_reader pieces(std::span<const uint8_t>(dbbuf.bytes + dbbuf.read_pos, length));
    dbbuf.read_pos = static_cast<uint16_t>(dbbuf.read_pos + length);
    if (!spool.opt.quote_flag &&
        length + 2u <= static_cast<unsigned>(SPOOL_BUFFER_SIZE - outbuf.pos)) {
        put_plain_line(pieces);
        return;
    }
    dbf_piece piece;
    bool first = true;
    while (pieces.next(piece)) {
        if (!first) put_byte(spool.opt.delimiter);
        first = false;
        auto n = static_cast<uint16_t>(piece.bytes.size());
        if (spool.opt.quote_flag)
            put_quoted(piece.bytes.data(), n);
        else
            put_bytes(piece.bytes.data(), n);
    }
    put_byte('\r');
    put_byte('\n');
}
