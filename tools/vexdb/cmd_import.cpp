// vexdb import: delimited UTF-8 text as a database file, every row one data
// record laid out as quillet -Q lays out the same fields.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "csv_reader.h"
#include "dbf/labels.h"
#include "dbf/record.h"
#include "file_io.h"
#include "many_files.h"
#include "progress.h"
#include "stop.h"
#include "table_file.h"
#include "text_codec.h"

namespace {

constexpr const char* HELP =
    "Usage: vexdb import [OPTIONS] FILE...\n"
    "Writes the delimited UTF-8 text FILE ('-': standard input) as a database file,\n"
    "the first row as its labels.\n"
    "\n"
    "  -o, --output PATH     the database file (default FILE with the extension .dbf;\n"
    "                        needed for standard input; '-': standard output); a\n"
    "                        folder (ending in / or existing): FOLDER/FILE.dbf, ...\n"
    "  -d, --delimiter CHAR  the delimiter (default ,)\n"
    "      --no-header       the first row is data; no labels\n"
    "      --labels FILE     the labels from FILE, one per line; the first row is data\n"
    "      --encoding NAME   the database's character set (default CP850)\n"
    "      --raw             store the bytes unchanged\n"
    "      --lossy           write ? for a character the encoding lacks\n"
    "      --check           read and check everything, write nothing\n"
    "  -q, --quiet           no summary and no progress on standard error\n"
    "  -h, --help            this help\n";

enum { opt_no_header = opt_first_own, opt_labels, opt_lossy, opt_check };

constexpr option LONGS[] = {
    {"output", required_argument, nullptr, 'o'},
    {"delimiter", required_argument, nullptr, 'd'},
    {"no-header", no_argument, nullptr, opt_no_header},
    {"labels", required_argument, nullptr, opt_labels},
    {"encoding", required_argument, nullptr, opt_encoding},
    {"raw", no_argument, nullptr, opt_raw},
    {"lossy", no_argument, nullptr, opt_lossy},
    {"check", no_argument, nullptr, opt_check},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr size_t MAX_REPORTED = 100;

struct import_options : shared_options {
    std::string output, labels;
    bool header = true, lossy = false, check = false;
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
    }
    return not_shared;
}

int parse(int argc, char** argv, import_options& o) {
    o.many = true;
    int r =
        parse_shared_options("import", argc, argv, "o:d:qh", LONGS, o,
                             [&](int c, const char* arg) { return take_own_option(o, c, arg); });
    if (r != exit_ok || o.help) return r;
    for (const auto& input : o.inputs)
        if (is_standard(o.labels) && is_standard(input))
            return usage_failure("import",
                                 "--labels - and the input - cannot both be standard input");
    if (o.lossy && o.text.raw)
        return usage_failure("import", "--lossy and --raw exclude each other (--raw converts "
                                       "nothing)");
    if (o.inputs.size() > 1 || output_is_folder(o.output)) return exit_ok; // see plan_outputs
    if (o.output.empty()) {
        if (is_standard(o.input) && !o.check)
            return usage_failure("import", "standard input needs -o PATH");
        o.output = default_output(o.input);
    }
    if (!o.labels.empty()) o.header = false;
    return exit_ok;
}

// Physical line of s[at], s starting on line first.
uint64_t line_at(std::string_view s, size_t at, uint64_t first) {
    for (size_t i = 0; i < at && i < s.size(); ++i)
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++first;
    return first;
}

class importer {
  public:
    importer(const import_options& o) : o_(o), enc_(o.text, o.lossy) {}
    int run();

  private:
    // Reports a problem; false when the run must stop.
    bool problem(const std::string& file, uint64_t line, const std::string& what);
    bool encode_row(const csv_row& row, const std::string& file, bool labels);
    bool put_labels(const csv_row& row, const std::string& file);
    bool put_record(const csv_row& row);
    bool read_label_file();
    void put(const uint8_t* bytes, size_t n) {
        if (writer_) writer_->put(bytes, n);
    }

    const import_options& o_;
    db_text_encoder enc_;
    std::unique_ptr<byte_writer> writer_;
    std::vector<std::string> fields_;
    size_t count_ = 0;
    record_room record_{};
    uint64_t problems_ = 0, records_ = 0, labels_ = 0;
};

bool importer::problem(const std::string& file, uint64_t line, const std::string& what) {
    if (problems_++ < MAX_REPORTED) report(fail(file, line, what));
    return o_.check;
}

// fields_[0, count_) = the row's fields in the encoding.
bool importer::encode_row(const csv_row& row, const std::string& file, bool labels) {
    count_ = row.size();
    if (fields_.size() < count_) fields_.resize(count_);
    bool ok = true;
    for (size_t i = 0; i < count_; ++i) {
        size_t at = 0;
        std::string why = enc_.encode(row.field(i), fields_[i], at);
        if (why.empty()) continue;
        ok = false;
        uint64_t line = line_at(row.field(i), at, row.lines[i]);
        std::string what =
            std::string(labels ? "label " : "field ") + std::to_string(i + 1) + ": " + why;
        if (!problem(file, line, what)) return false;
    }
    return ok;
}

bool importer::put_labels(const csv_row& row, const std::string& file) {
    std::vector<std::string_view> views(fields_.begin(),
                                        fields_.begin() + static_cast<long>(count_));
    size_t size;
    if (auto f = lay_out_labels_record(views, record_, size, labels_))
        return problem(file, f->field < count_ ? row.lines[f->field] : row.line, f->what);
    put(record_.data(), size);
    return true;
}

bool importer::put_record(const csv_row& row) {
    std::vector<std::string_view> views(fields_.begin(),
                                        fields_.begin() + static_cast<long>(count_));
    size_t size;
    if (auto f = lay_out_data_record(views, record_, size))
        return problem(shown_name(o_.input), f->field < count_ ? row.lines[f->field] : row.line,
                       f->what);
    put(record_.data(), size);
    ++records_;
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
    csv_row row;
    row.line = 1;
    auto add = [&row](std::string_view label, uint64_t line) {
        row.bytes += label;
        row.ends.push_back(row.bytes.size());
        row.lines.push_back(line);
    };
    const std::string too_many = "the labels take more than 4092 bytes";
    // blank: lines without text since the last label with text, which stay
    // only when another label with text follows them.
    uint64_t line = 0, blank = 0, least = 0;
    std::string text;
    while (lines.next(text)) {
        ++line;
        if (text.empty()) {
            // Blank lines before any text stay, one byte each.
            if (++blank > DBF_MAX_LABELS && row.size() == 0) return problem(file, 1, too_many);
            continue;
        }
        if (lines.cut())
            return problem(file, line,
                           "label " + std::to_string(line) + " is longer than 255 bytes");
        least += blank + 1 + (o_.text.raw ? text.size() : utf8_characters(text));
        if (least > DBF_MAX_LABELS) return problem(file, 1, too_many);
        for (; blank > 0; --blank)
            add("", line - blank);
        add(text, line);
    }
    if (in.failed()) return report(fail(file, read_failure(in))), false;
    if (row.size() == 0) {
        // Blank lines alone: every one is a blank label.
        if (blank == 0) return problem(file, 0, "holds no labels");
        if (blank > DBF_MAX_LABELS) return problem(file, 1, too_many);
        for (uint64_t i = 1; i <= blank; ++i)
            add("", i);
    }
    if (!encode_row(row, file, true)) return o_.check;
    return put_labels(row, file);
}

// A row that stopped because it could no longer fit a record.
std::string too_long_message(const csv_overflow& v, bool labels) {
    return std::string(labels ? "label " : "field ") + std::to_string(v.field) + " has " +
           std::to_string(v.size) + " bytes so far" +
           (v.quoted ? " in the quote opened here" : "") +
           ": the row no longer fits a record of 4094 bytes";
}

int importer::run() {
    std::string name = shown_name(o_.input);
    unique_fd fd;
    if (auto e = open_input(o_.input, fd)) return report(*e), exit_failure;
    output_file out;
    if (!o_.check) {
        // The output's place is checked before the input is read.
        if (auto e = out.create(o_.output)) return report(*e), exit_failure;
        file_id labels = is_standard(o_.labels) ? id_of_fd(STDIN_FILENO) : id_of_path(o_.labels);
        if (out.writes_over(id_of_fd(fd.get())) || out.writes_over(labels))
            return report(fail(out.name(), "is an input file itself; name another output")),
                   exit_failure;
        writer_ = std::make_unique<byte_writer>(out.fd(), 1 << 20);
    }
    put(dbf_header_block.data(), DBF_HEADER_SIZE);
    if (!o_.labels.empty() && !read_label_file()) return exit_failure;
    byte_reader in(fd.get());
    reader_source source(in);
    csv_reader reader(source, o_.delimiter, csv_limit{DBF_MAX_RECORD, !o_.text.raw});
    progress shown(!o_.quiet, file_size(fd.get()));
    csv_row row;
    bool first = true;
    uint64_t rows = 0;
    csv_reader::status st;
    while ((st = reader.next(row)) == csv_reader::status::row ||
           st == csv_reader::status::too_long) {
        bool labels = first && o_.header;
        first = false;
        ++rows;
        if (st == csv_reader::status::too_long) {
            const csv_overflow& v = reader.overflow();
            if (!problem(name, v.line, too_long_message(v, labels))) return exit_failure;
            continue;
        }
        bool ok = encode_row(row, name, labels);
        if (!ok && !o_.check) return exit_failure;
        if (ok && !(labels ? put_labels(row, name) : put_record(row))) return exit_failure;
        shown.update(rows, in.offset());
    }
    shown.clear();
    if (in.failed()) return report(fail(name, read_failure(in))), exit_failure;
    if (st == csv_reader::status::open_quote &&
        !problem(name, reader.quote_line(), "the quote opened here is never closed"))
        return exit_failure;
    if (o_.check) {
        if (!o_.quiet || problems_ > 0)
            tell(name, plural(rows, "row", "rows") + " checked, " +
                           (problems_ == 0 ? std::string("no problems")
                                           : plural(problems_, "problem", "problems")));
        return problems_ == 0 ? exit_ok : exit_failure;
    }
    if (!writer_->flush())
        return report(fail(shown_output_name(o_.output), write_failure(*writer_))), exit_failure;
    if (auto e = out.commit()) return report(*e), exit_failure;
    if (!o_.quiet) {
        std::string s =
            plural(records_, "record", "records") + ", " + plural(labels_, "label", "labels");
        if (enc_.replaced() > 0)
            s += ", " + std::to_string(enc_.replaced()) + " characters written as ?";
        tell(shown_output_name(o_.output), s);
    }
    return exit_ok;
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
    if (o.inputs.size() == 1 && !output_is_folder(o.output)) {
        importer imp(o);
        return imp.run();
    }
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
        importer imp(one);
        if (imp.run() != exit_ok) status = exit_failure;
    }
    return status;
}
