// Where exported rows go: CSV, JSON Lines or an SQLite table.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

class row_sink {
  public:
    virtual ~row_sink() = default;
    // Before the first row, or at the end when there is none: the labels
    // (none: an empty list).
    virtual outcome start(const std::vector<std::string>& labels) = 0;
    // One row, already padded to the labels.
    virtual outcome row(std::span<const std::string_view> fields) = 0;
    // After the last row, whether or not start was called.
    virtual outcome finish() = 0;
};
