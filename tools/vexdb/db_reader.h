// Walks a database file: checks the header block, then hands out the
// records one by one, numbered from 1 after the header block.
#pragma once
#include <cstdint>
#include <span>

#include "file_io.h"

struct db_record {
    uint64_t number = 0; // counting the records after the header block from 1
    uint8_t type = 0;
    std::span<const uint8_t> data; // valid until the next call
    bool cut = false; // the file ended inside the record's data: data is what there was
};

class db_reader {
  public:
    explicit db_reader(byte_reader& in) : in_(in) {}
    // True when the file starts with the header block.
    bool check_header();
    // The next record; false at the end of the file.
    bool next(db_record& r);
    // After the end: the file ended inside a record header word.
    bool ended_in_word() const { return ended_in_word_; }
    // The number the next record would have: where damage at the end of
    // the file, or a failed read, is reported.
    uint64_t next_number() const { return number_ + 1; }

  private:
    byte_reader& in_;
    uint64_t number_ = 0;
    size_t pending_ = 0; // data of the last record, consumed at the next call
    bool ended_in_word_ = false;
};
