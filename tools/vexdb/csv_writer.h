// Rows as delimited text, quoted the way Python's csv.writer quotes them.
#pragma once
#include <cstdint>
#include <string>

#include "file_io.h"
#include "record_writer.h"
#include "row_sink.h"

struct csv_style {
    std::string delimiter = ","; // one character: 1 to 4 bytes of UTF-8
    bool crlf = false;           // lines end with CR LF instead of LF
    bool header = true;          // the labels as the first row
};

class csv_writer : public row_sink, public record_writer_of<csv_writer> {
  public:
    csv_writer(byte_writer& out, std::string name, csv_style style);
    outcome start(const table_layout& layout) override;
    // Fields that lie back to back with one byte between them (as the
    // pieces of a record do) are copied as one run when none needs quotes
    // and the delimiter is one byte.
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override;

  private:
    friend class record_writer_of<csv_writer>;
    // put_record, with a delimiter of one byte: the record copied whole
    // and its length bytes made delimiters, or else piece by piece, each
    // quoted or converted when it must be.
    size_t put_one(const record_pieces& r);
    // Fields that lie in one run of n bytes written at at (room for n
    // bytes) with delimiters between them; returns the place just past it,
    // or nullptr when a field needs quotes (what it wrote is then to be
    // written over).
    char* put_row_whole_at(char* at, std::span<const std::string_view> fields, size_t n) const;
    // f as it goes out, between quotes when it must be (only: f is the
    // row's one field), written at at (room for 2 * size + 2 bytes);
    // returns the place just past it.
    char* put_field_at(char* at, std::string_view f, bool only) const;
    // The size bytes of record data d (size > 0, readable in blocks past
    // any byte) copied at at past the first length byte, the others made
    // delimiters (room for size + 15 bytes). Returns the pieces, or
    // not_taken for a record put_record does not take; plain gets whether
    // what was written is the row's text (no field is quoted or
    // converted).
    size_t copy_whole_at(char* at, const uint8_t* d, size_t size, bool cp850, bool& plain) const;
    // The pieces of d (taken by copy_whole_at) written at at piece by
    // piece, quoted and converted where they must be; returns the place
    // just past them.
    char* put_pieces_at(char* at, const uint8_t* d, size_t size, bool cp850) const;
    // f between quotes, each quote in it doubled, written at at (room for
    // 2 * size + 2 bytes); returns the place just past it.
    static char* put_quoted_at(char* at, std::string_view f);
    // The line end written at at; the row is committed.
    outcome end_line(char* at);
    byte_writer& out_;
    std::string name_;
    csv_style style_;
    bool special_[256] = {}; // the bytes that make a field quoted
    // 1 for the bytes that are quoted, [1]: or converted from CP850.
    uint8_t odd_[2][256] = {};
    bool one_byte_ = false; // the delimiter is one byte, below 0x80
};

extern template class record_writer_of<csv_writer>;
