// How vexdb names things: standard input and output alike in every
// message, write failures on standard output included, and SQLite table
// names as UTF-8 whatever bytes a file name holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/expected.h"
#include "vexdb_run.h"

namespace {

// Runs vexdb in d with standard output on the file at out (a device node).
child_result vexdb_into(const vexdb_dir& d, const std::vector<std::string>& args,
                        const std::string& out) {
    return run_in_child([&] {
        int fd = open(out.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(d.path.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(VEXDB.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VEXDB.c_str(), argv.data());
        _exit(127);
    });
}

TEST(VexdbNames, StandardInputAndOutputAreNamedAlikeEverywhere) {
    vexdb_dir d;
    d.put("in.csv", "h\nv\n");
    child_result r = d.vexdb({"import", "-o", "-", "in.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vexdb: (standard output): 1 record, 1 label\n");
    r = d.vexdb({"import", "-o", "-", "-"}, "h\nv\n");
    EXPECT_EQ(r.err, "vexdb: (standard output): 1 record, 1 label\n");
    r = d.vexdb({"import", "--labels", "-", "--check", "in.csv"}, std::string(300, 'x'));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: (standard input):1: label 1 is longer than 255 bytes\n"
                     "vexdb: in.csv: 2 rows checked, 1 problem\n");
    r = d.vexdb({"export", "-", "-q"}, "plain text");
    EXPECT_EQ(r.err, "vexdb: (standard input): not a database file (it does not start with the "
                     "56-byte header block)\n");

    // A full device as standard output: the node of the machine's
    // /dev/full, made here.
    if (mknod(d.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "needs root to make a device node";
    d.put("x.dbf", header_block() + data_record({"row"}));
    r = vexdb_into(d, {"export", "-q", "x.dbf"}, d.file("full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: (standard output): cannot write: No space left on device\n");
    r = vexdb_into(d, {"import", "-q", "-o", "-", "in.csv"}, d.file("full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: (standard output): cannot write: No space left on device\n");
}

rows table_names(const std::string& path) {
    rows out;
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0))});
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// A table is named after the file, or --table: bytes that are not UTF-8
// become U+FFFD, one for each broken sequence.
TEST(VexdbNames, TableNamesAreUtf8) {
    const std::string u_fffd = "\xEF\xBF\xBD";
    vexdb_dir d;
    const std::string db = header_block() + data_record({"a"});
    d.put("M\xFCller.dbf", db);
    d.put("caf\xC3\xA9.dbf", db);
    child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "out.db", "M\xFCller.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "out.db", "caf\xC3\xA9.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "out.db", "--table", "t\xE2\x82\xFF",
                 "caf\xC3\xA9.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(table_names(d.file("out.db")),
              (rows{{"m" + u_fffd + "ller"}, {"caf\xC3\xA9"}, {"t" + u_fffd + u_fffd}}));
}

} // namespace
