// Rows as JSON Lines: an object per row keyed by the column names, or an
// array per row when the file has no labels. Values are strings, but
// numbers in integer and real columns and null for NULL fields.
#pragma once
#include "columns.h"
#include "file_io.h"
#include "record_writer.h"
#include "row_sink.h"

class jsonl_writer : public row_sink, public record_writer_of<jsonl_writer> {
  public:
    explicit jsonl_writer(byte_writer& out) : out_(out) {}
    outcome start(const table_layout& layout) override;
    // Fields that lie back to back with one byte between them (as the
    // pieces of a record do) are looked at in one run, and copied as they
    // are when none needs escapes.
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override { return {}; }

  private:
    friend class record_writer_of<jsonl_writer>;
    // put_record, when every column is text: each piece copied in blocks
    // after its key, and written again escaped or converted when it must
    // be. A record of more pieces than any row before it is left to row().
    size_t put_one(const record_pieces& r);
    // The text that goes before each of the first count fields of a row:
    // the bracket or comma, the key and colon when keyed (and the value's
    // opening quote, past its size).
    void add_before(size_t count);
    // The texts before the fields, where a loop that writes text keeps
    // them at hand (any byte written might otherwise be one of the
    // vectors).
    struct befores {
        const std::string* text;
        const size_t* size;
        // The text before field i and the quote that opens its value,
        // written at at in whole blocks; returns the place just past them.
        char* put_at(char* at, size_t i) const;
    };
    befores texts_before() const { return {before_.data(), before_size_.data()}; }
    // The pieces of d (size bytes, readable in blocks past any) each
    // after its text, escaped and converted where they must be; returns
    // the place just past the last, pieces their number. nullptr: a piece
    // of 255 bytes, one cut short or one past the texts made so far.
    char* put_pieces_at(char* at, const uint8_t* d, size_t size, bool cp850, size_t& pieces) const;
    char* put_plain_row(char* at, std::span<const std::string_view> fields, size_t n);
    bool numeric(size_t i) const { return i < numeric_.size() && numeric_[i]; }
    byte_writer& out_;
    bool keyed_ = false;
    column_names names_;
    std::vector<bool> numeric_; // by column: written as a JSON number
    bool any_numeric_ = false;
    std::vector<std::string> before_; // each padded to whole blocks
    std::vector<size_t> before_size_; // its size without the padding
    std::vector<uint8_t> quotes_;     // 1 where the value is a string, else 0
    std::vector<size_t> before_room_; // the padded sizes of [0, i] added up
};

extern template class record_writer_of<jsonl_writer>;
