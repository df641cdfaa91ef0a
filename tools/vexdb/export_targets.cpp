/*
 * A table gives each export format either a function that makes a sink over a byte stream or one
 * that makes a whole target, and make_target picks by which is set. A target is then driven job by
 * job: begin hands out the sink, the rows go into it, and end keeps or drops them. For streams the
 * rows pass from the sink through a byte_writer into an output_file, which end flushes and
 * commits.
 */
#include "export_targets.h"

#include <unistd.h>

#include "jsonl_writer.h"
#include "pg_script.h"
#include "sqlite_out.h"
#include "xlsx_out.h"

namespace {

std::unique_ptr<row_sink> csv_sink(byte_writer& out, const std::string& output,
                                   const export_options& o) {
    // The mark goes first, before the header row.
    if (o.bom) out.put("\xEF\xBB\xBF", 3);
    return std::make_unique<csv_writer>(out, output, o.csv);
}

std::unique_ptr<row_sink> jsonl_sink(byte_writer& out, const std::string&, const export_options&) {
    return std::make_unique<jsonl_writer>(out);
}

// The file the job reads, to tell it from the output.
file_id input_of(const export_job& job) {
    // Standard input is looked up by its descriptor, so a file redirected into it is also
    // recognised as the output.
    return is_standard(job.input) ? id_of_fd(STDIN_FILENO) : id_of_path(job.input);
}

// A stream format: an output file per job.
class stream_target : public export_target {
  public:
    // Both are kept by reference and must outlive the target; the format must have a stream
    // function, which begin calls unchecked.
    stream_target(const export_format& f, const export_options& o) : format_(f), o_(o) {}
    outcome begin(const export_job& job, row_sink*& sink) override {
        output_ = job.output;
        file_ = std::make_unique<output_file>();
        if (auto e = file_->create(job.output)) return e;
        // This must follow create, which finds the file the path leads to. Nothing has been
        // emptied by then: a file written in place is cut to length only in commit, so a refusal
        // leaves the input whole.
        if (file_->writes_over(input_of(job)))
            return fail(file_->name(), "is the input file itself; name another output");
        writer_ = std::make_unique<byte_writer>(*file_);
        sink_ = format_.stream(*writer_, job.output, o_);
        sink = sink_.get();
        return {};
    }
    // begin may have failed halfway, so the writer and the file may be null. The flush comes
    // before the commit, which closes the file and renames it; after a failed flush there is no
    // commit, and an old file that was to be replaced by rename stays.
    outcome end(bool ok) override {
        outcome e;
        if (ok && writer_ && !writer_->flush())
            e = fail(shown_output_name(output_), write_failure(*writer_));
        if (ok && !e && file_) e = file_->commit();
        // Users go before what they use: the sink writes to the writer, and the writer holds a
        // pointer to the file.
        sink_.reset();
        writer_.reset();
        file_.reset(); // not committed: the temporary file goes
        return e;
    }

  private:
    const export_format& format_;
    const export_options& o_;
    std::string output_;
    std::unique_ptr<output_file> file_;
    std::unique_ptr<byte_writer> writer_;
    std::unique_ptr<row_sink> sink_;
};

// SQLite: a table per job, each in its own transaction.
class sqlite_target : public export_target {
  public:
    explicit sqlite_target(const export_options& o) : o_(o) {}
    outcome begin(const export_job& job, row_sink*& sink) override {
        db_ = std::make_unique<sqlite_out>(job.output, job.table, o_.replace, o_.busy_ms);
        // Set before the open, so it is not null even when that fails: the caller must go by the
        // outcome.
        sink = db_.get();
        return db_->open(input_of(job));
    }
    outcome end(bool) override {
        db_.reset(); // rolled back unless the sink's finish committed
        return {};
    }

  private:
    const export_options& o_;
    std::unique_ptr<sqlite_out> db_;
};

std::unique_ptr<export_target> sqlite_database(const export_options& o) {
    return std::make_unique<sqlite_target>(o);
}

// Each entry has just one of its two functions, and those with an empty extension have the
// database one. The order here is the order in which format_names lists them.
constexpr export_format FORMATS[] = {
    {"csv", output_format::csv, ".csv", csv_sink, nullptr},
    {"jsonl", output_format::jsonl, ".jsonl", jsonl_sink, nullptr},
    {"sqlite", output_format::sqlite, "", nullptr, sqlite_database},
    // a script for psql; --db loads directly
    {"postgres", output_format::postgres, ".sql", pg_script_sink, nullptr},
    {"xlsx", output_format::xlsx, "", nullptr, xlsx_workbook}, // a workbook, a sheet per input
};

} // namespace

// The match is exact, so "CSV" finds nothing. The pointer leads into the constant table and stays
// valid for the whole run.
const export_format* find_format(std::string_view name) {
    for (const auto& f : FORMATS)
        if (f.name == name) return &f;
    return nullptr;
}

// Gives "csv, jsonl, sqlite, postgres or xlsx": the separator goes before each name, nothing
// before the first and " or " before the last.
std::string format_names() {
    std::string s;
    for (size_t i = 0; i < std::size(FORMATS); ++i)
        s += std::string(i == 0                        ? ""
                         : i + 1 == std::size(FORMATS) ? " or "
                                                       : ", ") +
             std::string(FORMATS[i].name);
    return s;
}

// The stream and SQLite targets keep a reference to o, so the options must live as long as the
// target.
std::unique_ptr<export_target> make_target(const export_format& f, const export_options& o) {
    if (f.database) return f.database(o);
    return std::make_unique<stream_target>(f, o);
}
