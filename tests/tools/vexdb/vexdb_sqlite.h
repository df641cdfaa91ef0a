// SQLite databases for the tests: made and locked with the SQLite library,
// read back with Python's sqlite3 module, independent of vexdb's code.
#pragma once
#include <sqlite3.h>

#include <string>

#include "vexdb_run.h"

// Every row of a query as Python's sqlite3 module reads it, NULL as the
// text <null>; a failure as one row "error: ...". The database is opened
// read-only, so a missing file stays missing.
inline rows python_sqlite(const std::string& path, const std::string& sql) {
    std::string script = std::string(PY_ROWS) + R"(
import os, sqlite3, urllib.parse
try:
    con = sqlite3.connect('file:' + urllib.parse.quote(os.path.abspath(sys.argv[1])) + '?mode=ro',
                          uri=True)
    put([['<null>' if v is None else str(v) for v in r] for r in con.execute(sys.argv[2])])
except sqlite3.Error as e:
    put([['error: ' + str(e)]])
)";
    return parse_hex_rows(run_program("/usr/bin/python3", {"-c", script, path, sql}, "/").out);
}

// The column names of a table, in order.
inline std::vector<std::string> table_columns(const std::string& path, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : python_sqlite(path, "SELECT name FROM pragma_table_info(" +
                                                 std::string("'") + table + "')"))
        out.push_back(r.empty() ? "" : r[0]);
    return out;
}

// A connection of the test's own, as another process holds one.
class sqlite_handle {
  public:
    explicit sqlite_handle(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~sqlite_handle() { sqlite3_close(db_); }
    sqlite_handle(const sqlite_handle&) = delete;
    sqlite_handle& operator=(const sqlite_handle&) = delete;
    // Runs SQL; empty on success, else SQLite's message.
    std::string exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return "";
        std::string m = msg ? msg : "error";
        sqlite3_free(msg);
        return m;
    }
    int column_limit() { return sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1); }

  private:
    sqlite3* db_ = nullptr;
};
