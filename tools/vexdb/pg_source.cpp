/*
 * Reads a PostgreSQL table or query over one connection, a row at a time. open connects, begins
 * the transaction and prepares the statement to learn the column names, then starts a COPY for a
 * table or a single-row query; it must succeed before next is called. next picks the matching
 * reader until done_ is set. A row's fields are views into bytes_ or result_, so they hold only
 * until the following call of next.
 */
#include "pg_source.h"

#include "pq.h"

namespace {

using result_ptr = pg_result_ptr;

// describe prepares under this name and open runs the query by it, so both must use the same one.
const char* const STATEMENT = "vexdb_rows";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field of COPY's text form as its value, appended to out.
void unescape(std::string_view raw, std::string& out) {
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // A backslash that ends the field has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        char e = raw[++i];
        int v = 0, digits = 0;
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x':
            // One or two hex digits are taken: \x41 gives the byte 65, while \x with no digit
            // after it gives a plain x.
            while (digits < 2 && i + 1 < raw.size() && hex_value(raw[i + 1]) >= 0) {
                v = v * 16 + hex_value(raw[++i]);
                ++digits;
            }
            out += digits ? static_cast<char>(v) : 'x';
            break;
        default:
            // Any other character stands for itself, which is how a doubled backslash becomes one.
            if (e < '0' || e > '7') {
                out += e;
                break;
            }
            v = e - '0';
            // Up to three octal digits, the first already in v: \101 goes 1, 8, 65, and a fourth
            // digit would be ordinary text.
            while (++digits < 3 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7')
                v = v * 8 + (raw[++i] - '0');
            out += static_cast<char>(v);
        }
    }
}

} // namespace

std::string pg_source::name() const {
    return table_.empty() ? std::string(PG_SERVER) + " query"
                          : std::string(PG_SERVER) + " table " + table_;
}

std::string pg_source::said(const PGresult* r) const {
    // Without a result, or when it carries no primary message, the reason comes from the
    // connection instead.
    const char* primary = r ? pq->PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return pg_hide_password(pg_one_line(primary ? primary : pq->PQerrorMessage(conn_.get())),
                            password_);
}

outcome pg_source::exec(const std::string& sql, int expected) {
    result_ptr r(pq->PQexec(conn_.get(), sql.c_str()));
    // libpq reports a null result as PGRES_FATAL_ERROR, so a command that gave none fails here
    // too.
    if (pq->PQresultStatus(r.get()) != expected) return fail(name(), said(r.get()));
    if (expected == PGRES_COPY_OUT) result_ = std::move(r);
    return {};
}

// names_ = the columns sql gives, from the statement prepared, not run.
outcome pg_source::describe(const std::string& sql) {
    // PQprepare takes a single statement, so text holding two is refused here before any of it
    // runs.
    result_ptr p(pq->PQprepare(conn_.get(), STATEMENT, sql.c_str(), 0, nullptr));
    if (pq->PQresultStatus(p.get()) != PGRES_COMMAND_OK) return fail(name(), said(p.get()));
    result_ptr d(pq->PQdescribePrepared(conn_.get(), STATEMENT));
    if (pq->PQresultStatus(d.get()) != PGRES_COMMAND_OK) return fail(name(), said(d.get()));
    int n = pq->PQnfields(d.get());
    // A statement such as INSERT without RETURNING prepares well but has no columns to read.
    if (n == 0) return fail(name(), "the query gives no columns");
    for (int i = 0; i < n; ++i)
        names_.push_back(pq->PQfname(d.get(), i));
    return {};
}

outcome pg_source::open() {
    if (auto e = pg_connect(conninfo_, conn_, password_)) return e;
    if (auto e = exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", PGRES_COMMAND_OK))
        return e;
    if (!query_.empty()) {
        if (auto e = describe(query_)) return e;
        // Single-row mode has to be set right after sending and before the first PQgetResult;
        // without it libpq would gather the whole result in memory.
        if (!pq->PQsendQueryPrepared(conn_.get(), STATEMENT, 0, nullptr, nullptr, nullptr, 0) ||
            !pq->PQsetSingleRowMode(conn_.get()))
            return fail(name(), said(nullptr));
        return {};
    }
    // The name is quoted as one identifier: a.b means a table with a dot in its name, not table b
    // of schema a.
    char* quoted = pq->PQescapeIdentifier(conn_.get(), table_.c_str(), table_.size());
    if (!quoted) return fail(name(), said(nullptr));
    std::string select = std::string("SELECT * FROM ") + quoted;
    pq->PQfreemem(quoted);
    // COPY's text form carries no column names here, so they come from describing the same SELECT
    // first.
    if (auto e = describe(select)) return e;
    return exec("COPY (" + select + ") TO STDOUT", PGRES_COPY_OUT);
}

// One line of COPY's text form: fields split at TAB, \N for NULL, the
// backslash escapes undone.
void pg_source::split_copy_line(const char* line, size_t n) {
    bytes_.clear();
    ends_.clear();
    // The line's own newline would otherwise become part of the last field.
    if (n > 0 && line[n - 1] == '\n') --n;
    std::string_view text(line, n);
    for (size_t from = 0;;) {
        // A TAB inside a value arrives as \t, so a real one can only separate fields.
        size_t tab = text.find('\t', from);
        std::string_view raw =
            text.substr(from, tab == std::string_view::npos ? n - from : tab - from);
        // Compared before unescaping: a value that is really the text \N arrives with its
        // backslash doubled and is not taken for NULL. Fields ab, NULL and c leave abc in bytes_
        // and 2, 2, 3 in ends_.
        if (raw != "\\N") unescape(raw, bytes_);
        ends_.push_back(bytes_.size());
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
}

import_source::status pg_source::next_copy_row(source_row& row, problem& fault) {
    char* line = nullptr;
    int n = pq->PQgetCopyData(conn_.get(), &line, 0);
    // -1 means the COPY is over, not that it went well; a server error part way shows only in the
    // result that follows.
    if (n == -1) {
        result_ptr end(pq->PQgetResult(conn_.get()));
        if (pq->PQresultStatus(end.get()) != PGRES_COMMAND_OK) {
            fault = fail(name(), "cannot read: " + said(end.get()));
            return status::failed;
        }
        done_ = true;
        return status::end;
    }
    if (n < 0) {
        fault = fail(name(), "cannot read: " + said(nullptr));
        return status::failed;
    }
    split_copy_line(line, static_cast<size_t>(n));
    pq->PQfreemem(line);
    ++rows_;
    // The views are made once bytes_ is complete, since growing it could move the text they point
    // to.
    row.fields.resize(ends_.size());
    for (size_t i = 0, from = 0; i < ends_.size(); from = ends_[i++])
        row.fields[i] = std::string_view(bytes_).substr(from, ends_[i] - from);
    row.lines = {};
    row.number = rows_;
    return status::row;
}

import_source::status pg_source::next_query_row(source_row& row, problem& fault) {
    // Frees the previous row's result, and with it the text its fields pointed to.
    result_.reset(pq->PQgetResult(conn_.get()));
    ExecStatusType st = pq->PQresultStatus(result_.get());
    if (!result_ || st == PGRES_TUPLES_OK) {
        // The end: what follows the last row is the closing result.
        while (result_ptr(pq->PQgetResult(conn_.get()))) {
        }
        done_ = true;
        return status::end;
    }
    if (st != PGRES_SINGLE_TUPLE) {
        fault = fail(name(), "cannot read: " + said(result_.get()));
        return status::failed;
    }
    ++rows_;
    PGresult* r = result_.get();
    row.fields.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
        int c = static_cast<int>(i);
        row.fields[i] = pq->PQgetisnull(r, 0, c)
                            ? std::string_view("")
                            : std::string_view(pq->PQgetvalue(r, 0, c),
                                               static_cast<size_t>(pq->PQgetlength(r, 0, c)));
    }
    row.lines = {};
    row.number = rows_;
    return status::row;
}

import_source::status pg_source::next(source_row& row, problem& fault) {
    if (done_) return status::end;
    return query_.empty() ? next_copy_row(row, fault) : next_query_row(row, fault);
}
