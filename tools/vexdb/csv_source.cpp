#include "csv_source.h"

#include "delimiter_guess.h"

outcome csv_source::open() {
    if (auto e = input_.open(o_.path, o_.input_encoding, o_.lossy)) return e;
    if (!o_.quiet && o_.input_encoding == "auto")
        report(fail(name(), "read as " + input_.encoding() + " (detected)"));
    char delimiter = o_.delimiter;
    if (auto e = settle_delimiter(delimiter)) return e;
    reader_ = std::make_unique<csv_reader>(input_.reader(), delimiter);
    return {};
}

outcome csv_source::settle_delimiter(char& delimiter) {
    if (o_.delimiter_given && !o_.auto_delimiter) return {};
    // The first rows, read without taking them: the reader starts on them
    // again.
    byte_reader& in = input_.reader();
    size_t n = in.fill(DELIMITER_SAMPLE);
    std::string_view sample(reinterpret_cast<const char*>(in.data()),
                            n < DELIMITER_SAMPLE ? n : DELIMITER_SAMPLE);
    bool whole = n < DELIMITER_SAMPLE;
    if (o_.auto_delimiter) {
        std::string why;
        auto chosen = choose_delimiter(sample, whole, why);
        if (!chosen) return fail(name(), why);
        delimiter = chosen->delimiter;
        if (!o_.quiet && chosen->rows > 0)
            report(fail(name(), "split at " + delimiter_name(delimiter) + ": " +
                                    std::to_string(chosen->fields) + " fields in " +
                                    std::to_string(chosen->most) + " of " +
                                    std::to_string(chosen->rows) + " rows"));
        return {};
    }
    if (auto other = better_than_comma(sample, whole)) {
        std::string use = *other == '\t' ? "use -d '\\t'" : "use -d " + delimiter_name(*other);
        report(fail(name(), "the rows split evenly at " + delimiter_name(*other) +
                                ", not at ',': " + use + " or -d auto"));
    }
    return {};
}

import_source::status csv_source::next(source_row& row, problem& fault) {
    csv_reader::status st = reader_->next(row_);
    if (st == csv_reader::status::row) {
        row.fields.resize(row_.size());
        for (size_t i = 0; i < row_.size(); ++i)
            row.fields[i] = row_.field(i);
        row.lines = row_.lines;
        row.number = row_.line;
        return status::row;
    }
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
