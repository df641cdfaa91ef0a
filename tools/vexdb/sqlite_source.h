// An SQLite table or query as import's rows: the columns name the labels,
// every row of the result is a record. Values come as text: integers and
// reals in SQLite's own text form, NULL as an empty field; a BLOB has no
// text and is refused. The database is opened read-only, its name never
// taken as a URI, and the query is run as the user wrote it: one statement
// that only reads.
#pragma once
#include <string>
#include <vector>

#include "import_source.h"
#include "sqlite_out.h"

class sqlite_source : public import_source {
  public:
    // Exactly one of table and query is given.
    sqlite_source(std::string path, std::string table, std::string query)
        : path_(std::move(path)), table_(std::move(table)), query_(std::move(query)) {}
    outcome open();
    status next(source_row& row, problem& fault) override;
    std::string name() const override { return path_; }
    bool numbered_rows() const override { return true; }
    const std::vector<std::string>* column_names() const override { return &names_; }

  private:
    problem failed(const std::string& doing) const;
    std::string path_, table_, query_;
    sqlite_db db_;
    sqlite_stmt stmt_;
    std::vector<std::string> names_;
    uint64_t rows_ = 0;
};
