// The fields of a data record as UTF-8 text for the writers: where they
// lie in the record when no piece is continued and no byte needs
// converting, else joined and converted into a buffer of its own.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "db_reader.h"
#include "db_text.h"

class record_text {
  public:
    explicit record_text(const text_choice& t) : text_(t), encoding_(t.encoding) {}
    // The fields of r, padded with empty ones to at least width; valid
    // until the next call and as long as r's data. Fields read from one
    // record lie back to back with one byte between them, as pieces do, so
    // that a writer can take the row in one run.
    std::span<const std::string_view> read(const db_record& r, size_t width);
    // What was wrong with the record last read, in order: damaged pieces,
    // then fields with bytes that mean nothing in the encoding.
    const std::vector<std::string>& complaints() const { return complaints_; }

  private:
    // views_[0, count_) = the pieces of r when none is continued (none
    // holds the full 255 bytes); false otherwise.
    bool pieces_in_place(const db_record& r);
    // views_[0, count_) = the fields of r, continued pieces joined.
    void join_pieces(const db_record& r);
    // views_[0, count_) converted into text_buf_, laid out as pieces are.
    void convert();

    db_text_decoder text_;
    std::string encoding_;
    std::vector<std::string_view> views_; // room for every piece; count_ in use
    size_t count_ = 0;
    bool in_place_ = false; // views_ lie in the record
    std::vector<std::string> joined_;
    std::string text_buf_;          // converted fields, a byte between each
    std::vector<size_t> text_ends_; // where each ends in text_buf_
    std::vector<std::string> complaints_;
};
