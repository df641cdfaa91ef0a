// Rows straight into a PostgreSQL server through libpq: for each table, in
// one transaction, CREATE TABLE (after DROP TABLE IF EXISTS when replacing)
// and the rows through COPY ... FROM STDIN in COPY's text format, with
// client_encoding UTF8. Names are quoted by libpq (PQescapeIdentifier) and
// values travel as COPY data, so no input changes what the SQL does. No
// message shows the connection string or a password.
#pragma once
#include <memory>
#include <string>

#include "export_targets.h"
#include "pg_connection.h"
#include "pg_copy.h"
#include "row_sink.h"

class pg_load : public row_sink {
  public:
    // conninfo: a libpq connection string or postgresql:// URI (empty: the
    // PG* environment variables alone).
    pg_load(std::string conninfo, bool replace)
        : conninfo_(std::move(conninfo)), replace_(replace) {}
    ~pg_load() override;
    // Connects.
    outcome connect();
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    // Ends the COPY and commits the table.
    outcome finish() override;
    // After a failure: the table's transaction rolled back, the connection
    // ready for the next table.
    void abandon();

  private:
    // The problem, worded for the user on one line and without the
    // password: the server's message in r, or else what_failed.
    problem failed(const std::string& what_failed, const pg_result* r) const;
    // What failed and libpq's reason.
    problem failed(const std::string& doing) const;
    problem exists() const;
    // Runs sql, expecting status; on failure the server's message.
    outcome exec(const std::string& sql, int status);
    // Sends what is buffered of the COPY data.
    outcome send();
    // The result of an ended COPY.
    outcome copy_result();
    // BEGIN, CREATE TABLE and COPY when the first row (of width fields)
    // comes, or at the end: so a first row wider than the labels needs no
    // ALTER TABLE, and nothing is sent before the columns are known.
    outcome make_table(size_t width);
    outcome begin_copy();
    outcome end_copy();
    std::string quote(const std::string& name);
    outcome about_input(outcome p) const;

    std::string conninfo_, password_;
    bool replace_;
    pg_conn_ptr conn_;
    bool in_transaction_ = false, in_copy_ = false, quote_failed_ = false, made_ = false;
    std::string table_, source_, buffer_;
    pg_columns columns_;
};

// The target of --db CONNINFO: one connection, a table per input, each in
// its own transaction; an input that fails is rolled back alone.
std::unique_ptr<export_target> pg_database(const export_options& o);
// What --db makes of -f postgres: a database taking a table per input.
extern const export_format PG_LOAD_FORMAT;
