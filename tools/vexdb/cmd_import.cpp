// vexdb import: rows from delimited text, JSON Lines, an SQLite or a
// PostgreSQL table or query as a database file, every row one data record
// holding every field of the row.
#include <array>
#include <iconv.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "columns.h"
#include "csv_reader.h"
#include "csv_source.h"
#include "dbf/labels.h"
#include "dbf/record.h"
#include "file_io.h"
#include "import_source.h"
#include "jsonl_source.h"
#include "many_files.h"
#include "pg_source.h"
#include "progress.h"
#include "record_spool.h"
#include "sqlite_source.h"
#include "stop.h"
#include "table_file.h"
#include "text_codec.h"

namespace {

constexpr const char* HELP =
    "Usage: vexdb import [OPTIONS] FILE...\n"
    "       vexdb import --from sqlite (--table NAME | --query SQL) [OPTIONS] DB...\n"
    "       vexdb import --from postgres --db CONNINFO (--table NAME | --query SQL) -o PATH\n"
    "Writes the rows of FILE ('-': standard input) as a database file, the first row\n"
    "(or the column names) as its labels.\n"
    "\n"
    "      --from SOURCE     csv (the default), jsonl, sqlite or postgres\n"
    "  -o, --output PATH     the database file (default FILE with the extension .dbf;\n"
    "                        needed for standard input and postgres; '-': standard\n"
    "                        output); a folder (ending in / or existing):\n"
    "                        FOLDER/FILE.dbf, ...\n"
    "  -d, --delimiter CHAR  the CSV delimiter (default ,; auto: the one that splits the\n"
    "                        first rows evenly)\n"
    "      --input-encoding NAME  the character set of FILE (default UTF-8; auto:\n"
    "                        detected from its first 64 KB)\n"
    "      --table NAME      the table to read (sqlite, postgres)\n"
    "      --query SQL       the query to run, read-only (sqlite, postgres)\n"
    "      --db CONNINFO     the PostgreSQL database, as libpq takes it (postgres)\n"
    "      --no-header       the first row is data (jsonl: arrays); no labels\n"
    "      --labels FILE     the labels from FILE, one per line; the first row is data\n"
    "      --encoding NAME   the database's character set (default CP850)\n"
    "      --raw             store the bytes unchanged\n"
    "      --lossy           write ? for a character the encoding lacks\n"
    "      --check           read and check everything, write nothing\n"
    "  -q, --quiet           no summary, detection report or progress; warnings stay\n"
    "  -h, --help            this help\n";

enum {
    opt_no_header = opt_first_own,
    opt_labels,
    opt_lossy,
    opt_check,
    opt_from,
    opt_input_encoding,
    opt_table,
    opt_query,
    opt_db
};

constexpr option LONGS[] = {
    {"output", required_argument, nullptr, 'o'},
    {"delimiter", required_argument, nullptr, 'd'},
    {"no-header", no_argument, nullptr, opt_no_header},
    {"labels", required_argument, nullptr, opt_labels},
    {"encoding", required_argument, nullptr, opt_encoding},
    {"raw", no_argument, nullptr, opt_raw},
    {"lossy", no_argument, nullptr, opt_lossy},
    {"check", no_argument, nullptr, opt_check},
    {"from", required_argument, nullptr, opt_from},
    {"input-encoding", required_argument, nullptr, opt_input_encoding},
    {"table", required_argument, nullptr, opt_table},
    {"query", required_argument, nullptr, opt_query},
    {"db", required_argument, nullptr, opt_db},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr size_t MAX_REPORTED = 100;

struct import_options : shared_options {
    std::string output, labels;
    bool header = true, lossy = false, check = false;
    std::string from = "csv";
    std::string input_encoding; // empty: UTF-8 as it stands
    bool input_encoding_given = false;
    bool auto_delimiter = false;
    bool table_given = false, query_given = false;
    std::string table, query, db;
    bool db_given = false;
};

// FILE with its extension (if any) replaced by .dbf.
std::string default_output(const std::string& input) {
    size_t slash = input.rfind('/');
    size_t dot = input.rfind('.');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= base) return input + ".dbf";
    return input.substr(0, dot) + ".dbf";
}

// One of import's own options: exit_ok, or not_shared.
int take_own_option(import_options& o, int c, const char* arg) {
    switch (c) {
    case 'o':
        if (*arg == '\0') return empty_value_failure("import", "-o");
        o.output = arg;
        return exit_ok;
    case 'd':
        o.delimiter_given = true;
        o.auto_delimiter = ascii_lower(arg) == "auto";
        return o.auto_delimiter ? exit_ok : not_shared;
    case opt_no_header:
        o.header = false;
        return exit_ok;
    case opt_labels:
        if (*arg == '\0') return empty_value_failure("import", "--labels");
        o.labels = arg;
        return exit_ok;
    case opt_lossy:
        o.lossy = true;
        return exit_ok;
    case opt_check:
        o.check = true;
        return exit_ok;
    case opt_from:
        o.from = arg;
        return exit_ok;
    case opt_input_encoding:
        o.input_encoding = ascii_lower(arg) == "auto" ? "auto" : arg;
        o.input_encoding_given = true;
        return exit_ok;
    case opt_table:
        if (*arg == '\0') return empty_value_failure("import", "--table");
        o.table = arg;
        o.table_given = true;
        return exit_ok;
    case opt_query:
        if (*arg == '\0') return empty_value_failure("import", "--query");
        o.query = arg;
        o.query_given = true;
        return exit_ok;
    case opt_db:
        o.db = arg;
        o.db_given = true;
        return exit_ok;
    }
    return not_shared;
}

bool iconv_knows(const std::string& encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

// What the source allows: the usage failure's text, or empty.
std::string check_source_options(const import_options& o) {
    bool text = o.from == "csv" || o.from == "jsonl";
    bool table = o.from == "sqlite" || o.from == "postgres";
    if (!text && !table) return "unknown source '" + o.from + "' (csv, jsonl, sqlite or postgres)";
    if (o.delimiter_given && o.from != "csv") return "-d is for CSV input";
    if (o.input_encoding_given && !text) return "--input-encoding is for CSV and JSON Lines input";
    // iconv takes an empty name as the locale's: that is no name.
    if (o.input_encoding_given && o.input_encoding != "auto" &&
        (o.input_encoding.empty() || !iconv_knows(o.input_encoding)))
        return "unknown input encoding '" + o.input_encoding + "'";
    if ((o.table_given || o.query_given) && !table)
        return "--table and --query are for sqlite and postgres input";
    if (o.db_given != (o.from == "postgres"))
        return o.db_given ? "--db is for postgres input" : "postgres needs --db CONNINFO";
    if (table && o.table_given == o.query_given)
        return o.table_given ? "--table and --query exclude each other"
                             : o.from + " needs --table NAME or --query SQL";
    for (const auto& input : o.inputs)
        if (o.from == "sqlite" && is_standard(input))
            return "sqlite reads a database file, not standard input";
    if (o.from == "postgres" && ((o.output.empty() && !o.check) || output_is_folder(o.output)))
        return "postgres needs -o PATH, the database file to write";
    return "";
}

int parse(int argc, char** argv, import_options& o) {
    o.many = true;
    int r = parse_options("import", argc, argv, "o:d:qh", LONGS, [&](int c, const char* arg) {
        int taken = take_own_option(o, c, arg);
        return taken == not_shared ? take_shared_option("import", c, arg, o) : taken;
    });
    if (r != exit_ok || o.help) return r;
    if (o.from != "postgres") {
        r = finish_shared_options("import", argc, argv, o);
        if (r != exit_ok) return r;
    } else {
        // The database is named by --db: no file.
        if (optind != argc)
            return usage_failure("import", "postgres takes no FILE (--db names the database)");
        std::string bad = check_text_choice(o.text);
        if (!bad.empty()) return usage_failure("import", bad);
    }
    std::string bad = check_source_options(o);
    if (!bad.empty()) return usage_failure("import", bad);
    for (const auto& input : o.inputs)
        if (is_standard(o.labels) && is_standard(input))
            return usage_failure("import",
                                 "--labels - and the input - cannot both be standard input");
    if (o.lossy && o.text.raw)
        return usage_failure("import", "--lossy and --raw exclude each other (--raw converts "
                                       "nothing)");
    if (!o.labels.empty()) o.header = false;
    if (o.inputs.size() > 1 || output_is_folder(o.output)) return exit_ok; // see plan_outputs
    if (o.output.empty()) {
        if (is_standard(o.input) && !o.check)
            return usage_failure("import", "standard input needs -o PATH");
        o.output = default_output(o.input);
    }
    return exit_ok;
}

// Physical line of s[at], s starting on line first.
uint64_t line_at(std::string_view s, size_t at, uint64_t first) {
    for (size_t i = 0; i < at && i < s.size(); ++i)
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++first;
    return first;
}

// Where rows come from, for the messages: a text's lines or a table's
// numbered rows.
struct origin {
    std::string file;
    bool numbered = false;
    bool utf8_hint = false; // an invalid UTF-8 error points at --input-encoding
};

// The problem at line or row number (0: the whole input).
problem at(const origin& from, uint64_t number, const std::string& what) {
    if (!from.numbered) return fail(from.file, number, what);
    if (number == 0) return fail(from.file, what);
    return fail(from.file, "row " + std::to_string(number) + ": " + what);
}

class importer {
  public:
    // out: where the database file goes, created; nullptr with --check.
    importer(const import_options& o, import_source& source, output_file* out)
        : o_(o), source_(source),
          enc_(o.text, o.lossy), input_{source.name(), source.numbered_rows(),
                                        !o.input_encoding_given &&
                                            (o.from == "csv" || o.from == "jsonl")},
          out_(out) {}
    int run();

  private:
    // Reports a problem; false when the run must stop.
    bool problem(const ::problem& p);
    bool encode_row(const source_row& row, const origin& from, bool labels);
    bool put_labels(const source_row& row, const origin& from);
    bool put_record(const source_row& row);
    bool read_label_file();
    // Labels known only at the end: checked and written, then the records
    // kept aside until now.
    bool finish_late_labels();
    bool take(const source_row& row, bool labels);
    int check_summary(uint64_t rows);
    void put_out(const uint8_t* bytes, size_t n) {
        if (writer_) writer_->put(bytes, n);
    }

    const import_options& o_;
    import_source& source_;
    db_text_encoder enc_;
    origin input_;
    output_file* out_; // nullptr with --check
    std::unique_ptr<byte_writer> writer_;
    record_spool spool_;
    byte_writer* records_ = nullptr;      // where data records go: the output or the spool
    std::vector<std::string> fields_;     // the fields that needed converting
    std::vector<std::string_view> views_; // the row in the encoding
    size_t count_ = 0;
    record_room record_{};
    uint64_t problems_ = 0, records_written_ = 0, labels_ = 0;
};

bool importer::problem(const ::problem& p) {
    if (problems_++ < MAX_REPORTED) report(p);
    return o_.check;
}

// views_[0, count_) = the row's fields in the encoding: where they lie in
// the row when they need no conversion, else in fields_.
bool importer::encode_row(const source_row& row, const origin& from, bool labels) {
    count_ = row.fields.size();
    if (fields_.size() < count_) fields_.resize(count_);
    if (views_.size() < count_) views_.resize(count_);
    // Fields that lie back to back (as those of a CSV row do) are looked at
    // in one go: often every byte stands for itself.
    bool whole = count_ > 0;
    for (size_t i = 1; i < count_ && whole; ++i)
        whole = row.fields[i].data() == row.fields[i - 1].data() + row.fields[i - 1].size();
    whole = whole && enc_.unchanged(std::string_view(
                         row.fields[0].data(),
                         static_cast<size_t>(row.fields[count_ - 1].data() - row.fields[0].data()) +
                             row.fields[count_ - 1].size()));
    bool ok = true;
    for (size_t i = 0; i < count_; ++i) {
        std::string_view f = row.fields[i];
        if (whole || enc_.unchanged(f)) {
            views_[i] = f;
            continue;
        }
        size_t pos = 0;
        std::string why = enc_.encode(f, fields_[i], pos);
        views_[i] = fields_[i];
        if (why.empty()) continue;
        ok = false;
        if (from.utf8_hint && why == "invalid UTF-8") why += " (try --input-encoding auto)";
        uint64_t number =
            i < row.lines.size() ? line_at(row.fields[i], pos, row.lines[i]) : row.number;
        std::string what =
            std::string(labels ? "label " : "field ") + std::to_string(i + 1) + ": " + why;
        if (!problem(at(from, number, what))) return false;
    }
    return ok;
}

bool importer::put_labels(const source_row& row, const origin& from) {
    std::span<const std::string_view> views(views_.data(), count_);
    size_t size;
    if (auto f = lay_out_labels_record(views, record_, size, labels_))
        return problem(
            at(from, f->field < row.lines.size() ? row.lines[f->field] : row.number, f->what));
    put_out(record_.data(), size);
    return true;
}

bool importer::put_record(const source_row& row) {
    std::span<const std::string_view> views(views_.data(), count_);
    size_t size;
    if (auto f = lay_out_data_record(views, record_, size))
        return problem(
            at(input_, f->field < row.lines.size() ? row.lines[f->field] : row.number, f->what));
    if (records_) records_->put(record_.data(), size);
    ++records_written_;
    return true;
}

// --labels FILE: one label per line, lines ending at LF, CR LF or CR; a
// last line without a line end counts. Read only as far as the labels can
// still fit their record.
bool importer::read_label_file() {
    std::string file = shown_name(o_.labels);
    unique_fd fd;
    if (auto e = open_input(o_.labels, fd)) return report(*e), false;
    byte_reader in(fd.get(), 1 << 16);
    reader_source source(in);
    // More than 255 characters cannot be one label: four bytes of UTF-8 at
    // most make one.
    line_reader lines(source, 4 * (DBF_MAX_PIECE + 1));
    std::vector<std::string> labels;
    std::vector<uint64_t> label_lines;
    auto add = [&](std::string_view label, uint64_t line) {
        labels.emplace_back(label);
        label_lines.push_back(line);
    };
    origin from{file, false, false};
    const std::string too_many = "the labels take more than 4092 bytes";
    // blank: lines without text since the last label with text, which stay
    // only when another label with text follows them.
    uint64_t line = 0, blank = 0, least = 0;
    std::string text;
    while (lines.next(text)) {
        ++line;
        if (text.empty()) {
            // Blank lines before any text stay, one byte each.
            if (++blank > DBF_MAX_LABELS && labels.size() == 0)
                return problem(at(from, 1, too_many));
            continue;
        }
        if (lines.cut())
            return problem(
                at(from, line, "label " + std::to_string(line) + " is longer than 255 bytes"));
        least += blank + 1 + (o_.text.raw ? text.size() : utf8_characters(text));
        if (least > DBF_MAX_LABELS) return problem(at(from, 1, too_many));
        for (; blank > 0; --blank)
            add("", line - blank);
        add(text, line);
    }
    if (in.failed()) return report(fail(file, read_failure(in))), false;
    if (labels.size() == 0) {
        // Blank lines alone: every one is a blank label.
        if (blank == 0) return problem(at(from, 0, "holds no labels"));
        if (blank > DBF_MAX_LABELS) return problem(at(from, 1, too_many));
        for (uint64_t i = 1; i <= blank; ++i)
            add("", i);
    }
    source_row row;
    row.fields.assign(labels.begin(), labels.end());
    row.lines = label_lines;
    row.number = 1;
    if (!encode_row(row, from, true)) return o_.check;
    return put_labels(row, from);
}

// The labels a source names itself, as one row of labels.
source_row names_row(const std::vector<std::string>& names) {
    source_row row;
    row.fields.assign(names.begin(), names.end());
    return row;
}

bool importer::finish_late_labels() {
    const std::vector<std::string>& names = *source_.column_names();
    if (!names.empty()) {
        source_row row = names_row(names);
        origin from{source_.name(), true, false};
        if (!encode_row(row, from, true) || !put_labels(row, from)) return o_.check;
    }
    if (o_.check) return true;
    if (auto e = spool_.copy_to(*writer_, o_.output)) return report(*e), false;
    return true;
}

// One row from the source: the labels or a data record.
bool importer::take(const source_row& row, bool labels) {
    // The usual row goes into the output in one go; any other, or one
    // with a fault to tell, field by field.
    if (!labels && records_ && row.one_run && put_data_run(row.fields, row.ascii, enc_, *records_))
        return ++records_written_, true;
    bool ok = encode_row(row, input_, labels);
    if (!ok) return o_.check;
    return labels ? put_labels(row, input_) : put_record(row);
}

int importer::check_summary(uint64_t rows) {
    if (!o_.quiet || problems_ > 0)
        tell(input_.file, plural(rows, "row", "rows") + " checked, " +
                              (problems_ == 0 ? std::string("no problems")
                                              : plural(problems_, "problem", "problems")));
    return problems_ == 0 ? exit_ok : exit_failure;
}

int importer::run() {
    if (!o_.check) {
        writer_ = std::make_unique<byte_writer>(*out_, 1 << 20);
        records_ = writer_.get();
    }
    put_out(dbf_header_block.data(), DBF_HEADER_SIZE);
    if (!o_.labels.empty() && !read_label_file()) return exit_failure;
    const std::vector<std::string>* names = o_.header ? source_.column_names() : nullptr;
    bool header_row = o_.header && !names;
    bool late_labels = names && source_.names_may_grow();
    if (names && !late_labels) {
        source_row row = names_row(*names);
        origin from{source_.name(), true, false};
        if (!encode_row(row, from, true) && !o_.check) return exit_failure;
        if (!put_labels(row, from)) return exit_failure;
    }
    if (late_labels && !o_.check) {
        if (auto e = spool_.create(o_.output)) return report(*e), exit_failure;
        records_ = &spool_.writer();
    }
    progress shown(!o_.quiet, source_.size());
    source_row row;
    ::problem fault;
    bool first = true;
    uint64_t rows = 0;
    for (;;) {
        // A stop signal ends the run between rows, whatever the source.
        if (stop_signal() != 0) return exit_failure;
        import_source::status st = source_.next(row, fault);
        if (st == import_source::status::end) break;
        if (st == import_source::status::failed) {
            shown.clear();
            if (!problem(fault)) return exit_failure;
            break;
        }
        ++rows;
        bool labels = first && header_row;
        first = false;
        if (st == import_source::status::bad_row) {
            if (!problem(fault)) return exit_failure;
        } else if (!take(row, labels)) {
            return exit_failure;
        }
        shown.update(rows, source_.offset());
    }
    shown.clear();
    if (late_labels && !finish_late_labels()) return exit_failure;
    if (o_.check) return check_summary(rows);
    if (records_ != writer_.get() && !records_->flush())
        return report(fail(shown_output_name(o_.output), write_failure(*records_))), exit_failure;
    if (!writer_->flush())
        return report(fail(shown_output_name(o_.output), write_failure(*writer_))), exit_failure;
    if (auto e = out_->commit()) return report(*e), exit_failure;
    if (!o_.quiet) {
        std::string s = plural(records_written_, "record", "records") + ", " +
                        plural(labels_, "label", "labels");
        if (enc_.replaced() > 0)
            s += ", " + plural(enc_.replaced(), "character", "characters") + " written as ?";
        tell(shown_output_name(o_.output), s);
    }
    return exit_ok;
}

// The source the options name, opened; nullptr after a failure, reported.
std::unique_ptr<import_source> open_source(const import_options& o) {
    std::unique_ptr<import_source> source;
    outcome e;
    if (o.from == "csv") {
        auto csv = std::make_unique<csv_source>(
            csv_source_options{o.input, o.input_encoding, o.lossy, o.text.raw, o.delimiter,
                               o.delimiter_given, o.auto_delimiter, o.quiet, o.header});
        e = csv->open();
        source = std::move(csv);
    } else if (o.from == "jsonl") {
        auto jsonl = std::make_unique<jsonl_source>(
            jsonl_source_options{o.input, o.input_encoding, o.lossy, o.header});
        e = jsonl->open();
        source = std::move(jsonl);
    } else if (o.from == "sqlite") {
        auto db = std::make_unique<sqlite_source>(o.input, o.table, o.query);
        e = db->open();
        source = std::move(db);
    } else {
        auto db = std::make_unique<pg_source>(o.db, o.table, o.query);
        e = db->open();
        source = std::move(db);
    }
    if (e) return report(*e), nullptr;
    return source;
}

// The file a name reads, standard input for '-'; none for no name.
file_id input_id(const std::string& path) {
    return is_standard(path) ? id_of_fd(STDIN_FILENO) : id_of_path(path);
}

int run_import(const import_options& o) {
    output_file out;
    if (!o.check) {
        // The output's place is checked before the input is read.
        if (auto e = out.create(o.output)) return report(*e), exit_failure;
        file_id input = o.from == "postgres" ? file_id{} : input_id(o.input);
        if (out.writes_over(input) || out.writes_over(input_id(o.labels)))
            return report(fail(out.name(), "is an input file itself; name another output")),
                   exit_failure;
    }
    std::unique_ptr<import_source> source = open_source(o);
    if (!source) return exit_failure;
    importer imp(o, *source, o.check ? nullptr : &out);
    return imp.run();
}

// The options of each input of several, or of one into -o FOLDER/: each
// output in the folder, or beside its input without -o. Returns the usage
// failure when two would clash.
int plan_outputs(const import_options& o, std::vector<import_options>& each, std::string& folder) {
    bool in_folder = output_is_folder(o.output);
    if (!in_folder && !o.output.empty())
        return usage_failure("import", "several files need -o FOLDER/, a folder for their outputs");
    if (in_folder && !is_folder(o.output)) folder = o.output;
    std::vector<std::string> outputs;
    for (const auto& input : o.inputs) {
        if (is_standard(input) && !in_folder && !o.check)
            return usage_failure("import", "standard input needs -o PATH");
        import_options one = o;
        one.input = input;
        one.output = in_folder ? output_in_folder(o.output, input, ".dbf") : default_output(input);
        outputs.push_back(one.output);
        each.push_back(std::move(one));
    }
    std::string bad = check_targets(o.inputs, outputs, false, "be written to");
    if (!bad.empty()) return usage_failure("import", bad);
    return exit_ok;
}

} // namespace

int cmd_import(int argc, char** argv) {
    import_options o;
    int r = parse(argc, argv, o);
    if (r != exit_ok) return r;
    if (o.help) return print_help(HELP);
    if (o.from == "postgres" || (o.inputs.size() == 1 && !output_is_folder(o.output)))
        return run_import(o);
    std::vector<import_options> each;
    std::string folder_path;
    r = plan_outputs(o, each, folder_path);
    if (r != exit_ok) return r;
    new_folder folder(o.check ? "" : folder_path);
    std::string bad = folder.make();
    if (!bad.empty())
        return report(fail(folder_path, "cannot make the folder: " + bad)), exit_failure;
    int status = exit_ok;
    for (const auto& one : each) {
        if (stop_signal() != 0) break; // the run ends by the signal
        if (run_import(one) != exit_ok) status = exit_failure;
    }
    return status;
}
