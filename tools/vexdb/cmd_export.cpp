// vexdb export: the data records of a database file as rows of CSV, JSON
// Lines or an SQLite table; the first labels give the column names.
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "csv_writer.h"
#include "db_reader.h"
#include "db_text.h"
#include "dbf/labels.h"
#include "dbf/record.h"
#include "file_io.h"
#include "jsonl_writer.h"
#include "progress.h"
#include "sqlite_out.h"

namespace {

constexpr const char* HELP =
    "Usage: vexdb export [OPTIONS] FILE\n"
    "Writes the data records of the database file FILE ('-': standard input) as rows.\n"
    "\n"
    "  -f, --format FORMAT   csv (the default), jsonl or sqlite\n"
    "  -o, --output PATH     the output ('-' or none: standard output; sqlite needs one)\n"
    "  -d, --delimiter CHAR  the CSV delimiter (default ,)\n"
    "      --crlf            end CSV lines with CR LF\n"
    "      --no-header       no header row of labels in CSV\n"
    "      --encoding NAME   the database's character set (default CP850)\n"
    "      --raw             copy the database's bytes unchanged\n"
    "      --table NAME      the SQLite table (default: FILE's base name in lower case)\n"
    "      --replace         replace an existing SQLite table\n"
    "      --busy-timeout MS how long to wait for another process's SQLite lock\n"
    "                        (default 5000)\n"
    "  -q, --quiet           no summary on standard error\n"
    "  -h, --help            this help\n";

enum { opt_crlf = opt_first_own, opt_no_header, opt_table, opt_replace, opt_busy_timeout };

constexpr option LONGS[] = {
    {"format", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"delimiter", required_argument, nullptr, 'd'},
    {"crlf", no_argument, nullptr, opt_crlf},
    {"no-header", no_argument, nullptr, opt_no_header},
    {"encoding", required_argument, nullptr, opt_encoding},
    {"raw", no_argument, nullptr, opt_raw},
    {"table", required_argument, nullptr, opt_table},
    {"replace", no_argument, nullptr, opt_replace},
    {"busy-timeout", required_argument, nullptr, opt_busy_timeout},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct export_options : shared_options {
    std::string format = "csv";
    std::string output = "-", table;
    csv_style csv;
    bool replace = false;
    int busy_ms = DEFAULT_BUSY_MS;
};

// MS: a whole number of milliseconds, 0 to 2^31 - 1.
bool parse_milliseconds(const char* arg, int& ms) {
    std::string s = arg;
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long v = std::stoll(s);
    if (v > 0x7FFFFFFF) return false;
    ms = static_cast<int>(v);
    return true;
}

// One of export's own options: exit_ok, or not_shared.
int take_own_option(export_options& o, int c, const char* arg) {
    switch (c) {
    case 'f':
        o.format = arg;
        return exit_ok;
    case 'o':
        o.output = arg;
        return exit_ok;
    case opt_crlf:
        o.csv.crlf = true;
        return exit_ok;
    case opt_no_header:
        o.csv.header = false;
        return exit_ok;
    case opt_table:
        o.table = arg;
        return exit_ok;
    case opt_replace:
        o.replace = true;
        return exit_ok;
    case opt_busy_timeout:
        if (!parse_milliseconds(arg, o.busy_ms))
            return usage_failure("export", "--busy-timeout takes a whole number of milliseconds");
        return exit_ok;
    }
    return not_shared;
}

int parse(int argc, char** argv, export_options& o) {
    int r =
        parse_shared_options("export", argc, argv, "f:o:d:qh", LONGS, o,
                             [&](int c, const char* arg) { return take_own_option(o, c, arg); });
    if (r != exit_ok || o.help) return r;
    o.csv.delimiter = o.delimiter;
    if (o.format != "csv" && o.format != "jsonl" && o.format != "sqlite")
        return usage_failure("export", "unknown format '" + o.format + "' (csv, jsonl or sqlite)");
    if (o.format == "sqlite" && is_standard(o.output))
        return usage_failure("export", "sqlite needs -o PATH, the database to write");
    if (o.output.empty()) return usage_failure("export", "the output has an empty name");
    if (o.format == "sqlite" && !sqlite_name_problem(o.output).empty())
        return usage_failure("export", sqlite_name_problem(o.output));
    return exit_ok;
}

// The input's base name without its extension, in lower case.
std::string default_table(const std::string& input) {
    if (is_standard(input)) return "records";
    std::string base =
        input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return ascii_lower(base.empty() ? "records" : base);
}

// The walk over the records and what it found.
class exporter {
  public:
    // column_limit: the most fields a row may have (SQLite's columns).
    exporter(const export_options& o, row_sink& sink, size_t column_limit = SIZE_MAX)
        : o_(o), sink_(sink), text_(o.text), column_limit_(column_limit) {}
    outcome run(db_reader& reader, byte_reader& in, uint64_t size);
    bool damaged() const { return damaged_; }
    uint64_t rows() const { return rows_; }
    size_t columns() const { return columns_; }
    uint64_t skipped() const { return skipped_; }

  private:
    outcome data_record(const db_record& r);
    // views_ = the record's pieces, when none of them can go on in the
    // next (none holds the full 255 bytes); false otherwise.
    bool fields_in_place(const db_record& r);
    // views_ = the record's fields, continued pieces joined, in text
    // unless as_read.
    void read_fields(const db_record& r, bool as_read);
    void descriptive_record(const db_record& r);
    outcome start_rows();
    void damage(uint64_t record, const std::string& what);
    std::string name() const { return shown_name(o_.input); }

    const export_options& o_;
    row_sink& sink_;
    db_text_decoder text_;
    size_t column_limit_;
    uint64_t labels_record_ = 0;
    std::vector<std::string> labels_, raw_, fields_;
    std::vector<std::string_view> views_; // the row for the sink
    bool have_labels_ = false, started_ = false, damaged_ = false;
    uint64_t rows_ = 0, skipped_ = 0;
    size_t columns_ = 0;
};

void exporter::damage(uint64_t record, const std::string& what) {
    report(fail(name(), record, what));
    damaged_ = true;
}

// SQLite's limit on the columns of a table, named with the record.
std::string too_many_columns(size_t count, const char* what, size_t limit) {
    return std::to_string(count) + " " + what + ", more than the " + std::to_string(limit) +
           " columns an SQLite table can have";
}

outcome exporter::start_rows() {
    started_ = true;
    columns_ = labels_.size();
    if (labels_.size() > column_limit_)
        return fail(name(), labels_record_,
                    too_many_columns(labels_.size(), "labels", column_limit_));
    return sink_.start(labels_);
}

void exporter::descriptive_record(const db_record& r) {
    dbf_labels_found found = dbf_find_labels(r.data);
    if (started_ || have_labels_ || !found.found) {
        ++skipped_;
        return;
    }
    have_labels_ = true;
    labels_record_ = r.number;
    bool cut = dbf_read_labels(found.data, raw_) || found.cut;
    if (cut) damage(r.number, "the labels run past the end of the record");
    labels_.resize(raw_.size());
    for (size_t i = 0; i < raw_.size(); ++i)
        if (!text_.decode(raw_[i], labels_[i]))
            damage(r.number, "label " + std::to_string(i + 1) + " holds bytes that are not " +
                                 o_.text.encoding);
}

bool exporter::fields_in_place(const db_record& r) {
    dbf_piece_reader pieces(r.data);
    dbf_piece piece;
    bool damaged = false;
    views_.clear();
    while (pieces.next(piece)) {
        if (piece.bytes.size() == DBF_MAX_PIECE) return false;
        damaged = damaged || piece.cut;
        views_.emplace_back(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size());
    }
    if (damaged && !r.cut) damage(r.number, "a field piece runs past the end of the record");
    return true;
}

void exporter::read_fields(const db_record& r, bool as_read) {
    dbf_fields_read f = dbf_read_fields(r.data, raw_);
    if (f.damaged && !r.cut) damage(r.number, "a field piece runs past the end of the record");
    if (fields_.size() < f.count) fields_.resize(f.count);
    for (size_t i = 0; i < f.count && !as_read; ++i)
        if (!text_.decode(raw_[i], fields_[i]))
            damage(r.number, "field " + std::to_string(i + 1) + " holds bytes that are not " +
                                 o_.text.encoding);
    const std::vector<std::string>& out = as_read ? raw_ : fields_;
    views_.assign(out.begin(), out.begin() + static_cast<long>(f.count));
}

outcome exporter::data_record(const db_record& r) {
    if (!started_)
        if (auto e = start_rows()) return e;
    // Bytes that stand for themselves go out as they were read: straight
    // from the record when no field is continued.
    bool as_read = text_.unchanged(r.data);
    if (!as_read || !fields_in_place(r)) read_fields(r, as_read);
    // Padded fields are empty text, not absent values.
    if (views_.size() < labels_.size()) views_.resize(labels_.size(), std::string_view(""));
    if (views_.size() > columns_) columns_ = views_.size();
    if (views_.size() > column_limit_)
        return fail(name(), r.number, too_many_columns(views_.size(), "fields", column_limit_));
    ++rows_;
    return sink_.row(views_);
}

outcome exporter::run(db_reader& reader, byte_reader& in, uint64_t size) {
    progress shown(!o_.quiet, size);
    db_record r;
    while (reader.next(r)) {
        if (in.failed()) break; // the record is cut by a failed read, not by the end
        if (r.cut) damage(r.number, "the file ends inside this record");
        if (r.type == rec_data) {
            if (auto e = data_record(r)) return e;
        } else if (r.type == rec_descriptive) {
            descriptive_record(r);
        } else {
            ++skipped_;
        }
        shown.update(rows_, in.offset());
    }
    shown.clear();
    if (in.failed()) return fail(name(), read_failure(in));
    if (reader.ended_in_word())
        damage(reader.next_number(), "the file ends inside a record header word");
    // A file without data records still gives its table.
    if (!started_)
        if (auto e = start_rows()) return e;
    return sink_.finish();
}

void print_summary(const export_options& o, const exporter& x) {
    std::string s = std::to_string(x.rows()) + (x.rows() == 1 ? " row, " : " rows, ") +
                    std::to_string(x.columns()) + (x.columns() == 1 ? " column" : " columns");
    if (x.skipped() > 0)
        s += ", " + std::to_string(x.skipped()) + (x.skipped() == 1 ? " record" : " records") +
             " skipped";
    report(fail(shown_name(o.input), s));
}

int run_export(const export_options& o) {
    unique_fd fd;
    if (auto e = open_input(o.input, fd)) return report(*e), exit_failure;
    // The output's place is checked before the input is read.
    file_id input = id_of_fd(fd.get());
    output_file out;
    std::unique_ptr<sqlite_out> db;
    if (o.format == "sqlite") {
        db = std::make_unique<sqlite_out>(
            o.output, o.table.empty() ? default_table(o.input) : o.table, o.replace, o.busy_ms);
        if (auto e = db->open(input)) return report(*e), exit_failure;
    } else {
        if (auto e = out.create(o.output)) return report(*e), exit_failure;
        if (out.writes_over(input))
            return report(fail(out.name(), "is the input file itself; name another output")),
                   exit_failure;
    }
    byte_reader in(fd.get());
    db_reader reader(in);
    if (!reader.check_header()) {
        std::string why =
            in.failed() ? read_failure(in)
                        : "not a database file (it does not start with the 56-byte header block)";
        return report(fail(shown_name(o.input), why)), exit_failure;
    }
    std::unique_ptr<byte_writer> writer;
    std::unique_ptr<row_sink> sink;
    size_t limit = db ? db->column_limit() : SIZE_MAX;
    if (db) {
        sink = std::move(db);
    } else {
        if (auto e = out.begin()) return report(*e), exit_failure;
        writer = std::make_unique<byte_writer>(out.fd());
        if (o.format == "csv")
            sink = std::make_unique<csv_writer>(*writer, o.output, o.csv);
        else
            sink = std::make_unique<jsonl_writer>(*writer);
    }
    exporter x(o, *sink, limit);
    outcome e = x.run(reader, in, file_size(fd.get()));
    if (!e && writer && !writer->flush()) e = fail(o.output, write_failure(*writer));
    if (!e) e = out.commit();
    if (e) return report(*e), exit_failure;
    if (!o.quiet) print_summary(o, x);
    return x.damaged() ? exit_failure : exit_ok;
}

} // namespace

int cmd_export(int argc, char** argv) {
    export_options o;
    int r = parse(argc, argv, o);
    if (r != exit_ok) return r;
    if (o.help) return print_help(HELP);
    return run_export(o);
}
