// Database files as tables, for the vexdb commands and for programs that
// embed vexdb (the Python module): the walk over the data records with the
// labels and the damage export finds, the figures info gives, and the
// records import lays out.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "column_types.h"
#include "damage.h"
#include "db_reader.h"
#include "db_text.h"
#include "dbf/dbf.h"
#include "file_io.h"
#include "record_text.h"
#include "record_writer.h"
#include "row_sink.h"
#include "type_scan.h"

// ---- Reading

// Told of each piece of damage as it is found: the record and what is wrong.
using damage_report = std::function<void(uint64_t record, const std::string& what)>;

// The data records of a database file as rows of UTF-8 text, as export
// writes them: the labels from the first descriptive record that holds
// them before the first data record, continued pieces joined, every row
// padded with empty fields to the labels.
class table_reader {
  public:
    // damage may be empty: the damage is then only remembered (damaged()).
    table_reader(byte_reader& in, const text_choice& text, damage_report damage)
        : in_(in), reader_(in), text_(text), fields_(text), encoding_(text.encoding),
          damage_(std::move(damage)), high_(text_.high_bytes_form()) {}
    // True when the file starts with the header block; the first call.
    bool check_header() { return reader_.check_header(); }
    // Goes on to the next data record, taking in the records before it;
    // false at the end of the file or after a failed read (see failed()).
    bool next();
    // The fields of the data record next() went to; valid until next().
    std::span<const std::string_view> fields();
    // Instead of fields(): the data record handed to w whole, when the
    // encoding and w take it; false when fields() is to be called. more:
    // then the data records that follow it whole in the buffer too, as far
    // as w takes them, as if next() and put_fields() had been called for
    // each.
    bool put_fields(record_writer& w, bool more) {
        if (!high_ || record_.cut) return false;
        size_t width = labels_.size();
        size_t pieces = w.put_record({record_.data, record_.readable_end, width, *high_});
        if (pieces == record_writer::not_taken) return false;
        ++rows_;
        if (more && !in_.failed()) {
            std::span<const uint8_t> run = reader_.buffered();
            record_writer::run_done done =
                w.put_records(run, run.data() + run.size(), width, *high_);
            reader_.pass(done.bytes, done.rows);
            rows_ += done.rows;
            if (done.pieces > pieces) pieces = done.pieces;
        }
        if (pieces < width) pieces = width;
        if (pieces > widest_) widest_ = pieces;
        return true;
    }
    uint64_t record() const { return record_.number; } // of the data record
    // The labels, final once next() found the first data record or the end.
    const std::vector<std::string>& labels() const { return labels_; }
    bool have_labels() const { return have_labels_; }
    bool started() const { return started_; } // a data record was found
    uint64_t rows() const { return rows_; }   // fields() calls so far
    uint64_t skipped() const { return skipped_; }
    size_t widest() const { return widest_; } // the most fields of a row so far
    bool damaged() const { return damaged_; }
    bool failed() const { return in_.failed(); }
    // The record whose labels were taken (0: none).
    uint64_t labels_record() const { return labels_record_; }

  private:
    void damage(uint64_t record, const std::string& what);
    void descriptive_record(const db_record& r);

    byte_reader& in_;
    db_reader reader_;
    db_text_decoder text_; // for the labels
    record_text fields_;
    std::string encoding_;
    damage_report damage_;
    db_record record_;
    std::vector<std::string> labels_, raw_;
    bool have_labels_ = false, started_ = false, damaged_ = false, ended_ = false;
    uint64_t rows_ = 0, skipped_ = 0, labels_record_ = 0;
    size_t widest_ = 0;
    std::optional<high_bytes> high_; // the records may go to a record_writer
};

// Every data row of reader (its header checked) into sink, as export
// hands them on: start with the labels as the layout (at the end when
// there is no row), the rows, finish; a sink that is a record_writer too
// takes the records it can whole. each_row (when not empty) runs after
// every row. A problem of the sink without a file or line is given source
// and the record's number. A failed read is not reported: see
// reader.failed().
outcome walk_rows(table_reader& reader, row_sink& sink, const std::string& table,
                  const std::string& source, const std::function<void()>& each_row = {});

// ---- What a file holds (vexdb info)

struct longest_record {
    uint64_t bytes = 0, record = 0;
    void offer(uint64_t b, uint64_t r) {
        if (record == 0 || b > bytes) bytes = b, record = r;
    }
};

struct damage_found {
    uint64_t record;
    std::string what;
};

struct file_info {
    std::string name;
    bool opened = false, valid = false;
    std::string why;         // when not opened or not valid
    int error = 0;           // the host's errno when not opened or a read failed; 0: none
    bool size_known = false; // a file that is not valid: a regular file (any other has no size)
    uint64_t size = 0, data = 0, descriptive = 0, continued = 0;
    bool have_labels = false;
    std::vector<std::string> labels;
    std::map<unsigned, uint64_t> other; // type -> records
    size_t fewest = 0, most = 0;
    longest_record record, data_record;
    std::vector<damage_found> damaged;
    std::vector<column_info> types; // with types: every column's name and type
};

// Reads the file at path ("-": standard input) whole. census: the types
// are wanted (the ones export --types auto gives); null otherwise.
file_info examine(const std::string& path, type_census* census);
// The figures as one line of JSON (vexdb info --json).
std::string info_json(const file_info& f, bool want_types);

// ---- Writing (vexdb import)

// What keeps a row from becoming a record. field: the field (or label)
// where the fault lies, from 0; npos: the row as a whole.
struct layout_fault {
    size_t field = static_cast<size_t>(-1);
    std::string what;
};

using record_room = std::array<uint8_t, DBF_MAX_RECORD + 2>;

// record[0, size) = the data record (header word and data) of fields, which
// are in the database's encoding: every field, empty last ones too (where
// quillet -Q drops an empty last field), one empty field for none; or the
// fault.
std::optional<layout_fault> lay_out_data_record(std::span<const std::string_view> fields,
                                                record_room& record, size_t& size);
// The same straight into out for fields that lie back to back in one run
// with a byte between each, as a CSV row's do (ascii: every byte of them
// is below 0x80), when each takes one piece and enc converts each in one
// go: the record lay_out_data_record would lay out after enc.encode;
// false, with nothing written, when the row needs those two.
bool put_data_run(std::span<const std::string_view> fields, bool ascii, const db_text_encoder& enc,
                  byte_writer& out);
// The same for the labels record, every label stored, blank ones too; kept
// gets their number.
std::optional<layout_fault> lay_out_labels_record(std::span<const std::string_view> labels,
                                                  record_room& record, size_t& size,
                                                  uint64_t& kept);
