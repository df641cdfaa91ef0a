/*
 * Examines a database file in one pass and writes the figures as JSON. examine checks the header
 * block, then sends each record by its type to the field counts and the census, to the labels, or
 * to a tally of other types, all gathered in one file_info. Damage is listed and the reading goes
 * on. The column types are worked out after the last record, as they rest on all the rows.
 * info_json reads nothing but the finished file_info.
 */
#include <sys/stat.h>

#include <cerrno>

#include "column_select.h"
#include "dbf/labels.h"
#include "dbf/record.h"
#include "json.h"
#include "shown_text.h"
#include "table_file.h"

namespace {

// Takes the first labels found wherever they stand, even after data records, unlike table_reader,
// which ignores those.
void read_labels(file_info& f, const db_record& r, db_text_decoder& text) {
    dbf_labels_found found = dbf_find_labels(r.data);
    if (!found.found || f.have_labels) return;
    f.have_labels = true;
    std::vector<std::string> raw;
    if (dbf_read_labels(found.data, raw) || found.cut)
        f.damaged.push_back({r.number, damage_text(damage_kind::labels_cut)});
    f.labels.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        text.decode(raw[i], f.labels[i]);
}

// The record's fields, as export reads them, to the census.
void offer_types(type_census& census, const db_record& r, std::vector<std::string>& fields,
                 db_text_decoder& text) {
    dbf_fields_read got = dbf_read_fields(r.data, fields);
    // Sized in full before any view is taken: a vector that grew would move its strings and leave
    // earlier views dangling.
    std::vector<std::string> decoded(got.count);
    std::vector<std::string_view> views;
    for (size_t i = 0; i < got.count; ++i) {
        text.decode(fields[i], decoded[i]);
        views.emplace_back(decoded[i]);
    }
    census.offer(views);
}

// f.data must already count this record. At 1 it sets fewest outright, since the initial 0 would
// otherwise stay the minimum. Rows of 3, 5 and 2 fields end with fewest 2 and most 5.
void count_fields(file_info& f, const db_record& r, std::vector<std::string>& fields) {
    dbf_fields_read got = dbf_read_fields(r.data, fields);
    // A cut record is already in the damage list from examine, so its broken piece is not listed a
    // second time.
    if (got.damaged && !r.cut) f.damaged.push_back({r.number, damage_text(damage_kind::piece_cut)});
    f.continued += got.continued;
    if (f.data == 1 || got.count < f.fewest) f.fewest = got.count;
    if (got.count > f.most) f.most = got.count;
    f.data_record.offer(r.data.size(), r.number);
}

// The columns as export --types auto names and types them.
std::vector<column_info> column_types_of(const file_info& f, const type_census& census) {
    // The wider of rows and labels decides: 3 labels and a row of 5 fields give 5 columns.
    column_choice all;
    choose_columns(column_request{}, f.name, f.labels, std::max(census.width(), f.labels.size()),
                   all);
    return chosen_layout(all, &census).columns;
}

// Record 0 means that none was offered.
std::string json_longest(const longest_record& l) {
    if (l.record == 0) return "null";
    return "{\"bytes\":" + std::to_string(l.bytes) + ",\"record\":" + std::to_string(l.record) +
           "}";
}

} // namespace

file_info examine(const std::string& path, type_census* census) {
    file_info f;
    f.name = shown_name(path);
    unique_fd fd;
    // Cleared so that an error which sets no errno does not report a stale one.
    errno = 0;
    if (auto e = open_input(path, fd)) {
        f.why = e->what;
        // A descriptor with an error means that the path did open but was refused, which is
        // reported as a directory.
        f.error = fd.get() >= 0 ? EISDIR : errno;
        return f;
    }
    f.opened = true;
    byte_reader in(fd.get());
    db_reader reader(in);
    f.valid = reader.check_header();
    if (!f.valid) {
        // Nothing after the header block matters then: the size is the
        // file's own, and a stream is not read on.
        f.error = in.error();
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
        if (r.cut) f.damaged.push_back({r.number, damage_text(damage_kind::record_cut)});
        // The two bytes of the header word count here but not in data_record: 10 bytes of data
        // give 12 here and 10 there.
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
        f.damaged.push_back({reader.next_number(), damage_text(damage_kind::header_word_cut)});
    // A failed read is kept as damage under the number of the next record. The file stays valid,
    // and the figures cover what was read before.
    if (in.failed()) {
        f.error = in.error();
        f.damaged.push_back({reader.next_number(), read_failure(in)});
    }
    // Taken from the reader's position, so that a stream has a size too.
    f.size = in.offset();
    if (census) f.types = column_types_of(f, *census);
    return f;
}

std::string info_json(const file_info& f, bool want_types) {
    std::string s = "{\"file\":";
    append_json_string(s, utf8_replaced(f.name));
    s += std::string(",\"valid\":") + (f.valid ? "true" : "false");
    // A file that was not opened or lacks the header gets a short object with the reason, and none
    // of the counts.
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
    // null says that no labels record was found, which an empty list would not tell.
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
        // JSON keys must be strings, so the type number is quoted: two records of type 7 give
        // "7":2. The map keeps the types in ascending order.
        s += (first ? "\"" : ",\"") + std::to_string(type) + "\":" + std::to_string(n);
        first = false;
    }
    s += "},\"fields_per_record\":";
    // Without data records fewest and most are still their initial 0, which would read as rows
    // without fields.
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
    // The list is empty when examine was given no census, so want_types needs one there.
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
