// spoolet: database file to delimited text (and the label file).
// The program-wide state and the steps of the conversion.
#pragma once
#include "io/io.h"
#include "tools/common/tool_options.h"
#include <cstdint>
#include <cstring>

constexpr uint16_t SPOOL_BUFFER_SIZE = 16384; // database buffer and output buffer

struct spoolet_state {
    // The names (input: the database file, output: the text file, label:
    // the label file, empty when none is wanted), the quote flag (every
    // field between quote characters), the quote character, the delimiter.
    tool_options opt;
    // Null while not open, so that whoever ends the program can tell.
    channel input;
    channel output;
    channel labels;        // the label file while it is written
    uint16_t record_count; // data records converted; wraps after 65535
};
extern spoolet_state spool;

// The database buffer: bytes [read_pos, end_pos) are read but not used.
struct database_buffer {
    uint8_t bytes[SPOOL_BUFFER_SIZE];
    uint16_t read_pos;
    uint16_t end_pos;
};
extern database_buffer dbbuf;

// Keeps the unread bytes at the front and reads the free rest after them;
// true at end of file. Other read failures end the program.
bool refill_database();
// Checks the header block, then converts every record up to the end of file.
void walk_records();
// One data record of length bytes at the read position becomes one line;
// the read position moves past it. Never reads past the record.
void write_text_line(uint16_t length);
// The descriptive record of length bytes at the read position: its labels
// sub-record goes to the label file when one was asked for.
void write_label_file(uint16_t length);

// The output buffer: text lines collect here and go to the text file in
// one write per flush.
struct output_buffer {
    uint8_t bytes[SPOOL_BUFFER_SIZE];
    uint16_t pos; // bytes [0, pos) wait for the next write
};
extern output_buffer outbuf;

void empty_output(); // the output buffer holds nothing
void flush_output(); // one write of what is buffered; ends the program on failure

// Bytes that go out one by one: a full buffer is written first.
inline void put_byte(uint8_t b) {
    if (outbuf.pos >= SPOOL_BUFFER_SIZE) flush_output();
    outbuf.bytes[outbuf.pos++] = b;
}
// count (0 to 255) bytes kept together: what is buffered is written first
// when they do not fit behind it.
inline void put_bytes(const uint8_t* bytes, uint16_t count) {
    if (count > SPOOL_BUFFER_SIZE - outbuf.pos) flush_output();
    std::memcpy(outbuf.bytes + outbuf.pos, bytes, count);
    outbuf.pos = static_cast<uint16_t>(outbuf.pos + count);
}

// The whole program after lib_start: options, files, conversion, summary.
[[noreturn]] void spoolet_main();
