// Data records: fields laid out as pieces and read back, against bytes
// built by hand from the file layout.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dbf/record.h"
#include "support/child.h"
#include "support/expected.h"

namespace {

// Lays fields out with dbf_put_fields and reads them back with dbf_read_fields, or piece by piece
// with dbf_piece_reader. A piece is a length byte and up to 255 bytes; a longer field goes on in
// further pieces that begin with 0x14. The put helper returns just the data part of a record,
// without a header word, and passes on the too-long flag when asked. The tests check exact bytes
// and sizes first, then the round trip, the continuation rule and damaged or empty data.
std::string put(const std::vector<std::string>& fields, bool* too_long = nullptr) {
    std::vector<std::string_view> views(fields.begin(), fields.end());
    std::array<uint8_t, DBF_MAX_RECORD> out{};
    dbf_record_size r = dbf_put_fields(views, out);
    if (too_long) *too_long = r.too_long;
    return std::string(reinterpret_cast<const char*>(out.data()), r.data_length);
}

std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Drops the two-byte header word that data_record puts first, so the result compares directly with
// what put returns.
std::string data_of(const std::vector<std::string>& fields) {
    return data_record(fields).substr(2);
}

struct layout_case {
    const char* name;
    std::vector<std::string> fields;
    std::string data;
};

TEST(DbfRecord, FieldsAreLaidOutAsPieces) {
    // A continuation's length byte counts its 0x14 mark. 300 bytes are split into 255 and 45, and
    // the second length is 45 + 1 = 46, or 0x2E. Strings holding zero bytes are given an explicit
    // length, as they would otherwise end at the first zero.
    const layout_case cases[] = {
        {"two short fields",
         {"ab", "c"},
         std::string("\x02"
                     "ab"
                     "\x01"
                     "c")},
        {"empty field before another", {"", "x"}, std::string("\x00\x01x", 3)},
        {"last empty field is kept",
         {"a", ""},
         std::string("\x01"
                     "a"
                     "\x00",
                     3)},
        {"only an empty field is its length byte", {""}, std::string(1, '\0')},
        {"two empty fields keep both", {"", ""}, std::string(2, '\0')},
        {"no fields give nothing", {}, ""},
        {"255 bytes is one piece", {std::string(255, 'x')}, data_of({std::string(255, 'x')})},
        {"256 bytes", {std::string(256, 'y')}, "\xFF" + std::string(255, 'y') + "\x02\x14y"},
        {"300 bytes",
         {std::string(300, 'z')},
         "\xFF" + std::string(255, 'z') + "\x2E\x14" + std::string(45, 'z')},
        {"1000 bytes", {std::string(1000, 'w')}, data_of({std::string(1000, 'w')})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(put(c.fields)), hex(c.data)) << c.name;
    EXPECT_EQ(dbf_field_size(0), 1u);
    EXPECT_EQ(dbf_field_size(255), 256u);
    EXPECT_EQ(dbf_field_size(256), 259u);
    // The first piece holds 255 bytes and a continuation only 254, each with its overhead: 509
    // bytes take 256 + 2 + 254 = 512. The 510th byte opens a third piece, adding a length byte, a
    // mark and itself, hence 515.
    EXPECT_EQ(dbf_field_size(509), 512u);
    EXPECT_EQ(dbf_field_size(510), 515u);
}

TEST(DbfRecord, DataOf4094BytesFitsAndOneMoreDoesNot) {
    // 16 fields of 255 bytes take 4096 bytes; 4094 = 15 * 256 + 254.
    std::vector<std::string> fields(15, std::string(255, 'a'));
    fields.push_back(std::string(253, 'b'));
    // Starts as true so that the check for false proves the flag was written.
    bool too_long = true;
    EXPECT_EQ(put(fields, &too_long).size(), 4094u);
    EXPECT_FALSE(too_long);
    fields.back() += 'c';
    // A refused record reports a data length of 0, so no partly laid out fields come back.
    EXPECT_EQ(put(fields, &too_long), "");
    EXPECT_TRUE(too_long);
}

TEST(DbfRecord, FieldsComeBackWithContinuedPiecesJoined) {
    std::vector<std::string> fields = {"",
                                       std::string(255, 'p'),
                                       std::string(256, 'q'),
                                       std::string(1000, 'r'),
                                       "\xC3\xA9t\xC3\xA9",
                                       "end"};
    std::string data = put(fields);
    // Holds stale text and one element more than the record has fields, so the reader must replace
    // old content and its count, not the vector's size, tells how many are valid.
    std::vector<std::string> back = {"left over from before", "and more", "x", "y", "z", "w", "v"};
    dbf_fields_read r = dbf_read_fields(bytes(data), back);
    EXPECT_EQ(r.count, fields.size());
    // Counts fields, not pieces: the 1000-byte field alone needs three continuations (254 + 254 +
    // 237 after the first 255), yet adds one. The field of exactly 255 bytes is not continued,
    // since the next piece doesn't begin with 0x14.
    EXPECT_EQ(r.continued, 2u);
    EXPECT_FALSE(r.damaged);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(back[i], fields[i]) << i;
}

TEST(DbfRecord, OnlyAPieceAfterAFullPieceContinues) {
    // 0x14 after a short piece is a field of its own, byte included; a
    // further piece of 255 bytes may itself be continued.
    std::string short_then_14 = "\x01"
                                "a"
                                "\x02\x14"
                                "b";
    // The middle piece is full at 255 bytes with its mark included, so the third piece still
    // belongs to the same field: 255 + 254 + 1 = 510 bytes.
    std::string chain = "\xFF" + std::string(255, 'a') + "\xFF\x14" + std::string(254, 'b') +
                        "\x02\x14"
                        "c";
    std::vector<std::string> back;
    dbf_fields_read r = dbf_read_fields(bytes(short_then_14), back);
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(back[1], "\x14"
                       "b");
    r = dbf_read_fields(bytes(chain), back);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.continued, 1u);
    EXPECT_EQ(back[0], std::string(255, 'a') + std::string(254, 'b') + "c");
}

TEST(DbfRecord, APieceRunningPastTheRecordGivesWhatIsThere) {
    // The second piece claims 9 bytes where 2 remain. The literal is split because "b" and "c" are
    // hex digits and would otherwise join the escape.
    std::string data = "\x01"
                       "a"
                       "\x09"
                       "bc";
    std::vector<std::string> back;
    dbf_fields_read r = dbf_read_fields(bytes(data), back);
    EXPECT_TRUE(r.damaged);
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(back[1], "bc");
    // The piece reader marks only the short piece as cut and then stops, instead of stepping on by
    // the claimed length.
    dbf_piece_reader pieces(bytes(data));
    dbf_piece p;
    ASSERT_TRUE(pieces.next(p));
    EXPECT_FALSE(p.cut);
    ASSERT_TRUE(pieces.next(p));
    EXPECT_TRUE(p.cut);
    EXPECT_EQ(p.bytes.size(), 2u);
    EXPECT_FALSE(pieces.next(p));
}

TEST(DbfRecord, AnEmptyRecordHasNoFields) {
    std::vector<std::string> back;
    // No bytes at all means no fields, while a single zero length byte is one empty field.
    EXPECT_EQ(dbf_read_fields({}, back).count, 0u);
    EXPECT_EQ(dbf_read_fields(bytes(std::string(1, '\0')), back).count, 1u);
    EXPECT_EQ(back[0], "");
}

} // namespace
