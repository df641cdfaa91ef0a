// A PostgreSQL table or query as import's rows, through libpq: a table comes
// by COPY ... TO STDOUT in text form, a query (one statement, as the user
// wrote it) row by row; both in a read-only transaction, every value in its
// text form as UTF-8, NULL as an empty field. The table's name is quoted
// by PQescapeIdentifier; no message shows the password of the connection.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "import_source.h"
#include "pg_connection.h"

class pg_source : public import_source {
  public:
    // Exactly one of table and query is given.
    pg_source(std::string conninfo, std::string table, std::string query)
        : conninfo_(std::move(conninfo)), table_(std::move(table)), query_(std::move(query)) {}
    outcome open();
    status next(source_row& row, problem& fault) override;
    std::string name() const override;
    bool numbered_rows() const override { return true; }
    const std::vector<std::string>* column_names() const override { return &names_; }

  private:
    // The server's message, the password taken out.
    std::string said(const pg_result* r) const;
    outcome exec(const std::string& sql, int expected);
    outcome describe(const std::string& sql);
    status next_copy_row(source_row& row, problem& fault);
    status next_query_row(source_row& row, problem& fault);
    void split_copy_line(const char* line, size_t n);

    std::string conninfo_, table_, query_, password_;
    pg_conn_ptr conn_;
    std::vector<std::string> names_;
    std::string bytes_;        // the row's fields back to back
    std::vector<size_t> ends_; // where each ends in bytes_
    pg_result_ptr result_;
    uint64_t rows_ = 0;
    bool done_ = false;
};
