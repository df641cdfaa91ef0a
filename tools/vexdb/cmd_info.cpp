// vexdb info: what each database file holds, as text or one JSON object
// per file.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "column_select.h"
#include "db_reader.h"
#include "db_text.h"
#include "dbf/labels.h"
#include "dbf/record.h"
#include "file_io.h"
#include "shown_text.h"
#include "table_file.h"

namespace {

constexpr const char* HELP =
    "Usage: vexdb info [--json] [--types [--date-format F]] FILE...\n"
    "Tells for each database file whether it is valid and what it holds: records by\n"
    "type, labels, fields per record, the longest records, continued fields, damage.\n"
    "\n"
    "      --json            one JSON object per file\n"
    "      --types           the type export --types auto gives each column\n"
    "      --date-format F   as export takes it: dates read with strptime(3) format F\n"
    "  -h, --help            this help\n";

// The long options' codes start at opt_first_own, while --help reuses 'h', so the long and the
// short spelling reach the callback of cmd_info as one case.
enum { opt_json = opt_first_own, opt_types, opt_date_format };
// getopt_long finds the end of the table by the entry of zeros, so new options go before it.
constexpr option LONGS[] = {{"json", no_argument, nullptr, opt_json},
                            {"types", no_argument, nullptr, opt_types},
                            {"date-format", required_argument, nullptr, opt_date_format},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};

// The text form, for a terminal: names and labels that hold control
// characters show them as \xHH.
std::string as_text(const file_info& f, bool want_types) {
    std::string s = terminal_safe(f.name) + "\n";
    // A file that cannot be opened or is not valid returns early with its reason, so no count
    // below is ever shown for it.
    if (!f.opened) return s + "  cannot be read: " + f.why + "\n";
    if (!f.valid)
        return s + "  not a database file: " + f.why + "\n" +
               (f.size_known ? "  size: " + plural(f.size, "byte", "bytes") + "\n" : "");
    s += "  valid database file\n";
    s += "  size: " + plural(f.size, "byte", "bytes") + "\n";
    s += "  data records: " + std::to_string(f.data) + "\n";
    s += "  descriptive records: " + std::to_string(f.descriptive) + "\n";
    s += "  labels: ";
    // have_labels is asked apart from the number of labels: a file without labels says "none",
    // while one that has them but lists zero would say "0". Two labels a and b give "2: a, b".
    if (!f.have_labels)
        s += "none";
    else
        s += std::to_string(f.labels.size());
    for (size_t i = 0; i < f.labels.size(); ++i)
        s += (i ? ", " : ": ") + terminal_safe(f.labels[i]);
    s += "\n  other records: ";
    if (f.other.empty()) s += "none";
    // This loop has no index to test, so a flag keeps the comma off the first entry. Counts of 2
    // for type 3 and 1 for type 7 read "type 3: 2, type 7: 1".
    bool first = true;
    for (const auto& [type, n] : f.other) {
        s += (first ? "" : ", ") + std::string("type ") + std::to_string(type) + ": " +
             std::to_string(n);
        first = false;
    }
    s += "\n  fields per record: ";
    // Without data records there is no smallest or largest field count to report, so fewest and
    // most are left unread.
    s += f.data == 0 ? "none" : std::to_string(f.fewest) + " to " + std::to_string(f.most);
    s += "\n  longest record: ";
    // Record number 0 stands for "no such record", here and for the longest data record below.
    s += f.record.record == 0 ? "none"
                              : plural(f.record.bytes, "byte", "bytes") + " (record " +
                                    std::to_string(f.record.record) + ")";
    s += "\n  continued fields: " + std::to_string(f.continued);
    s += "\n  longest data record: ";
    s += f.data_record.record == 0 ? "none"
                                   : plural(f.data_record.bytes, "data byte", "data bytes") +
                                         " (record " + std::to_string(f.data_record.record) + ")";
    s += "\n  damage: ";
    if (f.damaged.empty()) s += "none";
    for (size_t i = 0; i < f.damaged.size(); ++i)
        s += (i ? "; " : "") + std::string("record ") + std::to_string(f.damaged[i].record) + ": " +
             f.damaged[i].what;
    s += "\n";
    if (want_types) {
        s += "  column types:";
        if (f.types.empty()) s += " none";
        for (const auto& c : f.types)
            s += "\n    " + terminal_safe(c.name) + ": " + std::string(type_name(c.type));
        s += "\n";
    }
    return s;
}

} // namespace

int cmd_info(int argc, char** argv) {
    bool json = false, help = false, types = false;
    std::string date_format;
    // The callback checks the date format at once but otherwise only notes what was given. Checks
    // that need the whole command line wait until after parsing, so --date-format may stand before
    // --types.
    int r = parse_options("info", argc, argv, "h", LONGS, [&](int c, const char* arg) {
        if (c == opt_json) json = true;
        if (c == opt_types) types = true;
        if (c == 'h') help = true;
        if (c == opt_date_format) {
            std::string bad = date_reader::check_format(arg);
            if (!bad.empty()) return usage_failure("info", bad);
            date_format = arg;
        }
        return static_cast<int>(exit_ok);
    });
    if (r != exit_ok) return r;
    // Help is tested before the operands, so "info --help" works without a file.
    if (help) return print_help(HELP);
    if (optind == argc) return usage_failure("info", "no file given");
    if (!date_format.empty() && !types) return usage_failure("info", "--date-format needs --types");
    // One date reader serves every file. It is declared outside the loop because each census is
    // handed a pointer to it.
    std::optional<date_reader> dates;
    if (!date_format.empty()) dates.emplace(date_format);
    int status = exit_ok;
    for (int i = optind; i < argc; ++i) {
        // A fresh census per file keeps the values of one file from swaying the column types of
        // the next. Without --types it stays empty and examine gets a null pointer.
        std::optional<type_census> census;
        if (types) census.emplace(dates ? &*dates : nullptr);
        file_info f = examine(argv[i], census ? &*census : nullptr);
        std::string out = json ? info_json(f, types) : as_text(f, types);
        put_standard_output(out);
        // An invalid or damaged file sets the exit status but does not end the loop. Nothing sets
        // it back, so one bad file among many still shows in the result.
        if (!f.valid || !f.damaged.empty()) status = exit_failure;
    }
    return status;
}
