// Database files built from records, and exports read back by Python's own
// modules (sqlite3, json, csv), each value shown with its Python type.
#pragma once
#include <string>
#include <vector>

#include "support/expected.h"
#include "vexdb_run.h"

inline std::string db_of(const std::vector<std::string>& records) {
    std::string s = header_block();
    for (const auto& r : records)
        s += r;
    return s;
}

// vexdb run in dir with the file input (in dir) on a pipe as its standard
// input, and the environment settings env ("TMPDIR=...").
inline child_result vexdb_on_pipe(const vexdb_dir& dir, const std::string& input,
                                  const std::vector<std::string>& env,
                                  const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", "f=$1; shift; cat \"$f\" | exec env \"$@\"", "sh", input};
    all.insert(all.end(), env.begin(), env.end());
    all.push_back(VEXDB);
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all, dir.path);
}

// Debian's Python, whose sqlite3 module the tests read databases with.
const std::string SYSTEM_PYTHON = "/usr/bin/python3";

// Runs a Python script with arguments; its standard output.
inline std::string python_out(const std::string& script, const std::vector<std::string>& args,
                              const std::string& input = "") {
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    child_result r = run_program(SYSTEM_PYTHON, all, "/", input);
    return r.status == 0 ? r.out : "python failed: " + r.err;
}

// The rows of an SQL query, one line per row, each value as Python's
// repr shows it (None, 12, 12.5, '01220').
inline std::string sqlite_repr(const std::string& path, const std::string& sql) {
    return python_out("import sqlite3, sys\n"
                      "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                      "for r in c.execute(sys.argv[2]): print(repr(list(r)))\n",
                      {path, sql});
}

// The columns of a table as "name TYPE" lines.
inline std::string sqlite_columns(const std::string& path, const std::string& table) {
    return python_out("import sqlite3, sys\n"
                      "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                      "for r in c.execute('SELECT name, type FROM pragma_table_info(?)', "
                      "(sys.argv[2],)): print(r[0], r[1])\n",
                      {path, table});
}

// JSON Lines as Python's json module reads them: per line, the values (and
// keys) as repr shows them.
inline std::string json_repr(const std::string& lines) {
    return python_out("import json, sys\n"
                      "for line in sys.stdin.read().splitlines(): print(repr(json.loads(line)))\n",
                      {}, lines);
}
