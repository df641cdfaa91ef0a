// Delimited UTF-8 text split into rows exactly as Python's csv.reader
// splits it with the default dialect, except that a quote still open at
// the end of the input is an error and that a row stops as soon as it can
// no longer fit one database record. Rows end at CR LF, LF or CR; quoted
// fields may hold delimiters, doubled quotes and line ends; blank lines
// give no row. A leading byte-order mark is skipped. The delimiter is one
// character in its UTF-8 form (1 to 4 bytes). The text comes from a
// descriptor or from memory, in pieces of any size.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "file_io.h"

// Where the reader takes its bytes from.
class byte_source {
  public:
    virtual ~byte_source() = default;
    // The bytes not taken yet: at least want of them unless the input ends
    // first (or a read fails); empty at the end.
    virtual std::span<const uint8_t> peek(size_t want) = 0;
    // Takes the first n bytes of those peeked; they stay where they are
    // until the next peek.
    virtual void take(size_t n) = 0;
};

// A descriptor, through the buffer of a byte_reader.
class reader_source : public byte_source {
  public:
    explicit reader_source(byte_reader& in) : in_(in) {}
    std::span<const uint8_t> peek(size_t want) override {
        in_.fill(want);
        return {in_.data(), in_.available()};
    }
    void take(size_t n) override { in_.consume(n); }

  private:
    byte_reader& in_;
};

// Bytes in memory, all of them at once.
class memory_source : public byte_source {
  public:
    explicit memory_source(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::span<const uint8_t> peek(size_t) override { return bytes_.subspan(pos_); }
    void take(size_t n) override { pos_ += n; }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// The fields lie in one run, a byte between each (as the pieces of a
// record do): in the source's bytes when the row was taken whole from
// them, else in the reader's own. They stay valid until the next call.
struct csv_row {
    std::vector<std::string_view> fields;
    // The physical line each field starts on; empty when all start on line.
    std::vector<uint64_t> lines;
    uint64_t line = 0;  // the physical line the row starts on
    bool ascii = false; // every byte of the fields is below 0x80 (false: not known)
    size_t size() const { return fields.size(); }
    std::string_view field(size_t i) const { return fields[i]; }
    uint64_t line_of(size_t i) const { return lines.empty() ? line : lines[i]; }
    void clear() {
        fields.clear();
        lines.clear();
        ascii = false;
    }
};

// The most a row may take, laid out as field pieces in one record
// (dbf_put_fields), and how its text is counted: converted to a character
// set, every UTF-8 character takes at least one byte; raw, every byte one.
struct csv_limit {
    size_t record = DBF_MAX_RECORD;
    bool characters = true;
};

// A row stopped because it could no longer fit: the field it stopped in.
struct csv_overflow {
    uint64_t line = 0;   // where the field starts (where its quote opened)
    size_t field = 0;    // counted from 1
    size_t size = 0;     // the bytes it takes in the record so far
    bool quoted = false; // it opened with a quote that was still open
};

// Three bytes looked for at once in a run of text.
struct byte_set {
    byte_set(uint8_t a, uint8_t b, uint8_t c);
    // The first byte at or after p that is one of them, or end.
    const uint8_t* find(const uint8_t* p, const uint8_t* end) const;
    uint8_t a, b, c;
};

class csv_reader {
  public:
    csv_reader(byte_source& in, std::string_view delimiter, csv_limit limit = {});
    // row: the next row. too_long: a row stopped (overflow() tells where);
    // the next call goes on after its end. open_quote: the input ended in a
    // quoted field. end: the input is used up (or a read failed).
    enum class status { row, end, open_quote, too_long };
    status next(csv_row& row);
    uint64_t quote_line() const { return quote_line_; } // after open_quote: where it opened
    const csv_overflow& overflow() const { return overflow_; }

  private:
    enum class state : uint8_t { start_record, start_field, in_field, in_quoted, quote_in_quoted };
    enum class stop : uint8_t { buffer, row, lookahead, overflow };
    // A row on one line that ends in [p, end) and fits by its bytes, as
    // the states would take it, and taken its bytes with the line end; its
    // fields where they lie when none opens with a quote. False, with
    // nothing changed but the row cleared, for any other text.
    bool whole_row(const uint8_t* p, const uint8_t* end, csv_row& row, size_t& taken);
    // The same for a row whose quoted fields hold no line end, its fields
    // copied.
    bool quoted_row(const uint8_t* p, const uint8_t* end, csv_row& row, size_t& taken);
    stop scan(const uint8_t*& p, const uint8_t* end, bool ended, csv_row& row, size_t& want);
    // At a byte that may open the delimiter: 1 when it does, 0 when not,
    // -1 when more bytes are needed to tell.
    int delimiter_at(const uint8_t* p, const uint8_t* end, bool ended) const;
    void start_row(csv_row& row);
    // Adds p[0, n) (readable: bytes from p that may be read) to the current
    // field; false: the row no longer fits.
    bool add(const uint8_t* p, size_t n, size_t readable);
    // Ends the current field (last: at the end of the row); false: the row no longer fits.
    bool save_field(csv_row& row, bool last);
    bool fits();
    void place_fields(csv_row& row); // the fields of the row the states took
    void count_characters();
    bool overflowed(uint64_t line, size_t field, size_t size, bool quoted); // false
    status at_end(csv_row& row);

    byte_source& in_;
    std::string delim_;
    csv_limit limit_;
    size_t byte_cap_; // row bytes past which no text can fit
    // The row's fields, a byte after each, used_ bytes, and slack.
    std::unique_ptr<char[]> text_;
    size_t used_ = 0;
    std::vector<size_t> ends_; // where each field of the row ends in text_
    bool whole_rows_;          // whole_row may be tried: a delimiter of one byte
    // What the last peek showed past the row whole_row took last; empty
    // once the states take over.
    std::span<const uint8_t> rest_;
    byte_set field_stops_, quoted_stops_;
    state s_ = state::start_record;
    uint64_t line_ = 1, field_line_ = 1, quote_line_ = 0;
    bool bom_checked_ = false, quoted_ = false, skipping_ = false;
    // What the row takes as a record: the fields before the current one
    // (counted by bytes until that could pass the limit, then by
    // characters), and the characters of the current field.
    size_t cost_ = 0, field_start_ = 0, field_chars_ = 0;
    bool by_characters_ = false;
    csv_overflow overflow_;
};

// Lines that end at LF, CR LF or CR (a last line without one counts), a
// leading byte-order mark skipped: a file of one label per line.
class line_reader {
  public:
    line_reader(byte_source& in, size_t most) : in_(in), most_(most) {}
    // The next line without its line end; false at the end. A line longer
    // than `most` bytes gives its first `most` and ends the reading
    // (cut() tells).
    bool next(std::string& line);
    bool cut() const { return cut_; }

  private:
    byte_source& in_;
    size_t most_;
    bool bom_checked_ = false, cut_ = false;
};

// UTF-8 characters among the bytes: every byte but a continuation byte.
size_t utf8_characters(std::string_view s);
