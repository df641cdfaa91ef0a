/*
 * Feeds import with rows split from delimited text. open() opens the input, settles the delimiter
 * and then builds the byte source and the reader, so it must succeed before next() is called.
 * next() turns each result of the reader into a status for import; after a row that is too long,
 * reading can go on with the row behind it.
 */
#include "csv_source.h"

#include "delimiter_guess.h"

outcome csv_source::open() {
    if (auto e = input_.open(o_.path, o_.input_encoding, o_.lossy)) return e;
    if (!o_.quiet && o_.input_encoding == "auto")
        report(fail(name(), "read as " + input_.encoding() + " (detected)"));
    std::string delimiter = o_.delimiter;
    if (auto e = settle_delimiter(delimiter)) return e;
    // The reader refers to *bytes_, which in turn refers to the buffer in input_, so both must
    // stay in place as long as it is used.
    bytes_ = std::make_unique<reader_source>(input_.reader());
    reader_ = std::make_unique<csv_reader>(*bytes_, delimiter, csv_limit{DBF_MAX_RECORD, !o_.raw});
    return {};
}

outcome csv_source::settle_delimiter(std::string& delimiter) {
    if (o_.delimiter_given && !o_.auto_delimiter) return {};
    // The first rows, read without taking them: the reader starts on them
    // again.
    byte_reader& in = input_.reader();
    size_t n = in.fill(DELIMITER_SAMPLE);
    std::string_view sample(reinterpret_cast<const char*>(in.data()),
                            n < DELIMITER_SAMPLE ? n : DELIMITER_SAMPLE);
    // Fewer bytes than asked for mean that the sample reaches the end of the input, so its last
    // row is not cut off by the sample size.
    bool whole = n < DELIMITER_SAMPLE;
    if (o_.auto_delimiter) {
        std::string why;
        auto chosen = choose_delimiter(sample, whole, why);
        if (!chosen) return fail(name(), why);
        delimiter = std::string(1, chosen->delimiter);
        if (!o_.quiet && chosen->rows > 0)
            report(fail(name(), "split at " + delimiter_name(chosen->delimiter) + ": " +
                                    std::to_string(chosen->fields) + " fields in " +
                                    std::to_string(chosen->most) + " of " +
                                    std::to_string(chosen->rows) + " rows"));
        return {};
    }
    // This only warns, even when quiet: delimiter is left as it came in.
    if (auto other = better_than_comma(sample, whole)) {
        std::string use = *other == '\t' ? "use -d '\\t'" : "use -d " + delimiter_name(*other);
        report(fail(name(), "the rows split evenly at " + delimiter_name(*other) +
                                ", not at ',': " + use + " or -d auto"));
    }
    return {};
}

namespace {

// A row that stopped because it could no longer fit a record.
std::string too_long_message(const csv_overflow& v, bool labels) {
    return std::string(labels ? "label " : "field ") + std::to_string(v.field) + " has " +
           std::to_string(v.size) + " bytes so far" +
           (v.quoted ? " in the quote opened here" : "") +
           ": the row no longer fits a record of 4094 bytes";
}

} // namespace

import_source::status csv_source::next(source_row& row, problem& fault) {
    // The reader places the fields in the caller's vector.
    row_.fields.swap(row.fields);
    csv_reader::status st = reader_->next(row_);
    // Swapped back before the status is looked at, so the caller has its vector again on every
    // return.
    row.fields.swap(row_.fields);
    // Calls that end in a bad row count too, so only the first row can be reported as labels:
    // "label 3 has" there, "field 3 has" in later rows.
    bool first = rows_++ == 0;
    if (st == csv_reader::status::too_long) {
        const csv_overflow& v = reader_->overflow();
        fault = fail(name(), v.line, too_long_message(v, first && o_.header));
        return status::bad_row;
    }
    if (st == csv_reader::status::row) {
        row.lines = row_.lines;
        row.one_run = true;
        row.ascii = row_.ascii;
        row.number = row_.line;
        return status::row;
    }
    // A failed read also looks like the end to the reader, and may cut a quoted field short, so
    // the input's own error is reported ahead of an open quote.
    if (auto e = input_.finish()) {
        fault = *e;
        return status::failed;
    }
    if (st == csv_reader::status::open_quote) {
        fault = fail(name(), reader_->quote_line(), "the quote opened here is never closed");
        return status::failed;
    }
    return status::end;
}
