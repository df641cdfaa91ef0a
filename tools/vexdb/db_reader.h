// Walks a database file: checks the header block, then hands out the
// records one by one, numbered from 1 after the header block.
#pragma once
#include <cstdint>
#include <span>

#include "dbf/dbf.h"
#include "file_io.h"

struct db_record {
    uint64_t number = 0; // counting the records after the header block from 1
    uint8_t type = 0;
    std::span<const uint8_t> data; // valid until the next call
    bool cut = false; // the file ended inside the record's data: data is what there was
    // The bytes from data's start up to here are in the buffer and may be
    // read (the records after it), valid as data is.
    const uint8_t* readable_end = nullptr;
};

class db_reader {
  public:
    explicit db_reader(byte_reader& in) : in_(in) {}
    // True when the file starts with the header block.
    bool check_header();
    // The next record; false at the end of the file. Inline where the
    // record is in the buffer whole: it runs once for every record.
    bool next(db_record& r) {
        in_.consume(pending_);
        pending_ = 0;
        size_t have = in_.available();
        if (have < 2) return next_read(r);
        uint16_t word = dbf_get_word(in_.data());
        if (have - 2 < dbf_word_length(word)) return next_read(r);
        in_.consume(2);
        return take(r, word, have - 2);
    }
    // The records after the last one that are in the buffer (the last may
    // not be whole), valid until the next call; and the place up to which
    // the buffer may be read.
    std::span<const uint8_t> buffered() {
        in_.consume(pending_);
        pending_ = 0;
        return std::span(in_.data(), in_.available());
    }
    // Goes past the first bytes of buffered(), which hold whole records.
    void pass(size_t bytes, uint64_t records) {
        in_.consume(bytes);
        number_ += records;
    }
    // After the end: the file ended inside a record header word.
    bool ended_in_word() const { return ended_in_word_; }
    // The number the next record would have: where damage at the end of
    // the file, or a failed read, is reported.
    uint64_t next_number() const { return number_ + 1; }

  private:
    // next() where the buffer must be filled first.
    bool next_read(db_record& r);
    // The record of header word `word` (taken), its data at the start of
    // the have bytes in the buffer.
    bool take(db_record& r, uint16_t word, size_t have) {
        size_t length = dbf_word_length(word);
        r.number = ++number_;
        r.type = dbf_word_type(word);
        r.cut = have < length;
        pending_ = have < length ? have : length;
        r.data = std::span(in_.data(), pending_);
        r.readable_end = in_.data() + have;
        return true;
    }
    byte_reader& in_;
    uint64_t number_ = 0;
    size_t pending_ = 0; // data of the last record, consumed at the next call
    bool ended_in_word_ = false;
};
