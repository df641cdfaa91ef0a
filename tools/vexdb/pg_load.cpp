/*
 * Loads rows into a PostgreSQL table over one connection, with a transaction for each input. start
 * opens the transaction, the first row (or finish, when there was none) makes the table and begins
 * a COPY, rows gather in buffer_ until send passes them on, and finish ends the COPY and commits.
 * in_copy_ and in_transaction_ record what is open on the server, so that abandon can undo just
 * that. pg_target keeps the connection from one input to the next.
 */
#include "pg_load.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "host.h"
#include "pq.h"

namespace {

// A threshold, not a limit: the buffer is sent after the row that brings it to 65536 bytes or
// more, so one send can be larger by most of a row.
constexpr size_t SEND_AT = 1 << 16; // bytes of COPY data sent at a time
constexpr const char* SERVER = PG_SERVER;

using result = pg_result_ptr;

} // namespace

pg_load::~pg_load() {
    // Runs while conn_ is still open, as members are destroyed only after this body.
    abandon();
}

// A message from the server takes the place of what_failed, in the form "message (detail);
// context". what_failed stands only when there is no result or its message is empty.
problem pg_load::failed(const std::string& what_failed, const PGresult* r) const {
    std::string what = what_failed;
    if (r) {
        std::string m = pg_one_line(pq->PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
        if (m.empty()) m = pg_one_line(pq->PQresultErrorMessage(r));
        if (const char* detail = pq->PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
            m += " (" + pg_one_line(detail) + ")";
        if (const char* context = pq->PQresultErrorField(r, PG_DIAG_CONTEXT))
            m += "; " + pg_one_line(context);
        if (!m.empty()) what = m;
    }
    return fail(SERVER, pg_hide_password(what, password_));
}

problem pg_load::failed(const std::string& doing) const {
    std::string why = pg_one_line(conn_ ? pq->PQerrorMessage(conn_.get()) : "out of memory");
    return failed(doing + (why.empty() ? "" : ": " + why), nullptr);
}

outcome pg_load::about_input(outcome p) const {
    if (!p) return p;
    // The file becomes the input's, so the server's name moves into the text: "PostgreSQL" with
    // "x" becomes the input with "PostgreSQL: x".
    if (p->file == SERVER) p->what = std::string(SERVER) + ": " + p->what;
    p->file = source_;
    return p;
}

outcome pg_load::connect() {
    return pg_connect(conninfo_, conn_, password_);
}

std::string pg_load::quote(const std::string& name) {
    char* q = pq->PQescapeIdentifier(conn_.get(), name.data(), name.size());
    if (!q) {
        // A pg_quote has no way to return a failure, so it is noted here and the placeholder goes
        // into the SQL. exec looks at the flag before it sends anything, so that statement never
        // runs.
        quote_failed_ = true;
        return "\"\"";
    }
    std::string s = q;
    pq->PQfreemem(q);
    return s;
}

outcome pg_load::exec(const std::string& sql, int status) {
    if (quote_failed_) return failed("cannot quote a name");
    result r(pq->PQexec(conn_.get(), sql.c_str()));
    if (r && pq->PQresultStatus(r.get()) == status) return {};
    if (!r) return failed("the server did not answer");
    // 42P07 is PostgreSQL's code for a table that exists already. It can still come after the
    // check in start, when another session makes the table in between.
    if (const char* code = pq->PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        code && std::strcmp(code, "42P07") == 0)
        return exists();
    return failed("the server failed", r.get());
}

outcome pg_load::begin_copy() {
    pg_quote q = [this](const std::string& n) { return quote(n); };
    if (auto e = exec(pg_copy_in(q, table_, columns_), PGRES_COPY_IN)) return e;
    in_copy_ = true;
    return {};
}

outcome pg_load::send() {
    if (!buffer_.empty() &&
        pq->PQputCopyData(conn_.get(), buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
        // The connection broke: its reason.
        in_copy_ = false;
        // The server's own reason, when it left one, says more than the failed send.
        if (auto e = copy_result()) return e;
        return failed("cannot send the rows");
    }
    buffer_.clear();
    // During a COPY the server speaks only to tell a failure (or, rarely, a
    // notice). libpq would hand the failure over only when the COPY ends,
    // so it is ended now, and the failure told with the record being sent;
    // after a notice a new COPY goes on with the rows.
    pollfd p{pq->PQsocket(conn_.get()), POLLIN, 0};
    // With a timeout of 0 this only looks and does not wait. Nothing to read is the usual case,
    // and the COPY stays open.
    if (sys.poll(&p, 1, 0) <= 0) return {};
    // Cleared before the COPY is ended, so that abandon does not try to end it a second time if a
    // step below fails.
    in_copy_ = false;
    if (pq->PQputCopyEnd(conn_.get(), nullptr) != 1) return failed("cannot end the rows");
    if (auto e = copy_result()) return e;
    return begin_copy();
}

outcome pg_load::copy_result() {
    outcome first;
    // libpq takes no new command until PQgetResult has returned null, so the loop reads on after a
    // failure and keeps the first one.
    for (result r(pq->PQgetResult(conn_.get())); r; r.reset(pq->PQgetResult(conn_.get()))) {
        if (!first && pq->PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            first = failed("the rows were refused", r.get());
    }
    return first;
}

outcome pg_load::end_copy() {
    // Sends the rows still in the buffer. send may end this COPY and begin another, but one is
    // open again when it succeeds.
    if (auto e = send()) return e;
    in_copy_ = false;
    if (pq->PQputCopyEnd(conn_.get(), nullptr) != 1) return failed("cannot end the rows");
    return copy_result();
}

outcome pg_load::start(const table_layout& layout) {
    table_ = pg_name(layout.table);
    source_ = layout.source;
    columns_ = pg_columns();
    made_ = false;
    if (auto e = pg_layout_columns(layout, columns_)) return about_input(e);
    if (auto e = exec("BEGIN", PGRES_COMMAND_OK)) return e;
    in_transaction_ = true;
    if (replace_) return {};
    // A table there already is told before any row is read.
    const char* name[] = {nullptr};
    // to_regclass reads its text as SQL does, so the name is quoted even though it is a parameter;
    // unquoted, capitals would be folded to lower case. It gives NULL for a table that is not
    // there.
    std::string quoted = quote(table_);
    name[0] = quoted.c_str();
    result r(pq->PQexecParams(conn_.get(), "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, name,
                              nullptr, nullptr, 0));
    if (!r || pq->PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return failed("the server failed", r.get());
    if (std::strcmp(pq->PQgetvalue(r.get(), 0, 0), "t") == 0) return exists();
    return {};
}

problem pg_load::exists() const {
    return fail(SERVER, "table '" + table_ + "' exists already (--replace replaces it)");
}

outcome pg_load::make_table(size_t width) {
    made_ = true;
    columns_.widen(width);
    pg_quote q = [this](const std::string& n) { return quote(n); };
    if (replace_)
        if (auto e = exec("DROP TABLE IF EXISTS " + q(table_), PGRES_COMMAND_OK)) return e;
    if (auto e = exec(pg_create_table(q, table_, columns_), PGRES_COMMAND_OK)) return e;
    return begin_copy();
}

outcome pg_load::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    if (fields.size() > columns_.size())
        if (auto e = pg_check_width(fields.size())) return about_input(e);
    if (!made_)
        if (auto e = make_table(fields.size())) return about_input(e);
    // Not reached by the first row, as make_table has widened the columns to it. If a table of 3
    // columns meets a row of 5, field_4 and field_5 are added, rows already sent hold NULL there,
    // and the new COPY lists all five.
    if (fields.size() > columns_.size()) {
        // Wider than the table: the columns are added between two COPYs.
        if (auto e = end_copy()) return about_input(e);
        size_t had = columns_.size();
        columns_.widen(fields.size());
        pg_quote q = [this](const std::string& n) { return quote(n); };
        if (auto e = exec(pg_add_columns(q, table_, columns_, had), PGRES_COMMAND_OK))
            return about_input(e);
        if (auto e = begin_copy()) return about_input(e);
    }
    if (auto e = append_copy_row(buffer_, fields, nulls, columns_)) return about_input(e);
    if (buffer_.size() >= SEND_AT)
        if (auto e = send()) return about_input(e);
    return {};
}

outcome pg_load::finish() {
    // An input without rows still gets its table, with the columns of the layout.
    if (!made_)
        if (auto e = make_table(0)) return about_input(e);
    if (auto e = end_copy()) return about_input(e);
    if (auto e = exec("COMMIT", PGRES_COMMAND_OK)) return about_input(e);
    in_transaction_ = false;
    return {};
}

void pg_load::abandon() {
    buffer_.clear();
    if (!conn_) return;
    if (in_copy_) {
        in_copy_ = false;
        // The message makes the server fail the COPY, so the result is an expected error and is
        // dropped. It must still be read, or the ROLLBACK could not be sent.
        if (pq->PQputCopyEnd(conn_.get(), "abandoned by vexdb") == 1) copy_result();
    }
    if (in_transaction_) {
        in_transaction_ = false;
        result r(pq->PQexec(conn_.get(), "ROLLBACK"));
    }
}

namespace {

class pg_target : public export_target {
  public:
    explicit pg_target(const export_options& o) : o_(o) {}
    outcome begin(const export_job& job, row_sink*& sink) override {
        // Connects at the first input only. If that fails, its problem carries the reason, and
        // later inputs get the short one below without another try.
        if (!load_ && !unconnected_) {
            load_ = std::make_unique<pg_load>(o_.db.value_or(""), o_.replace);
            if (auto e = load_->connect()) {
                load_.reset();
                unconnected_ = true;
                return e;
            }
        }
        if (!load_) return fail(shown_name(job.input), "not loaded: no connection to the server");
        sink = load_.get();
        return {};
    }
    outcome end(bool ok) override {
        // Undoes this input alone: those before it are committed, and the connection stays for the
        // next.
        if (!ok && load_) load_->abandon();
        return {};
    }
    outcome close() override {
        load_.reset();
        return {};
    }

  private:
    const export_options& o_;
    std::unique_ptr<pg_load> load_;
    bool unconnected_ = false;
};

} // namespace

std::unique_ptr<export_target> pg_database(const export_options& o) {
    // The target keeps a reference to o, which must outlive it.
    return std::make_unique<pg_target>(o);
}

const export_format PG_LOAD_FORMAT{"postgres", output_format::postgres, "", nullptr, pg_database};
