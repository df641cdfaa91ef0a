// Where the rows of each input of an export go: the formats export knows,
// each a way to make a sink per input.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "export_options.h"
#include "file_io.h"
#include "row_sink.h"

// One input of an export and where its rows go.
struct export_job {
    std::string input;  // as the user named it
    std::string output; // the file, or the database taking a table per input
    std::string table;  // the table or sheet: --table, or after the input
};

// Where the rows go, input after input.
class export_target {
  public:
    virtual ~export_target() = default;
    // The sink for one job's rows, valid until end().
    virtual outcome begin(const export_job& job, row_sink*& sink) = 0;
    // After the job's rows: keeps them when ok, else drops all the job
    // wrote. Called after every begin, whether it succeeded or not.
    virtual outcome end(bool ok) = 0;
    // After the last job.
    virtual outcome close() { return {}; }
};

struct export_format {
    std::string_view name; // -f NAME
    output_format kind;
    // The files of -o FOLDER/ end in it (".csv"); empty: -o names one
    // database that takes a table per input.
    std::string_view extension;
    // A stream format: a sink writing the rows to out, named output.
    std::unique_ptr<row_sink> (*stream)(byte_writer& out, const std::string& output,
                                        const export_options& o);
    // A database format: the target.
    std::unique_ptr<export_target> (*database)(const export_options& o);
};

// The format -f NAME names, or null; the names, for messages.
const export_format* find_format(std::string_view name);
std::string format_names();
// The target for a format: for a stream format, each job's output written
// beside its place and renamed into place, or standard output.
std::unique_ptr<export_target> make_target(const export_format& f, const export_options& o);
