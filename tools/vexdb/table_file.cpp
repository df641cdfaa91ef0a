/*
 * Turns the records of a database file into rows for a sink, and rows of fields into records. For
 * reading, next() goes from data record to data record and picks up the labels on the way, then
 * put_fields() or fields() yields the row; walk_rows drives this loop and starts the sink once the
 * labels are settled. For writing, put_data_run tries a row straight in the output, and
 * lay_out_data_record takes what it declines, in a buffer of its own. A data record's header word
 * goes in last, when its length is known.
 */
#include "table_file.h"

#include <cstring>

#include "columns.h"
#include "dbf/labels.h"
#include "dbf/record.h"

void table_reader::damage(uint64_t record, const std::string& what) {
    damaged_ = true;
    if (damage_) damage_(record, what);
}

bool table_reader::next() {
    if (ended_) return false;
    while (reader_.next(record_)) {
        if (in_.failed()) break; // the record is cut by a failed read, not by the end
        // A cut record is reported but still handed out as a row if it is a data record.
        if (record_.cut) damage(record_.number, damage_text(damage_kind::record_cut));
        if (record_.type == rec_data) {
            started_ = true;
            return true;
        }
        if (record_.type == rec_descriptive)
            descriptive_record(record_);
        else
            ++skipped_;
    }
    // Set before the check below, so that a further call returns at the top and the cut header
    // word is reported once.
    ended_ = true;
    if (!in_.failed() && reader_.ended_in_word())
        damage(reader_.next_number(), damage_text(damage_kind::header_word_cut));
    return false;
}

void table_reader::descriptive_record(const db_record& r) {
    dbf_labels_found found = dbf_find_labels(r.data);
    // Labels count from the first record that holds them, and not after a data record: in the
    // order labels, data, labels the second set is skipped, because the sink has its columns by
    // then.
    if (started_ || have_labels_ || !found.found) {
        ++skipped_;
        return;
    }
    have_labels_ = true;
    labels_record_ = r.number;
    // The call stands before found.cut: the other way round, || would pass over it for a cut
    // record and leave raw_ without labels.
    bool cut = dbf_read_labels(found.data, raw_) || found.cut;
    if (cut) damage(r.number, damage_text(damage_kind::labels_cut));
    labels_.resize(raw_.size());
    for (size_t i = 0; i < raw_.size(); ++i)
        if (!text_.decode(raw_[i], labels_[i]))
            damage(r.number, damage_text(damage_kind::label_not_encoding, i + 1, encoding_));
}

// Call once for a record: each call counts a row and reports the record's damage again.
std::span<const std::string_view> table_reader::fields() {
    // Fields are handed out where they lie in the record unless a piece is
    // continued, and converted only when a byte needs it.
    std::span<const std::string_view> row = fields_.read(record_, labels_.size());
    for (const std::string& what : fields_.complaints())
        damage(record_.number, what);
    if (row.size() > widest_) widest_ = row.size();
    ++rows_;
    return row;
}

namespace {

outcome start_rows(const table_reader& reader, row_sink& sink, const std::string& table,
                   const std::string& source) {
    table_layout layout;
    layout.table = table;
    layout.source = source;
    layout.labelled = !reader.labels().empty();
    column_names names;
    for (const auto& l : reader.labels())
        layout.columns.push_back({l, names.add(l), column_type::text});
    // A sink's problem that names no file is put down to the source; one that names its own file
    // keeps it.
    outcome e = sink.start(layout);
    if (e && e->file.empty()) e->file = source;
    return e;
}

} // namespace

outcome walk_rows(table_reader& reader, row_sink& sink, const std::string& table,
                  const std::string& source, const std::function<void()>& each_row) {
    bool started = false;
    // Null when the sink is no record_writer; every row then goes through fields() and sink.row().
    record_writer* whole = dynamic_cast<record_writer*>(&sink);
    while (reader.next()) {
        if (!started) {
            started = true;
            // The first data record settles the labels, so the layout waits for it.
            if (auto e = start_rows(reader, sink, table, source)) return e;
        }
        // Without a call after each row, the records after it in the
        // buffer go too.
        if (!whole || !reader.put_fields(*whole, !each_row)) {
            outcome e = sink.row(reader.fields());
            if (e && e->file.empty()) e->file = source;
            if (e && e->line == 0) e->line = reader.record();
            if (e) return e;
        }
        if (each_row) each_row();
    }
    // After a failed read the sink is not finished, nor started if no row came. The empty outcome
    // is no sign of success: the caller has to ask reader.failed().
    if (reader.failed()) return {};
    if (!started)
        if (auto e = start_rows(reader, sink, table, source)) return e;
    return sink.finish();
}

// Gives a fault or sets size; on a fault size keeps its old value and record is not to be used.
std::optional<layout_fault> lay_out_data_record(std::span<const std::string_view> fields,
                                                record_room& record, size_t& size) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].empty() && static_cast<uint8_t>(fields[i][0]) == DBF_CONTINUATION)
            return layout_fault{i, "field " + std::to_string(i + 1) +
                                       " begins with byte 0x14, which marks continued pieces"};
    // Every field stays, empty ones too; a row of no fields keeps one
    // empty field, so that no row is lost.
    const std::string_view one_empty[] = {""};
    if (fields.empty()) fields = one_empty;
    dbf_record_size r = dbf_put_fields(fields, std::span(record).subspan(2));
    if (r.too_long) {
        // The field that takes the row past the limit.
        size_t f = 0;
        // Adds up what the fields take until the sum passes the limit. Fields that take 2000, 2000
        // and 200 bytes give 2000, then 4000; the loop stops short of the last, so f is 2 and
        // field 3 is named.
        for (size_t total = 0; f + 1 < fields.size(); ++f)
            if ((total += dbf_field_size(fields[f].size())) > DBF_MAX_RECORD) break;
        return layout_fault{f, "field " + std::to_string(f + 1) + " has " +
                                   std::to_string(fields[f].size()) +
                                   " bytes: the row takes more than 4094 bytes as a record"};
    }
    dbf_put_word(record.data(), dbf_word(rec_data, static_cast<uint16_t>(r.data_length)));
    size = r.data_length + 2;
    return std::nullopt;
}

bool put_data_run(std::span<const std::string_view> fields, bool ascii, const db_text_encoder& enc,
                  byte_writer& out) {
    // The run takes n bytes; as pieces a byte more, with its header word
    // two more.
    if (fields.empty()) return false;
    // The fields must be views into one buffer, in order, for this subtraction to give the run's
    // length.
    const char* first = fields[0].data();
    auto n = static_cast<size_t>(fields.back().data() + fields.back().size() - first);
    // This measures the text before conversion, so a row declined here may still fit once it is
    // encoded.
    if (n + 1 > DBF_MAX_RECORD) return false;
    char* record = out.room(n + 3);
    char* at = record + 2; // the next field's length byte
    auto continued = [](std::string_view f) {
        return !f.empty() && static_cast<uint8_t>(f[0]) == DBF_CONTINUATION;
    };
    if (ascii ? enc.ascii_unchanged() : enc.unchanged(std::string_view(first, n))) {
        // The run as it is, the byte before each field its length.
        std::memcpy(at + 1, first, n);
        // For the run ab,c n is 4: the copy puts it at at[1] to at[4], at[0] becomes 2, and the
        // comma's place at[3] becomes 1, the length of c. That is 5 bytes of data, 7 with the
        // header word.
        for (std::string_view f : fields) {
            if (f.size() > DBF_MAX_PIECE || continued(f)) return false;
            at[f.data() - first] = static_cast<char>(f.size());
        }
        at += n + 1;
    } else {
        char* end = enc.put_counted_at(fields, at);
        if (!end) return false;
        // The mark is looked for in the converted bytes, since those are what a reader of the
        // record sees. Each length byte leads to the next, and at ends up at end, as the code
        // below needs.
        for (; at < end; at += 1 + static_cast<uint8_t>(*at))
            if (continued(std::string_view(at + 1, static_cast<uint8_t>(*at)))) return false;
    }
    auto data = static_cast<uint16_t>(at - record - 2);
    dbf_put_word(reinterpret_cast<uint8_t*>(record), dbf_word(rec_data, data));
    // The returns of false above all come before this commit, so a declined row adds nothing to
    // out.
    out.commit(at);
    return true;
}

std::optional<layout_fault> lay_out_labels_record(std::span<const std::string_view> labels,
                                                  record_room& record, size_t& size,
                                                  uint64_t& kept) {
    dbf_labels_built b = dbf_put_labels_record(labels, record);
    switch (b.error) {
    case dbf_labels_error::none:
        break;
    case dbf_labels_error::no_labels:
        return layout_fault{{}, "no labels"};
    case dbf_labels_error::label_too_long:
        return layout_fault{b.label,
                            "label " + std::to_string(b.label + 1) + " is longer than 255 bytes"};
    case dbf_labels_error::labels_too_long:
        return layout_fault{{}, "the labels take more than 4092 bytes"};
    }
    // kept and size are set on success alone.
    kept = labels.size();
    size = b.size;
    return std::nullopt;
}
