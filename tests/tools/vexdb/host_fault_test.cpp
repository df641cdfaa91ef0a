// Host failures end to end, through vexdb_faults: a call of vexdb's host
// table made to fail (a read, a write, a close, a sync, a rename, ...) ends
// the run with its message and status 1, no temporary left and an existing
// output as it was; SQLite meets a full disk on a small tmpfs.
#include <gtest/gtest.h>

#include "support/fault_run.h"
#include "support/host_limits.h"
#include "vexdb_process.h"
#include "vexdb_sqlite.h"

namespace {

using names = std::vector<std::string>;

// Inputs of more than one read (the readers take 1 MiB at a time), so that
// a read can fail in the middle of a run.
constexpr int ROWS = 52000;
const std::string& big_database() {
    static const std::string bytes = limits::rows_database(ROWS);
    return bytes;
}
const std::string& big_text() {
    static const std::string bytes = [] {
        std::string s = "key,text\n";
        for (int i = 0; i < ROWS; ++i)
            s += limits::row_key(i % 10000) + ",abcdefghijklmnopqrst\n";
        return s;
    }();
    return bytes;
}

// The folder of every run: both inputs and an existing output of each kind.
void fill(const vexdb_dir& d) {
    d.put("in.dbf", big_database());
    d.put("in.csv", big_text());
    for (const char* name : {"out.csv", "out.jsonl", "out.dbf"})
        d.put(name, "old");
    sqlite_handle db(d.file("out.db"));
    db.exec("CREATE TABLE kept (a)");
}
const names FILLED = {"in.csv", "in.dbf", "out.csv", "out.db", "out.dbf", "out.jsonl"};

struct fault_case {
    const char* what;
    std::string plan;
    std::vector<std::string> args;
    std::string err; // after the line of the fault that fired
};

TEST(VexdbHostFaults, EachFailureIsReportedAndLeavesNothingBehind) {
    const fault_case cases[] = {
        {"EIO on read, export",
         "read:2:EIO",
         {"export", "-q", "-o", "out.csv", "in.dbf"},
         "vexdb: in.dbf: cannot read: Input/output error"},
        {"EIO on read, import",
         "read:2:EIO",
         {"import", "-q", "-o", "out.dbf", "in.csv"},
         "vexdb: in.csv: cannot read: Input/output error"},
        {"EIO on the first read",
         "read:1:EIO",
         {"export", "-q", "-f", "jsonl", "-o", "out.jsonl", "in.dbf"},
         "vexdb: in.dbf: cannot read: Input/output error"},
        {"EIO on read into SQLite",
         "read:2:EIO",
         {"export", "-q", "-f", "sqlite", "-o", "new.db", "in.dbf"},
         "vexdb: in.dbf: cannot read: Input/output error"},
        {"ENOSPC on write",
         "write:1:ENOSPC",
         {"export", "-q", "-o", "out.csv", "in.dbf"},
         "vexdb: out.csv: cannot write: No space left on device"},
        {"ENOSPC on a later write",
         "write:3:ENOSPC",
         {"export", "-q", "-f", "jsonl", "-o", "out.jsonl", "in.dbf"},
         "vexdb: out.jsonl: cannot write: No space left on device"},
        {"EDQUOT on write",
         "write:2:EDQUOT",
         {"import", "-q", "-o", "out.dbf", "in.csv"},
         "vexdb: out.dbf: cannot write: Disk quota exceeded"},
        {"EFBIG on write",
         "write:1:EFBIG",
         {"export", "-q", "-o", "new.csv", "in.dbf"},
         "vexdb: new.csv: cannot write: File too large"},
        {"EIO on close",
         "close:2:EIO", // the first is the input's
         {"export", "-q", "-o", "out.csv", "in.dbf"},
         "vexdb: out.csv: cannot write: Input/output error"},
        {"EIO on close, import",
         "close:1:EIO",
         {"import", "-q", "-o", "out.dbf", "in.csv"},
         "vexdb: out.dbf: cannot write: Input/output error"},
        {"EIO on fsync",
         "fsync:1:EIO",
         {"export", "-q", "-f", "jsonl", "-o", "out.jsonl", "in.dbf"},
         "vexdb: out.jsonl: cannot write: Input/output error"},
        {"EIO on fsync, import",
         "fsync:1:EIO",
         {"import", "-q", "-o", "out.dbf", "in.csv"},
         "vexdb: out.dbf: cannot write: Input/output error"},
        {"EXDEV on rename",
         "rename:1:EXDEV",
         {"export", "-q", "-o", "out.csv", "in.dbf"},
         "vexdb: out.csv: cannot put the output in place: Invalid cross-device link"},
        {"EACCES on rename",
         "rename:1:EACCES",
         {"import", "-q", "-o", "out.dbf", "in.csv"},
         "vexdb: out.dbf: cannot put the output in place: Permission denied"},
        {"EACCES on making the temporary of a new file",
         "mkostemp:1:EACCES",
         {"export", "-q", "-o", "new.csv", "in.dbf"},
         "vexdb: new.csv: cannot create: Permission denied"},
        {"EMFILE on making the temporary",
         "mkostemp:1:EMFILE",
         {"export", "-q", "-o", "out.csv", "in.dbf"},
         "vexdb: out.csv: cannot create: Too many open files"},
        {"EPERM on setting the permission bits",
         "fchmod:1:EPERM",
         {"import", "-q", "-o", "out.dbf", "in.csv"},
         "vexdb: out.dbf: cannot set the permissions: Operation not permitted"},
        {"ENOSPC on making a new database",
         "create:1:ENOSPC",
         {"export", "-q", "-f", "sqlite", "-o", "new.db", "in.dbf"},
         "vexdb: new.db: cannot create: No space left on device"},
        {"libpq cannot be loaded",
         "dlopen:1:ENOENT",
         {"export", "-q", "--db", "host=/nonexistent", "in.dbf"},
         "vexdb: PostgreSQL: cannot load libpq (Debian: apt-get install libpq5): libpq.so.5"},
        {"libxlsxwriter cannot be loaded",
         "dlopen:1:ENOENT",
         {"export", "-q", "-f", "xlsx", "-o", "new.xlsx", "in.dbf"},
         "vexdb: new.xlsx: cannot load libxlsxwriter (Debian: apt-get install libxlsxwriter4): "
         "libxlsxwriter.so.4"},
        {"EIO on the input's open",
         "open:1:EIO",
         {"export", "-q", "-o", "out.csv", "in.dbf"},
         "vexdb: in.dbf: cannot open: Input/output error"},
    };
    vexdb_dir d;
    fill(d);
    const std::string old_db = d.get("out.db");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        child_result r = faults::run_faulty("vexdb", d, c.plan, c.args);
        EXPECT_EQ(r.status, 1);
        std::string fired =
            c.plan.substr(0, c.plan.find(':')) + " " +
            c.plan.substr(c.plan.find(':') + 1, c.plan.rfind(':') - c.plan.find(':') - 1) + " " +
            c.plan.substr(c.plan.rfind(':') + 1);
        EXPECT_EQ(r.err, "fault: " + fired + "\n" + c.err + "\n");
        EXPECT_EQ(d.listing(), FILLED);
        for (const char* name : {"out.csv", "out.jsonl", "out.dbf"})
            EXPECT_EQ(d.get(name), "old") << name;
        EXPECT_EQ(d.get("out.db"), old_db);
    }
}

TEST(VexdbHostFaults, WithoutAFaultTheFaultProgramIsVexdb) {
    vexdb_dir d;
    fill(d);
    child_result r = faults::run_faulty("vexdb", d, "", {"export", "-q", "-o", "-", "in.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, d.vexdb({"export", "-q", "in.dbf"}).out);
    // Short writes are taken up where they stopped.
    r = faults::run_faulty("vexdb", d, "write:1+:short",
                           {"export", "-q", "-o", "out.csv", "in.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("out.csv"), d.vexdb({"export", "-q", "in.dbf"}).out);
}

TEST(VexdbHostFaults, TheTemporaryIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    vexdb_dir d;
    fill(d);
    // The second sync is the folder's, after the new file took the name.
    child_result r =
        faults::run_faulty("vexdb", d, "fsync:2:EIO", {"export", "-q", "-o", "out.csv", "in.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "fault: fsync 2 EIO\nvexdb: out.csv: cannot sync the folder: Input/output error\n");
    EXPECT_EQ(d.get("out.csv"), d.vexdb({"export", "-q", "in.dbf"}).out);
    EXPECT_EQ(d.listing(), FILLED);
}

// What goes to a file synced at the end is sent on to the disk as it is
// written, every 2 MiB, by a thread of its own; that is a hint, and when it
// fails the output is still made and the sync tells what the disk did.
// Standard output is never synced, so nothing is sent on there.
TEST(VexdbHostFaults, WritebackStartsOnSyncedOutputsAndItsFailureChangesNothing) {
    vexdb_dir d;
    std::string text = "key,text\n";
    for (int i = 0; text.size() < (5u << 20); ++i)
        text += limits::row_key(i % 10000) + ",abcdefghijklmnopqrstuvwxyz0123456789\n";
    d.put("big.csv", text);
    ASSERT_EQ(d.vexdb({"import", "-q", "-o", "big.dbf", "big.csv"}).status, 0);
    const std::string want = d.vexdb({"export", "-q", "big.dbf"}).out;
    for (const char* what : {"", "start_writeback:1+:EIO"}) {
        SCOPED_TRACE(what);
        child_result r = faults::run_faulty("vexdb", d, what,
                                            {"export", "-q", "-o", "out.csv", "big.dbf"}, true);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("call: start_writeback 1\n"), std::string::npos) << r.err;
        EXPECT_EQ(d.get("out.csv"), want);
        r = faults::run_faulty("vexdb", d, what, {"import", "-q", "-o", "again.dbf", "big.csv"},
                               true);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("call: start_writeback 1\n"), std::string::npos) << r.err;
        EXPECT_EQ(d.get("again.dbf"), d.get("big.dbf"));
    }
    child_result r =
        faults::run_faulty("vexdb", d, "", {"export", "-q", "-o", "-", "big.dbf"}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err.find("call: start_writeback"), std::string::npos);
}

TEST(VexdbHostFaults, SqliteMeetsAFullDisk) {
    vexdb_dir d;
    limits::tiny_disk small(d.file("small"), "96k");
    if (!small.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    d.put("in.dbf", big_database());
    {
        sqlite_handle db(d.file("small/old.db"));
        ASSERT_EQ(db.exec("CREATE TABLE kept (a); INSERT INTO kept VALUES ('k')"), "");
    }
    const std::string old_db = d.get("small/old.db");
    for (const char* out : {"small/new.db", "small/old.db"}) {
        SCOPED_TRACE(out);
        child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", out, "in.dbf"});
        EXPECT_EQ(r.status, 1);
        // The disk fills as the rows go in, once the page cache has spilled
        // into the database: no journal is left, and the old database is
        // whole again without another opener.
        EXPECT_TRUE(r.err.starts_with("vexdb: " + std::string(out) + ":")) << r.err;
        EXPECT_NE(r.err.find(": cannot insert a row: database or disk is full\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(folder_listing(small.path), (names{"old.db"}));
        EXPECT_EQ(d.get("small/old.db"), old_db);
    }
}

} // namespace
