#include "pg_connection.h"

#include <cstdlib>
#include <cstring>

#include "pq.h"

namespace {

// A message about a connection string that libpq could not read quotes
// pieces of it, which may be the password: every quoted piece but an
// option's name or a single character becomes "...".
std::string without_quoted_values(const std::string& message) {
    std::string out;
    PQconninfoOption* known = pq->PQconndefaults();
    size_t at = 0;
    while (at < message.size()) {
        size_t open = message.find('"', at);
        size_t close = open == std::string::npos ? open : message.find('"', open + 1);
        if (close == std::string::npos) {
            out += message.substr(at);
            break;
        }
        std::string piece = message.substr(open + 1, close - open - 1);
        bool keep = piece.size() == 1;
        for (PQconninfoOption* o = known; o && o->keyword && !keep; ++o)
            keep = piece == o->keyword;
        out += message.substr(at, open - at + 1) + (keep ? piece : "...") + '"';
        at = close + 1;
    }
    if (known) pq->PQconninfoFree(known);
    return out;
}

// The password the connection string gives, or else PGPASSWORD.
std::string given_password(PQconninfoOption* options) {
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) return o->val;
    const char* env = std::getenv("PGPASSWORD");
    return env ? env : "";
}

} // namespace

void pg_conn_closer::operator()(pg_conn* c) const {
    pq->PQfinish(c);
}
void pg_result_closer::operator()(pg_result* r) const {
    pq->PQclear(r);
}

std::string pg_one_line(const char* text) {
    std::string out, line;
    for (const char* p = text ? text : "";; ++p) {
        if (*p == '\n' || *p == '\0') {
            size_t a = line.find_first_not_of(" \t");
            size_t b = line.find_last_not_of(" \t");
            if (a != std::string::npos)
                out += (out.empty() ? "" : "; ") + line.substr(a, b - a + 1);
            line.clear();
            if (*p == '\0') break;
        } else {
            line += *p;
        }
    }
    return out;
}

std::string pg_hide_password(std::string what, const std::string& password) {
    // libpq never puts the password in a message; should a server ever
    // echo it, it is not shown either.
    if (password.size() >= 4)
        for (size_t at; (at = what.find(password)) != std::string::npos;)
            what.replace(at, password.size(), "(password)");
    return what;
}

outcome pg_connect(const std::string& conninfo, pg_conn_ptr& conn, std::string& password) {
    std::string unloaded;
    if (!pq_load(unloaded)) return fail(PG_SERVER, unloaded);
    char* error = nullptr;
    PQconninfoOption* options = pq->PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        std::string why = error ? without_quoted_values(pg_one_line(error)) : "out of memory";
        pq->PQfreemem(error);
        return fail(PG_SERVER, "cannot read the connection string: " + why);
    }
    password = given_password(options);
    pq->PQconninfoFree(options);
    const char* keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* values[] = {conninfo.c_str(), "vexdb", nullptr};
    conn.reset(pq->PQconnectdbParams(keys, values, 1));
    auto failed = [&](const std::string& doing) {
        std::string why = pg_one_line(conn ? pq->PQerrorMessage(conn.get()) : "out of memory");
        return fail(PG_SERVER, pg_hide_password(doing + (why.empty() ? "" : ": " + why), password));
    };
    if (!conn || pq->PQstatus(conn.get()) != CONNECTION_OK) return failed("cannot connect");
    // Notices (a table to drop that is not there) are no news to the user.
    pq->PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    if (pq->PQsetClientEncoding(conn.get(), "UTF8") != 0)
        return failed("cannot set client_encoding UTF8");
    return {};
}
