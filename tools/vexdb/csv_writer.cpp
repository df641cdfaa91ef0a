#include "csv_writer.h"

csv_writer::csv_writer(byte_writer& out, std::string name, csv_style style)
    : out_(out), name_(std::move(name)), style_(style) {
    // A field holding any of these is quoted, a lone CR too, so that every
    // field reads back as it was.
    for (unsigned char c :
         {static_cast<unsigned char>(style.delimiter), static_cast<unsigned char>('"'),
          static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
        special_[c] = true;
}

void csv_writer::put_field(const std::string& f, bool only) {
    // Copies and looks for bytes that force quotes in one pass; a field
    // that needs them is written again, quoted.
    size_t n = f.size();
    if (n > 1 << 16) return put_quoted_field(f, true);
    char* at = out_.room(2 * n + 2);
    char* start = at;
    bool quote = only && n == 0; // a row of one empty field is not a blank line
    for (size_t i = 0; i < n; ++i) {
        char c = f[i];
        quote |= special_[static_cast<unsigned char>(c)];
        *at++ = c;
    }
    if (!quote) return out_.commit(at);
    out_.commit(start);
    put_quoted_field(f, false);
}

void csv_writer::put_quoted_field(const std::string& f, bool check) {
    bool quote = !check;
    for (unsigned char c : f)
        quote = quote || special_[c];
    if (!quote) return out_.put(f);
    out_.put('"');
    size_t from = 0;
    for (size_t q; (q = f.find('"', from)) != std::string::npos; from = q + 1) {
        out_.put(f.data() + from, q + 1 - from);
        out_.put('"');
    }
    out_.put(f.data() + from, f.size() - from);
    out_.put('"');
}

outcome csv_writer::start(const std::vector<std::string>& labels) {
    if (style_.header && !labels.empty()) return row(labels, labels.size());
    return {};
}

outcome csv_writer::row(const std::vector<std::string>& fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out_.put(style_.delimiter);
        put_field(fields[i], count == 1);
    }
    if (style_.crlf) out_.put('\r');
    out_.put('\n');
    return {};
}

outcome csv_writer::finish() {
    return {};
}
