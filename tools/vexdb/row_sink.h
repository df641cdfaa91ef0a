// Where exported rows go: CSV, JSON Lines, an SQLite table, ...
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "column_types.h"
#include "outcome.h"

class row_sink {
  public:
    virtual ~row_sink() = default;
    // Once per table, before its first row (at its end when it has none).
    virtual outcome start(const table_layout& layout) = 0;
    // One row, padded to the columns, each value in its type's form.
    // nulls[i]: field i is NULL (its view empty); an empty span: none is.
    // A problem without a line number is given the record's.
    virtual outcome row(std::span<const std::string_view> fields,
                        std::span<const bool> nulls = {}) = 0;
    // After the last row of a table, once start was called.
    virtual outcome finish() = 0;
    // True when start must be told every column (layout.complete): the
    // export then reads the input once first to find them.
    virtual bool needs_every_column() const { return false; }
};
