#include "csv_writer.h"

#include <algorithm>

csv_writer::csv_writer(byte_writer& out, std::string name, csv_style style)
    : out_(out), name_(std::move(name)), style_(style) {
    // A field holding any of these is quoted, a lone CR too, so that every
    // field reads back as it was. Of a delimiter of several bytes the first
    // is marked, and a field that holds it is looked at again.
    for (unsigned char c :
         {static_cast<unsigned char>(style.delimiter[0]), static_cast<unsigned char>('"'),
          static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
        special_[c] = true;
}

char* csv_writer::put_field_at(char* at, std::string_view f, bool only) const {
    // Copied and looked at in one pass; a field that needs quotes is
    // written again over it, quoted.
    char* start = at;
    const char* p = f.data();
    size_t n = f.size();
    bool quote = only && n == 0; // a row of one empty field is not a blank line
    for (size_t i = 0; i < n; ++i) {
        quote |= special_[static_cast<unsigned char>(p[i])];
        at[i] = p[i];
    }
    at += n;
    if (quote && style_.delimiter.size() > 1)
        quote = (only && n == 0) || f.find_first_of("\"\r\n") != std::string_view::npos ||
                f.find(style_.delimiter) != std::string_view::npos;
    if (!quote) return at;
    at = start;
    *at++ = '"';
    for (char c : f) {
        if (c == '"') *at++ = '"';
        *at++ = c;
    }
    *at++ = '"';
    return at;
}

outcome csv_writer::start(const table_layout& layout) {
    if (!style_.header || !layout.labelled) return {};
    std::vector<std::string_view> views;
    for (const auto& c : layout.columns)
        views.emplace_back(c.label);
    return row(views);
}

// A NULL field is empty text.
outcome csv_writer::row(std::span<const std::string_view> fields, std::span<const bool>) {
    size_t count = fields.size();
    // The most the row can take: every byte doubled, two quotes and a
    // delimiter a field, and the line end.
    const std::string& d = style_.delimiter;
    size_t most = 2;
    for (size_t i = 0; i < count; ++i)
        most += 2 * fields[i].size() + 2 + d.size();
    char* at = out_.room(most);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) at = std::copy(d.begin(), d.end(), at);
        at = put_field_at(at, fields[i], count == 1);
    }
    if (style_.crlf) *at++ = '\r';
    *at++ = '\n';
    out_.commit(at);
    return {};
}

outcome csv_writer::finish() {
    return {};
}
