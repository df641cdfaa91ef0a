// vexdb import --from sqlite end to end: tables and queries read-only, the
// columns as labels, values as SQLite's text, a BLOB refused, and the round
// trip through export -f sqlite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "import_expect.h"
#include "support/expected.h"
#include "vexdb_run.h"

namespace {

using names = std::vector<std::string>;

// Runs Python's sqlite3 module on the database at path: script sees it as
// the connection c and commits at the end.
child_result sqlite_py(const std::string& path, const std::string& script) {
    // With -c the path arrives as sys.argv[1]. The script is pasted between the connect and commit
    // lines, so it must be whole, unindented Python statements; what it prints comes back in out.
    // Connecting creates the file when it does not exist.
    return run_program(
        "/usr/bin/env",
        {"python3", "-c",
         "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\n" + script + "\nc.commit()\n", path},
        "/");
}

// The column note has no declared type, so it keeps the integer 5 as well as the empty text and
// NULL. Column img is declared blob but its first row holds text, so a check of the declared type
// and a check of the value would give different results. The doubled backslashes leave the escapes
// for Python to read.
const char SHOP[] =
    "c.execute('create table items(id integer, name text, price real, note, \"we\"\"ird\" text)')\n"
    "c.executemany('insert into items values (?,?,?,?,?)', [(1, 'M\\u00fcller', 12.5, None, 'a'),"
    " (2, 'x', 1e20, '', None), (3, None, None, 5, 'line\\nbreak')])\n"
    "c.execute('create table pics(id, img blob)')\n"
    "c.executemany('insert into pics values (?, ?)', [(1, 'no picture'), (2, b'\\x00\\xff'),"
    " (3, b'')])\n"
    "c.execute('create table prices(p text)')\n"
    "c.executemany('insert into prices values (?)', [('5 EUR',), ('5 \\u20ac',)])\n"
    "c.execute('create table long(a, b)')\n"
    "c.executemany('insert into long values (?, ?)', [('x', 'y'), ('x' * 4000, 'y' * 100)])\n";

TEST(VexdbImportSqlite, ATableWithNullsNumbersAndText) {
    vexdb_dir d;
    ASSERT_EQ(sqlite_py(d.file("shop.db"), SHOP).status, 0);
    // The time of last change is kept along with the bytes, because a rewrite with identical
    // content would not show in the bytes.
    struct stat before;
    ASSERT_EQ(stat(d.file("shop.db").c_str(), &before), 0);
    std::string bytes = d.get("shop.db");
    child_result r = d.vexdb({"import", "--from", "sqlite", "--table", "items", "shop.db"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: shop.dbf: 3 records, 5 labels\n");
    // NULL and the empty text both become empty fields, as in column note of rows 1 and 2. The
    // real 1e20 comes as SQLite writes it, 1.0e+20, and the 5 in the untyped column as plain
    // digits.
    EXPECT_EQ(hex(d.get("shop.dbf")), hex(database({{"1", "M\x81ller", "12.5", "", "a"},
                                                    {"2", "x", "1.0e+20", "", ""},
                                                    {"3", "", "", "5", "line\nbreak"}},
                                                   {"id", "name", "price", "note", "we\"ird"})));
    // Read, never written.
    struct stat after;
    ASSERT_EQ(stat(d.file("shop.db").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(d.get("shop.db") == bytes);
    // An exact listing, so a journal file left beside the database would fail the test too.
    EXPECT_EQ(d.listing(), (names{"shop.db", "shop.dbf"}));
}

TEST(VexdbImportSqlite, AQueryAsTheUserWroteIt) {
    vexdb_dir d;
    ASSERT_EQ(sqlite_py(d.file("shop.db"), SHOP).status, 0);
    // The semicolon at the end is allowed: it closes the one statement and does not begin a
    // second.
    child_result r = d.vexdb({"import", "-q", "--from", "sqlite", "--query",
                              "SELECT name, price * 2 AS double, typeof(note) FROM items "
                              "WHERE id < 3 ORDER BY id DESC;",
                              "-o", "q.dbf", "shop.db"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Row 2 comes before row 1 because of the descending order. The typeof column shows that the
    // empty text and NULL are still distinct inside the query, though both are empty once stored
    // as fields. An expression without an alias has its own text as label.
    EXPECT_EQ(hex(d.get("q.dbf")),
              hex(database({{"x", "2.0e+20", "text"}, {"M\x81ller", "25.0", "null"}},
                           {"name", "double", "typeof(note)"})));
    // --no-header drops the column names.
    r = d.vexdb({"import", "-q", "--from", "sqlite", "--no-header", "--query", "SELECT 1, 'a'",
                 "-o", "n.dbf", "shop.db"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("n.dbf")), hex(database({{"1", "a"}})));
}

struct sqlite_case {
    const char* name;
    std::vector<std::string> args; // after import --from sqlite
    int status;
    std::string err;
};

TEST(VexdbImportSqlite, WhatCannotBeImported) {
    // In pics the text of row 1 passes and rows 2 and 3 are refused, the last although its BLOB is
    // empty: the type of the value decides. In long the 4000 bytes of field 1 fit by themselves,
    // so the message names field 2, whose 100 bytes bring the row over the limit. Usage errors
    // give status 2 and all others 1.
    const sqlite_case cases[] = {
        {"a BLOB",
         {"--table", "pics", "shop.db"},
         1,
         "vexdb: shop.db: row 2: column 2 (img) holds a BLOB, which has no text form\n"},
        {"--check goes on past a BLOB",
         {"--check", "--table", "pics", "shop.db"},
         1,
         "vexdb: shop.db: row 2: column 2 (img) holds a BLOB, which has no text form\n"
         "vexdb: shop.db: row 3: column 2 (img) holds a BLOB, which has no text form\n"
         "vexdb: shop.db: 3 rows checked, 2 problems\n"},
        {"a character code page 850 lacks",
         {"--table", "prices", "shop.db"},
         1,
         "vexdb: shop.db: row 2: field 1: U+20AC has no form in CP850\n"},
        {"a record over 4094 bytes",
         {"--table", "long", "shop.db"},
         1,
         "vexdb: shop.db: row 2: field 2 has 100 bytes: the row takes more than 4094 bytes as a "
         "record\n"},
        {"no such table",
         {"--table", "nope", "shop.db"},
         1,
         "vexdb: shop.db: no such table: nope\n"},
        {"a query that writes",
         {"--query", "DELETE FROM items", "shop.db"},
         1,
         "vexdb: shop.db: the query must only read\n"},
        {"two statements",
         {"--query", "SELECT 1; DROP TABLE items", "shop.db"},
         1,
         "vexdb: shop.db: the query holds more than one statement\n"},
        {"a query of nothing",
         {"--query", " ; ", "shop.db"},
         1,
         "vexdb: shop.db: the query is empty\n"},
        {"bad SQL",
         {"--query", "SELEKT 1", "shop.db"},
         1,
         "vexdb: shop.db: near \"SELEKT\": syntax error\n"},
        {"no database file",
         {"--table", "items", "none.db"},
         1,
         "vexdb: none.db: cannot open: No such file or directory\n"},
        {"not a database",
         {"--table", "items", "text.txt"},
         1,
         "vexdb: text.txt: file is not a database\n"},
        {"no table or query",
         {"shop.db"},
         2,
         "vexdb: import: sqlite needs --table NAME or --query SQL\nTry 'vexdb import --help'.\n"},
        {"both",
         {"--table", "t", "--query", "SELECT 1", "shop.db"},
         2,
         "vexdb: import: --table and --query exclude each other\nTry 'vexdb import --help'.\n"},
        {"standard input",
         {"--table", "t", "-"},
         2,
         "vexdb: import: sqlite reads a database file, not standard input\nTry 'vexdb import "
         "--help'.\n"},
    };
    // The database is made anew for each case, so a query that did write could not affect the next
    // one.
    for (const auto& c : cases) {
        vexdb_dir d;
        ASSERT_EQ(sqlite_py(d.file("shop.db"), SHOP).status, 0);
        // Present in every case, so that the expected listing is the same for all. Its 200 bytes
        // of x do not start with the header of an SQLite file.
        d.put("text.txt", std::string(200, 'x'));
        std::vector<std::string> args = {"import", "--from", "sqlite", "-o", "out.dbf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        child_result r = d.vexdb(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(d.listing(), (names{"shop.db", "text.txt"})) << c.name;
    }
    // The query never got to run.
    vexdb_dir d;
    ASSERT_EQ(sqlite_py(d.file("shop.db"), SHOP).status, 0);
    // The status and message of this command are checked in the cases above. Here what counts is
    // the table afterwards: still there, with its 3 rows.
    d.vexdb({"import", "--from", "sqlite", "--query", "SELECT 1; DROP TABLE items", "-o", "o.dbf",
             "shop.db"});
    EXPECT_EQ(
        sqlite_py(d.file("shop.db"), "print(c.execute('select count(*) from items').fetchone()[0])")
            .out,
        "3\n");
}

// SQLite can take a name that starts with file: as a URI, and would then look for shop.db, which
// does not exist here. Python gets the path with the folder in front, so it creates a file whose
// name really contains the prefix, and vexdb must open that one by its bare name.
TEST(VexdbImportSqlite, ANameLikeAUriIsAFile) {
    vexdb_dir d;
    ASSERT_EQ(sqlite_py(d.file("file:shop.db"), SHOP).status, 0);
    child_result r = d.vexdb({"import", "-q", "--from", "sqlite", "--table", "prices", "--lossy",
                              "-o", "p.dbf", "file:shop.db"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("p.dbf")), hex(database({{"5 EUR"}, {"5 ?"}}, {"p"})));
}

TEST(VexdbImportSqlite, ADatabaseLockedByAWriterFailsAfterAWhile) {
    vexdb_dir d;
    ASSERT_EQ(sqlite_py(d.file("shop.db"), SHOP).status, 0);
    // A second process holds an exclusive lock while vexdb runs.
    std::string script = "import sqlite3,sys,subprocess\n"
                         "c=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                         "c.execute('begin exclusive')\n"
                         "c.execute('insert into items(id) values (9)')\n"
                         "r=subprocess.run(sys.argv[2:], capture_output=True, text=True)\n"
                         "print(r.returncode); print(r.stderr, end='')\n";
    // Everything after the script becomes sys.argv: the database first, then the whole vexdb
    // command, which Python runs while its transaction is open. With isolation_level=None Python
    // starts no transactions of its own, so the explicit exclusive one stays in force.
    child_result r =
        run_program("/usr/bin/env",
                    {"python3", "-c", script, d.file("shop.db"), VEXDB, "import", "--from",
                     "sqlite", "--table", "items", "-o", d.file("out.dbf"), d.file("shop.db")},
                    d.path);
    // The script prints vexdb's status and then its error output, so both are in the out of the
    // Python run. Status 1 with a message also shows that vexdb gives up waiting for the lock.
    EXPECT_EQ(r.out, "1\nvexdb: " + d.file("shop.db") + ": cannot read: database is locked\n");
    // Neither a part of out.dbf nor the writer's journal may remain once both processes have
    // ended.
    EXPECT_EQ(d.listing(), (names{"shop.db"}));
}

TEST(VexdbImportSqlite, RoundTripThroughExportGivesTheSameDatabaseFile) {
    vexdb_dir d;
    // The rows cover what could be lost on the way: a quote in a label, a comma and a newline in
    // values, a row of four empty fields, and 300 bytes in one field, more than the 255 a first
    // piece holds. The literal is split after \xA9 because the a that follows would be read as
    // another hex digit.
    d.put("in.csv", "Name,Town,Note,\"Na\"\"me\"\nAda,Porthaven,,1\nB\xC3\xA9"
                    "a,\"Flat 3, x\","
                    "\"two\nlines\",2\n,,,\n" +
                        std::string(300, 'L') + ",b,c,d\n");
    ASSERT_EQ(d.vexdb({"import", "-q", "in.csv"}).status, 0);
    ASSERT_EQ(d.vexdb({"export", "-q", "-f", "sqlite", "-o", "in.db", "in.dbf"}).status, 0);
    // The exported table is named in, after in.dbf. That is also an SQL keyword, so the import
    // works only if it quotes the name.
    child_result r =
        d.vexdb({"import", "--from", "sqlite", "--table", "in", "-o", "back.dbf", "in.db"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: back.dbf: 4 records, 4 labels\n");
    // Equal bytes, not just equal values: the order of the rows, the labels and the empty fields
    // at the end of a row must all survive the way through SQLite.
    EXPECT_EQ(hex(d.get("back.dbf")), hex(d.get("in.dbf")));
}

} // namespace
