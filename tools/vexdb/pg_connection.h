// A connection to a PostgreSQL server through libpq, as export and import
// open it: the connection string read first, client_encoding UTF8, notices
// kept quiet; libpq's messages on one line and never with the password.
#pragma once
#include <memory>
#include <string>

#include "outcome.h"

struct pg_conn;
struct pg_result;

struct pg_conn_closer {
    void operator()(pg_conn* c) const;
};
struct pg_result_closer {
    void operator()(pg_result* r) const;
};
using pg_conn_ptr = std::unique_ptr<pg_conn, pg_conn_closer>;
using pg_result_ptr = std::unique_ptr<pg_result, pg_result_closer>;

// What problems about the server are filed under.
constexpr const char* PG_SERVER = "PostgreSQL";

// Connects with conninfo (a connection string or postgresql:// URI; empty:
// the PG* environment variables alone). password gets the password it
// gives (or PGPASSWORD), to be kept out of messages. On failure the reason:
// a connection string libpq cannot read is shown without its values.
outcome pg_connect(const std::string& conninfo, pg_conn_ptr& conn, std::string& password);
// libpq's lines as one: trimmed and joined with "; ".
std::string pg_one_line(const char* text);
// what with the password, wherever it stands, replaced by "(password)".
std::string pg_hide_password(std::string what, const std::string& password);
