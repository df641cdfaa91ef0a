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
    // A length byte copied with the record counts as odd when it would as
    // a byte of text; it becomes a delimiter, so it is allowed for.
    for (unsigned c = 0; c < 256; ++c) {
        odd_[0][c] = special_[c] ? 1 : 0;
        odd_[1][c] = special_[c] || c >= 0x80 ? 1 : 0;
    }
    one_byte_ =
        style.delimiter.size() == 1 && static_cast<unsigned char>(style.delimiter[0]) < 0x80;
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
    return put_quoted_at(start, f);
}

char* csv_writer::put_quoted_at(char* at, std::string_view f) {
    *at++ = '"';
    // Runs up to each quote copied in one go, the quote doubled.
    for (size_t from = 0;;) {
        size_t q = f.find('"', from);
        size_t end = q == std::string_view::npos ? f.size() : q + 1;
        std::memcpy(at, f.data() + from, end - from);
        at += end - from;
        if (q == std::string_view::npos) break;
        *at++ = '"';
        from = end;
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

namespace {

// The bytes that make a field quoted, for one delimiter byte.
struct csv_specials {
    byte_block delimiter;
    byte_block operator()(byte_block v) const {
        return reinterpret_cast<byte_block>((v == delimiter) | (v == '"') | (v == '\r') |
                                            (v == '\n'));
    }
};

} // namespace

size_t csv_writer::copy_whole_at(char* at, const uint8_t* d, size_t size, bool cp850,
                                 bool& plain) const {
    const char delimiter = style_.delimiter[0];
    const csv_specials special{byte_block{} + static_cast<uint8_t>(delimiter)};
    size_t odd_copied = copy_and_count(at, d + 1, size - 1, or_high(special, cp850));
    // Each length byte read once, into a local, so that the delimiter
    // written over its copy does not make it read again.
    const uint8_t* odd_byte = odd_[cp850 ? 1 : 0];
    size_t odd_length_bytes = 0, pos = 0, pieces = 0;
    for (size_t n = d[0];;) {
        if (n == DBF_MAX_PIECE) return not_taken;
        pos += n + 1;
        ++pieces;
        if (pos >= size) break;
        n = d[pos];
        odd_length_bytes += odd_byte[n];
        at[pos - 1] = delimiter;
    }
    if (pos > size) return not_taken; // the last piece is cut short
    plain = odd_copied == odd_length_bytes;
    return pieces;
}

char* csv_writer::put_pieces_at(char* at, const uint8_t* d, size_t size, bool cp850) const {
    const csv_specials special{byte_block{} + static_cast<uint8_t>(style_.delimiter[0])};
    const auto odd = or_high(special, cp850);
    for (size_t pos = 0; pos < size;) {
        size_t n = d[pos++];
        const uint8_t* f = d + pos;
        if (pos > 1) *at++ = style_.delimiter[0];
        pos += n;
        if (!copy_and_test(at, f, n, odd)) {
            at += n;
            continue;
        }
        at = put_odd_piece(at, f, n, cp850, special, put_quoted_at);
    }
    return at;
}

size_t csv_writer::put_one(const record_pieces& r) {
    if (!one_byte_) return not_taken;
    const uint8_t* d = blockwise(r);
    const size_t size = r.data.size();
    const bool cp850 = r.high == high_bytes::cp850;
    // Each piece at most triples (a quote doubled, a CP850 byte as UTF-8)
    // with its length byte as the delimiter and two quotes; then the
    // padding, "" for a lone empty field, the line end and a block to
    // spare.
    char* const start = out_.room(3 * size + r.width + 4 + BYTE_BLOCK);
    char* at = start;
    size_t pieces = 0;
    if (size > 0) {
        bool plain = false;
        pieces = copy_whole_at(at, d, size, cp850, plain);
        if (pieces == not_taken) return not_taken;
        at = plain ? at + size - 1 : put_pieces_at(at, d, size, cp850);
    }
    const char delimiter = style_.delimiter[0];
    size_t fields = pieces > r.width ? pieces : r.width;
    if (fields == 1 && at == start) {
        // A row of one empty field is not a blank line.
        *at++ = '"';
        *at++ = '"';
    }
    // The delimiters before the padded fields.
    size_t more = fields - (pieces > 0 ? pieces : fields > 0 ? 1 : 0);
    for (; more > 0; --more)
        *at++ = delimiter;
    end_line(at);
    return pieces;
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

template class record_writer_of<csv_writer>;
