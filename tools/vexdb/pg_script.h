// Rows as a script for psql: for each table, in one transaction, CREATE
// TABLE (after DROP TABLE IF EXISTS when replacing) and the rows as the
// data of COPY ... FROM STDIN in COPY's text format. Names are quoted
// identifiers and values COPY data, so no input changes what the SQL does.
#pragma once
#include <string>

#include "export_targets.h"
#include "file_io.h"
#include "pg_copy.h"
#include "row_sink.h"

class pg_script : public row_sink {
  public:
    pg_script(byte_writer& out, bool replace) : out_(out), replace_(replace) {}
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override;

  private:
    // Problem p about the input being read.
    outcome about_input(outcome p) const;
    // The table, made when the first row (of width fields) comes, or at
    // the end: so a first row wider than the labels needs no ALTER TABLE.
    void make_table(size_t width);
    byte_writer& out_;
    bool replace_, encoding_set_ = false, made_ = false;
    std::string table_, source_, line_;
    pg_columns columns_;
};

// The sink of -f postgres.
std::unique_ptr<row_sink> pg_script_sink(byte_writer& out, const std::string& output,
                                         const export_options& o);
