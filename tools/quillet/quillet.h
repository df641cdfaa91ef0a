// quillet: delimited text to database file. The program-wide state and
// the steps of the conversion.
#pragma once
#include "dbf/dbf.h"
#include "io/io.h"
#include "tools/common/tool_options.h"
#include <cstdint>

constexpr uint16_t TEXT_BUFFER_SIZE = 16384;
constexpr uint16_t LABEL_LINE_SIZE = 256;

struct quillet_state {
    tool_options opt; // names, quote flag and character, delimiter
    // Null while not open, so that whoever ends the program can tell.
    channel input;         // the label file's channel, later the text file's
    channel output;        // the database file
    uint16_t record_count; // data records written; wraps after 65535
};
extern quillet_state quill;

// Bytes [read_pos, end_pos) are read from the text file but not yet used.
struct text_buffer {
    uint8_t bytes[TEXT_BUFFER_SIZE];
    uint16_t read_pos;
    uint16_t end_pos;
};
extern text_buffer textbuf;

// Header word, 4094 data bytes, and one spare byte: collected labels may
// reach 4093 bytes before the trailing blank ones are dropped.
struct record_buffer {
    uint8_t word[2];
    uint8_t data[DBF_MAX_RECORD + 1];
};
extern record_buffer recbuf;

// Empties the text buffer and reads the next chunk; true at end of file.
// Other read failures end the program.
bool refill_text();
// Every record of the text file becomes a data record.
void convert_text();
// The record header word in front of length bytes of recbuf.data, written
// with one write_output. Ends the program for length 0 or above 4094.
void write_record(uint8_t type, uint16_t length);
void write_output(const void* bytes, uint16_t count); // ends the program on failure
// The header block and, with a label name, the descriptive record.
void write_header_and_labels();

// The whole program after lib_start: options, files, conversion, summary.
[[noreturn]] void quillet_main();
