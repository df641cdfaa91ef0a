// Delimited text to data records: records end at CR LF, fields at the
// delimiter, quoted stretches (with -Q) keep delimiters as data, and every
// field is stored as pieces of at most 255 bytes. The text and record
// buffers, and the record writer the label step shares.
#include "quillet.h"
#include "startup/failure.h"
#include "text/console.h"
#include <cstddef>

static_assert(offsetof(record_buffer, data) == 2, "header word and data must be contiguous");

text_buffer textbuf;
record_buffer recbuf;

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

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr int16_t NONE = -1; // "last" before anything is stored in a field
constexpr int16_t END = -1;  // no character left

// Bytes the fast path must not copy blindly: they may end a field or a
// record, or open and close quotes.
bool special[256];

void build_special_table() {
    for (bool& s : special)
        s = false;
    special[CR] = true;
    special[LF] = true;
    special[quill.opt.delimiter] = true;
    if (quill.opt.quote_flag) special[quill.opt.quote_char] = true;
}

[[noreturn]] void halt(const char* message) {
    print_line(message, static_cast<uint16_t>(quill.record_count + 1));
    fatal_error("Conversion halted", 0);
}
[[noreturn]] void halt_too_long() {
    halt("Record %u would exceed the maximum record size of 4094");
}
[[noreturn]] void halt_open_quote() {
    halt("Record %u is missing a closing quote");
}

int16_t take_char() {
    if (textbuf.read_pos == textbuf.end_pos && refill_text()) return END;
    return textbuf.bytes[textbuf.read_pos++];
}

int16_t peek_char() {
    if (textbuf.read_pos == textbuf.end_pos && refill_text()) return END;
    return textbuf.bytes[textbuf.read_pos];
}

// The record being built in recbuf.data. used counts the current piece's
// reserved length byte, so a field that stays empty up to the record's end
// gives that byte back.
struct record_builder {
    uint8_t* data = recbuf.data;
    uint16_t used = 0;
    uint16_t piece_pos = 0; // the current piece's length byte
    uint16_t piece_len = 0; // bytes in the current piece, continuation byte included
    bool in_quotes = false;
    bool held_cr = false; // a CR that must wait to learn whether LF follows
    int16_t last = NONE;

    void start_field() {
        piece_pos = used++;
        piece_len = 0;
        in_quotes = false;
        last = NONE;
    }

    bool cr_must_wait() const { return piece_len == DBF_MAX_PIECE || used >= DBF_MAX_RECORD; }

    void store(uint8_t b) {
        if (piece_len < DBF_MAX_PIECE) {
            if (used >= DBF_MAX_RECORD) halt_too_long();
            data[used++] = b;
            ++piece_len;
        } else {
            // A full piece: the field goes on in a new piece that opens
            // with the continuation byte.
            data[piece_pos] = DBF_MAX_PIECE;
            if (used + 3 > DBF_MAX_RECORD) halt_too_long();
            piece_pos = used;
            data[used + 1] = DBF_CONTINUATION;
            data[used + 2] = b;
            used = static_cast<uint16_t>(used + 3);
            piece_len = 2;
        }
        last = b;
    }

    void store_held_cr() {
        held_cr = false;
        store(CR);
    }

    void end_field() {
        // The reserved length byte becomes record data.
        if (used > DBF_MAX_RECORD) halt_too_long();
        data[piece_pos] = static_cast<uint8_t>(piece_len);
    }

    // The record's data length, after the last field is closed or dropped.
    uint16_t finish() {
        if (piece_len == 0)
            --used;
        else
            data[piece_pos] = static_cast<uint8_t>(piece_len);
        return used;
    }

    // Copies plain bytes straight from the text buffer while they fit the
    // current piece and the record; returns with the first byte it left.
    void copy_run() {
        uint16_t pos = textbuf.read_pos;
        uint16_t room = static_cast<uint16_t>(textbuf.end_pos - pos);
        uint16_t piece_room = static_cast<uint16_t>(DBF_MAX_PIECE - piece_len);
        uint16_t record_room =
            used < DBF_MAX_RECORD ? static_cast<uint16_t>(DBF_MAX_RECORD - used) : 0;
        if (piece_room < room) room = piece_room;
        if (record_room < room) room = record_room;
        const uint8_t* src = textbuf.bytes + pos;
        uint8_t* dst = data + used;
        uint16_t n = 0;
        while (n < room && !special[src[n]]) {
            dst[n] = src[n];
            ++n;
        }
        if (n == 0) return;
        textbuf.read_pos = static_cast<uint16_t>(pos + n);
        used = static_cast<uint16_t>(used + n);
        piece_len = static_cast<uint16_t>(piece_len + n);
        last = src[n - 1];
    }
};

// What a character did to the record.
enum class step { go_on, record_end };

step handle_char(record_builder& r, uint8_t c) {
    const tool_options& o = quill.opt;
    if (c == LF && r.last == CR) {
        if (r.in_quotes) halt_open_quote();
        if (r.held_cr)
            r.held_cr = false; // it never took room
        else {
            --r.used;
            --r.piece_len;
        }
        return step::record_end;
    }
    if (r.held_cr) r.store_held_cr(); // anything but LF: the CR is data after all
    if (o.quote_flag && c == o.quote_char) {
        if (!r.in_quotes || r.last == o.quote_char) {
            r.last = NONE;
            r.in_quotes = true;
            return step::go_on;
        }
        if (peek_char() != o.quote_char) {
            r.in_quotes = false; // closes the stretch; last stays
            return step::go_on;
        }
        r.store(c);
        return step::go_on;
    }
    if (c == o.delimiter && !r.in_quotes) {
        r.end_field();
        r.start_field();
        return step::go_on;
    }
    if (c == CR && r.cr_must_wait()) {
        r.held_cr = true;
        r.last = CR; // so that LF is recognised; the CR is stored only if LF does not follow
        return step::go_on;
    }
    r.store(c);
    return step::go_on;
}

// Builds and writes one record; true when the input has ended.
bool convert_record() {
    record_builder r;
    r.start_field();
    bool at_end = false;
    for (;;) {
        if (!r.held_cr) r.copy_run();
        int16_t c = take_char();
        if (c == END) {
            if (r.held_cr) r.store_held_cr();
            at_end = true;
            break;
        }
        if (handle_char(r, static_cast<uint8_t>(c)) == step::record_end) break;
    }
    uint16_t length = r.finish();
    if (length != 0) {
        ++quill.record_count;
        write_record(rec_data, length);
    }
    return at_end;
}

} // namespace

bool refill_text() {
    textbuf.read_pos = 0;
    textbuf.end_pos = 0;
    err_t n = io_read(quill.input, textbuf.bytes, TEXT_BUFFER_SIZE);
    // A channel that delivers nothing is taken as ended rather than asked
    // again for ever.
    if (n == E_EOF || n == 0) return true;
    if (n < 0) fatal_error("Reading input file", n);
    textbuf.end_pos = static_cast<uint16_t>(n);
    return false;
}

void convert_text() {
    build_special_table();
    if (refill_text()) fatal_error("Input file is empty", 0);
    quill.record_count = 0;
    while (!convert_record()) {
    }
}
