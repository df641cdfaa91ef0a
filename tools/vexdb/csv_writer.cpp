#include "csv_writer.h"

#include <cstring>

#include "byte_scan.h"

csv_writer::csv_writer(byte_writer& out, std::string name, csv_style style)
    : out_(out), name_(std::move(name)), style_(style) {
    // A field holding any of these is quoted, a lone CR too, so that every
    // field reads back as it was.
    for (unsigned char c :
         {static_cast<unsigned char>(style.delimiter), static_cast<unsigned char>('"'),
          static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
        special_[c] = true;
    std::memset(filler_, style.delimiter == 'a' ? 'b' : 'a', sizeof filler_);
}

bool csv_writer::lies_whole(std::span<const std::string_view> fields, size_t& n) {
    size_t count = fields.size();
    if (count == 0 || (count == 1 && fields[0].empty())) return false; // "" for the one field
    auto place = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
    for (size_t i = 1; i < count; ++i)
        if (place(fields[i].data()) != place(fields[i - 1].data()) + fields[i - 1].size() + 1)
            return false;
    n = static_cast<size_t>(fields[count - 1].data() - fields[0].data()) + fields[count - 1].size();
    return true;
}

char* csv_writer::put_row_whole_at(char* at, std::span<const std::string_view> fields,
                                   size_t n) const {
    const char* first = fields[0].data();
    std::memcpy(at, first, n);
    for (size_t i = 1; i < fields.size(); ++i)
        at[fields[i].data() - first - 1] = style_.delimiter;
    // Looked at in whole blocks, the last one filled up with bytes that
    // need no quotes: no field needs them when the only special bytes are
    // the delimiters just put in.
    std::memcpy(at + n, filler_, BYTE_BLOCK);
    size_t specials = count_bytes_of(at, (n + BYTE_BLOCK - 1) / BYTE_BLOCK,
                                     static_cast<uint8_t>(style_.delimiter), '"', '\r', '\n');
    return specials == fields.size() - 1 ? at + n : nullptr;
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

outcome csv_writer::start(const std::vector<std::string>& labels) {
    if (!style_.header || labels.empty()) return {};
    std::vector<std::string_view> views(labels.begin(), labels.end());
    return row(views);
}

outcome csv_writer::row(std::span<const std::string_view> fields) {
    // Fields read from one record go out in one run when they may.
    size_t n = 0;
    if (lies_whole(fields, n)) {
        char* at = out_.room(n + BYTE_BLOCK + 2);
        if (char* end = put_row_whole_at(at, fields, n)) return end_line(end);
    }
    size_t count = fields.size();
    // The most the row can take: every byte doubled, two quotes and a
    // delimiter a field, and the line end.
    size_t most = 2;
    for (size_t i = 0; i < count; ++i)
        most += 2 * fields[i].size() + 3;
    char* at = out_.room(most);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) *at++ = style_.delimiter;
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
