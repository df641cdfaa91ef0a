// Where import's rows come from: delimited text, JSON Lines, an SQLite or a
// PostgreSQL query. A source hands out one row at a time as UTF-8 fields
// and tells where each one came from, so that every problem can name its
// line or row.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

struct source_row {
    std::vector<std::string_view> fields; // valid until the next call of next()
    // Text: the line each field starts on, or empty for a row that lies on
    // its one line; else empty.
    std::span<const uint64_t> lines;
    uint64_t number = 0; // the line the row starts on, or the row's number
    // The fields lie back to back in one run with a byte between each, as
    // the pieces of a record do.
    bool one_run = false;
    bool ascii = false; // every byte of the fields is below 0x80 (false: not known)
};

class import_source {
  public:
    virtual ~import_source() = default;
    enum class status {
        row,     // row holds the next row
        end,     // no more rows
        bad_row, // a row that cannot be read, said in fault; the next call goes on after it
        failed,  // reading stopped, said in fault
    };
    virtual status next(source_row& row, problem& fault) = 0;
    // The name the source goes by in messages.
    virtual std::string name() const = 0;
    // True when rows are numbered rows of a table, false when they are
    // lines of a text.
    virtual bool numbered_rows() const { return false; }
    // The column names the source itself gives (a table's columns, the keys
    // of JSON objects); nullptr when it gives none, so that the first row
    // may hold the labels.
    virtual const std::vector<std::string>* column_names() const { return nullptr; }
    // True when a later row may add column names, so that the labels are
    // known only at the end.
    virtual bool names_may_grow() const { return false; }
    // Bytes read so far and in all (0: unknown), for the progress display.
    virtual uint64_t offset() const { return 0; }
    virtual uint64_t size() const { return 0; }
};
