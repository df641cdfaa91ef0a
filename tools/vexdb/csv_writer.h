// Rows as delimited text, quoted the way Python's csv.writer quotes them.
#pragma once
#include <cstdint>
#include <string>

#include "file_io.h"
#include "row_sink.h"

struct csv_style {
    std::string delimiter = ","; // one character: 1 to 4 bytes of UTF-8
    bool crlf = false;           // lines end with CR LF instead of LF
    bool header = true;          // the labels as the first row
};

class csv_writer : public row_sink {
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
    // Fields that lie in one run of n bytes written at at (room for n
    // bytes) with delimiters between them; returns the place just past it,
    // or nullptr when a field needs quotes (what it wrote is then to be
    // written over).
    char* put_row_whole_at(char* at, std::span<const std::string_view> fields, size_t n) const;
    // f as it goes out, between quotes when it must be (only: f is the
    // row's one field), written at at (room for 2 * size + 2 bytes);
    // returns the place just past it.
    char* put_field_at(char* at, std::string_view f, bool only) const;
    // The line end written at at; the row is committed.
    outcome end_line(char* at);
    byte_writer& out_;
    std::string name_;
    csv_style style_;
    bool special_[256] = {}; // the bytes that make a field quoted
};
