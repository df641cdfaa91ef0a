#include "sqlite_out.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "host.h"
#include "stop.h"

namespace {

int64_t now_ms() {
    timespec t = {};
    sys.clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Called by SQLite now and then while a statement runs: a stop signal ends
// the statement (SQLITE_INTERRUPT).
int stop_requested(void*) {
    return stop_signal() != 0 ? 1 : 0;
}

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

// SQLite's limit on the columns of a table, as a message; the export names
// the record.
std::string too_many_columns(size_t count, const char* what, size_t limit) {
    return std::to_string(count) + " " + what + ", more than the " + std::to_string(limit) +
           " columns an SQLite table can have";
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

std::string sqlite_name_problem(const std::string& path) {
    if (path.empty()) return "the output has an empty name";
    if (path == ":memory:")
        return "':memory:' is SQLite's database in memory, not a file (./:memory: names a file)";
    if (path.starts_with("file:"))
        return "'" + path + "' would be an SQLite URI, not a file (./" + path + " names a file)";
    return "";
}

sqlite_out::~sqlite_out() {
    insert_.reset();
    bool opened = db_ != nullptr;
    if (db_ && !committed_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.reset();
    if (committed_) return;
    // A database this run made and could not fill goes again, with the
    // journal a write that failed may have left beside it.
    if (!created_.empty()) {
        sys.unlink(created_.c_str());
        sys.unlink((created_ + "-journal").c_str());
    } else if (opened) {
        play_back_journal();
    }
}

// A write that fails once the page cache has spilled into the database
// (a full disk, a file size limit) leaves SQLite unable to roll back: the
// old pages wait in the journal for the next process that opens the
// database. That process is this one, so that the old database is whole
// again when vexdb ends.
void sqlite_out::play_back_journal() {
    struct stat st;
    if (sys.stat((file_ + "-journal").c_str(), &st) != 0) return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(open_name().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK)
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::string sqlite_out::open_name() const {
    // A relative name that could read as a URI made plain.
    return file_.starts_with('/') ? file_ : "./" + file_;
}

outcome sqlite_out::failed(const std::string& doing) {
    if (!db_) return fail(path_, doing + ": out of memory");
    int code = sqlite3_extended_errcode(db_.get()) & 0xFF;
    std::string why = sqlite3_errmsg(db_.get());
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        why = "another process is using the database";
    } else if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN) {
        int error = sqlite3_system_errno(db_.get());
        if (error != 0) why += std::string(" (") + std::strerror(error) + ")";
    }
    return fail(path_, doing + ": " + why);
}

outcome sqlite_out::exec(const std::string& sql, const std::string& doing) {
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(doing);
    return {};
}

int sqlite_out::wait_for_lock(void* self, int tries) {
    auto* out = static_cast<sqlite_out*>(self);
    int64_t now = now_ms();
    if (tries == 0) out->wait_started_ms_ = now;
    if (stop_signal() != 0 || now - out->wait_started_ms_ >= out->busy_ms_) return 0;
    timespec pause = {0, 10 * 1000 * 1000};
    sys.nanosleep(&pause, nullptr);
    return stop_signal() == 0 ? 1 : 0;
}

outcome sqlite_out::make_file() {
    int f = sys.open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f < 0) return fail(path_, "cannot create: " + os_error());
    created_ = file_;
    sys.close(f);
    return {};
}

outcome sqlite_out::open(const file_id& input) {
    output_target t;
    if (auto e = find_output_target(path_, t)) return e;
    if (t.exists && S_ISDIR(t.st.st_mode))
        return fail(path_, "is a folder; name a database file to write");
    if (t.magic || (t.exists && !S_ISREG(t.st.st_mode)))
        return fail(path_, "is not a regular file, as an SQLite database must be");
    file_ = t.path;
    if (t.exists) {
        if (file_id::of(t.st).same(input))
            return fail(path_, "is the input file itself; name another output");
        if (sys.access(file_.c_str(), W_OK) != 0) return fail(path_, "cannot write: " + os_error());
    } else if (auto e = make_file()) {
        return e;
    }
    // Names are host paths: URIs off (before SQLite starts; later calls
    // change nothing).
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(open_name().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) return failed("cannot open");
    sqlite3_busy_handler(db, wait_for_lock, this);
    sqlite3_progress_handler(db, 1000, stop_requested, nullptr);
    // Rows are appended at the end of a table, so a page cache of 512 KiB
    // (SQLite's default is 2 MB) holds all that is being filled.
    if (auto e = exec("PRAGMA cache_size = -512", "cannot set the page cache")) return e;
    if (auto e = exec("BEGIN IMMEDIATE", "cannot begin writing")) return e;
    return check_table();
}

outcome sqlite_out::check_table() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(
            db_.get(),
            "SELECT type FROM sqlite_master WHERE type IN ('table', 'view', 'index') "
            "AND name = ?1 COLLATE NOCASE",
            -1, &s, nullptr) != SQLITE_OK)
        return failed("cannot read the database");
    sqlite_stmt find(s);
    sqlite3_bind_text(s, 1, table_.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed("cannot read the database");
    std::string type =
        rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    find.reset(); // a statement still running would hold the table
    if (type.empty()) return {};
    if (type != "table")
        return fail(path_, "'" + table_ + "' is the name of " +
                               (type == "index" ? "an index" : "a view") +
                               " there, not of a table; name another table with --table");
    if (!replace_)
        return fail(path_, "table '" + table_ + "' exists already (--replace replaces it)");
    return exec("DROP TABLE " + quote_identifier(table_), "cannot drop the old table");
}

size_t sqlite_out::column_limit() const {
    return static_cast<size_t>(sqlite3_limit(db_.get(), SQLITE_LIMIT_COLUMN, -1));
}

outcome sqlite_out::create_table() {
    std::string sql = "CREATE TABLE " + quote_identifier(table_) + " (";
    for (size_t i = 0; i < names_.size(); ++i)
        sql += (i ? ", " : "") + quote_identifier(names_[i]) +
               sql_type(i < types_.size() ? types_[i] : column_type::text);
    if (auto e = exec(sql + ")", "cannot create the table")) return e;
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
    if (rc != SQLITE_OK) return failed("cannot insert");
    return {};
}

outcome sqlite_out::add_columns(size_t count) {
    size_t had = names_.size();
    while (names_.size() < count)
        names_.add("");
    if (!table_made_) return create_table();
    for (size_t i = had; i < count; ++i)
        if (auto e = exec("ALTER TABLE " + quote_identifier(table_) + " ADD COLUMN " +
                              quote_identifier(names_[i]) + " TEXT",
                          "cannot add a column"))
            return e;
    return prepare_insert();
}

outcome sqlite_out::start(const table_layout& layout) {
    labels_ = layout.columns.size();
    if (labels_ > column_limit())
        return fail("", 0, too_many_columns(labels_, "labels", column_limit()));
    for (const auto& c : layout.columns) {
        names_.add(c.name);
        types_.push_back(c.type);
    }
    if (!layout.columns.empty()) return create_table();
    return {};
}

outcome sqlite_out::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    size_t count = fields.size();
    if (count > column_limit())
        return fail("", 0, too_many_columns(count, "fields", column_limit()));
    // A record without fields is a row too: of NULLs, in one column at least.
    size_t need = std::max({count, names_.size(), size_t{1}});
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
    if (rc != SQLITE_DONE) return failed("cannot insert a row");
    ++rows_;
    return {};
}

outcome sqlite_out::finish() {
    // A file without rows still gives its table.
    if (!table_made_)
        if (auto e = add_columns(std::max(names_.size(), size_t{1}))) return e;
    insert_.reset();
    if (auto e = exec("COMMIT", "cannot commit the rows")) return e;
    committed_ = true;
    return {};
}
