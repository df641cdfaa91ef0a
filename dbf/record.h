// Data records as pure functions on bytes: a list of fields laid out as
// field pieces, and the pieces and fields read back from a record's data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"

// Bytes a field of this length takes as pieces, length bytes included.
size_t dbf_field_size(size_t field_length);

// Writes the field's pieces at out (room for dbf_field_size bytes); returns
// the place just past them.
uint8_t* dbf_put_field(uint8_t* out, std::string_view field);

struct dbf_record_size {
    size_t data_length; // bytes of record data; 0 for no fields
    bool too_long;      // the data would pass DBF_MAX_RECORD; nothing usable was written
};

// The record data for these fields, every one kept (an empty field is its
// length byte alone), laid out in out (at least DBF_MAX_RECORD bytes).
dbf_record_size dbf_put_fields(std::span<const std::string_view> fields, std::span<uint8_t> out);

// One field piece as it stands in the record: bytes after its length byte,
// continuation byte included.
struct dbf_piece {
    std::span<const uint8_t> bytes;
    bool cut = false; // its length byte announced more bytes than the record holds
};

// Walks the pieces of a record's data; never reads past the data.
class dbf_piece_reader {
  public:
    explicit dbf_piece_reader(std::span<const uint8_t> data) : data_(data) {}
    // False when the data is used up. Inline: it runs once per field of
    // every record a tool reads.
    bool next(dbf_piece& piece) {
        if (pos_ >= data_.size()) return false;
        size_t n = data_[pos_++];
        size_t left = data_.size() - pos_;
        piece.cut = n > left;
        if (piece.cut) n = left;
        piece.bytes = data_.subspan(pos_, n);
        pos_ += n;
        return true;
    }

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// True when piece goes on with the field of previous: previous is a full
// piece of 255 bytes and piece opens with the continuation byte.
inline bool dbf_continues(const dbf_piece& previous, const dbf_piece& piece) {
    return previous.bytes.size() == DBF_MAX_PIECE && !previous.cut && !piece.bytes.empty() &&
           piece.bytes[0] == DBF_CONTINUATION;
}

struct dbf_fields_read {
    size_t count = 0;     // fields found; fields[0, count) hold them
    size_t continued = 0; // fields made of more than one piece
    bool damaged = false; // a piece ran past the record's data
};

// The record's fields, continued pieces joined without their continuation
// bytes. fields only grows, so that its strings keep their room from one
// record to the next.
dbf_fields_read dbf_read_fields(std::span<const uint8_t> data, std::vector<std::string>& fields);
