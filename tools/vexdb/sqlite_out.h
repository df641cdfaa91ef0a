// Rows into a table of an SQLite database: one column per column name, of
// the column's type (INTEGER, REAL, TEXT; a date is TEXT in ISO form), NULL
// for NULL fields, all rows in one transaction through one prepared statement. Names are
// quoted identifiers and values bound parameters, so no input changes what
// the SQL does.
#pragma once
#include <memory>
#include <string>

#include "columns.h"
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

class sqlite_out : public row_sink {
  public:
    sqlite_out(std::string path, std::string table, bool replace)
        : path_(std::move(path)), table_(std::move(table)), replace_(replace) {}
    ~sqlite_out() override;
    // Opens (or creates) the database and begins the transaction.
    outcome open();
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override;
    uint64_t rows() const { return rows_; }

  private:
    outcome exec(const std::string& sql);
    outcome failed(const std::string& doing);
    outcome create_table();
    outcome add_columns(size_t count);
    outcome prepare_insert();
    std::string path_, table_;
    bool replace_;
    bool created_file_ = false, committed_ = false, table_made_ = false;
    size_t labels_ = 0;
    uint64_t rows_ = 0;
    column_names names_;
    std::vector<column_type> types_; // by column; text past them
    sqlite_db db_;
    sqlite_stmt insert_;
};
