// Rows into a table of an SQLite database: one column per column name, of
// the column's type (INTEGER, REAL, TEXT; a date is TEXT in ISO form), NULL
// for NULL fields, all rows in one transaction through one prepared
// statement. Names are quoted identifiers and values bound parameters, so no
// input changes what the SQL does. The database is a host path (no URIs, no in-memory
// database): a regular file, or nothing, in which case the file is made at
// the end of the path's links and removed again when the run fails.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "columns.h"
#include "file_io.h"
#include "row_sink.h"

struct sqlite3;
struct sqlite3_stmt;

struct sqlite_db_closer {
    void operator()(sqlite3* db) const;
};
struct sqlite_stmt_closer {
    void operator()(sqlite3_stmt* s) const;
};
using sqlite_db = std::unique_ptr<sqlite3, sqlite_db_closer>;
using sqlite_stmt = std::unique_ptr<sqlite3_stmt, sqlite_stmt_closer>;

// "name" with double quotes doubled.
std::string quote_identifier(const std::string& name);

// Why SQLite would not take path as a file name (empty, ":memory:", a
// "file:" URI), or empty when it would.
std::string sqlite_name_problem(const std::string& path);

class sqlite_out : public row_sink {
  public:
    // busy_ms: how long to wait for another process's lock.
    sqlite_out(std::string path, std::string table, bool replace, int busy_ms)
        : path_(std::move(path)), table_(std::move(table)), replace_(replace), busy_ms_(busy_ms) {}
    ~sqlite_out() override;
    // Checks the target, before any input is read (it must not be the
    // file input), and opens (or creates) the database, begins the
    // transaction and checks the table's name.
    outcome open(const file_id& input);
    // The most columns a table may have.
    size_t column_limit() const;
    // More labels or fields than column_limit() fail without a record
    // number, which the export gives.
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override;
    uint64_t rows() const { return rows_; }

  private:
    outcome exec(const std::string& sql, const std::string& doing);
    outcome failed(const std::string& doing);
    outcome make_file();
    outcome check_table();
    outcome create_table();
    outcome add_columns(size_t count);
    outcome prepare_insert();
    static int wait_for_lock(void* self, int tries);
    std::string open_name() const; // file_ as sqlite3_open takes it
    void play_back_journal();      // after a failure: the old database whole again
    std::string path_, table_;
    bool replace_;
    int busy_ms_;
    std::string file_, created_; // what SQLite opens; the file this run made
    bool committed_ = false, table_made_ = false;
    size_t labels_ = 0;
    uint64_t rows_ = 0;
    int64_t wait_started_ms_ = 0;
    column_names names_;
    std::vector<column_type> types_; // by column; text past them
    sqlite_db db_;
    sqlite_stmt insert_;
};
