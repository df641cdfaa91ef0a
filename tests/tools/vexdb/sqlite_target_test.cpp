// SQLite targets end to end: host paths only, a regular file or nothing,
// links followed to where the database is made, another process's locks
// waited for, every data record a row, and messages that say what is in
// the way: an index or a view of the table's name, SQLite's column limit.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/expected.h"
#include "vexdb_process.h"
#include "vexdb_sqlite.h"

namespace {

using names = std::vector<std::string>;

// Puts the header block in front of records that are already encoded, in the order given. An empty
// list gives a file of the header block alone, which is itself a case in EveryDataRecordIsARow.
std::string db(const std::vector<std::string>& records) {
    std::string s = header_block();
    for (const auto& r : records)
        s += r;
    return s;
}

TEST(VexdbSqliteTarget, NamesSqliteWouldNotTakeAsAFileAreRefused) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    const std::pair<std::string, std::string> cases[] = {
        {":memory:", "':memory:' is SQLite's database in memory, not a file (./:memory: names a "
                     "file)"},
        {"file:x.db?mode=memory", "'file:x.db?mode=memory' would be an SQLite URI, not a file "
                                  "(./file:x.db?mode=memory names a file)"},
        {"file:foo.db", "'file:foo.db' would be an SQLite URI, not a file (./file:foo.db names a "
                        "file)"},
        {"", "option '-o' needs a value that is not empty"},
    };
    for (const auto& [name, why] : cases) {
        // The name is an argument of its own after -o, so the empty string reaches the option as
        // an empty value instead of vanishing from the command line.
        child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", name, "x.dbf"});
        // Status 2 goes with a command line that is refused and ends with the help hint; the tests
        // below expect 1 when a well-formed command fails.
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err, "vexdb: export: " + why + "\nTry 'vexdb export --help'.\n");
    }
    // Checked once after the loop, so it covers the four names together: a stray file from one of
    // them would show here.
    EXPECT_EQ(d.listing(), (names{"x.dbf"}));
    // The same names as plain paths are files.
    for (const char* name : {"./file:foo.db", "./:memory:"}) {
        child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", name, "x.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(python_sqlite(d.file(name), "SELECT * FROM x"),
                  (rows{{"Ada", "Porthaven"}, {"Ben", "Eastwick"}}));
    }
    // The leading ./ is gone from the folder's entries, and the rest of each name is kept to the
    // letter, colons included.
    EXPECT_EQ(d.listing(), (names{":memory:", "file:foo.db", "x.dbf"}));
}

TEST(VexdbSqliteTarget, ATargetThatIsNoRegularFileIsRefusedBeforeReading) {
    vexdb_dir d;
    ASSERT_EQ(mkfifo(d.file("in.fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe", d.file("to-pipe").c_str()), 0);
    // Never written: reading it would wait for ever.
    int writer = open(d.file("in.fifo").c_str(), O_RDWR);
    // On Linux O_RDWR opens a FIFO without waiting for the other end. It also keeps a writer
    // there, so a vexdb that did read the input would block instead of meeting an end of file and
    // finishing normally.
    ASSERT_GE(writer, 0);
    names before = d.listing();
    // Three ways to a target that is no regular file: directly, through a link, and through /proc,
    // where vexdb finds its own standard output.
    for (const char* target : {"pipe", "to-pipe", "/proc/self/fd/1"}) {
        child_result r =
            run_vexdb_after([] {}, {"export", "-f", "sqlite", "-o", target, "in.fifo"}, d.path);
        // 142 is 128 + 14, the status of a run ended by SIGALRM, so a blocked read shows up as a
        // wrong status and not as a test that hangs.
        EXPECT_EQ(r.status, 1) << "142 is a run that read the input first";
        EXPECT_EQ(r.err, std::string("vexdb: ") + target +
                             ": is not a regular file, as an SQLite database must be\n");
    }
    // Making a device node needs privileges, so without them this case is passed over and the test
    // does not fail.
    if (mknod(d.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        child_result r =
            run_vexdb_after([] {}, {"export", "-f", "sqlite", "-o", "null", "in.fifo"}, d.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexdb: null: is not a regular file, as an SQLite database must be\n");
        // The node was made after the snapshot was taken, so it has to be added, and the names
        // sorted again, to match the sorted listing.
        before.push_back("null");
        std::sort(before.begin(), before.end());
    }
    // The refused targets are still there under their names, and no database or temporary file has
    // joined them.
    EXPECT_EQ(d.listing(), before);
    // The descriptor stays open until the last run is over; closed earlier, it would no longer
    // keep the input FIFO from ending.
    close(writer);
}

TEST(VexdbSqliteTarget, TheInputIsNoDatabaseToWriteInto) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    ASSERT_EQ(symlink("x.dbf", d.file("link").c_str()), 0);
    // The same file by its name, by a link and by another spelling of its path: comparing the
    // names as text would catch only the first. The message repeats the spelling the user gave.
    for (const char* out : {"x.dbf", "link", "./x.dbf"}) {
        child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", out, "x.dbf"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("vexdb: ") + out +
                             ": is the input file itself; name another output\n");
    }
    EXPECT_EQ(d.get("x.dbf"), sample_database());
    EXPECT_EQ(d.listing(), (names{"link", "x.dbf"}));
}

TEST(VexdbSqliteTarget, ALinkLeadsToWhereTheDatabaseIsMadeAndAFailureTakesBackOnlyThat) {
    vexdb_dir d;
    ASSERT_EQ(mkdir(d.file("store").c_str(), 0755), 0);
    // The link dangles at first, and its target is relative to the folder the link is in. The
    // first export therefore has to create store/new.db and not a file in place of the link.
    ASSERT_EQ(symlink("store/new.db", d.file("db").c_str()), 0);
    d.put("x.dbf", sample_database());
    // SQLite's default limit is 2000 columns, so the second record has one field too many. The
    // narrow record before it makes the input start out as a valid table. Under a library built
    // with a higher limit this input would no longer fail.
    d.put("wide.dbf", db({data_record({"a"}), data_record(std::vector<std::string>(2001, ""))}));
    child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "db", "x.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Still a link with the same target: the run wrote through it and did not put a file in its
    // place.
    EXPECT_EQ(link_target(d.file("db")), "store/new.db");
    EXPECT_EQ(python_sqlite(d.file("store/new.db"), "SELECT * FROM x"),
              (rows{{"Ada", "Porthaven"}, {"Ben", "Eastwick"}}));
    // The database exists now: a second table goes into it.
    r = d.vexdb({"export", "-q", "-f", "sqlite", "--table", "second", "-o", "db", "x.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A join without a condition multiplies the rows: 2 in x times 2 in second gives 4, so one
    // query shows that both tables exist and are complete.
    EXPECT_EQ(python_sqlite(d.file("store/new.db"), "SELECT count(*) FROM x, second"),
              (rows{{"4"}}));
    // A failure removes the database the run made at the link's target,
    // and nothing else.
    ASSERT_EQ(symlink("store/other.db", d.file("db2").c_str()), 0);
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "db2", "wide.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(folder_listing(d.file("store")), (names{"new.db"}));
    // The link was there before the run, so it stays, dangling again as it was.
    EXPECT_EQ(link_target(d.file("db2")), "store/other.db");
    EXPECT_EQ(d.listing(), (names{"db", "db2", "store", "wide.dbf", "x.dbf"}));
}

// Runs vexdb while the test's own connection holds the database; the
// status, the message and how long the run took.
struct locked_run {
    child_result r;
    // Wall time, including the start of the process. It can prove that a run waited long enough,
    // but is no measure of the wait alone.
    double seconds;
};
locked_run run_timed(const vexdb_dir& d, const std::vector<std::string>& args) {
    // The steady clock is not moved by changes of the system time, which could otherwise make a
    // wait look shorter than it was.
    auto start = std::chrono::steady_clock::now();
    child_result r = d.vexdb(args);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {r, took.count()};
}

TEST(VexdbSqliteTarget, AnotherProcesssLockIsWaitedForThenNamed) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    sqlite_handle other(d.file("o.db"));
    ASSERT_EQ(other.exec("CREATE TABLE kept (a); INSERT INTO kept VALUES ('k')"), "");
    // 300 milliseconds keep the two failing runs short; the bounds of 0.3 seconds below are this
    // value and have to change with it.
    const std::vector<std::string> args = {"export",         "-q",  "-f",   "sqlite", "-o", "o.db",
                                           "--busy-timeout", "300", "x.dbf"};
    // A reader: the export does its work and waits at the commit.
    ASSERT_EQ(other.exec("BEGIN; SELECT * FROM kept"), "");
    // The open transaction keeps its shared lock after the SELECT. In rollback-journal mode
    // another connection may still reserve the database and prepare its changes, but the commit
    // needs an exclusive lock and cannot have it while a reader remains.
    locked_run l = run_timed(d, args);
    EXPECT_EQ(l.r.status, 1);
    EXPECT_EQ(l.r.err,
              "vexdb: o.db: cannot commit the rows: another process is using the database\n");
    EXPECT_GE(l.seconds, 0.3);
    ASSERT_EQ(other.exec("COMMIT"), "");
    // A writer: the export waits at the start.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), "");
    // BEGIN IMMEDIATE takes the one write reservation a database has, so here the export fails
    // before any row is written, and with a different message.
    l = run_timed(d, args);
    EXPECT_EQ(l.r.status, 1);
    EXPECT_EQ(l.r.err,
              "vexdb: o.db: cannot begin writing: another process is using the database\n");
    EXPECT_GE(l.seconds, 0.3);
    ASSERT_EQ(other.exec("COMMIT"), "");
    // Neither failed run left its table behind, not even the first, which had done its work up to
    // the commit.
    EXPECT_EQ(python_sqlite(d.file("o.db"), "SELECT name FROM sqlite_master"), (rows{{"kept"}}));
    // A lock given up within the default five seconds is waited for.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), "");
    // While this thread runs it alone uses the connection; the main thread is busy with the export
    // until the join.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.exec("COMMIT");
    });
    l = run_timed(d, {"export", "-q", "-f", "sqlite", "-o", "o.db", "x.dbf"});
    // Joined before anything is checked, because destroying a thread that is still joinable ends
    // the whole program.
    release.join();
    // (No lower bound on the time: on a busy machine the lock may be gone
    // before the export starts.)
    EXPECT_EQ(l.r.status, 0) << l.r.err;
    EXPECT_EQ(python_sqlite(d.file("o.db"), "SELECT * FROM x"),
              (rows{{"Ada", "Porthaven"}, {"Ben", "Eastwick"}}));
    // No journal file is left beside the database, neither by the runs that gave up nor by the one
    // that succeeded.
    EXPECT_EQ(d.listing(), (names{"o.db", "x.dbf"}));
}

TEST(VexdbSqliteTarget, TheBusyTimeoutIsAWholeNumberOfMilliseconds) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    // Empty, not a number, negative, a fraction, and a number too large for the int that SQLite's
    // busy timeout takes (at most 2147483647).
    for (const char* bad : {"", "x", "-1", "1.5", "99999999999"}) {
        child_result r =
            d.vexdb({"export", "-f", "sqlite", "-o", "o.db", "--busy-timeout", bad, "x.dbf"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err, "vexdb: export: --busy-timeout takes a whole number of milliseconds\n"
                         "Try 'vexdb export --help'.\n");
    }
    EXPECT_EQ(d.listing(), (names{"x.dbf"}));
    // Zero is a valid value, not a missing one; nothing holds the database here, so no wait is
    // needed.
    child_result r =
        d.vexdb({"export", "-q", "-f", "sqlite", "-o", "o.db", "--busy-timeout", "0", "x.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
}

struct rows_case {
    const char* what;
    std::vector<std::string> records;
    std::vector<std::string> columns;
    // Rows in file order; "<null>" stands for an SQL NULL, as distinct from the empty string.
    rows table;
    // What the run prints after the input's name.
    std::string summary;
};

TEST(VexdbSqliteTarget, EveryDataRecordIsARow) {
    const std::string none = record(1, ""); // a data record without fields
    // Without labels a row lacks the fields its record lacks, hence NULL; under labels A and B the
    // same record gives two empty strings, and "x" alone gives "x" and "". SQLite tables need a
    // column, so field_1 is made even when the summary counts 0. In the last case the type 9
    // record, the late labels and the type 2 record make the 3 skipped.
    const rows_case cases[] = {
        {"records without fields before the first with one",
         {none, none, none, none, data_record({"a", "b"})},
         {"field_1", "field_2"},
         {{"<null>", "<null>"},
          {"<null>", "<null>"},
          {"<null>", "<null>"},
          {"<null>", "<null>"},
          {"a", "b"}},
         "5 rows, 2 columns"},
        {"no record with a field",
         {none, none, none},
         {"field_1"},
         {{"<null>"}, {"<null>"}, {"<null>"}},
         "3 rows, 0 columns"},
        {"labels and records without fields",
         {labels_record({"A", "B"}), none, data_record({"x"})},
         {"A", "B"},
         {{"", ""}, {"x", ""}},
         "2 rows, 2 columns"},
        {"labels alone", {labels_record({"A", "B"})}, {"A", "B"}, {}, "0 rows, 2 columns"},
        {"the header block alone", {}, {"field_1"}, {}, "0 rows, 0 columns"},
        {"skipped records counted",
         {record(9, "zz"), labels_record({"L"}), data_record({"1"}), labels_record({"late"}),
          record(2, "")},
         {"L"},
         {{"1"}},
         "1 row, 1 column, 3 records skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so t.db does not exist yet and no table t is in the way.
        vexdb_dir d;
        d.put("t.dbf", db(c.records));
        // Run without -q, since the summary on standard error is part of what is checked.
        child_result r = d.vexdb({"export", "-f", "sqlite", "-o", "t.db", "t.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "vexdb: t.dbf: " + c.summary + "\n");
        EXPECT_EQ(table_columns(d.file("t.db"), "t"), c.columns);
        // SQL promises no order without ORDER BY; rowid gives the order of insertion.
        EXPECT_EQ(python_sqlite(d.file("t.db"), "SELECT * FROM t ORDER BY rowid"), c.table);
    }
    // A million records without fields are a million rows.
    vexdb_dir d;
    std::string many = header_block();
    for (int i = 0; i < 1000000; ++i)
        many += none;
    d.put("many.dbf", many);
    child_result r = d.vexdb({"export", "-f", "sqlite", "-o", "m.db", "many.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // count(*) counts rows, while count(field_1) leaves out NULLs: 1000000 and 0 mean that every
    // row is there and none holds a value.
    EXPECT_EQ(python_sqlite(d.file("m.db"), "SELECT count(*), count(field_1) FROM many"),
              (rows{{"1000000", "0"}}));
}

TEST(VexdbSqliteTarget, AnIndexOrAViewOfTheTablesNameIsNamed) {
    vexdb_dir d;
    d.put("data.dbf", sample_database());
    {
        // The inner block closes this connection before the file's bytes are taken as the
        // reference for the runs below.
        sqlite_handle other(d.file("o.db"));
        ASSERT_EQ(other.exec("CREATE TABLE t (a); CREATE INDEX data ON t (a); "
                             "CREATE VIEW Shown AS SELECT 1; "
                             "CREATE TRIGGER trig AFTER INSERT ON t BEGIN SELECT 1; END"),
                  "");
    }
    const std::string before = d.get("o.db");
    // --replace does not extend to an index or a view. The view was created as Shown and is found
    // as shown, because SQLite compares names without regard to case; the message keeps the user's
    // spelling.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"data.dbf"},
         "'data' is the name of an index there, not of a table; name another "
         "table with --table"},
        {{"--replace", "data.dbf"},
         "'data' is the name of an index there, not of a table; name "
         "another table with --table"},
        {{"--table", "shown", "--replace", "data.dbf"},
         "'shown' is the name of a view there, not of a table; name another table with --table"},
    };
    for (const auto& [args, why] : cases) {
        std::vector<std::string> all = {"export", "-q", "-f", "sqlite", "-o", "o.db"};
        all.insert(all.end(), args.begin(), args.end());
        child_result r = d.vexdb(all);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexdb: o.db: " + why + "\n");
        // Compared byte for byte, so even a change that was rolled back but had touched the file
        // would show.
        EXPECT_EQ(d.get("o.db"), before);
    }
    // Triggers have names of their own: a table may take one.
    child_result r =
        d.vexdb({"export", "-q", "-f", "sqlite", "-o", "o.db", "--table", "trig", "data.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(python_sqlite(d.file("o.db"), "SELECT count(*) FROM trig"), (rows{{"2"}}));
}

TEST(VexdbSqliteTarget, RowsPastTheColumnLimitNameTheRecordAndTheLimit) {
    vexdb_dir d;
    // Asks the SQLite library for its limit instead of assuming 2000, so the expected numbers
    // follow the build in use.
    sqlite_handle probe(":memory:");
    const int limit = probe.column_limit();
    std::vector<std::string> wide_labels;
    // Runs up to and including the limit, which makes limit + 1 labels, the smallest number that
    // is too many.
    for (int i = 0; i <= limit; ++i)
        wide_labels.push_back("c");
    // The wide record is the third. The message says wide.dbf:3, so the skipped type 9 record in
    // between counts in the numbering.
    d.put("wide.dbf", db({data_record({"a"}), record(9, ""),
                          data_record(std::vector<std::string>(limit + 1, ""))}));
    d.put("labels.dbf", db({labels_record(wide_labels), data_record({"a"})}));
    // An empty file is a valid SQLite database without tables, so this is a target that exists
    // before the run.
    d.put("old.db", "");
    const std::string limit_text = std::to_string(limit);
    const std::string over = std::to_string(limit + 1);
    const std::pair<std::string, std::string> cases[] = {
        {"wide.dbf", "vexdb: wide.dbf:3: " + over + " fields, more than the " + limit_text +
                         " columns an SQLite table can have\n"},
        {"labels.dbf", "vexdb: labels.dbf: " + over + " labels, more than the " + limit_text +
                           " columns an SQLite table can have\n"},
    };
    for (const auto& [input, err] : cases) {
        for (const char* out : {"new.db", "old.db"}) {
            child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", out, input});
            EXPECT_EQ(r.status, 1) << input;
            EXPECT_EQ(r.err, err);
        }
    }
    // new.db is gone after a failure, while old.db, which the runs did not create, stays.
    EXPECT_EQ(d.listing(), (names{"labels.dbf", "old.db", "wide.dbf"}));
    EXPECT_EQ(d.get("old.db"), "");
}

} // namespace
