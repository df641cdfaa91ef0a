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
#include "json.h"
#include "shown_text.h"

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

enum { opt_json = opt_first_own, opt_types, opt_date_format };
constexpr option LONGS[] = {{"json", no_argument, nullptr, opt_json},
                            {"types", no_argument, nullptr, opt_types},
                            {"date-format", required_argument, nullptr, opt_date_format},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};

struct longest {
    uint64_t bytes = 0, record = 0;
    void offer(uint64_t b, uint64_t r) {
        if (record == 0 || b > bytes) bytes = b, record = r;
    }
};

struct damage {
    uint64_t record;
    std::string what;
};

struct file_info {
    std::string name;
    bool opened = false, valid = false;
    std::string why;         // when not opened or not valid
    bool size_known = false; // a file that is not valid: a regular file (any other has no size)
    uint64_t size = 0, data = 0, descriptive = 0, continued = 0;
    bool have_labels = false;
    std::vector<std::string> labels;
    std::map<unsigned, uint64_t> other; // type -> records
    size_t fewest = 0, most = 0;
    longest record, data_record;
    std::vector<damage> damaged;
    std::vector<column_info> types; // with --types: every column's name and type
};

void read_labels(file_info& f, const db_record& r, db_text_decoder& text) {
    dbf_labels_found found = dbf_find_labels(r.data);
    if (!found.found || f.have_labels) return;
    f.have_labels = true;
    std::vector<std::string> raw;
    if (dbf_read_labels(found.data, raw) || found.cut)
        f.damaged.push_back({r.number, "the labels run past the end of the record"});
    f.labels.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        text.decode(raw[i], f.labels[i]);
}

// The record's fields, as export reads them, to the census.
void offer_types(type_census& census, const db_record& r, std::vector<std::string>& fields,
                 db_text_decoder& text) {
    dbf_fields_read got = dbf_read_fields(r.data, fields);
    std::vector<std::string> decoded(got.count);
    std::vector<std::string_view> views;
    for (size_t i = 0; i < got.count; ++i) {
        text.decode(fields[i], decoded[i]);
        views.emplace_back(decoded[i]);
    }
    census.offer(views);
}

void count_fields(file_info& f, const db_record& r, std::vector<std::string>& fields) {
    dbf_fields_read got = dbf_read_fields(r.data, fields);
    if (got.damaged && !r.cut)
        f.damaged.push_back({r.number, "a field piece runs past the end of the record"});
    f.continued += got.continued;
    if (f.data == 1 || got.count < f.fewest) f.fewest = got.count;
    if (got.count > f.most) f.most = got.count;
    f.data_record.offer(r.data.size(), r.number);
}

// The columns as export --types auto names and types them.
std::vector<column_info> column_types_of(const file_info& f, const type_census& census) {
    column_choice all;
    choose_columns(column_request{}, f.name, f.labels, std::max(census.width(), f.labels.size()),
                   all);
    return chosen_layout(all, &census).columns;
}

// census: the types are wanted; null otherwise.
file_info examine(const std::string& path, type_census* census) {
    file_info f;
    f.name = shown_name(path);
    unique_fd fd;
    if (auto e = open_input(path, fd)) {
        f.why = e->what;
        return f;
    }
    f.opened = true;
    byte_reader in(fd.get());
    db_reader reader(in);
    f.valid = reader.check_header();
    if (!f.valid) {
        // Nothing after the header block matters then: the size is the
        // file's own, and a stream is not read on.
        f.why = in.failed() ? read_failure(in) : "it does not start with the 56-byte header block";
        struct stat st;
        f.size_known = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
        if (f.size_known) f.size = static_cast<uint64_t>(st.st_size);
        return f;
    }
    text_choice cp850;
    db_text_decoder text(cp850);
    std::vector<std::string> fields;
    db_record r;
    while (reader.next(r)) {
        if (r.cut) f.damaged.push_back({r.number, "the file ends inside this record"});
        f.record.offer(r.data.size() + 2, r.number);
        if (r.type == rec_data) {
            ++f.data;
            count_fields(f, r, fields);
            if (census) offer_types(*census, r, fields, text);
        } else if (r.type == rec_descriptive) {
            ++f.descriptive;
            read_labels(f, r, text);
        } else {
            ++f.other[r.type];
        }
    }
    if (reader.ended_in_word())
        f.damaged.push_back({reader.next_number(), "the file ends inside a record header word"});
    if (in.failed()) f.damaged.push_back({reader.next_number(), read_failure(in)});
    f.size = in.offset();
    if (census) f.types = column_types_of(f, *census);
    return f;
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The text form, for a terminal: names and labels that hold control
// characters show them as \xHH.
std::string as_text(const file_info& f, bool want_types) {
    std::string s = terminal_safe(f.name) + "\n";
    if (!f.opened) return s + "  cannot be read: " + f.why + "\n";
    if (!f.valid)
        return s + "  not a database file: " + f.why + "\n" +
               (f.size_known ? "  size: " + plural(f.size, "byte", "bytes") + "\n" : "");
    s += "  valid database file\n";
    s += "  size: " + plural(f.size, "byte", "bytes") + "\n";
    s += "  data records: " + std::to_string(f.data) + "\n";
    s += "  descriptive records: " + std::to_string(f.descriptive) + "\n";
    s += "  labels: ";
    if (!f.have_labels)
        s += "none";
    else
        s += std::to_string(f.labels.size());
    for (size_t i = 0; i < f.labels.size(); ++i)
        s += (i ? ", " : ": ") + terminal_safe(f.labels[i]);
    s += "\n  other records: ";
    if (f.other.empty()) s += "none";
    bool first = true;
    for (const auto& [type, n] : f.other) {
        s += (first ? "" : ", ") + std::string("type ") + std::to_string(type) + ": " +
             std::to_string(n);
        first = false;
    }
    s += "\n  fields per record: ";
    s += f.data == 0 ? "none" : std::to_string(f.fewest) + " to " + std::to_string(f.most);
    s += "\n  longest record: ";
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

std::string json_longest(const longest& l) {
    if (l.record == 0) return "null";
    return "{\"bytes\":" + std::to_string(l.bytes) + ",\"record\":" + std::to_string(l.record) +
           "}";
}

std::string as_json(const file_info& f, bool want_types) {
    std::string s = "{\"file\":";
    append_json_string(s, utf8_replaced(f.name));
    s += std::string(",\"valid\":") + (f.valid ? "true" : "false");
    if (!f.valid) {
        s += ",\"error\":";
        append_json_string(s, f.why);
        if (f.size_known) s += ",\"size\":" + std::to_string(f.size);
        return s + "}\n";
    }
    s += ",\"size\":" + std::to_string(f.size);
    s += ",\"data_records\":" + std::to_string(f.data);
    s += ",\"descriptive_records\":" + std::to_string(f.descriptive);
    s += ",\"labels\":";
    if (!f.have_labels)
        s += "null";
    else {
        s += "[";
        for (size_t i = 0; i < f.labels.size(); ++i) {
            if (i) s += ",";
            append_json_string(s, f.labels[i]);
        }
        s += "]";
    }
    s += ",\"other_records\":{";
    bool first = true;
    for (const auto& [type, n] : f.other) {
        s += (first ? "\"" : ",\"") + std::to_string(type) + "\":" + std::to_string(n);
        first = false;
    }
    s += "},\"fields_per_record\":";
    s += f.data == 0 ? "null"
                     : "{\"fewest\":" + std::to_string(f.fewest) +
                           ",\"most\":" + std::to_string(f.most) + "}";
    s += ",\"longest_record\":" + json_longest(f.record);
    s += ",\"continued_fields\":" + std::to_string(f.continued);
    s += ",\"longest_data_record\":" + json_longest(f.data_record);
    s += ",\"damage\":[";
    for (size_t i = 0; i < f.damaged.size(); ++i) {
        s += (i ? ",{\"record\":" : "{\"record\":") + std::to_string(f.damaged[i].record) +
             ",\"what\":";
        append_json_string(s, f.damaged[i].what);
        s += "}";
    }
    s += "]";
    if (want_types) {
        s += ",\"column_types\":[";
        for (size_t i = 0; i < f.types.size(); ++i) {
            s += i ? ",{\"name\":" : "{\"name\":";
            append_json_string(s, f.types[i].name);
            s += ",\"type\":\"" + std::string(type_name(f.types[i].type)) + "\"}";
        }
        s += "]";
    }
    return s + "}\n";
}

} // namespace

int cmd_info(int argc, char** argv) {
    bool json = false, help = false, types = false;
    std::string date_format;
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
    if (help) return print_help(HELP);
    if (optind == argc) return usage_failure("info", "no file given");
    if (!date_format.empty() && !types) return usage_failure("info", "--date-format needs --types");
    std::optional<date_reader> dates;
    if (!date_format.empty()) dates.emplace(date_format);
    int status = exit_ok;
    for (int i = optind; i < argc; ++i) {
        std::optional<type_census> census;
        if (types) census.emplace(dates ? &*dates : nullptr);
        file_info f = examine(argv[i], census ? &*census : nullptr);
        std::string out = json ? as_json(f, types) : as_text(f, types);
        put_standard_output(out);
        if (!f.valid || !f.damaged.empty()) status = exit_failure;
    }
    return status;
}
