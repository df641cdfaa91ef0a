// vexdb export into PostgreSQL, against a real server the tests start
// themselves: the psql script (-f postgres) run through psql, and the
// direct load (--db) through libpq's COPY, read back through psql.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "pg_readback.h"
#include "support/expected.h"
#include "support/pg_server.h"
#include "vexdb_run.h"

namespace {

const auto db = database_file;

// Columns are text unless --types or --type says otherwise, so this describes the table of a plain
// export.
std::vector<pg_column> text_columns(const std::vector<std::string>& names) {
    std::vector<pg_column> out;
    for (const auto& n : names)
        out.push_back({n, "text"});
    return out;
}

// Labels and values that change what SQL or COPY data does unless they
// are quoted and escaped, and text in CP850 (M\x81ller is Müller).
const std::vector<std::string> HOSTILE_LABELS = {
    "Name", "we\"ird", "x); DROP TABLE t; --", "tab\there", "\x9Arger", "", "name"};
// The names the columns should get for HOSTILE_LABELS. Byte 9A of CP850 becomes the two UTF-8
// bytes of Ü, the blank sixth label is named by its place, and the last one gets _2 because it
// equals the first when case is ignored.
const std::vector<std::string> HOSTILE_NAMES = {
    "Name", "we\"ird", "x); DROP TABLE t; --", "tab\there", "\xC3\x9Crger", "field_6", "name_2"};
// In COPY text a line of \. ends the data and \N means null, so both must arrive as plain
// characters. Tabs and line ends would split a row if sent as they are. The last row has one field
// for seven columns.
const std::vector<std::vector<std::string>> HOSTILE_ROWS = {
    {"O'Brien", "back\\slash", "tab\tin", "line\nend", "cr\rx", "\\.", "\\N"},
    {"\\.", "", "'); DELETE FROM t; --", "\\\\", "crlf\r\n", "M\x81ller", "\xC3"},
    {"only"},
};
// HOSTILE_ROWS as read back, entry for entry: the two CP850 bytes are UTF-8 now (81 is ü, C3 a
// line-drawing character) and the short row is filled up to seven. A change to one list needs the
// same change in the other.
const std::vector<std::vector<std::string>> HOSTILE_TEXT = {
    {"O'Brien", "back\\slash", "tab\tin", "line\nend", "cr\rx", "\\.", "\\N"},
    {"\\.", "", "'); DELETE FROM t; --", "\\\\", "crlf\r\n", "M\xC3\xBCller", "\xE2\x94\x9C"},
    {"only", "", "", "", "", "", ""},
};

// The labels must be the first record. They are not counted as a row, so the summary says 3 rows
// for four records.
std::string hostile_db() {
    std::vector<std::string> records = {labels_record(HOSTILE_LABELS)};
    for (const auto& r : HOSTILE_ROWS)
        records.push_back(data_record(r));
    return db(records);
}

// The script goes in as the third argument, where other calls pass a statement as the second. It
// has to run through psql, since the COPY data stand between the statements and psql is what hands
// them to the server.
child_result run_psql_script(const pg_server& pg, const std::string& database,
                             const std::string& script) {
    return pg.psql(database, "", script);
}

// Needs no server, as only the text is compared. The second row has one field more than there are
// labels, which makes the script close its COPY, add a column and open another.
TEST(VexdbPostgres, TheScriptIsPlainSqlAndCopyText) {
    vexdb_dir d;
    d.put("Kunden.DBF", db({labels_record({"Nr", "Na\"me"}), data_record({"1", "a\tb\\c"}),
                            data_record({"2", "x\ny\rz", "extra"})}));
    child_result r = d.vexdb({"export", "-q", "-f", "postgres", "--replace", "Kunden.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    // BEGIN and COMMIT enclose the drop, the new table and both COPY blocks, so an error on the
    // way leaves the old table in place. In names a double quote is doubled; in data a tab becomes
    // \t and a backslash two.
    EXPECT_EQ(r.out, "SET client_encoding = 'UTF8';\n"
                     "BEGIN;\n"
                     "DROP TABLE IF EXISTS \"kunden\";\n"
                     "CREATE TABLE \"kunden\" (\"Nr\" text, \"Na\"\"me\" text);\n"
                     "COPY \"kunden\" (\"Nr\", \"Na\"\"me\") FROM STDIN;\n"
                     "1\ta\\tb\\\\c\n"
                     "\\.\n"
                     "ALTER TABLE \"kunden\" ADD COLUMN \"field_3\" text;\n"
                     "COPY \"kunden\" (\"Nr\", \"Na\"\"me\", \"field_3\") FROM STDIN;\n"
                     "2\tx\\ny\\rz\textra\n"
                     "\\.\n"
                     "COMMIT;\n");
}

TEST(VexdbPostgres, ScriptAndDirectLoadGiveTheRowsExactly) {
    PG_SERVER(pg);
    vexdb_dir d;
    d.put("Hostile.DBF", hostile_db());
    // One expected dump serves both ways of loading, so the script and the direct load are held to
    // the same result. pg_tables reads the whole database, which is why each load gets a fresh
    // one.
    std::string expected =
        pg_table_dump("hostile", text_columns(HOSTILE_NAMES), pg_text_rows(HOSTILE_TEXT));
    std::string by_script = pg->fresh_database();
    child_result r = d.vexdb({"export", "-f", "postgres", "-o", "h.sql", "Hostile.DBF"});
    // The next step reads h.sql, so the test stops here if it was not written.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: Hostile.DBF: 3 rows, 7 columns\n");
    r = run_psql_script(*pg, by_script, d.get("h.sql"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pg_tables(*pg, by_script), expected);

    std::string direct = pg->fresh_database();
    r = d.vexdb({"export", "--db", pg->conninfo(direct), "Hostile.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: Hostile.DBF: 3 rows, 7 columns\n");
    EXPECT_EQ(pg_tables(*pg, direct), expected);

    // A URI names the same server; the table is any name at all.
    std::string by_uri = pg->fresh_database();
    // A double quote ends an SQL identifier and a single quote a string, so the name goes wrong
    // wherever it is put into a statement without the right quoting.
    const std::string table = "a\"b'; DROP TABLE x; --";
    r = d.vexdb({"export", "-q", "--db", pg->uri(by_uri), "--table", table, "Hostile.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pg_tables(*pg, by_uri),
              pg_table_dump(table, text_columns(HOSTILE_NAMES), pg_text_rows(HOSTILE_TEXT)));
}

TEST(VexdbPostgres, TypesAndNullsReachTheServer) {
    PG_SERVER(pg);
    vexdb_dir d;
    // The first row shows the date's order of day and month and a code whose leading zero must
    // stay. The second has the smallest bigint and a date in year 1. The third is blank throughout
    // and must not turn a typed column into text.
    d.put("t.dbf", db({labels_record({"id", "price", "day", "code", "note"}),
                       data_record({"1", "12.5", "31.12.1994", "01220", "a"}),
                       data_record({"-9223372036854775808", "-0.25", "01.01.0001", "x", ""}),
                       data_record({"", "", "", "", ""})}));
    std::vector<pg_column> columns = {{"id", "bigint"},
                                      {"price", "double precision"},
                                      {"day", "date"},
                                      {"code", "text"},
                                      {"note", "text"}};
    std::vector<std::vector<std::string>> rows = {
        {pg_number("1"), pg_number("12.5"), pg_text("1994-12-31"), pg_text("01220"), pg_text("a")},
        {pg_number("-9223372036854775808"), pg_number("-0.25"), pg_text("0001-01-01"), pg_text("x"),
         PG_NULL},
        {PG_NULL, PG_NULL, PG_NULL, PG_NULL, PG_NULL},
    };
    // Both ways get the same options. --empty-null makes the blank fields null, in the text column
    // note as well as in the typed ones, where a blank has no value of its own.
    std::vector<std::string> options = {"--types",  "auto",         "--date-format",
                                        "%d.%m.%Y", "--empty-null", "-q"};
    std::string direct = pg->fresh_database();
    std::vector<std::string> args = {"export", "--db", pg->conninfo(direct)};
    args.insert(args.end(), options.begin(), options.end());
    // The input goes last, after the shared options; the script run below builds its arguments in
    // the same order.
    args.push_back("t.dbf");
    child_result r = d.vexdb(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pg_tables(*pg, direct), pg_table_dump("t", columns, rows));

    std::string by_script = pg->fresh_database();
    args = {"export", "-f", "postgres", "-o", "t.sql"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("t.dbf");
    r = d.vexdb(args);
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_psql_script(*pg, by_script, d.get("t.sql"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pg_tables(*pg, by_script), pg_table_dump("t", columns, rows));
}

TEST(VexdbPostgres, AnExistingTableNeedsReplace) {
    PG_SERVER(pg);
    vexdb_dir d;
    std::string database = pg->fresh_database();
    // The old table has a column that the export would not make, so the dump tells from names as
    // well as rows which table is there.
    ASSERT_EQ(
        pg->psql(database, "CREATE TABLE data (keep text); INSERT INTO data VALUES ('old')").status,
        0);
    d.put("data.dbf", db({data_record({"new"})}));
    child_result r = d.vexdb({"export", "--db", pg->conninfo(database), "data.dbf"});
    // A table in the way is a failure of the load, status 1, and not a wrong call: it shows only
    // once the server has been asked.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: PostgreSQL: table 'data' exists already (--replace replaces it)\n");
    EXPECT_EQ(pg_tables(*pg, database),
              pg_table_dump("data", text_columns({"keep"}), pg_text_rows({{"old"}})));
    // The script stops at CREATE TABLE under ON_ERROR_STOP, before any row.
    r = d.vexdb({"export", "-q", "-f", "postgres", "data.dbf"});
    child_result run = pg->psql(database, "", r.out);
    // 3 is psql's own status for a script that stopped at an error under ON_ERROR_STOP; 1 and 2
    // would mean trouble in psql or with the connection.
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
    EXPECT_EQ(pg_tables(*pg, database),
              pg_table_dump("data", text_columns({"keep"}), pg_text_rows({{"old"}})));

    r = d.vexdb({"export", "--replace", "--db", pg->conninfo(database), "data.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The column keep is gone and field_1 has come: the table was dropped and made again, not
    // emptied and filled.
    EXPECT_EQ(pg_tables(*pg, database),
              pg_table_dump("data", text_columns({"field_1"}), pg_text_rows({{"new"}})));
}

TEST(VexdbPostgres, ANulInAFieldRollsBackAndNamesRecordAndColumn) {
    PG_SERVER(pg);
    vexdb_dir d;
    std::vector<std::string> records = {labels_record({"a", "b"})};
    // 5000 good rows come first, so the bad one is met well into the file. Labels count as record
    // 1, which makes these records 2 to 5001 and the one with the NUL 5002, the number in the
    // message.
    for (int i = 0; i < 5000; ++i)
        records.push_back(data_record({std::to_string(i), "some text"}));
    // The length 8 is needed: without it the string would end at the NUL and the field would hold
    // just nul.
    records.push_back(data_record({"x", std::string("nul\0here", 8)}));
    d.put("nul.dbf", db(records));
    std::string database = pg->fresh_database();
    child_result r = d.vexdb({"export", "--db", pg->conninfo(database), "nul.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "vexdb: nul.dbf:5002: column b holds a NUL byte, which PostgreSQL text cannot hold\n");
    // No table at all, not one with the 5000 good rows: making it and filling it belong to one
    // transaction.
    EXPECT_EQ(pg_tables(*pg, database), "");
    // The script is not written either.
    r = d.vexdb({"export", "-f", "postgres", "-o", "nul.sql", "nul.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "vexdb: nul.dbf:5002: column b holds a NUL byte, which PostgreSQL text cannot hold\n");
    // nul.sql must not be there even in part, since a script cut off in the middle could be taken
    // for a whole one.
    EXPECT_EQ(d.listing(), std::vector<std::string>{"nul.dbf"});
    // Bytes that are not UTF-8 (--raw) are refused the same way.
    d.put("raw.dbf", db({data_record({"ok", "M\x81ller"})}));
    // --raw leaves out the conversion from CP850, so byte 81 goes on as it is, and no UTF-8
    // character can start with it. There are no labels here, so the row is record 1 and the column
    // is named field_2.
    r = d.vexdb({"export", "--raw", "--db", pg->conninfo(database), "raw.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vexdb: raw.dbf:1: column field_2 is not UTF-8, which PostgreSQL text cannot hold\n");
    EXPECT_EQ(pg_tables(*pg, database), "");
}

TEST(VexdbPostgres, AFailureOfTheServerRollsBackWithTheRecordBeingSent) {
    PG_SERVER(pg);
    vexdb_dir d;
    std::vector<std::string> records;
    // Enough rows that sending them outlasts the limit of 20 ms set below. With far fewer the COPY
    // could end in time and the export would succeed.
    for (int i = 0; i < 300000; ++i)
        records.push_back(data_record({std::to_string(i), "a row that takes its time"}));
    d.put("slow.dbf", db(records));
    // The limit is part of the connection string of this one export, so the psql sessions that
    // read the result back are not bound by it.
    std::string database = pg->fresh_database();
    // The server ends a statement that runs longer than 20 ms: the COPY.
    child_result r =
        d.vexdb({"export", "--db", pg->conninfo(database) + " options='-c statement_timeout=20'",
                 "slow.dbf"});
    EXPECT_EQ(r.status, 1);
    // The record the load had come to (none when the server's word came
    // only as the rows ended), and the server's own words with the line of
    // COPY data it stopped at.
    EXPECT_TRUE(
        std::regex_match(r.err, std::regex("vexdb: slow\\.dbf(:[0-9]+)?: PostgreSQL: canceling "
                                           "statement due to statement timeout; COPY "
                                           "slow, line [0-9]+.*\n")))
        << r.err;
    // The rows sent before the timeout are gone together with their table.
    EXPECT_EQ(pg_tables(*pg, database), "");
}

TEST(VexdbPostgres, NoMessageShowsThePassword) {
    PG_SERVER(pg);
    vexdb_dir d;
    d.put("x.dbf", db({data_record({"a"})}));
    // Any text will do that occurs nowhere else in the messages, as the check below searches for
    // it.
    const std::string secret = "s3cr3t-Pa55";
    std::string at = "host=" + pg->socket + " port=" + std::to_string(pg->port);
    struct attempt {
        std::string conninfo, shown; // what the message says after "vexdb: PostgreSQL: "
    };
    // Two kinds of failure: strings that libpq can read but not connect with, and strings it
    // cannot read. For a bad URI libpq's message quotes text from the URI, which can include the
    // password, so "..." is expected in its place.
    std::vector<attempt> attempts = {
        {at + " user=postgres password=" + secret + " dbname=nowhere",
         "cannot connect: connection to server on socket \"" + pg->socket + "/.s.PGSQL." +
             std::to_string(pg->port) + "\" failed: FATAL:  database \"nowhere\" does not exist"},
        {at + " password " + secret,
         "cannot read the connection string: missing \"=\" after \"password\" in connection info "
         "string"},
        {at + " password='" + secret, "cannot read the connection string: unterminated quoted "
                                      "string in connection info string"},
        {"postgresql://postgres:" + secret + "@[::1/x",
         "cannot read the connection string: end of string reached when looking for matching "
         "\"]\" in IPv6 host address in URI: \"...\""},
        {"postgresql://postgres:" + secret + "%zz@localhost/x",
         "cannot read the connection string: invalid percent-encoded token: \"...\""},
        {"postgresql://postgres:" + secret + "@127.0.0.1:" + std::to_string(pg->port) + "/nowhere",
         "cannot connect: connection to server at \"127.0.0.1\", port " + std::to_string(pg->port) +
             " failed: FATAL:  database \"nowhere\" does not exist"},
    };
    for (const auto& a : attempts) {
        child_result r = d.vexdb({"export", "--db", a.conninfo, "x.dbf"});
        EXPECT_EQ(r.status, 1) << a.conninfo;
        EXPECT_EQ(r.err, "vexdb: PostgreSQL: " + a.shown + "\n") << a.conninfo;
        // The line above compares the whole message already. This one states the rule itself and
        // still holds it if the expected texts are edited.
        EXPECT_EQ(r.err.find(secret), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(VexdbPostgres, SixteenHundredColumnsAndNotOneMore) {
    PG_SERVER(pg);
    vexdb_dir d;
    std::vector<std::string> fields;
    // Odd columns are blank and even ones hold v, so field_1599 is blank and field_1600 is v.
    // Values shifted by one column would show in the query below.
    for (int i = 1; i <= 1600; ++i)
        fields.push_back(i % 2 ? "" : "v");
    // 1600 blank labels: the columns are field_1 ... field_1600.
    d.put("wide.dbf", db({labels_record(std::vector<std::string>(1600, "")), data_record(fields)}));
    std::string database = pg->fresh_database();
    child_result r = d.vexdb({"export", "-q", "--db", pg->conninfo(database), "wide.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Counts the table's own columns; attnum is below zero for the system columns that PostgreSQL
    // adds to a table.
    EXPECT_EQ(pg->psql(database, "SELECT count(*) FROM pg_attribute WHERE attrelid = "
                                 "'wide'::regclass AND attnum > 0")
                  .out,
              "1600\n");
    // Joining with a null gives null in SQL, so the answer v| shows not only that the last column
    // has its value but also that the blank one before it is empty text.
    EXPECT_EQ(pg->psql(database, "SELECT field_1600 || '|' || field_1599 FROM wide").out, "v|\n");

    // One column more is refused before anything is sent, with labels or
    // without (the first row gives the columns).
    d.put("labels.dbf",
          db({labels_record(std::vector<std::string>(1601, "")), data_record({"a"})}));
    // The 1601st field. In rows.dbf the first row has one column and the second brings the excess,
    // whereas labels.dbf has too many from the start.
    fields.push_back("x");
    d.put("rows.dbf", db({data_record({"a"}), data_record(fields)}));
    for (const char* name : {"labels.dbf", "rows.dbf"}) {
        std::string fresh = pg->fresh_database();
        r = d.vexdb({"export", "--db", pg->conninfo(fresh), name});
        EXPECT_EQ(r.status, 1) << name;
        // Too many labels concern the file as a whole and the message gives no record; a row that
        // is too wide is named by its number, here 2. The std::string makes this a comparison of
        // text and not of pointers.
        std::string at = name == std::string("rows.dbf") ? ":2" : "";
        EXPECT_EQ(r.err, "vexdb: " + std::string(name) + at +
                             ": 1601 columns, more than the 1600 a PostgreSQL table can have\n");
        EXPECT_EQ(pg_tables(*pg, fresh), "") << name;
    }
}

TEST(VexdbPostgres, RowsWiderThanTheFirstAddColumns) {
    PG_SERVER(pg);
    vexdb_dir d;
    // Width grows from one to three columns at the second row and then stays, though later rows
    // are shorter. The third record brings no values but is still a row, so the summary counts 4.
    d.put("w.dbf", db({data_record({"a"}), data_record({"b", "c", "d"}), record(1, ""),
                       data_record({"e", "f"})}));
    std::string database = pg->fresh_database();
    child_result r = d.vexdb({"export", "--db", pg->conninfo(database), "w.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: w.dbf: 4 rows, 3 columns\n");
    // Row a was read when there was one column; those added later are null for it. Fields that a
    // later row lacks are null as well, as in the last row.
    EXPECT_EQ(pg_tables(*pg, database),
              pg_table_dump("w", text_columns({"field_1", "field_2", "field_3"}),
                            {{pg_text("a"), PG_NULL, PG_NULL},
                             {pg_text("b"), pg_text("c"), pg_text("d")},
                             {PG_NULL, PG_NULL, PG_NULL},
                             {pg_text("e"), pg_text("f"), PG_NULL}}));
}

TEST(VexdbPostgres, ManyFilesATablePerFileEachOnItsOwn) {
    PG_SERVER(pg);
    vexdb_dir d;
    d.put("A.DBF", db({labels_record({"k"}), data_record({"a1"}), data_record({"a2"})}));
    // The NUL is in the second field of the first row. B.DBF is a proper database file and fails
    // over its content, while notdb.dbf fails at the header.
    d.put("B.DBF", db({data_record({"b1", std::string("\0", 1)})}));
    d.put("C.DBF", db({data_record({"c1"})}));
    d.put("notdb.dbf", "not a database file at all, but long enough to be read as one ...");
    std::string database = pg->fresh_database();
    child_result r =
        d.vexdb({"export", "--db", pg->conninfo(database), "A.DBF", "B.DBF", "notdb.dbf", "C.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: A.DBF: 2 rows, 1 column\n"
                     "vexdb: B.DBF:1: column field_2 holds a NUL byte, which PostgreSQL text "
                     "cannot hold\n"
                     "vexdb: notdb.dbf: not a database file (it does not start with the 56-byte "
                     "header block)\n"
                     "vexdb: C.DBF: 1 row, 1 column\n");
    // No table b: its load was undone without touching a, which came before it, or c, which came
    // after.
    EXPECT_EQ(pg_tables(*pg, database),
              pg_table_dump("a", text_columns({"k"}), pg_text_rows({{"a1"}, {"a2"}})) +
                  pg_table_dump("c", text_columns({"field_1"}), pg_text_rows({{"c1"}})));

    // Two files that would fill one table are refused before anything is sent.
    std::string fresh = pg->fresh_database();
    // No file a.DBF was put in the folder. The answer is still the clash and not a file that
    // cannot be opened, so the names are compared before the inputs are read. C.DBF between them
    // shows that the two need not be neighbours.
    r = d.vexdb({"export", "--db", pg->conninfo(fresh), "A.DBF", "C.DBF", "a.DBF"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: export: A.DBF and a.DBF would both fill the table a\n"
                     "Try 'vexdb export --help'.\n");
    EXPECT_EQ(pg_tables(*pg, fresh), "");
}

TEST(VexdbPostgres, ScriptsIntoAFolderOnePerFile) {
    PG_SERVER(pg);
    vexdb_dir d;
    d.put("A.DBF", db({labels_record({"k"}), data_record({"a1"})}));
    d.put("B.DBF", db({data_record({"b1", "b2"})}));
    child_result r = d.vexdb({"export", "-q", "-f", "postgres", "-o", "sql/", "A.DBF", "B.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The scripts are named after the files in their own case, while the tables they make are a
    // and b.
    EXPECT_EQ(folder_listing(d.file("sql")), (std::vector<std::string>{"A.sql", "B.sql"}));
    std::string database = pg->fresh_database();
    // Both run into one database, each as a psql run of its own, so each script must be complete
    // in itself.
    for (const char* script : {"sql/A.sql", "sql/B.sql"})
        EXPECT_EQ(run_psql_script(*pg, database, d.get(script)).status, 0) << script;
    EXPECT_EQ(
        pg_tables(*pg, database),
        pg_table_dump("a", text_columns({"k"}), pg_text_rows({{"a1"}})) +
            pg_table_dump("b", text_columns({"field_1", "field_2"}), pg_text_rows({{"b1", "b2"}})));
}

// Needs no server: dbname=x is never tried. A failed connection would give status 1, and these
// calls are refused with 2.
TEST(VexdbPostgres, UsageOfDb) {
    vexdb_dir d;
    d.put("x.dbf", db({data_record({"a"})}));
    struct bad {
        std::vector<std::string> args;
        std::string says;
    };
    for (const auto& b : std::vector<bad>{
             {{"--db", "dbname=x", "-f", "csv"}, "--db loads PostgreSQL: it takes no -f csv"},
             {{"--db", "dbname=x", "-o", "out.sql"}, "--db and -o exclude each other"},
             {{"-f", "xlsx"}, "xlsx needs -o PATH, the workbook to write"},
         }) {
        // The file comes after the options of the case, so a complaint is about the options and
        // not about a missing input.
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        args.push_back("x.dbf");
        child_result r = d.vexdb(args);
        EXPECT_EQ(r.status, 2) << b.says;
        EXPECT_EQ(r.err, "vexdb: export: " + b.says + "\nTry 'vexdb export --help'.\n");
    }
    // out.sql was not made by the call that named it.
    EXPECT_EQ(d.listing(), std::vector<std::string>{"x.dbf"});
}

// Starts vexdb with args in d's folder, its output and messages dropped.
pid_t start_vexdb(const vexdb_dir& d, const std::vector<std::string>& args) {
    // argv points into these strings, so the list must be complete before the pointers are taken
    // and must stay unchanged until execv.
    std::vector<std::string> all = {VEXDB};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    std::string log = d.file("vexdb.log");
    // The parent goes straight on with the child's number. The caller has to wait for it: peak_kb
    // does so with wait4, the signal test with waitpid.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves by _exit, here and after a failed execv, so that it neither runs the
        // test program's exit handlers nor writes out its buffered output a second time. The codes
        // 126 and 127 follow the shell's custom for a command that could not be run.
        if (chdir(d.path.c_str()) != 0 || fd < 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The most memory a run of vexdb took, in kilobytes (-1: it failed).
long peak_kb(const vexdb_dir& d, const std::vector<std::string>& args) {
    pid_t pid = start_vexdb(d, args);
    int status = 0;
    rusage use{};
    // wait4 gives the use of this one child. getrusage for children would give the largest of
    // those waited for so far, and an earlier run could hide a later one.
    wait4(pid, &status, 0, &use);
    // ru_maxrss is in kilobytes on Linux. A run that failed or was killed gives -1, as its peak
    // would say nothing about a full load.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? use.ru_maxrss : -1;
}

// Appends to one string and does not gather a list of records first. Byte E1 is ß in CP850, so
// each row needs conversion, and the third column is seven times the first, which lets the sum be
// checked after the load.
std::string rows_db(int n) {
    std::string s = header_block() + labels_record({"id", "text", "more"});
    for (int i = 0; i < n; ++i)
        s += data_record(
            {std::to_string(i), "some text of a row \xE1 bit longer", std::to_string(i * 7)});
    return s;
}

TEST(VexdbPostgres, ALoadStoppedByASignalLeavesNothing) {
    PG_SERVER(pg);
    vexdb_dir d;
    // 400000 rows keep the load busy long enough for the loop below to find its COPY and for the
    // signal to come in the middle of it.
    d.put("large.dbf", rows_db(400000));
    std::string database = pg->fresh_database();
    pid_t pid = start_vexdb(d, {"export", "-q", "--db", pg->conninfo(database), "large.dbf"});
    // Once the rows are on their way: the table is made when the first one comes.
    for (int i = 0; i < 400; ++i) {
        // Asks the server itself whether a COPY is running, up to 400 times with 5 ms between. The
        // question is listed in pg_stat_activity too, but it begins with SELECT and so does not
        // count itself.
        if (pg->psql(database, "SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'")
                .out == "1\n")
            break;
        usleep(5000);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The process must have died of the signal, so that a shell or a parent sees that it was
    // stopped, and not have left with a status of its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The transaction was never committed, so other sessions cannot see its table, and the server
    // drops it when the connection is gone.
    EXPECT_EQ(pg_tables(*pg, database), "");
}

TEST(VexdbPostgres, ALargeFileLoadsInFlatMemory) {
    PG_SERVER(pg);
    vexdb_dir d;
    d.put("small.dbf", rows_db(10000));
    d.put("large.dbf", rows_db(400000));
    std::string database = pg->fresh_database();
    // Both runs use the same database and options and differ in the number of rows, so the
    // difference in peak memory is what the rows cost.
    long small = peak_kb(d, {"export", "-q", "--db", pg->conninfo(database), "small.dbf"});
    long large = peak_kb(d, {"export", "-q", "--db", pg->conninfo(database), "large.dbf"});
    // Needed before the comparison: a failed large run would count as -1, the difference would be
    // below zero and the limit would seem to be kept.
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    // 40 times the rows (some 20 MB of them) take no more memory to speak of.
    EXPECT_LT(large - small, 4096) << small << " kB for 10000 rows, " << large << " kB for 400000";
    // The numbers 0 to 399999 add up to 399999 * 400000 / 2, times 7 for this column:
    // 559998600000. That is too large for an int, hence 7LL. The column is text without --types,
    // hence the cast. A row lost or doubled would change the count.
    EXPECT_EQ(pg->psql(database, "SELECT count(*), sum(more::bigint) FROM large").out,
              "400000|" + std::to_string(7LL * 399999 * 400000 / 2) + "\n");
}

} // namespace
