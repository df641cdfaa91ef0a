#include "csv_reader.h"

csv_reader::csv_reader(byte_reader& in, char delimiter) : in_(in), delim_(delimiter) {
    for (unsigned char c : {static_cast<unsigned char>(delimiter), static_cast<unsigned char>('\r'),
                            static_cast<unsigned char>('\n')})
        field_stop_[c] = true;
    for (unsigned char c : {'"', '\r', '\n'})
        quoted_stop_[c] = true;
}

void csv_reader::save_field(csv_row& row) {
    row.ends.push_back(row.bytes.size());
    row.lines.push_back(field_line_);
}

void csv_reader::copy_run(csv_row& row, const bool* stop) {
    const uint8_t* p = in_.data();
    size_t n = in_.available(), k = 0;
    while (k < n && !stop[p[k]])
        ++k;
    row.bytes.append(reinterpret_cast<const char*>(p), k);
    in_.consume(k);
}

// One character in the states of the reference reader.
void csv_reader::take(uint8_t c, csv_row& row) {
    bool newline = c == '\n' || c == '\r';
    switch (s_) {
    case state::start_record:
        if (newline) {
            s_ = state::eat_crnl;
            return;
        }
        row.line = line_;
        s_ = state::start_field;
        field_line_ = line_;
        [[fallthrough]];
    case state::start_field:
        if (newline) {
            save_field(row);
            s_ = state::eat_crnl;
        } else if (c == '"') {
            quote_line_ = line_;
            s_ = state::in_quoted;
        } else if (c == static_cast<uint8_t>(delim_)) {
            save_field(row);
            field_line_ = line_;
        } else {
            row.bytes += static_cast<char>(c);
            s_ = state::in_field;
        }
        return;
    case state::in_field:
        if (newline) {
            save_field(row);
            s_ = state::eat_crnl;
        } else if (c == static_cast<uint8_t>(delim_)) {
            save_field(row);
            s_ = state::start_field;
            field_line_ = line_;
        } else {
            row.bytes += static_cast<char>(c);
        }
        return;
    case state::in_quoted:
        if (c == '"')
            s_ = state::quote_in_quoted;
        else
            row.bytes += static_cast<char>(c);
        return;
    case state::quote_in_quoted:
        if (c == '"') {
            row.bytes += '"';
            s_ = state::in_quoted;
        } else if (c == static_cast<uint8_t>(delim_)) {
            save_field(row);
            s_ = state::start_field;
            field_line_ = line_;
        } else if (newline) {
            save_field(row);
            s_ = state::eat_crnl;
        } else {
            row.bytes += static_cast<char>(c);
            s_ = state::in_field;
        }
        return;
    case state::eat_crnl:
        return; // only line ends come here before the end of the line
    }
}

// The end of a physical line: after LF, after CR not followed by LF, and
// at the end of an input whose last line has no line end.
void csv_reader::end_of_line(csv_row& row) {
    switch (s_) {
    case state::start_record:
    case state::in_quoted:
        break;
    case state::start_field:
    case state::in_field:
    case state::quote_in_quoted:
        save_field(row);
        s_ = state::start_record;
        break;
    case state::eat_crnl:
        s_ = state::start_record;
        break;
    }
}

csv_reader::status csv_reader::next(csv_row& row) {
    row.clear();
    if (!bom_checked_) {
        bom_checked_ = true;
        if (in_.fill(3) >= 3 && in_.data()[0] == 0xEF && in_.data()[1] == 0xBB &&
            in_.data()[2] == 0xBF)
            in_.consume(3);
    }
    bool line_open = false; // bytes taken since the last line end
    for (;;) {
        if (s_ == state::in_field)
            copy_run(row, field_stop_);
        else if (s_ == state::in_quoted)
            copy_run(row, quoted_stop_);
        if (in_.available() == 0 && in_.fill(1) == 0) {
            if (s_ == state::in_quoted) return status::open_quote;
            if (line_open) end_of_line(row);
            return row.size() > 0 ? status::row : status::end;
        }
        uint8_t c = in_.data()[0];
        in_.consume(1);
        take(c, row);
        line_open = true;
        bool line_end = c == '\n' || (c == '\r' && !(in_.fill(1) > 0 && in_.data()[0] == '\n'));
        if (!line_end) continue;
        ++line_;
        line_open = false;
        end_of_line(row);
        if (s_ == state::start_record && row.size() > 0) return status::row;
    }
}
