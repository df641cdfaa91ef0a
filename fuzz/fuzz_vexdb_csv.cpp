// vexdb's CSV reader: the same rows, stops and places whether the text
// comes whole or in pieces of any size, and every row it gives fits the
// record it was limited to.
// Input: byte 0 chooses the delimiter (bits 0-2), whether characters or
// bytes count (bit 3) and the limit (bits 4-7); byte 1 seeds the sizes of
// the pieces; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbf/record.h"
#include "vexdb_support.h"

namespace {

const std::string DELIMITERS[] = {",",        ";",        "\t",           "a",
                                  "\xC3\xA9", "\xC2\xA7", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
const size_t LIMITS[] = {4094, 1, 2, 7, 40, 255, 256, 600};

// Hands out the text in pieces of seeded sizes, never fewer bytes than
// asked for unless the text ends.
class piece_source : public byte_source {
  public:
    piece_source(const uint8_t* data, size_t size, uint32_t seed)
        : data_(data), size_(size), seed_(seed) {}
    std::span<const uint8_t> peek(size_t want) override {
        while (shown_ - pos_ < want && shown_ < size_) {
            seed_ = seed_ * 1103515245u + 12345u;
            uint32_t r = seed_ >> 16;
            size_t piece = r % 8 == 0 ? 1 + r % 4096 : 1 + r % 9;
            shown_ = std::min(size_, shown_ + piece);
        }
        return {data_ + pos_, shown_ - pos_};
    }
    void take(size_t n) override { pos_ += n; }

  private:
    const uint8_t* data_;
    size_t size_, pos_ = 0, shown_ = 0;
    uint32_t seed_;
};

// What the fields take in a record, counted as the limit counts them:
// every field, an empty last one too.
size_t record_size(const std::vector<std::string>& fields, bool characters) {
    size_t count = fields.size(), total = 0;
    for (size_t i = 0; i < count; ++i)
        total += dbf_field_size(characters ? utf8_characters(fields[i]) : fields[i].size());
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string& delimiter = DELIMITERS[data[0] & 7];
    const csv_limit limit{LIMITS[data[0] >> 4 & 7], (data[0] & 8) != 0};
    memory_source whole_source({data + 2, size - 2});
    piece_source pieces(data + 2, size - 2, data[1]);
    auto whole = fuzz_csv_events(whole_source, delimiter, limit);
    if (fuzz_csv_events(pieces, delimiter, limit) != whole) __builtin_trap();
    uint64_t line = 1;
    for (const auto& e : whole) {
        if (e.status == csv_reader::status::too_long) {
            if (e.overflow.field == 0 || e.overflow.line < line) __builtin_trap();
            line = e.overflow.line;
        }
        if (e.status != csv_reader::status::row) continue;
        // Rows in the order of their lines, fields too, each row within
        // its limit.
        if (e.fields.empty() || e.lines.size() != e.fields.size() || e.line < line ||
            e.lines[0] != e.line)
            __builtin_trap();
        for (size_t i = 1; i < e.lines.size(); ++i)
            if (e.lines[i] < e.lines[i - 1]) __builtin_trap();
        if (record_size(e.fields, limit.characters) > limit.record) __builtin_trap();
        line = e.lines.back();
    }
    return 0;
}
