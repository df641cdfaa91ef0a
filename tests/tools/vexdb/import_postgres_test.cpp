// vexdb import --from postgres end to end against a real server that the
// tests start: a table by COPY, a query row by row, both read-only, and
// connection strings whose password no message shows.
#include <gtest/gtest.h>

#include "import_expect.h"
#include "support/expected.h"
#include "support/pg_server.h"
#include "vexdb_run.h"

namespace {

using names = std::vector<std::string>;

// The texts hold what COPY has to escape: a tab, a newline, a carriage return, a backslash and the
// two characters \N, which COPY's text format uses for NULL. Four backslashes here are two in SQL
// and one in the stored value, so row 4 holds the text \x41 and not the letter A.
const char SHOP[] = "CREATE TABLE items (id integer, name text, price numeric(10,2), ok boolean,"
                    " \"We\"\"ird Name\" text);"
                    "INSERT INTO items VALUES"
                    " (1, 'Müller', 12.50, true, E'tab\\there'),"
                    " (2, E'back\\\\slash \\\\N', NULL, false, E'two\\nlines\\r'),"
                    " (3, NULL, -0.5, NULL, ''),"
                    " (4, E'\\\\x41', 1e6, true, 'é');"
                    "CREATE TABLE prices (p text); INSERT INTO prices VALUES ('5 EUR'), ('5 €');";

// NULL and the empty string both become an empty field: the price of row 2 is NULL and the last
// column of row 3 is ''. The type numeric(10,2) fixes two decimals, so 1e6 reads 1000000.00, and
// booleans are t and f.
const rows SHOP_ROWS = {{"1", "M\x81ller", "12.50", "t", "tab\there"},
                        {"2", "back\\slash \\N", "", "f", "two\nlines\r"},
                        {"3", "", "-0.50", "", ""},
                        {"4", "\\x41", "1000000.00", "t", "\x82"}};
const names SHOP_LABELS = {"id", "name", "price", "ok", "We\"ird Name"};

// Each call fills a new database, so a test cannot see the changes of another. A failed set-up is
// an EXPECT, because gtest's ASSERT macros need a function that returns void.
std::string shop(const pg_server* pg) {
    std::string db = pg->fresh_database();
    child_result r = pg->psql(db, SHOP);
    EXPECT_EQ(r.status, 0) << r.err;
    return db;
}

// Passes a conninfo string for the first import and a URI for the second, so both forms of --db
// are covered.
TEST(VexdbImportPostgres, ATableComesByCopy) {
    PG_SERVER(pg);
    std::string db = shop(pg);
    vexdb_dir d;
    child_result r = d.vexdb({"import", "--from", "postgres", "--db", pg->conninfo(db), "--table",
                              "items", "-o", "items.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: items.dbf: 4 records, 5 labels\n");
    EXPECT_EQ(hex(d.get("items.dbf")), hex(database(SHOP_ROWS, SHOP_LABELS)));
    // A name as it stands: quoted, never folded or split.
    ASSERT_EQ(pg->psql(db, "CREATE TABLE \"Mixed.Case\" AS SELECT 1 AS one").status, 0);
    r = d.vexdb({"import", "-q", "--from", "postgres", "--db", pg->uri(db), "--table", "Mixed.Case",
                 "-o", "m.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("m.dbf")), hex(database({{"1"}}, {"one"})));
    EXPECT_EQ(d.listing(), (names{"items.dbf", "m.dbf"}));
}

TEST(VexdbImportPostgres, AQueryAsTheUserWroteIt) {
    PG_SERVER(pg);
    std::string db = shop(pg);
    vexdb_dir d;
    child_result r =
        d.vexdb({"import", "-q", "--from", "postgres", "--db", pg->conninfo(db), "--query",
                 "SELECT name, price * 2 AS double, id IS NULL FROM items "
                 "WHERE id <> 3 ORDER BY id DESC",
                 "-o", "q.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The rows come in the query's order, ids 4, 2 and 1. Twice a NULL price is NULL and so an
    // empty field, and ?column? is the name PostgreSQL itself gives an expression without an
    // alias.
    EXPECT_EQ(hex(d.get("q.dbf")), hex(database({{"\\x41", "2000000.00", "f"},
                                                 {"back\\slash \\N", "", "f"},
                                                 {"M\x81ller", "25.00", "f"}},
                                                {"name", "double", "?column?"})));
    // Many rows stream through, and --no-header drops the names.
    r = d.vexdb({"import", "--from", "postgres", "--db", pg->conninfo(db), "--no-header", "--query",
                 "SELECT n, repeat('x', n % 50) FROM generate_series(1, 20000) n", "-o",
                 "many.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: many.dbf: 20000 records, 0 labels\n");
    rows many;
    // The second field has 0 to 49 characters. Every fiftieth row, such as n = 50, ends in an
    // empty field that must still be stored.
    for (int n = 1; n <= 20000; ++n)
        many.push_back({std::to_string(n), std::string(n % 50, 'x')});
    // Compared as a plain condition, since a failed EXPECT_EQ would print both files, each of
    // about half a megabyte or more.
    EXPECT_TRUE(d.get("many.dbf") == database(many));
}

struct pg_case {
    const char* name;
    std::vector<std::string> args; // after import --from postgres -o out.dbf
    int status;
    std::string err;
};

TEST(VexdbImportPostgres, WhatCannotBeImported) {
    PG_SERVER(pg);
    std::string db = shop(pg);
    std::string info = pg->conninfo(db);
    // The table name with a semicolon is looked up whole, as one name. A DELETE without RETURNING
    // is refused for its lack of columns, one with RETURNING by the read-only transaction. In the
    // division case n = 1 gives a row before n = 2 fails, and still no file may remain. Options
    // repeated later win: dbname=nope replaces the database in info, and --from sqlite replaces
    // the --from postgres that the loop puts first.
    const pg_case cases[] = {
        {"a character code page 850 lacks",
         {"--db", info, "--table", "prices"},
         1,
         "vexdb: PostgreSQL table prices: row 2: field 1: U+20AC has no form in CP850\n"},
        {"--check goes on",
         {"--check", "--db", info, "--query", "SELECT p, p FROM prices"},
         1,
         "vexdb: PostgreSQL query: row 2: field 1: U+20AC has no form in CP850\n"
         "vexdb: PostgreSQL query: row 2: field 2: U+20AC has no form in CP850\n"
         "vexdb: PostgreSQL query: 2 rows checked, 2 problems\n"},
        {"no such table",
         {"--db", info, "--table", "items; DROP TABLE items"},
         1,
         "vexdb: PostgreSQL table items; DROP TABLE items: relation \"items; DROP TABLE items\" "
         "does not exist\n"},
        {"a query that writes",
         {"--db", info, "--query", "DELETE FROM items RETURNING id"},
         1,
         "vexdb: PostgreSQL query: cannot read: cannot execute DELETE in a read-only "
         "transaction\n"},
        {"a query of no columns",
         {"--db", info, "--query", "DELETE FROM items"},
         1,
         "vexdb: PostgreSQL query: the query gives no columns\n"},
        {"two statements",
         {"--db", info, "--query", "SELECT 1; DROP TABLE items"},
         1,
         "vexdb: PostgreSQL query: cannot insert multiple commands into a prepared statement\n"},
        {"a failure while rows come",
         {"--db", info, "--query", "SELECT 1 / (2 - n) FROM generate_series(1, 3) n"},
         1,
         "vexdb: PostgreSQL query: cannot read: division by zero\n"},
        {"no such database, the password not shown",
         {"--db", info + " password=hunter2xyz dbname=nope", "--table", "items"},
         1,
         "vexdb: PostgreSQL: cannot connect: connection to server on socket \"" + pg->socket +
             "/.s.PGSQL." + std::to_string(pg->port) +
             "\" failed: FATAL:  database \"nope\" does not exist\n"},
        {"a connection string that does not parse",
         {"--db", "password=hunter2xyz hunter2xyz", "--table", "items"},
         1,
         "vexdb: PostgreSQL: cannot read the connection string: missing \"=\" after \"...\" in "
         "connection info string\n"},
        {"no --db",
         {"--table", "items"},
         2,
         "vexdb: import: postgres needs --db CONNINFO\nTry 'vexdb import --help'.\n"},
        {"a file",
         {"--db", info, "--table", "items", "x.csv"},
         2,
         "vexdb: import: postgres takes no FILE (--db names the database)\nTry 'vexdb import "
         "--help'.\n"},
        {"--db elsewhere",
         {"--from", "sqlite", "--db", info, "--table", "items", "x.db"},
         2,
         "vexdb: import: --db is for postgres input\nTry 'vexdb import --help'.\n"},
    };
    for (const auto& c : cases) {
        vexdb_dir d;
        std::vector<std::string> args = {"import", "--from", "postgres", "-o", "out.dbf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        child_result r = d.vexdb(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Looks for the beginning of the password alone, so that a message showing it cut short
        // would fail as well.
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << c.name;
        EXPECT_EQ(d.listing(), (names{})) << c.name;
    }
    // All cases ran against the same database. Four rows here show that neither the DELETE queries
    // nor the DROP TABLE texts took effect.
    EXPECT_EQ(pg->psql(db, "SELECT count(*) FROM items").out, "4\n");
    vexdb_dir d;
    // There is no input file whose name could give the output its name, so -o is required. This
    // and a folder as output are usage errors with status 2, while failures of the import itself
    // give 1.
    child_result r = d.vexdb({"import", "--from", "postgres", "--db", info, "--table", "items"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: import: postgres needs -o PATH, the database file to write\nTry "
                     "'vexdb import --help'.\n");
    r = d.vexdb({"import", "--from", "postgres", "--db", info, "--table", "items", "-o", "out/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(d.listing(), (names{}));
    // The row that stopped the first case goes through with --lossy, and the single replaced
    // character is counted in the summary.
    r = d.vexdb({"import", "--from", "postgres", "--lossy", "--db", info, "--table", "prices", "-o",
                 "p.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vexdb: p.dbf: 2 records, 1 label, 1 character written as ?\n");
    EXPECT_EQ(hex(d.get("p.dbf")), hex(database({{"5 EUR"}, {"5 ?"}}, {"p"})));
}

} // namespace
