// Interruptions end to end: SIGINT, SIGTERM and SIGHUP sent to a running
// import or export leave no temporary file and no database the run made,
// an existing output as it was, and end vexdb by the same signal; a file
// size limit is a write failure; the temporary is named after its target.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/host_limits.h"
#include "vexdb_process.h"
#include "vexdb_sqlite.h"

namespace {

using names = std::vector<std::string>;

// Records (or CSV rows) to feed a run for as long as it is wanted.
std::string record_chunk(int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i)
        s += data_record({limits::row_key(i % 10000), "abcdefghijklmnopqrst"});
    return s;
}
std::string text_chunk(int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i)
        s += limits::row_key(i % 10000) + ",abcdefghijklmnopqrst\n";
    return s;
}

// A database of one table, made by SQLite itself.
void make_database(const std::string& path) {
    sqlite_handle db(path);
    ASSERT_EQ(db.exec("CREATE TABLE kept (a); INSERT INTO kept VALUES ('old row')"), "");
}

// The temporary file of the output named target, when there is one, and
// it has begun to fill.
bool temporary_filling(const vexdb_dir& d, const std::string& target) {
    const std::string prefix = "." + target + ".vexdb-";
    for (const auto& n : d.listing())
        if (n.starts_with(prefix) && n.size() == prefix.size() + 6 &&
            status_of(d.file(n)).st_size > 0)
            return true;
    return false;
}

struct signal_case {
    const char* what;
    std::vector<std::string> args; // reading standard input
    int sig;
    std::string output; // the -o file
    bool existing;      // there before the run
    bool database;      // an SQLite database
};

TEST(VexdbSignals, AStopSignalTakesBackWhatTheRunMadeAndEndsTheRunByItself) {
    const signal_case cases[] = {
        {"CSV export, SIGINT",
         {"export", "-q", "-o", "out.csv", "-"},
         SIGINT,
         "out.csv",
         true,
         false},
        {"CSV export, SIGHUP",
         {"export", "-q", "-o", "out.csv", "-"},
         SIGHUP,
         "out.csv",
         false,
         false},
        {"JSON Lines export, SIGTERM",
         {"export", "-q", "-f", "jsonl", "-o", "out.jsonl", "-"},
         SIGTERM,
         "out.jsonl",
         true,
         false},
        {"import, SIGINT", {"import", "-q", "-o", "out.dbf", "-"}, SIGINT, "out.dbf", true, false},
        {"import, SIGTERM",
         {"import", "-q", "-o", "out.dbf", "-"},
         SIGTERM,
         "out.dbf",
         false,
         false},
        {"import converted from Latin-1 on a second thread, SIGTERM",
         {"import", "-q", "--input-encoding", "latin1", "-o", "out.dbf", "-"},
         SIGTERM,
         "out.dbf",
         true,
         false},
        {"new SQLite database, SIGINT",
         {"export", "-q", "-f", "sqlite", "-o", "out.db", "-"},
         SIGINT,
         "out.db",
         false,
         true},
        {"existing SQLite database, SIGHUP",
         {"export", "-q", "-f", "sqlite", "-o", "out.db", "-"},
         SIGHUP,
         "out.db",
         true,
         true},
    };
    sigpipe_ignored quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vexdb_dir d;
        if (c.existing && c.database) make_database(d.file(c.output));
        if (c.existing && !c.database) d.put(c.output, "old");
        const std::string before = d.get(c.output);
        const names listing = d.listing();
        bool import = c.args[0] == "import";
        background_vexdb run(VEXDB, c.args, d.path);
        ASSERT_TRUE(run.feed(import ? "key,text\n" : header_block()));
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            for (int i = 0; !stop; i += 8192)
                if (!run.feed(import ? text_chunk(i, 8192) : record_chunk(i, 8192))) break;
        });
        // Mid-run: the temporary (or SQLite's journal) has begun to fill.
        bool mid_run = eventually([&] {
            return c.database ? file_exists(d.file(c.output + "-journal"))
                              : temporary_filling(d, c.output);
        });
        kill(run.pid(), c.sig);
        child_result r = run.wait();
        stop = true;
        run.close_input();
        feeder.join();
        EXPECT_TRUE(mid_run);
        EXPECT_EQ(r.status, 128 + c.sig);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(d.listing(), listing);
        EXPECT_EQ(d.get(c.output), before);
    }
}

TEST(VexdbSignals, ARunWaitingForInputOrForAReaderStopsAtOnce) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0644), 0);
    {
        // Waiting to read standard input.
        background_vexdb run(VEXDB, {"export", "-q", "-o", "out.csv", "-"}, d.path);
        ASSERT_TRUE(run.feed(header_block()));
        EXPECT_TRUE(eventually([&] { return d.listing().size() == 3; })) << "the temporary";
        kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.wait().status, 128 + SIGTERM);
    }
    {
        // Waiting for a reader of the FIFO it writes.
        background_vexdb run(VEXDB, {"export", "-q", "-o", "pipe", "x.dbf"}, d.path);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(run.pid(), SIGINT);
        EXPECT_EQ(run.wait().status, 128 + SIGINT);
    }
    EXPECT_EQ(d.listing(), (names{"pipe", "x.dbf"}));
}

TEST(VexdbSignals, ASignalIgnoredAtStartStaysIgnored) {
    vexdb_dir d;
    background_vexdb run(VEXDB, {"export", "-q", "-o", "out.csv", "-"}, d.path,
                         [] { signal(SIGINT, SIG_IGN); });
    ASSERT_TRUE(run.feed(header_block() + record_chunk(0, 100)));
    EXPECT_TRUE(eventually([&] { return d.listing().size() == 1; }));
    kill(run.pid(), SIGINT);
    ASSERT_TRUE(run.feed(record_chunk(100, 100)));
    run.close_input();
    child_result r = run.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("out.csv").size(), 200 * limits::ROW_LINE - 200); // LF, not CR LF
}

TEST(VexdbSignals, AFileSizeLimitIsAWriteFailure) {
    vexdb_dir d;
    d.put("big.dbf", limits::rows_database(20000));
    d.put("big.csv", text_chunk(0, 20000));
    d.put("old.csv", "old");
    d.put("old.dbf", "old");
    struct limit_case {
        std::vector<std::string> args;
        std::string err;
    };
    const limit_case cases[] = {
        {{"export", "-q", "-o", "old.csv", "big.dbf"},
         "vexdb: old.csv: cannot write: File too large\n"},
        {{"export", "-q", "-f", "jsonl", "-o", "new.jsonl", "big.dbf"},
         "vexdb: new.jsonl: cannot write: File too large\n"},
        {{"import", "-q", "-o", "old.dbf", "big.csv"},
         "vexdb: old.dbf: cannot write: File too large\n"},
        {{"export", "-q", "-f", "sqlite", "-o", "new.db", "big.dbf"},
         "vexdb: new.db:15011: cannot insert a row: disk I/O error (File too large)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[3]);
        child_result r = limits::run_limited(VEXDB, c.args, d.path, 64 * 1024);
        EXPECT_EQ(r.status, 1) << "153 is the end by SIGXFSZ";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(d.listing(), (names{"big.csv", "big.dbf", "old.csv", "old.dbf"}));
        EXPECT_EQ(d.get("old.csv"), "old");
        EXPECT_EQ(d.get("old.dbf"), "old");
    }
}

} // namespace
