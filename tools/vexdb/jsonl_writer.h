// Rows as JSON Lines: an object per row keyed by the column names, or an
// array per row when the file has no labels. Values are strings, but
// numbers in integer and real columns and null for NULL fields.
#pragma once
#include "columns.h"
#include "file_io.h"
#include "row_sink.h"

class jsonl_writer : public row_sink {
  public:
    explicit jsonl_writer(byte_writer& out) : out_(out) {}
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override { return {}; }

  private:
    byte_writer& out_;
    std::string line_;
    bool keyed_ = false;
    column_names names_;
    std::vector<bool> numeric_; // by column: written as a JSON number
};
