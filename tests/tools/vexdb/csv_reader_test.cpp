// The CSV reader takes a row found whole in its input in one pass and any
// other through its states: both give the same rows, lines and stops
// whatever the sizes of the pieces the text comes in. And a row laid out
// straight into the output is the record laid out field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "charset/cp850_utf8.h"
#include "csv_reader.h"
#include "db_text.h"
#include "dbf/record.h"
#include "table_file.h"

namespace {

// The text in pieces of one size: a row found whole in a piece is taken in
// one pass, one that crosses into the next goes through the states.
class piece_source : public byte_source {
  public:
    piece_source(std::string_view text, size_t piece) : text_(text), piece_(piece) {}
    std::span<const uint8_t> peek(size_t want) override {
        while (shown_ - pos_ < want && shown_ < text_.size())
            shown_ = std::min(text_.size(), shown_ + piece_);
        return {reinterpret_cast<const uint8_t*>(text_.data()) + pos_, shown_ - pos_};
    }
    void take(size_t n) override { pos_ += n; }

  private:
    std::string_view text_;
    size_t piece_, pos_ = 0, shown_ = 0;
};

// Everything the reader gives, as one string: each row's fields with the
// line each starts on, and each stop with where it lies.
std::string events(byte_source& in, std::string_view delimiter, csv_limit limit) {
    csv_reader reader(in, delimiter, limit);
    csv_row row;
    std::string out;
    for (;;) {
        switch (reader.next(row)) {
        case csv_reader::status::row:
            out += "row " + std::to_string(row.line) + ":";
            for (size_t i = 0; i < row.size(); ++i)
                out += " " + std::to_string(row.line_of(i)) + "[" + std::string(row.field(i)) + "]";
            out += "\n";
            break;
        case csv_reader::status::too_long: {
            const csv_overflow& v = reader.overflow();
            out += "too long " + std::to_string(v.line) + " field " + std::to_string(v.field) +
                   " size " + std::to_string(v.size) + (v.quoted ? " quoted" : "") + "\n";
            break;
        }
        case csv_reader::status::open_quote:
            return out + "open quote " + std::to_string(reader.quote_line()) + "\n";
        case csv_reader::status::end:
            return out + "end\n";
        }
    }
}

std::string whole(std::string_view text, std::string_view delimiter, csv_limit limit = {}) {
    memory_source in({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return events(in, delimiter, limit);
}

std::string in_pieces(std::string_view text, size_t piece, std::string_view delimiter,
                      csv_limit limit = {}) {
    piece_source in(text, piece);
    return events(in, delimiter, limit);
}

// Whole and in pieces of every size up to most.
void expect_same_in_pieces(const std::string& text, std::string_view delimiter, csv_limit limit,
                           size_t most) {
    std::string expected = whole(text, delimiter, limit);
    for (size_t piece = 1; piece <= std::min(most, text.size()); ++piece)
        ASSERT_EQ(in_pieces(text, piece, delimiter, limit), expected)
            << "pieces of " << piece << " of: " << text;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// A row of fields of `width` bytes (one of them `unit` repeated) whose
// record takes `cost` bytes, the last field making up the rest.
std::string row_costing(size_t cost, std::string_view unit, size_t width) {
    std::string row, field = repeat(unit, width);
    size_t taken = 0;
    while (taken + 2 * (width + 1) <= cost) {
        row += field + ",";
        taken += width + 1;
    }
    return row + repeat("z", cost - taken - 1);
}

// What the fields of an unquoted row take in a record, by characters.
size_t record_cost(std::string_view row) {
    size_t total = 0;
    for (size_t from = 0;;) {
        size_t comma = std::min(row.find(',', from), row.size());
        total += dbf_field_size(utf8_characters(row.substr(from, comma - from)));
        if (comma == row.size()) return total;
        from = comma + 1;
    }
}

TEST(VexdbCsvReader, RowsAreThoseOfTheStates) {
    // What a row of each kind gives, whichever way it was taken.
    struct {
        const char* text;
        const char* rows;
    } cases[] = {
        {"a,b,c\n1,2,3\n", "row 1: 1[a] 1[b] 1[c]\nrow 2: 2[1] 2[2] 2[3]\nend\n"},
        {"a,b\r\nc,d\re,f", "row 1: 1[a] 1[b]\nrow 2: 2[c] 2[d]\nrow 3: 3[e] 3[f]\nend\n"},
        {"\n\r\n,\n,,\n", "row 3: 3[] 3[]\nrow 4: 4[] 4[] 4[]\nend\n"},
        {"\"a,b\",\"c\"\"d\",\"\"\n", "row 1: 1[a,b] 1[c\"d] 1[]\nend\n"},
        {"x\"y,\"z\"w,\"q\" ,\"\"\"\"\n", "row 1: 1[x\"y] 1[zw] 1[q ] 1[\"]\nend\n"},
        {"\"a\nb\",c\nd\n", "row 1: 1[a\nb] 2[c]\nrow 3: 3[d]\nend\n"},
        {"a,\"b\r\n", "open quote 1\n"},
        {"\xEF\xBB\xBF\"a\",b\r", "row 1: 1[a] 1[b]\nend\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole(c.text, ","), c.rows) << c.text;
        expect_same_in_pieces(c.text, ",", {}, 64);
    }
}

TEST(VexdbCsvReader, TrickyTextReadsTheSameInPiecesOfEverySize) {
    const std::string texts[] = {
        "Name,Street\nAna G\xC3\xB3mez,\"Flat 3, The Maltings\"\r\n\"Cora \"\"Cee\"\"\",12 Mill\r",
        "\"a\"b,c\n\"a\"\"\",b\n\"\",\"\"\n,\"\"\n\"q\"\r\"r\",\"s\"\r\n\"t\" ,u\n",
        "a;b\xE2\x82\xAC"
        "c\n\xE2\x82\xAC\xE2\x82\xAC\n\xE2\x82,x\xE2\n",
        "\n\n\r\r\n\"\n\"\n\r\n\"\r\"\r,\r\n\"",
        "a\tb\t\"c\td\"\n\t\n",
    };
    for (const std::string& text : texts)
        for (const char* delimiter : {",", ";", "\t", "\xE2\x82\xAC"})
            for (size_t record : {size_t{DBF_MAX_RECORD}, size_t{1}, size_t{3}, size_t{8}})
                for (bool characters : {true, false})
                    expect_same_in_pieces(text, delimiter, {record, characters}, text.size());
}

TEST(VexdbCsvReader, RowsAtTheRecordLimitFitByBytesOrByCharacters) {
    // ASCII counts the same either way; two-byte characters fit by
    // characters where their bytes alone would not.
    for (size_t cost : {4092, 4093, 4094, 4095, 4096}) {
        for (std::string_view unit : {"a", "\xC3\xA9"}) {
            for (size_t width : {1, 9, 120, 254, 255, 300}) {
                std::string row = row_costing(cost, unit, width);
                for (std::string quote : {"", "\""}) {
                    std::string text = "x\n" + quote + row + quote + "\r\n" + row + "\ny\n";
                    std::string got = whole(text, ",");
                    // Quoted, the row is one field.
                    bool fits_unquoted = record_cost(row) <= DBF_MAX_RECORD;
                    bool fits = quote.empty()
                                    ? fits_unquoted
                                    : dbf_field_size(utf8_characters(row)) <= DBF_MAX_RECORD;
                    EXPECT_EQ(got.find("too long 2") == std::string::npos, fits)
                        << cost << " " << width << " " << quote << unit;
                    EXPECT_EQ(got.find("too long 3") == std::string::npos, fits_unquoted);
                    for (size_t piece : {1, 7, 64, 4093, 4096, 8191})
                        EXPECT_EQ(in_pieces(text, piece, ","), got);
                    csv_limit bytes{DBF_MAX_RECORD, false};
                    for (size_t piece : {1, 64, 4096})
                        EXPECT_EQ(in_pieces(text, piece, ",", bytes), whole(text, ",", bytes));
                }
            }
        }
    }
}

// The record of fields as lay_out_data_record gives it after encode, or
// empty when a field cannot be encoded or laid out; longest gets the most
// bytes a field takes encoded.
std::string record_by_fields(const std::vector<std::string_view>& fields, db_text_encoder& enc,
                             size_t& longest) {
    std::vector<std::string> encoded(fields.size());
    std::vector<std::string_view> views;
    longest = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t at = 0;
        if (!enc.encode(fields[i], encoded[i], at).empty()) return "";
        views.push_back(encoded[i]);
        longest = std::max(longest, encoded[i].size());
    }
    record_room record;
    size_t size = 0;
    if (lay_out_data_record(views, record, size)) return "";
    return std::string(reinterpret_cast<const char*>(record.data()), size);
}

TEST(VexdbCsvReader, ARowPutInOneGoIsTheRecordLaidOutFieldByField) {
    const std::string rows[] = {
        "a,b,c",
        ",,",
        "J\xC3\xBCrgen M\xC3\xBCller,Z\xC3\xBCrich,\xC3\x85se \xC3\x98"
        "deg\xC3\xA5rd",
        repeat("x", 254) + ",\xC3\xA9" + repeat("y", 254),
        repeat("x", 255) + "," + repeat("\xC3\xA9", 255),
        repeat("x", 256) + ",b",
        "a,\x14"
        "b,c",
        "a,\xE2\x82\xAC,c",
        "a,\xC3,c",
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9,\xC3\xA9",
        row_costing(4094, "a", 9),
        row_costing(4095, "a", 9),
        row_costing(4094, "\xC3\xA9", 9),
        // Forms that are not UTF-8: overlong, surrogate, past U+10FFFF, cut.
        "a,\xC0\x80,\xC1\xBF",
        "\xE0\x80\x80,b",
        "\xED\xA0\x80,b",
        "\xF4\x90\x80\x80,b",
        "\xC3\xA9\xC3,b",
        "\xC3\xA9\x80,b",
        // Two-byte characters the code page lacks.
        "\xC5\x91,b",
        "a,\xD0\x96",
        "\xDF\xBF,b",
    };
    // Every character the code page has, in fields of every length up to
    // twenty.
    std::string all;
    for (unsigned c = 0x80, length = 0; c < 0x100; ++c) {
        char form[4];
        all.append(form, cp850_to_utf8(static_cast<uint8_t>(c), form));
        if (++length == c % 21) {
            all += ",";
            length = 0;
        }
    }
    std::vector<std::string> table(std::begin(rows), std::end(rows));
    table.push_back(all);
    text_choice cp850, latin1{"ISO-8859-1", true, false}, raw{"CP850", false, true};
    for (const text_choice& choice : {cp850, latin1, raw}) {
        for (const std::string& text : table) {
            db_text_encoder enc(choice, false);
            memory_source in({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            csv_reader reader(in, ",", {size_t{1} << 20, false});
            csv_row row;
            ASSERT_EQ(reader.next(row), csv_reader::status::row);
            size_t longest = 0;
            std::string expected = record_by_fields(row.fields, enc, longest);
            byte_writer out(-1, 1 << 16);
            char* start = out.room(0);
            bool put = put_data_run(row.fields, row.ascii, enc, out);
            std::string got(start, static_cast<size_t>(out.room(0) - start));
            if (put)
                EXPECT_EQ(got, expected) << choice.encoding << " " << text;
            else
                EXPECT_TRUE(got.empty()) << text;
            // A row of one piece a field that needs no fault told goes in
            // one go where the tables or nothing convert it, as long as its
            // text alone would fit.
            bool simple = !expected.empty() && longest <= 255 &&
                          text.size() + 1 <= DBF_MAX_RECORD &&
                          text.find('\x14') == std::string::npos &&
                          (choice.raw || choice.encoding == "CP850" || is_ascii(text));
            EXPECT_EQ(put, simple) << choice.encoding << " " << text;
        }
    }
}

} // namespace
