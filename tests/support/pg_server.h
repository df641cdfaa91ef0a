// A real PostgreSQL server for the tests that need one: started on first
// use, once per test program, in a temporary folder with its socket there
// and a free loopback port; stopped and removed at the end, however the
// program ends.
//
//     TEST(Load, Rows) {
//         PG_SERVER(pg);                        // skips when PostgreSQL is missing
//         std::string db = pg->fresh_database();
//         run something with pg->conninfo(db);
//         EXPECT_EQ(pg->psql(db, "SELECT count(*) FROM t").out, "3\n");
//     }
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child.h"

struct pg_server {
    std::string bin;    // the folder of initdb, pg_ctl, psql
    std::string folder; // the temporary folder: data/, the socket, the log
    std::string socket; // the socket folder: the host of a connection
    int port = 0;       // the loopback TCP port the server listens on
    std::string user;   // the superuser name to connect as (trusted, no password)

    // "host=SOCKET port=PORT user=USER dbname=DB": a libpq connection string.
    std::string conninfo(const std::string& db = "postgres") const;
    // The same server as a postgresql:// URI over the loopback port.
    std::string uri(const std::string& db = "postgres") const;
    // Creates an empty database (UTF8) of a name no other call gave; returns the name.
    std::string fresh_database() const;
    // psql -X -A -t -q -v ON_ERROR_STOP=1 with client_encoding UTF8 on database db:
    // runs sql (-c), or the script on standard input when sql is empty.
    child_result psql(const std::string& db, const std::string& sql, const std::string& input = "",
                      const std::vector<std::string>& more_args = {}) const;
    // The server's log so far (for failure messages).
    std::string log() const;
};

// The folder of the PostgreSQL programs (the newest /usr/lib/postgresql/N/bin
// holding initdb), empty when there is none.
std::string pg_bin_folder();
// The shared server, started on first call; nullptr when it could not be
// started, with the reason in why.
const pg_server* pg_shared_server(std::string& why);

// In a test body: declares `const pg_server* NAME`, the shared server. The
// test is skipped with a message when the PostgreSQL programs are missing,
// and fails when they are there but the server does not start.
#define PG_SERVER(NAME)                                                                            \
    const pg_server* NAME = nullptr;                                                               \
    do {                                                                                           \
        if (pg_bin_folder().empty())                                                               \
            GTEST_SKIP() << "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";   \
        std::string pg_why_;                                                                       \
        NAME = pg_shared_server(pg_why_);                                                          \
        if (!NAME) FAIL() << "the test server did not start: " << pg_why_;                         \
    } while (0)
