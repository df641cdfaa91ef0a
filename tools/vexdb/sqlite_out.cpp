#include "sqlite_out.h"

#include <charconv>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const char* sql_type(column_type t) {
    switch (t) {
    case column_type::integer:
        return " INTEGER";
    case column_type::real:
        return " REAL";
    default:
        return " TEXT";
    }
}

// Binds a value in its type's form: an integer or a real as a number.
int bind_value(sqlite3_stmt* s, int at, std::string_view v, column_type t) {
    const char* end = v.data() + v.size();
    if (t == column_type::integer) {
        sqlite3_int64 n = 0;
        auto r = std::from_chars(v.data(), end, n);
        if (r.ec == std::errc() && r.ptr == end) return sqlite3_bind_int64(s, at, n);
    } else if (t == column_type::real) {
        double d = 0;
        auto r = std::from_chars(v.data(), end, d);
        if (r.ec == std::errc() && r.ptr == end) return sqlite3_bind_double(s, at, d);
    }
    return sqlite3_bind_text(s, at, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

} // namespace

void sqlite_db_closer::operator()(sqlite3* db) const {
    sqlite3_close(db);
}
void sqlite_stmt_closer::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

std::string quote_identifier(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

sqlite_out::~sqlite_out() {
    insert_.reset();
    if (db_ && !committed_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.reset();
    // A database this run made and could not fill goes again.
    if (created_file_ && !committed_) unlink(path_.c_str());
}

outcome sqlite_out::failed(const std::string& doing) {
    return fail(path_, doing + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
}

outcome sqlite_out::exec(const std::string& sql) {
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed("SQLite");
    return {};
}

outcome sqlite_out::open() {
    created_file_ = access(path_.c_str(), F_OK) != 0;
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) return failed("cannot open");
    if (auto e = exec("BEGIN IMMEDIATE")) return e;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE",
                           -1, &s, nullptr) != SQLITE_OK)
        return failed("not an SQLite database");
    sqlite_stmt find(s);
    sqlite3_bind_text(s, 1, table_.c_str(), -1, SQLITE_TRANSIENT);
    bool exists = sqlite3_step(s) == SQLITE_ROW;
    find.reset(); // a statement still running would hold the table
    if (exists && !replace_)
        return fail(path_, "table '" + table_ + "' exists already (--replace replaces it)");
    if (exists) return exec("DROP TABLE " + quote_identifier(table_));
    return {};
}

outcome sqlite_out::create_table() {
    std::string sql = "CREATE TABLE " + quote_identifier(table_) + " (";
    for (size_t i = 0; i < names_.size(); ++i)
        sql += (i ? ", " : "") + quote_identifier(names_[i]) +
               sql_type(i < types_.size() ? types_[i] : column_type::text);
    if (auto e = exec(sql + ")")) return e;
    table_made_ = true;
    return prepare_insert();
}

outcome sqlite_out::prepare_insert() {
    std::string cols, marks;
    for (size_t i = 0; i < names_.size(); ++i) {
        cols += (i ? ", " : "") + quote_identifier(names_[i]);
        marks += i ? ", ?" : "?";
    }
    std::string sql =
        "INSERT INTO " + quote_identifier(table_) + " (" + cols + ") VALUES (" + marks + ")";
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr);
    insert_.reset(s);
    if (rc != SQLITE_OK) return failed("SQLite");
    return {};
}

outcome sqlite_out::add_columns(size_t count) {
    size_t had = names_.size();
    while (names_.size() < count)
        names_.add("");
    if (!table_made_) return create_table();
    for (size_t i = had; i < count; ++i)
        if (auto e = exec("ALTER TABLE " + quote_identifier(table_) + " ADD COLUMN " +
                          quote_identifier(names_[i]) + " TEXT"))
            return e;
    return prepare_insert();
}

outcome sqlite_out::start(const table_layout& layout) {
    labels_ = layout.columns.size();
    for (const auto& c : layout.columns) {
        names_.add(c.name);
        types_.push_back(c.type);
    }
    if (!layout.columns.empty()) return create_table();
    return {};
}

outcome sqlite_out::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    size_t count = fields.size();
    size_t need = count > names_.size() ? count : names_.size();
    if (need == 0) return {}; // a row of no fields with no columns to hold it
    if (need > names_.size() || !table_made_)
        if (auto e = add_columns(need)) return e;
    sqlite3_stmt* s = insert_.get();
    for (size_t i = 0; i < names_.size(); ++i) {
        int at = static_cast<int>(i + 1);
        if (i < count && !(i < nulls.size() && nulls[i]))
            bind_value(s, at, fields[i], i < types_.size() ? types_[i] : column_type::text);
        else
            sqlite3_bind_null(s, at);
    }
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return failed("cannot insert");
    ++rows_;
    return {};
}

outcome sqlite_out::finish() {
    insert_.reset();
    if (auto e = exec("COMMIT")) return e;
    committed_ = true;
    return {};
}
