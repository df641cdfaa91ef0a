// vexdb export: the data records of database files as rows of CSV, JSON
// Lines or SQLite tables; the first labels give the column names.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "column_select.h"
#include "columns.h"
#include "export_options.h"
#include "export_targets.h"
#include "file_io.h"
#include "many_files.h"
#include "pg_load.h"
#include "progress.h"
#include "reread_input.h"
#include "shown_text.h"
#include "sqlite_out.h"
#include "stop.h"
#include "table_file.h"

namespace {

constexpr const char* HELP =
    "Usage: vexdb export [OPTIONS] FILE...\n"
    "Writes the data records of the database file FILE ('-': standard input) as rows.\n"
    "\n"
    "  -f, --format FORMAT   csv (the default), jsonl, sqlite, postgres (a script for psql)\n"
    "                        or xlsx (a workbook)\n"
    "  -o, --output PATH     the output ('-' or none: standard output; sqlite, xlsx need one);\n"
    "                        a folder (ending in / or existing): FOLDER/FILE.csv, ...\n"
    "  -d, --delimiter CHAR  the CSV delimiter (default ,; '\\t': a tab)\n"
    "      --tsv             tab-separated: -d '\\t'\n"
    "      --crlf            end CSV lines with CR LF\n"
    "      --bom             a UTF-8 byte-order mark at the start of CSV\n"
    "      --no-header       no header row of labels in CSV and workbooks\n"
    "  -c, --columns LIST    only these columns, in this order (names or numbers from 1)\n"
    "      --rename OLD=NEW  the column OLD is called NEW (repeatable)\n"
    "      --types auto      integer, real or text for each column, from its values\n"
    "      --type COL=TYPE   the column's type: text, integer, real or date (repeatable)\n"
    "      --date-format F   dates are read with strptime(3) format F, written as ISO 8601\n"
    "      --empty-null      an empty field is NULL in SQLite and PostgreSQL, null in JSON\n"
    "      --encoding NAME   the database's character set (default CP850)\n"
    "      --raw             copy the database's bytes unchanged\n"
    "      --table NAME      the table or sheet (default: FILE's base name in lower case)\n"
    "      --replace         replace an existing table\n"
    "      --busy-timeout MS how long to wait for another process's SQLite lock\n"
    "                        (default 5000)\n"
    "      --db CONNINFO     load the rows into PostgreSQL (a libpq connection string or\n"
    "                        postgresql:// URI; the PG* environment variables apply)\n"
    "  -q, --quiet           no summary or progress\n"
    "  -h, --help            this help\n";

enum {
    opt_crlf = opt_first_own,
    opt_no_header,
    opt_table,
    opt_replace,
    opt_bom,
    opt_tsv,
    opt_rename,
    opt_types,
    opt_type,
    opt_date_format,
    opt_empty_null,
    opt_db,
    opt_busy_timeout
};

constexpr option LONGS[] = {
    {"format", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"delimiter", required_argument, nullptr, 'd'},
    {"tsv", no_argument, nullptr, opt_tsv},
    {"crlf", no_argument, nullptr, opt_crlf},
    {"bom", no_argument, nullptr, opt_bom},
    {"no-header", no_argument, nullptr, opt_no_header},
    {"columns", required_argument, nullptr, 'c'},
    {"rename", required_argument, nullptr, opt_rename},
    {"types", required_argument, nullptr, opt_types},
    {"type", required_argument, nullptr, opt_type},
    {"date-format", required_argument, nullptr, opt_date_format},
    {"empty-null", no_argument, nullptr, opt_empty_null},
    {"encoding", required_argument, nullptr, opt_encoding},
    {"raw", no_argument, nullptr, opt_raw},
    {"table", required_argument, nullptr, opt_table},
    {"replace", no_argument, nullptr, opt_replace},
    {"db", required_argument, nullptr, opt_db},
    {"busy-timeout", required_argument, nullptr, opt_busy_timeout},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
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

// One of export's own options: exit_ok, a usage failure, or not_shared.
int take_own_option(export_options& o, int c, const char* arg) {
    column_request& r = o.columns;
    switch (c) {
    case 'f':
        o.format_name = arg;
        o.format_given = true;
        return exit_ok;
    case opt_db:
        o.db = arg;
        return exit_ok;
    case 'o':
        if (*arg == '\0') return empty_value_failure("export", "-o");
        o.output = arg;
        return exit_ok;
    case opt_crlf:
        o.csv.crlf = true;
        return exit_ok;
    case opt_no_header:
        o.csv.header = false;
        return exit_ok;
    case opt_table:
        if (*arg == '\0') return empty_value_failure("export", "--table");
        o.table = arg;
        return exit_ok;
    case opt_replace:
        o.replace = true;
        return exit_ok;
    case opt_busy_timeout:
        o.busy_given = true;
        if (!parse_milliseconds(arg, o.busy_ms))
            return usage_failure("export", "--busy-timeout takes a whole number of milliseconds");
        return exit_ok;
    case opt_bom:
        o.bom = true;
        return exit_ok;
    case opt_tsv:
        o.delimiter = "\t";
        o.delimiter_given = true;
        return exit_ok;
    case 'c':
        for (auto& name : split_column_list(arg))
            r.columns.push_back(std::move(name));
        return exit_ok;
    case opt_types:
        if (std::string(arg) != "auto")
            return usage_failure("export", "--types takes 'auto', not '" + std::string(arg) + "'");
        r.auto_types = true;
        return exit_ok;
    case opt_empty_null:
        r.empty_null = true;
        return exit_ok;
    case opt_date_format: {
        std::string bad = date_reader::check_format(arg);
        if (!bad.empty()) return usage_failure("export", bad);
        r.date_format = arg;
        return exit_ok;
    }
    case opt_type: {
        std::pair<std::string, column_type> t;
        std::string bad = parse_type_setting(arg, t);
        if (!bad.empty()) return usage_failure("export", bad);
        r.types.push_back(std::move(t));
        return exit_ok;
    }
    case opt_rename: {
        std::pair<std::string, std::string> n;
        std::string bad = parse_rename(arg, n);
        if (!bad.empty()) return usage_failure("export", bad);
        r.renames.push_back(std::move(n));
        return exit_ok;
    }
    }
    return not_shared;
}

int parse(int argc, char** argv, export_options& o) {
    o.many = true;
    int r =
        parse_shared_options("export", argc, argv, "f:o:d:c:qh", LONGS, o,
                             [&](int c, const char* arg) { return take_own_option(o, c, arg); });
    if (r != exit_ok || o.help) return r;
    o.csv.delimiter = o.delimiter;
    if (o.db && o.format_given && o.format_name != "postgres")
        return usage_failure("export", "--db loads PostgreSQL: it takes no -f " + o.format_name);
    if (o.db && !is_standard(o.output))
        return usage_failure("export", "--db and -o exclude each other");
    if (o.db) o.format_name = "postgres";
    const export_format* f = o.db ? &PG_LOAD_FORMAT : find_format(o.format_name);
    if (f == nullptr)
        return usage_failure("export",
                             "unknown format '" + o.format_name + "' (" + format_names() + ")");
    using enum output_format;
    const output_format n = o.format = f->kind;
    if (f->database && !o.db && is_standard(o.output))
        return usage_failure("export", o.format_name + " needs -o PATH, the " +
                                           (n == xlsx ? "workbook" : "database") + " to write");
    if (o.bom && n != csv) return usage_failure("export", "--bom is for CSV only");
    // Options that mean nothing for the format are mistakes, not defaults.
    if (n != csv) {
        if (o.delimiter_given) return not_applicable_failure("export", "-d/--tsv", "-f csv");
        if (o.csv.crlf) return not_applicable_failure("export", "--crlf", "-f csv");
    }
    if (!o.csv.header && n != csv && n != xlsx)
        return not_applicable_failure("export", "--no-header", "-f csv and xlsx");
    if (!o.table.empty() && n != sqlite && n != postgres && n != xlsx)
        return not_applicable_failure("export", "--table", "-f sqlite, postgres and xlsx");
    if (o.replace && n != sqlite && n != postgres)
        return not_applicable_failure("export", "--replace", "-f sqlite and postgres");
    if (o.busy_given && n != sqlite)
        return not_applicable_failure("export", "--busy-timeout", "-f sqlite");
    if (n == jsonl && o.text.raw)
        return usage_failure("export", "--raw does not go with -f jsonl: JSON text is UTF-8");
    if (n == sqlite)
        if (std::string bad = sqlite_name_problem(o.output); !bad.empty())
            return usage_failure("export", bad);
    const column_request& c = o.columns;
    bool dates_set = false;
    for (const auto& t : c.types)
        dates_set = dates_set || t.second == column_type::date;
    if (!c.date_format.empty() && !c.auto_types && !dates_set)
        return usage_failure("export", "--date-format needs --types auto or --type COLUMN=date");
    return exit_ok;
}

// The input's base name without its extension, in lower case.
std::string default_table(const std::string& input) {
    return ascii_lower(base_name(input));
}

// The jobs of the run, or the usage failure: several inputs need a folder
// or a database, and no two may fill the same file or table. folder: the
// folder named by -o FOLDER/ when it is still to be made.
int plan_jobs(const export_options& o, const export_format& f, std::vector<export_job>& jobs,
              std::string& folder) {
    bool database = f.extension.empty();
    bool in_folder = !database && output_is_folder(o.output);
    if (in_folder && !is_folder(o.output)) folder = o.output;
    if (o.inputs.size() > 1 && !o.table.empty())
        return usage_failure("export", "--table names the table of one input only");
    if (o.inputs.size() > 1 && !database && !in_folder)
        return usage_failure("export", "several files need -o FOLDER/, a folder for their outputs");
    std::vector<std::string> targets;
    for (const auto& input : o.inputs) {
        // Table and sheet names are UTF-8 text, whatever bytes they were given in.
        export_job job{input, o.output,
                       utf8_replaced(o.table.empty() ? default_table(input) : o.table)};
        // Tab-separated text goes by its own extension.
        std::string_view extension =
            f.extension == ".csv" && o.delimiter == "\t" ? ".tsv" : f.extension;
        if (in_folder) job.output = output_in_folder(o.output, input, extension);
        targets.push_back(database ? job.table : job.output);
        jobs.push_back(std::move(job));
    }
    std::string bad =
        check_targets(o.inputs, targets, database, database ? "fill the table" : "be written to");
    if (!bad.empty()) return usage_failure("export", bad);
    return exit_ok;
}

// Damage reported as found, or not at all when quiet (a first read; the
// next one reports it).
damage_report damage_reporter(const std::string& input, bool quiet) {
    if (quiet) return {};
    return [name = shown_name(input)](uint64_t record, const std::string& what) {
        report(fail(name, record, what));
    };
}

// The walk over the records into a sink.
class exporter {
  public:
    exporter(const export_options& o, std::string table, row_sink& sink)
        : o_(o), table_(std::move(table)), sink_(sink) {}
    outcome run(table_reader& reader, byte_reader& in, uint64_t size);
    bool damaged() const { return damaged_; }
    uint64_t rows() const { return rows_; }
    size_t columns() const { return columns_; }
    uint64_t skipped() const { return skipped_; }

  private:
    std::string name() const { return shown_name(o_.input); }

    const export_options& o_;
    std::string table_;
    row_sink& sink_;
    bool damaged_ = false;
    uint64_t rows_ = 0, skipped_ = 0;
    size_t columns_ = 0;
};

outcome exporter::run(table_reader& reader, byte_reader& in, uint64_t size) {
    progress shown(!o_.quiet, size);
    // Quiet, there is no progress to tell of.
    std::function<void()> each_row;
    if (!o_.quiet) each_row = [&] { shown.update(reader.rows(), in.offset()); };
    outcome e = walk_rows(reader, sink_, table_, name(), each_row);
    shown.clear();
    rows_ = reader.rows();
    skipped_ = reader.skipped();
    damaged_ = reader.damaged();
    columns_ = std::max(reader.labels().size(), reader.widest());
    if (e) return e;
    if (in.failed()) return fail(name(), read_failure(in));
    return {};
}

std::string summary(const exporter& x, size_t columns) {
    std::string s = plural(x.rows(), "row", "rows") + ", " + plural(columns, "column", "columns");
    if (x.skipped() > 0) s += ", " + plural(x.skipped(), "record", "records") + " skipped";
    return s;
}

// The failure for a file that is not a database file, or none.
outcome check_header(const std::string& input, table_reader& reader, const byte_reader& in) {
    if (reader.check_header()) return {};
    std::string why = in.failed()
                          ? read_failure(in)
                          : "not a database file (it does not start with the 56-byte header block)";
    return fail(shown_name(input), why);
}

// What a first read of an input found.
struct first_read {
    std::unique_ptr<reread_input> input; // kept for the next read
    std::unique_ptr<scan_sink> scan;     // its labels and types
    bool full = false;                   // every row was read
    std::optional<column_choice> choice; // made after a full read
    std::optional<problem> failure;      // reported when the job's turn comes
};

// The export of every job: a first read where one is needed, then the rows.
class export_run {
  public:
    export_run(const export_options& o, const export_format& f)
        : o_(o), target_(make_target(f, o)) {
        if (!o.columns.date_format.empty())
            dates_.emplace(o.columns.date_format);
        else if (!o.columns.types.empty())
            dates_.emplace("%Y-%m-%d");
    }
    // The status of the whole run; folder (when not empty) is made before
    // the first output, and goes again when nothing was written into it.
    int run(const std::vector<export_job>& jobs, const std::string& folder);

  private:
    // A first read of job's input; rows_wanted false stops at the labels.
    // Returns exit_ok, exit_failure (the failure kept in f) or the usage
    // failure (reported).
    int read_first(const export_job& job, bool rows_wanted, first_read& f);
    // Writes one job; returns its status.
    int write(const export_job& job, first_read& f);
    enum class rows_end { done, damaged, failed, usage };
    rows_end rows_into(const export_job& job, first_read& f, row_sink& sink);
    void report_types(const std::string& input, const table_layout& layout) const;
    const date_reader* dates() const { return dates_ ? &*dates_ : nullptr; }

    const export_options& o_;
    std::unique_ptr<export_target> target_;
    std::optional<date_reader> dates_;
    std::string summary_; // of the job written last
};

int export_run::read_first(const export_job& job, bool rows_wanted, first_read& f) {
    outcome e;
    if (!f.input) {
        f.input = std::make_unique<reread_input>();
        e = f.input->open(job.input);
    } else {
        e = f.input->rewind();
    }
    if (e) return f.failure = e, exit_failure;
    byte_reader in(f.input->fd());
    f.scan = std::make_unique<scan_sink>(o_.columns, dates(), rows_wanted);
    export_options one = o_;
    one.input = job.input;
    one.quiet = o_.quiet || !rows_wanted;
    table_reader reader(in, o_.text, damage_reporter(job.input, true));
    if ((e = check_header(job.input, reader, in))) return f.failure = e, exit_failure;
    exporter x(one, job.table, *f.scan);
    e = x.run(reader, in, file_size(f.input->fd()));
    if (!f.scan->usage().empty()) return usage_failure("export", f.scan->usage());
    if (e && !f.scan->stopped()) return f.failure = e, exit_failure;
    if (!rows_wanted) return exit_ok;
    // The widest row is known now: the choice is made for good.
    f.full = true;
    f.choice.emplace();
    std::string bad = choose_columns(o_.columns, shown_name(job.input), f.scan->labels(),
                                     f.scan->width(), *f.choice);
    if (!bad.empty()) return usage_failure("export", bad);
    return exit_ok;
}

void export_run::report_types(const std::string& input, const table_layout& layout) const {
    if (o_.quiet || !o_.columns.auto_types) return;
    for (const auto& c : layout.columns)
        tell(shown_name(input), c.name + ": " + std::string(type_name(c.type)));
}

// The rows of job's input into sink, behind the column choice when one is
// asked for. done: every row went (damaged: and damage was reported).
export_run::rows_end export_run::rows_into(const export_job& job, first_read& f, row_sink& sink) {
    unique_fd plain;
    int fd;
    if (f.input) {
        if (auto e = f.input->rewind()) return report(*e), rows_end::failed;
        fd = f.input->fd();
    } else {
        if (auto e = open_input(job.input, plain)) return report(*e), rows_end::failed;
        fd = plain.get();
    }
    byte_reader in(fd);
    table_reader reader(in, o_.text, damage_reporter(job.input, false));
    if (auto e = check_header(job.input, reader, in)) return report(*e), rows_end::failed;
    std::unique_ptr<shaped_sink> shaped;
    row_sink* to = &sink;
    if (o_.columns.any() || f.choice) {
        shaped = std::make_unique<shaped_sink>(sink, o_.columns, dates());
        if (f.choice) {
            const type_census* census = o_.columns.auto_types ? &f.scan->census() : nullptr;
            report_types(job.input, chosen_layout(*f.choice, census));
            shaped->set_choice(*f.choice, census);
        }
        to = shaped.get();
    }
    export_options one = o_;
    one.input = job.input;
    exporter x(one, job.table, *to);
    outcome e = x.run(reader, in, file_size(fd));
    if (shaped && !shaped->usage().empty())
        return usage_failure("export", shaped->usage()), rows_end::usage;
    if (e) return report(*e), rows_end::failed;
    summary_ = summary(x, shaped ? std::max(shaped->widest(), shaped->layout().columns.size())
                                 : x.columns());
    return x.damaged() ? rows_end::damaged : rows_end::done;
}

int export_run::write(const export_job& job, first_read& f) {
    if (f.failure) return report(*f.failure), exit_failure;
    row_sink* sink = nullptr;
    if (auto e = target_->begin(job, sink)) {
        target_->end(false);
        return report(*e), exit_failure;
    }
    // A sink that must know every column before the rows gets a first read.
    int first = exit_ok;
    if (!f.full && sink->needs_every_column()) first = read_first(job, true, f);
    if (f.failure) report(*f.failure);
    rows_end how = first == exit_usage ? rows_end::usage
                   : first != exit_ok  ? rows_end::failed
                                       : rows_into(job, f, *sink);
    bool keep = how == rows_end::done || how == rows_end::damaged;
    if (auto e = target_->end(keep)) return report(*e), exit_failure;
    if (how == rows_end::usage) return exit_usage;
    if (keep && !o_.quiet) tell(shown_name(job.input), summary_);
    return how == rows_end::done ? exit_ok : exit_failure;
}

int export_run::run(const std::vector<export_job>& jobs, const std::string& folder_path) {
    std::vector<first_read> first(jobs.size());
    // Types need a first read of every row; with several inputs, every
    // choice of columns is checked before anything is written.
    bool rows = o_.columns.typed();
    bool first_reads = rows || (jobs.size() > 1 && o_.columns.any());
    // The outputs' places are checked before any input is read (outputs in
    // a folder still to be made, when it is made).
    for (size_t i = 0; first_reads && folder_path.empty() && !o_.db && i < jobs.size(); ++i)
        if (auto e = check_output_place(jobs[i].output)) return report(*e), exit_failure;
    if (first_reads)
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (read_first(jobs[i], rows, first[i]) == exit_usage) return exit_usage;
            // A file is opened again when written; a copy is kept.
            if (first[i].input && !first[i].input->is_copy()) first[i].input.reset();
        }
    new_folder folder(folder_path);
    std::string bad = folder.make();
    if (!bad.empty())
        return report(fail(folder_path, "cannot make the folder: " + bad)), exit_failure;
    int status = exit_ok;
    for (size_t i = 0; i < jobs.size() && stop_signal() == 0; ++i) {
        int r = write(jobs[i], first[i]);
        if (r == exit_usage) return exit_usage;
        if (r != exit_ok) status = exit_failure;
        first[i] = first_read{}; // the copy of standard input goes
    }
    if (auto e = target_->close()) return report(*e), exit_failure;
    return status;
}

} // namespace

int cmd_export(int argc, char** argv) {
    export_options o;
    int r = parse(argc, argv, o);
    if (r != exit_ok) return r;
    if (o.help) return print_help(HELP);
    const export_format& f = o.db ? PG_LOAD_FORMAT : *find_format(o.format_name);
    std::vector<export_job> jobs;
    std::string folder;
    r = plan_jobs(o, f, jobs, folder);
    if (r != exit_ok) return r;
    export_run run(o, f);
    return run.run(jobs, folder);
}
