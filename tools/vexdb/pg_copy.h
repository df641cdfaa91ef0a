// What the PostgreSQL script and the direct load share: the SQL types of
// the column types, names as the server keeps them, the statements that
// make and fill a table, and rows in COPY's text format.
#pragma once
#include <cstddef>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "column_types.h"
#include "outcome.h"
#include "row_sink.h"

constexpr size_t PG_MAX_COLUMNS = 1600; // the most columns a table can have
constexpr size_t PG_NAME_BYTES = 63;    // the bytes of a name the server keeps

// The SQL type of a column type: text, bigint, double precision or date.
const char* pg_type(column_type t);

// Why PostgreSQL text cannot hold v ("holds a NUL byte", "is not UTF-8"),
// or nullptr when it can.
const char* pg_text_fault(std::string_view v);

// A name cut to the 63 bytes the server keeps, at a character boundary.
std::string pg_name(std::string_view name);

// The columns of one table: names as the server keeps them (cut, and made
// unique again with _2, _3, ... where the cut made two alike) and types.
class pg_columns {
  public:
    // Adds a column; returns the problem with its name ("label 3 holds a
    // NUL byte"), or nothing.
    outcome add(const std::string& name, column_type type);
    // Adds columns of text named field_N up to count.
    void widen(size_t count);
    size_t size() const { return names_.size(); }
    const std::string& name(size_t i) const { return names_[i]; }
    column_type type(size_t i) const { return types_[i]; }

  private:
    std::vector<std::string> names_;
    std::vector<column_type> types_;
    std::set<std::string> taken_;
};

// The columns of a layout; the problem when there are more than a table
// can have or a name the server cannot take (nothing is sent then).
outcome pg_layout_columns(const table_layout& layout, pg_columns& out);
// The problem when a row of count fields needs more columns than a table
// can have, or nothing.
outcome pg_check_width(size_t count);

// Quotes an identifier for SQL text: the script doubles quotes itself, the
// direct load asks libpq.
using pg_quote = std::function<std::string(const std::string&)>;

// CREATE TABLE, ALTER TABLE ... ADD COLUMN (for the columns from `from`
// on) and COPY ... FROM STDIN for the columns, without the ending ';'.
std::string pg_create_table(const pg_quote& q, const std::string& table, const pg_columns& c);
std::string pg_add_columns(const pg_quote& q, const std::string& table, const pg_columns& c,
                           size_t from);
std::string pg_copy_in(const pg_quote& q, const std::string& table, const pg_columns& c);

// Appends one row in COPY's text format to out: the fields separated by
// tabs with backslash, tab, LF and CR escaped, \N for a NULL field and for
// the columns past the fields, and a LF. A field PostgreSQL text cannot
// hold gives the problem naming its column (out is then unchanged).
outcome append_copy_row(std::string& out, std::span<const std::string_view> fields,
                        std::span<const bool> nulls, const pg_columns& columns);
