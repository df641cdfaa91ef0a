#include "jsonl_writer.h"

#include <cstring>

#include "byte_scan.h"
#include "json.h"

namespace {

// Copies n bytes from from to at in blocks of 16, when the bytes up to the
// end of the last block are there to be read (limit: the first that is
// not); else, for up to 16 bytes, in two moves that overlap, so that no
// call is made. Writes up to 15 bytes past at + n.
inline void copy_in_blocks(char* at, const char* from, size_t n, uintptr_t limit) {
    if (reinterpret_cast<uintptr_t>(from) + n + (BYTE_BLOCK - 1) < limit) {
        for (size_t k = 0; k < n; k += BYTE_BLOCK)
            std::memcpy(at + k, from + k, BYTE_BLOCK);
    } else if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(at, &head, 8);
        std::memcpy(at + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(at, &head, 4);
        std::memcpy(at + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
        at[0] = from[0];
        at[n / 2] = from[n / 2];
        at[n - 1] = from[n - 1];
    } else if (n > 16) {
        std::memcpy(at, from, n);
    }
}

} // namespace

outcome jsonl_writer::start(const table_layout& layout) {
    keyed_ = layout.labelled;
    names_ = column_names();
    numeric_.clear();
    before_.clear();
    before_size_.clear();
    quotes_.clear();
    before_room_.clear();
    any_numeric_ = false;
    for (const auto& c : layout.columns) {
        names_.add(c.name);
        numeric_.push_back(c.type == column_type::integer || c.type == column_type::real);
        any_numeric_ = any_numeric_ || numeric_.back();
    }
    return {};
}

void jsonl_writer::add_before(size_t count) {
    while (before_.size() < count) {
        size_t k = before_.size();
        std::string b = k == 0 ? (keyed_ ? "{" : "[") : ",";
        if (keyed_) {
            append_json_string(b, k < names_.size() ? names_[k] : names_.add(""));
            b += ':';
        }
        before_size_.push_back(b.size());
        // The quote that opens a string value comes after it, for the rows
        // copied as they are.
        quotes_.push_back(numeric(k) ? 0 : 1);
        b += '"';
        b.resize((b.size() + BYTE_BLOCK - 1) / BYTE_BLOCK * BYTE_BLOCK);
        before_room_.push_back((k > 0 ? before_room_[k - 1] : 0) + b.size());
        before_.push_back(std::move(b));
    }
}

char* jsonl_writer::put_plain_row(char* at, std::span<const std::string_view> fields, size_t n) {
    uintptr_t run_end = reinterpret_cast<uintptr_t>(fields[0].data()) + n;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& b = before_[i];
        size_t quote = quotes_[i], size = before_size_[i] + quote;
        // Each text before a field is padded to whole blocks.
        for (size_t k = 0; k < size; k += BYTE_BLOCK)
            std::memcpy(at + k, b.data() + k, BYTE_BLOCK);
        at += size;
        copy_in_blocks(at, fields[i].data(), fields[i].size(), run_end);
        at += fields[i].size();
        *at = '"';
        at += quote;
    }
    return at;
}

outcome jsonl_writer::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    size_t count = fields.size();
    if (before_.size() < (count > 0 ? count : 1)) add_before(count > 0 ? count : 1);
    // Fields read from one record are looked at in one run: none needs
    // escapes when the only bytes that would are those between them.
    auto block = [](byte_block v) {
        return reinterpret_cast<byte_block>(((v & 0xE0) == 0) | (v == '"') | (v == '\\'));
    };
    auto one = [](uint8_t c) { return !json_plain(c); };
    size_t n = 0;
    bool plain =
        nulls.empty() && lie_in_one_run(fields, n) &&
        count_matching(fields[0].data(), n, block, one) == count_matching_between(fields, one);
    // The most the line can take: each field escaped (or, plain, with a
    // block to spare and its quotes; or null), the text before it, the
    // bracket and the line end.
    size_t most = 3 + (count > 0 ? before_room_[count - 1] : 1);
    if (plain) {
        most += n + count * (BYTE_BLOCK + 2);
    } else {
        for (size_t i = 0; i < count; ++i)
            most += json_string_room(fields[i].size()) + 4;
    }
    char* at = out_.room(most);
    if (plain) {
        at = put_plain_row(at, fields, n);
    } else {
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(at, before_[i].data(), before_size_[i]);
            at += before_size_[i];
            if (i < nulls.size() && nulls[i]) {
                std::memcpy(at, "null", 4);
                at += 4;
            } else if (numeric(i)) {
                // In the shortest form, which JSON reads as it is.
                if (!fields[i].empty()) std::memcpy(at, fields[i].data(), fields[i].size());
                at += fields[i].size();
            } else {
                at = put_json_string_at(at, fields[i]);
            }
        }
    }
    if (count == 0) *at++ = before_[0][0];
    *at++ = keyed_ ? '}' : ']';
    *at++ = '\n';
    out_.commit(at);
    return {};
}

namespace {

// The bytes a JSON string escapes.
byte_block escaped(byte_block v) {
    return reinterpret_cast<byte_block>((v < 0x20) | (v == '"') | (v == '\\'));
}

} // namespace

char* jsonl_writer::befores::put_at(char* at, size_t i) const {
    size_t n = size[i] + 1;
    const char* from = text[i].data();
    for (size_t k = 0; k < n; k += BYTE_BLOCK)
        std::memcpy(at + k, from + k, BYTE_BLOCK);
    return at + n;
}

char* jsonl_writer::put_pieces_at(char* at, const uint8_t* d, size_t size, bool cp850,
                                  size_t& pieces) const {
    const auto odd = or_high(escaped, cp850);
    const befores before = texts_before();
    const size_t known = before_.size();
    for (size_t pos = 0; pos < size; ++pieces) {
        size_t n = d[pos++];
        if (n == DBF_MAX_PIECE || n > size - pos || pieces == known) return nullptr;
        const uint8_t* f = d + pos;
        pos += n;
        at = before.put_at(at, pieces);
        if (!copy_and_test(at, f, n, odd)) {
            at += n;
        } else {
            // Escaped between the quotes this loop writes.
            at = put_odd_piece(at, f, n, cp850, escaped, [](char* to, std::string_view text) {
                return put_json_string_at(to - 1, text) - 1;
            });
        }
        *at++ = '"';
    }
    return at;
}

size_t jsonl_writer::put_one(const record_pieces& r) {
    if (any_numeric_) return not_taken;
    size_t width = r.width > 0 ? r.width : 1;
    if (before_.size() < width) add_before(width);
    const size_t known = before_.size();
    // Every field's text before it, each piece escaped (six bytes a byte
    // at most) and closed, the bracket and line end, and a block to spare.
    char* at = out_.room(before_room_[known - 1] + 6 * r.data.size() + known + 4 + BYTE_BLOCK);
    size_t pieces = 0;
    at = put_pieces_at(at, blockwise(r), r.data.size(), r.high == high_bytes::cp850, pieces);
    if (!at) return not_taken;
    const befores before = texts_before();
    for (size_t i = pieces; i < r.width; ++i) {
        at = before.put_at(at, i);
        *at++ = '"';
    }
    if (pieces == 0 && r.width == 0) *at++ = before_[0][0];
    *at++ = keyed_ ? '}' : ']';
    *at++ = '\n';
    out_.commit(at);
    return pieces;
}

template class record_writer_of<jsonl_writer>;
