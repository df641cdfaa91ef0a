#include "csv_writer.h"

#include <algorithm>
#include <cstring>

#include "byte_scan.h"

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

char* csv_writer::put_row_whole_at(char* at, std::span<const std::string_view> fields,
                                   size_t n) const {
    // No field needs quotes when the only special bytes of the run are
    // those between the fields, where the delimiters go.
    const char delimiter = style_.delimiter[0];
    const byte_block d = byte_block{} + static_cast<uint8_t>(delimiter);
    auto block = [&](byte_block v) {
        return reinterpret_cast<byte_block>((v == d) | (v == '"') | (v == '\r') | (v == '\n'));
    };
    auto one = [&](uint8_t c) { return special_[c]; };
    const char* first = fields[0].data();
    size_t specials = count_matching(first, n, block, one);
    std::memcpy(at, first, n);
    const bool* special = special_;
    for (const std::string_view& f : fields.subspan(1)) {
        size_t gap = static_cast<size_t>(f.data() - first) - 1;
        specials -= special[static_cast<uint8_t>(first[gap])];
        at[gap] = delimiter;
    }
    return specials == 0 ? at + n : nullptr;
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
    // Fields read from one record go out in one run when they may: with a
    // delimiter of one byte (a row of one empty field is written "", not as
    // a blank line).
    size_t n = 0;
    if (style_.delimiter.size() == 1 && lie_in_one_run(fields, n) &&
        !(fields.size() == 1 && n == 0)) {
        char* at = out_.room(n + 2);
        if (char* end = put_row_whole_at(at, fields, n)) return end_line(end);
    }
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
    return end_line(at);
}

outcome csv_writer::end_line(char* at) {
    if (style_.crlf) *at++ = '\r';
    *at++ = '\n';
    out_.commit(at);
    return {};
}

outcome csv_writer::finish() {
    return {};
}
