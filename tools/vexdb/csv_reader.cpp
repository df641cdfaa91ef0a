#include "csv_reader.h"

#include "byte_scan.h"
#include "dbf/record.h"
#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Sixteen bytes at once, as the vector unit takes them (GCC and Clang
// vector extensions: SSE2 on x86-64, NEON on ARM).
typedef uint8_t bytes16 __attribute__((vector_size(16)));
constexpr size_t SLACK = 16; // room after a row's text for a copy of sixteen bytes
// Rows of more fields go through the states, so that a row that is not
// whole keeps no more places than the states keep.
constexpr size_t WHOLE_ROW_FIELDS = 256;

} // namespace

byte_set::byte_set(uint8_t a, uint8_t b, uint8_t c) : a(a), b(b), c(c) {}

[[gnu::always_inline]] inline const uint8_t* byte_set::find(const uint8_t* p,
                                                            const uint8_t* end) const {
    if constexpr (std::endian::native == std::endian::little) {
        const bytes16 va = a - bytes16{}, vb = b - bytes16{}, vc = c - bytes16{};
        while (end - p >= 16) {
            bytes16 x;
            std::memcpy(&x, p, 16);
            auto hit = (x == va) | (x == vb) | (x == vc); // 0xFF where one of them is
            uint64_t low, high;
            std::memcpy(&low, &hit, 8);
            std::memcpy(&high, reinterpret_cast<const char*>(&hit) + 8, 8);
            if (low) return p + (std::countr_zero(low) >> 3);
            if (high) return p + 8 + (std::countr_zero(high) >> 3);
            p += 16;
        }
    }
    while (p < end && *p != a && *p != b && *p != c)
        ++p;
    return p;
}

namespace {

size_t characters(const char* p, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += (static_cast<uint8_t>(p[i]) & 0xC0) != 0x80;
    return count;
}

// Skips a byte-order mark at the start of in.
void skip_bom(byte_source& in) {
    std::span<const uint8_t> b = in.peek(3);
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) in.take(3);
}

// dbf_field_size without the call for the usual short field.
size_t field_size(size_t length) {
    return length < DBF_MAX_PIECE ? length + 1 : dbf_field_size(length);
}

} // namespace

// A byte after each field: a row keeps at most one field more than its
// limit counts.
csv_reader::csv_reader(byte_source& in, std::string_view delimiter, csv_limit limit)
    : in_(in), delim_(delimiter), limit_(limit),
      byte_cap_(limit.characters ? 4 * (limit.record + 1) : limit.record + 1),
      text_(new char[byte_cap_ + limit.record + 2 + SLACK]),
      whole_rows_(delim_.size() == 1 && delim_[0] != '"' && delim_[0] != '\r' && delim_[0] != '\n'),
      field_stops_(static_cast<uint8_t>(delim_[0]), '\r', '\n'), quoted_stops_('"', '\r', '\n') {}

void csv_reader::start_row(csv_row& row) {
    row.clear();
    ends_.clear();
    used_ = cost_ = field_start_ = field_chars_ = 0;
    by_characters_ = quoted_ = false;
}

void csv_reader::place_fields(csv_row& row) {
    for (size_t i = 0, from = 0; i < ends_.size(); from = ends_[i++] + 1)
        row.fields.emplace_back(text_.get() + from, ends_[i] - from);
}

bool csv_reader::overflowed(uint64_t line, size_t field, size_t size, bool quoted) {
    overflow_ = {line, field, size, quoted};
    skipping_ = true;
    return false;
}

void csv_reader::count_characters() {
    by_characters_ = true;
    cost_ = 0;
    for (size_t i = 0, from = 0; i < ends_.size(); from = ends_[i++] + 1)
        cost_ += field_size(characters(text_.get() + from, ends_[i] - from));
    field_chars_ = characters(text_.get() + field_start_, used_ - field_start_);
}

// The fields so far, the current one not empty, as a record.
bool csv_reader::fits() {
    size_t length = used_ - field_start_;
    if (!by_characters_) {
        if (cost_ + field_size(length) <= limit_.record) return true;
        if (!limit_.characters) return overflowed(field_line_, ends_.size() + 1, length, quoted_);
        count_characters();
    }
    if (used_ - ends_.size() < byte_cap_ && cost_ + field_size(field_chars_) <= limit_.record)
        return true;
    // Only bytes that are not UTF-8 reach the cap first: a character
    // takes at most four of them.
    return overflowed(field_line_, ends_.size() + 1, std::max(field_chars_, (length + 3) / 4),
                      quoted_);
}

bool csv_reader::add(const uint8_t* p, size_t n, size_t readable) {
    if (skipping_) return true;
    auto text = reinterpret_cast<const char*>(p);
    bool whole;
    if (!by_characters_) {
        whole = cost_ + field_size(used_ - field_start_ + n) <= limit_.record;
    } else {
        size_t chars = characters(text, n);
        whole = used_ - ends_.size() + n < byte_cap_ &&
                cost_ + field_size(field_chars_ + chars) <= limit_.record;
        if (whole) field_chars_ += chars;
    }
    if (whole) {
        // A short run goes in one copy of sixteen bytes where they can be read.
        if (n <= SLACK && readable >= SLACK)
            std::memcpy(text_.get() + used_, text, SLACK);
        else
            std::memcpy(text_.get() + used_, text, n);
        used_ += n;
        return true;
    }
    // The row stops inside these bytes, or goes on counted by characters:
    // byte by byte, so that it stops at the same byte however the text
    // came in.
    for (size_t i = 0; i < n; ++i) {
        text_[used_++] = text[i];
        if (by_characters_) field_chars_ += (p[i] & 0xC0) != 0x80;
        if (!fits()) return false;
    }
    return true;
}

bool csv_reader::save_field(csv_row& row, bool last) {
    if (skipping_) return true;
    size_t length = used_ - field_start_;
    std::string_view text(text_.get() + field_start_, length);
    ends_.push_back(used_);
    row.lines.push_back(field_line_);
    text_[used_++] = 0; // the byte between it and the next
    bool quoted = quoted_;
    size_t chars = field_chars_;
    field_start_ = used_;
    field_chars_ = 0;
    quoted_ = false;
    // The last field was counted as it grew, but an empty one, which is
    // stored too (its length byte alone) and counted here.
    if (last && length > 0) return true;
    cost_ += field_size(by_characters_ ? chars : length);
    if (cost_ <= limit_.record) return true;
    if (!by_characters_ && limit_.characters) {
        count_characters();
        if (cost_ <= limit_.record) return true;
    }
    size_t size = limit_.characters ? characters(text.data(), length) : length;
    return overflowed(row.lines.back(), ends_.size(), size, quoted);
}

int csv_reader::delimiter_at(const uint8_t* p, const uint8_t* end, bool ended) const {
    size_t n = delim_.size();
    if (n == 1) return 1;
    if (static_cast<size_t>(end - p) < n) return ended ? 0 : -1;
    return std::memcmp(p, delim_.data(), n) == 0 ? 1 : 0;
}

// Takes bytes from p on in the states of the reference reader, whole runs
// of field text at a time, until the buffer ends (end; ended: nothing
// follows it), a row is complete, a row no longer fits, or the next step
// needs want bytes from p.
csv_reader::stop csv_reader::scan(const uint8_t*& p, const uint8_t* end, bool ended, csv_row& row,
                                  size_t& want) {
    const uint8_t lead = static_cast<uint8_t>(delim_[0]);
    // Bytes a line end at p takes (CR LF is one), 0 when the next buffer must tell.
    auto line_end = [&] {
        if (*p == '\n') return 1;
        if (p + 1 < end) return p[1] == '\n' ? 2 : 1;
        return ended ? 1 : 0;
    };
    while (p < end) {
        switch (s_) {
        case state::start_record:
            if (*p == '\n' || *p == '\r') {
                int n = line_end();
                if (n == 0) return want = 2, stop::lookahead;
                p += n;
                ++line_;
                continue;
            }
            row.line = field_line_ = line_;
            s_ = state::start_field;
            continue;
        case state::start_field:
            if (*p == '"') {
                ++p;
                quote_line_ = line_;
                quoted_ = true;
                s_ = state::in_quoted;
                continue;
            }
            break;
        case state::in_field: {
            // Unquoted fields one after the other without a change of
            // state, as long as each starts with field text.
            bool next = true;
            while (next) {
                const uint8_t* q = field_stops_.find(p, end);
                bool ok =
                    q == p || add(p, static_cast<size_t>(q - p), static_cast<size_t>(end - p));
                p = q;
                if (!ok) return stop::overflow;
                if (p == end) return stop::buffer;
                if (*p != lead || delim_.size() != 1) break;
                ++p;
                ok = save_field(row, false);
                field_line_ = line_;
                next = p < end && *p != '"' && *p != lead && *p != '\r' && *p != '\n';
                if (!next) s_ = state::start_field;
                if (!ok) return stop::overflow;
            }
            if (!next) continue;
            break;
        }
        case state::in_quoted: {
            const uint8_t* q = quoted_stops_.find(p, end);
            bool ok = q == p || add(p, static_cast<size_t>(q - p), static_cast<size_t>(end - p));
            p = q;
            if (!ok) return stop::overflow;
            if (p == end) return stop::buffer;
            if (*p == '"') {
                ++p;
                s_ = state::quote_in_quoted;
                continue;
            }
            // A line end between quotes is the field's text.
            int n = line_end();
            if (n == 0) return want = 2, stop::lookahead;
            ++line_;
            ok = add(p, static_cast<size_t>(n), static_cast<size_t>(end - p));
            p += n;
            if (!ok) return stop::overflow;
            continue;
        }
        case state::quote_in_quoted:
            if (*p == '"') {
                bool ok = add(p, 1, static_cast<size_t>(end - p));
                ++p;
                s_ = state::in_quoted;
                if (!ok) return stop::overflow;
                continue;
            }
            break;
        }
        // Outside quotes: a line end, the delimiter or the field's text.
        if (*p == '\n' || *p == '\r') {
            int n = line_end();
            if (n == 0) return want = 2, stop::lookahead;
            p += n;
            ++line_;
            bool fits = save_field(row, true);
            s_ = state::start_record;
            if (!skipping_) return place_fields(row), stop::row;
            skipping_ = false;                // the rest of a row that did not fit is gone
            if (!fits) return stop::overflow; // its empty last field was a byte too many
            start_row(row);
            continue;
        }
        if (*p == lead) {
            int d = delimiter_at(p, end, ended);
            if (d < 0) return want = delim_.size(), stop::lookahead;
            if (d > 0) {
                p += delim_.size();
                bool ok = save_field(row, false);
                field_line_ = line_;
                s_ = state::start_field;
                if (!ok) return stop::overflow;
                continue;
            }
            // The first byte of something else: field text.
            bool ok = add(p, 1, static_cast<size_t>(end - p));
            ++p;
            s_ = state::in_field;
            if (!ok) return stop::overflow;
            continue;
        }
        // Field text, taken with the run it starts.
        s_ = state::in_field;
    }
    return stop::buffer;
}

namespace {

// Where the delimiter's byte lies among up to 64 bytes, where a CR or LF,
// and which bytes are 0x80 or above: bit i for byte i.
struct stop_bits {
    uint64_t delimiters = 0, line_ends = 0, high = 0;
};

stop_bits find_stops(const uint8_t* p, size_t n, uint8_t lead) {
    stop_bits b;
    for (size_t i = 0; i < n; ++i) {
        b.delimiters |= static_cast<uint64_t>(p[i] == lead) << i;
        b.line_ends |= static_cast<uint64_t>(p[i] == '\r' || p[i] == '\n') << i;
        b.high |= static_cast<uint64_t>(p[i] >= 0x80) << i;
    }
    return b;
}

// The same for 64 bytes, sixteen at a time.
[[gnu::always_inline]] inline stop_bits find_stops_64(const uint8_t* p, uint8_t lead) {
    const byte_block d = byte_block{} + lead;
    auto bits = [](auto lanes, unsigned i) {
        return static_cast<uint64_t>(block_bits(reinterpret_cast<byte_block>(lanes))) << (16 * i);
    };
    stop_bits b;
    for (unsigned i = 0; i < 4; ++i) {
        byte_block x = load_block(p + 16 * i);
        b.delimiters |= bits(x == d, i);
        b.line_ends |= bits((x == '\r') | (x == '\n'), i);
        b.high |= bits(x, i);
    }
    return b;
}

// The bits below the lowest one set in b (all of them when none is).
uint64_t below_lowest(uint64_t b) {
    return b ? (b & (0 - b)) - 1 : ~uint64_t{0};
}

} // namespace

bool csv_reader::whole_row(const uint8_t* p, const uint8_t* end, csv_row& row, size_t& taken) {
    const uint8_t lead = static_cast<uint8_t>(delim_[0]);
    // A row of L bytes takes at least L + 1 in the record: its line end
    // lies before most.
    const uint8_t* most = static_cast<size_t>(end - p) > limit_.record ? p + limit_.record : end;
    const uint8_t* field = p;
    size_t longest = 0;
    bool quote = false;
    uint64_t high = 0;
    auto add_field = [&](const uint8_t* at) {
        auto length = static_cast<size_t>(at - field);
        longest = std::max(longest, length);
        quote |= *field == '"';
        row.fields.emplace_back(reinterpret_cast<const char*>(field), length);
        field = at + 1;
    };
    for (const uint8_t* block = p; block < most; block += 64) {
        auto n = static_cast<size_t>(most - block);
        stop_bits b = end - block >= 64 ? find_stops_64(block, lead) : find_stops(block, n, lead);
        if (n < 64) {
            b.delimiters &= (uint64_t{1} << n) - 1;
            b.line_ends &= (uint64_t{1} << n) - 1;
        }
        uint64_t before = below_lowest(b.line_ends);
        high |= b.high & before;
        for (uint64_t d = b.delimiters & before; d != 0; d &= d - 1)
            add_field(block + std::countr_zero(d));
        if (row.size() > WHOLE_ROW_FIELDS) break;
        if (b.line_ends == 0) continue;
        // A blank line, or a CR whose next byte is still to come: the
        // states take it.
        const uint8_t* at = block + std::countr_zero(b.line_ends);
        if (at == p || (*at == '\r' && at + 1 == end)) break;
        add_field(at);
        if (quote) {
            row.clear();
            return quoted_row(p, end, row, taken);
        }
        // Fields of one piece take a byte more than their text each.
        size_t cost = static_cast<size_t>(at - p) + 1;
        if (longest >= DBF_MAX_PIECE) {
            cost = 0;
            for (std::string_view f : row.fields)
                cost += field_size(f.size());
        }
        if (cost > limit_.record) break;
        row.line = line_++;
        row.ascii = high == 0;
        taken = static_cast<size_t>(at - p) + (*at == '\r' && at[1] == '\n' ? 2 : 1);
        return true;
    }
    row.clear();
    return false;
}

bool csv_reader::quoted_row(const uint8_t* p, const uint8_t* end, csv_row& row, size_t& taken) {
    const uint8_t lead = static_cast<uint8_t>(delim_[0]);
    char* text = text_.get();
    size_t used = 0, cost = 0;
    // Every field takes a byte more than its text: text and the bytes
    // between fields reach the limit before the row does.
    auto copy = [&](const uint8_t* from, const uint8_t* to) {
        auto n = static_cast<size_t>(to - from);
        if (used + n >= limit_.record) return false;
        if (n <= SLACK && end - from >= static_cast<ptrdiff_t>(SLACK))
            std::memcpy(text + used, from, SLACK);
        else
            std::memcpy(text + used, from, n);
        used += n;
        return true;
    };
    for (const uint8_t* at = p;;) {
        size_t start = used;
        if (at < end && *at == '"') {
            // Quoted text up to the quote that closes it, a doubled quote
            // standing for one.
            for (++at;;) {
                const uint8_t* q = quoted_stops_.find(at, end);
                if (q == end || *q != '"' || !copy(at, q + 1)) return row.clear(), false;
                at = q + 1;
                if (at == end || *at != '"') break;
                ++at;
            }
            --used; // the closing quote
            if (at == end || (*at != lead && *at != '\r' && *at != '\n')) return row.clear(), false;
        } else {
            const uint8_t* q = field_stops_.find(at, end);
            if (q == end || !copy(at, q)) return row.clear(), false;
            at = q;
        }
        size_t length = used - start;
        cost += field_size(length);
        if (cost > limit_.record) return row.clear(), false;
        if (row.size() == WHOLE_ROW_FIELDS) return row.clear(), false;
        row.fields.emplace_back(text + start, length);
        text[used++] = 0; // the byte between it and the next
        if (*at == lead) {
            ++at;
            continue;
        }
        // A blank line, or a CR whose next byte is still to come: the
        // states take it.
        if (at == p || (*at == '\r' && at + 1 == end)) return row.clear(), false;
        row.line = line_++;
        taken = static_cast<size_t>(at - p) + (*at == '\r' && at[1] == '\n' ? 2 : 1);
        return true;
    }
}

csv_reader::status csv_reader::at_end(csv_row& row) {
    state s = s_;
    s_ = state::start_record;
    bool skipped = skipping_;
    skipping_ = false;
    if (s == state::in_quoted) return status::open_quote;
    if (s == state::start_record || skipped) return status::end;
    // The last line had no line end.
    if (!save_field(row, true)) {
        skipping_ = false;
        return status::too_long;
    }
    place_fields(row);
    return status::row;
}

csv_reader::status csv_reader::next(csv_row& row) {
    start_row(row);
    if (!bom_checked_) {
        bom_checked_ = true;
        skip_bom(in_);
    }
    if (whole_rows_ && s_ == state::start_record && !skipping_) {
        // The bytes a peek showed stay where they are until the next one.
        std::span<const uint8_t> buf = rest_.empty() ? in_.peek(1) : rest_;
        size_t taken = 0;
        if (whole_row(buf.data(), buf.data() + buf.size(), row, taken)) {
            in_.take(taken);
            rest_ = buf.subspan(taken);
            return status::row;
        }
    }
    rest_ = {};
    size_t want = 1;
    for (;;) {
        std::span<const uint8_t> buf = in_.peek(want);
        if (buf.empty()) return at_end(row);
        const uint8_t* start = buf.data();
        const uint8_t* p = start;
        size_t need = 1;
        stop st = scan(p, start + buf.size(), buf.size() < want, row, need);
        in_.take(static_cast<size_t>(p - start));
        want = st == stop::lookahead ? need : 1;
        if (st == stop::row) return status::row;
        if (st == stop::overflow) return status::too_long;
    }
}

bool line_reader::next(std::string& line) {
    static const byte_set line_ends('\r', '\n', '\n');
    line.clear();
    if (cut_) return false;
    if (!bom_checked_) {
        bom_checked_ = true;
        skip_bom(in_);
    }
    for (bool any = false;; any = true) {
        std::span<const uint8_t> buf = in_.peek(1);
        if (buf.empty()) return any;
        const uint8_t* p = buf.data();
        const uint8_t* end = p + buf.size();
        const uint8_t* q = line_ends.find(p, end);
        size_t run = static_cast<size_t>(q - p), keep = std::min(run, most_ - line.size());
        line.append(reinterpret_cast<const char*>(p), keep);
        if (keep < run) {
            in_.take(keep);
            return cut_ = true; // the rest is not read
        }
        if (q == end) {
            in_.take(run);
            continue;
        }
        bool cr = *q == '\r';
        in_.take(run + 1);
        if (cr) {
            std::span<const uint8_t> after = in_.peek(1);
            if (!after.empty() && after[0] == '\n') in_.take(1);
        }
        return true;
    }
}

size_t utf8_characters(std::string_view s) {
    return characters(s.data(), s.size());
}
