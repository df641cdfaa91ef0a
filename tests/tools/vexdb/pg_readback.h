// Reading PostgreSQL tables back for the export tests: every user table of
// a database through psql as JSON, put by Python's json module into lines
// that show every byte, every NULL and every number as the server has it.
#pragma once
#include <string>
#include <vector>

#include "support/child.h"
#include "support/pg_server.h"
#include "vexdb_run.h"

// The dump of one table, as pg_tables writes it:
//   table HEX(name)
//   columns HEX(name)=type ...
//   :HEX(text) or :~ (NULL) or :#number, one line per row
inline std::string pg_hex(const std::string& s) {
    return lower_hex(s);
}
inline std::string pg_text(const std::string& s) {
    return ":" + pg_hex(s);
}
inline const std::string PG_NULL = ":~";
inline std::string pg_number(const std::string& s) {
    return ":#" + s;
}
struct pg_column {
    std::string name, type;
};
inline std::string pg_table_dump(const std::string& name, const std::vector<pg_column>& columns,
                                 const std::vector<std::vector<std::string>>& rows) {
    std::string out = "table " + pg_hex(name) + "\ncolumns";
    for (const auto& c : columns)
        out += " " + pg_hex(c.name) + "=" + c.type;
    out += "\n";
    for (const auto& r : rows) {
        for (const auto& f : r)
            out += f;
        out += "\n";
    }
    return out;
}
// Rows of text alone, for tables of text columns.
inline std::vector<std::vector<std::string>>
pg_text_rows(const std::vector<std::vector<std::string>>& texts) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : texts) {
        out.emplace_back();
        for (const auto& f : r)
            out.back().push_back(pg_text(f));
    }
    return out;
}

// Every table of the public schema in db, by name, in the form above.
inline std::string pg_tables(const pg_server& pg, const std::string& db) {
    const char* sql = R"(
CREATE FUNCTION pg_temp.dump() RETURNS SETOF text LANGUAGE plpgsql AS $f$
DECLARE c record; r text;
BEGIN
  FOR c IN SELECT oid, relname FROM pg_class
           WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace ORDER BY relname LOOP
    RETURN NEXT json_build_array('table', c.relname)::text;
    RETURN NEXT json_build_array('columns', coalesce(
      (SELECT jsonb_agg(jsonb_build_array(attname, format_type(atttypid, atttypmod)) ORDER BY attnum)
       FROM pg_attribute WHERE attrelid = c.oid AND attnum > 0 AND NOT attisdropped),
      '[]'::jsonb))::text;
    FOR r IN EXECUTE format('SELECT json_build_array(''row'', row_to_json(t))::text FROM %s t',
                            c.oid::regclass) LOOP
      RETURN NEXT r;
    END LOOP;
  END LOOP;
END $f$;
SELECT * FROM pg_temp.dump();
)";
    const char* py = R"(
import json, sys
def h(s): return s.encode('utf-8', 'surrogateescape').hex()
def v(x):
    if x is None: return '~'
    if isinstance(x, tuple): return '#' + x[1]
    return h(x)
num = lambda s: ('#', s)
for line in sys.stdin.read().split('\n'):
    if not line: continue
    j = json.loads(line, parse_int=num, parse_float=num, object_pairs_hook=list)
    if j[0] == 'table': print('table ' + h(j[1]))
    elif j[0] == 'columns': print('columns' + ''.join(' %s=%s' % (h(n), t) for n, t in j[1]))
    else: print(''.join(':' + v(val) for key, val in j[1]))
)";
    child_result dump = pg.psql(db, "", sql);
    if (dump.status != 0) return "psql failed: " + dump.err;
    return run_program("/usr/bin/python3", {"-c", py}, "/", dump.out).out;
}
