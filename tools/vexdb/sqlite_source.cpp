#include "sqlite_source.h"

#include <sqlite3.h>

#include "file_io.h"

namespace {

// How long a query waits for a writer that holds the database.
constexpr int BUSY_MS = 2000;

bool only_blanks(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != ';') return false;
    return true;
}

} // namespace

problem sqlite_source::failed(const std::string& doing) const {
    return fail(path_, doing + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
}

outcome sqlite_source::open() {
    // The file must be there to be read; this names why not as for any file.
    unique_fd probe;
    if (auto e = open_input(path_, probe)) return e;
    probe.reset();
    // A name that starts with "file:" is a file of that name, not a URI.
    std::string name = path_.starts_with("/") ? path_ : "./" + path_;
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) return failed("cannot open: ");
    sqlite3_busy_timeout(db, BUSY_MS);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    std::string sql = query_.empty() ? "SELECT * FROM " + quote_identifier(table_) : query_;
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, &tail);
    stmt_.reset(s);
    // What is wrong with the SQL or the file as it stands, else why it
    // could not be read.
    if (rc != SQLITE_OK)
        return failed(rc == SQLITE_ERROR || rc == SQLITE_NOTADB ? "" : "cannot read: ");
    if (!s) return fail(path_, "the query is empty");
    if (tail && !only_blanks(tail)) return fail(path_, "the query holds more than one statement");
    if (!sqlite3_stmt_readonly(s)) return fail(path_, "the query must only read");
    int columns = sqlite3_column_count(s);
    if (columns == 0) return fail(path_, "the query gives no columns");
    for (int i = 0; i < columns; ++i) {
        const char* n = sqlite3_column_name(s, i);
        names_.push_back(n ? n : "");
    }
    return {};
}

import_source::status sqlite_source::next(source_row& row, problem& fault) {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_DONE) return status::end;
    if (rc != SQLITE_ROW) {
        fault = failed("cannot read: ");
        return status::failed;
    }
    ++rows_;
    sqlite3_stmt* s = stmt_.get();
    row.fields.resize(names_.size());
    row.lines = {};
    row.number = rows_;
    for (size_t i = 0; i < names_.size(); ++i) {
        int c = static_cast<int>(i);
        switch (sqlite3_column_type(s, c)) {
        case SQLITE_NULL:
            row.fields[i] = std::string_view("");
            break;
        case SQLITE_BLOB:
            fault =
                fail(path_, "row " + std::to_string(rows_) + ": column " + std::to_string(i + 1) +
                                " (" + names_[i] + ") holds a BLOB, which has no text form");
            return status::bad_row;
        default: {
            // Integers and reals in SQLite's text form, text as stored.
            const unsigned char* t = sqlite3_column_text(s, c);
            int n = sqlite3_column_bytes(s, c);
            if (!t) {
                fault = failed("cannot read: ");
                return status::failed;
            }
            row.fields[i] =
                std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(n));
        }
        }
    }
    return status::row;
}
