// spoolet end to end: database files in, text lines, messages and exit
// statuses out, byte for byte.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace fx;

namespace {

struct conversion_case {
    const char* name;
    std::vector<std::string> options; // DATA is added as the file name
    std::string records;              // everything after the header block
    std::string text;                 // the text file expected
    unsigned count;                   // the records reported
};
void PrintTo(const conversion_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string f255(255, 'x');
const std::string f300 = std::string(255, 'p') + std::string(45, 'q');

const conversion_case conversions[] = {
    {"header_only", {}, "", "", 0},
    {"ab_c", {}, bytes({0x05, 0x10, 0x02, 'a', 'b', 0x01, 'c'}), "ab,c\r\n", 1},
    {"ab_c_quoted", {"-Q"}, data_record({"ab", "c"}), "\"ab\",\"c\"\r\n", 1},
    {"lower_q_is_Q", {"-q"}, data_record({"ab", "c"}), "\"ab\",\"c\"\r\n", 1},
    {"apostrophe", {"-Q'"}, data_record({"it's", "c"}), "'it''s','c'\r\n", 1},
    {"one_quote_field", {"-Q"}, data_record({"\""}), "\"\"\"\"\r\n", 1},
    // The quote character is folded with the command line: -Qa quotes with A.
    {"folded_quote_char", {"-Qa"}, data_record({"AaA"}), "AAAaAAA\r\n", 1},
    {"quoted_empty_fields", {"-Q"}, data_record({"", ""}), "\"\",\"\"\r\n", 1},
    {"zero_length_record", {}, record(1, ""), "\r\n", 1},
    {"empty_fields", {}, data_record({"", "", "z"}), ",,z\r\n", 1},
    {"field_255_one_piece", {}, data_record({f255}), f255 + "\r\n", 1},
    // Pieces are not joined: the second comes out as a field with 0x14.
    {"field_300_two_pieces",
     {},
     record(1, "\xFF" + f300.substr(0, 255) + "\x2E\x14" + f300.substr(255)),
     f300.substr(0, 255) + ",\x14" + f300.substr(255) + "\r\n",
     1},
    // Without -Q nothing is escaped: delimiter, CR and LF go out as they are.
    {"bytes_unchanged",
     {},
     data_record({"a,b", "c\r\nd", std::string("\0\x80\xFF", 3)}),
     std::string("a,b,c\r\nd,\0\x80\xFF\r\n", 14),
     1},
    {"quoted_keeps_crlf", {"-Q"}, data_record({"a,\r\n"}), "\"a,\r\n\"\r\n", 1},
    {"delimiter_folded", {"-Dx"}, data_record({"a", "b"}), "aXb\r\n", 1},
    {"delimiter_tab", {"-D^i"}, data_record({"a", "b"}), "a\tb\r\n", 1},
    {"delimiter_tab_upper", {"-D^I"}, data_record({"a", "b"}), "a\tb\r\n", 1},
    {"delimiter_nul", {"-D^@"}, data_record({"a", "b"}), std::string("a\0b\r\n", 5), 1},
    {"delimiter_caret", {"-D^"}, data_record({"a", "b"}), "a^b\r\n", 1},
    {"delimiter_and_quote", {"-D;", "-Q"}, data_record({"a;b", "c"}), "\"a;b\";\"c\"\r\n", 1},
    // Types other than 1 and 3 are skipped by their length, and not counted;
    // so are descriptive records when no label file is asked for.
    {"skipped_types",
     {},
     record(0, "\x01x") + record(2, std::string(32, '\x03')) + data_record({"one"}) +
         record(4, "\x01y") + record(5, "") + record(15, std::string(4095, '\x01')) +
         labels_record({"Name"}) + data_record({"two"}) + record(7, "\x05"),
     "one\r\ntwo\r\n",
     2},
    {"longest_record",
     {},
     record(1, std::string(1, '\xFF') + std::string(255, 'k') + std::string(4095 - 256, '\x00')),
     std::string(255, 'k') + std::string(4095 - 256, ',') + "\r\n",
     1},
    // A piece that claims more than its record holds gives what is there;
    // the next record is read from its own start.
    {"piece_overruns_record",
     {},
     record(1, "\x05"
               "ab") +
         data_record({"c"}),
     "ab\r\nc\r\n",
     2},
    {"piece_overruns_quoted",
     {"-Q"},
     record(1, "\x05"
               "ab") +
         data_record({"c"}),
     "\"ab\"\r\n\"c\"\r\n",
     2},
    {"second_piece_overruns",
     {},
     record(1, "\x01"
               "a"
               "\x09"
               "b") +
         data_record({"c"}),
     "a,b\r\nc\r\n",
     2},
    {"length_byte_last",
     {},
     record(1, "\x01"
               "a"
               "\x04") +
         data_record({"c"}),
     "a,\r\nc\r\n",
     2},
};

class conversion : public testing::TestWithParam<conversion_case> {};

TEST_P(conversion, text_and_messages) {
    const auto& c = GetParam();
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + c.records);
    auto args = c.options;
    args.push_back("DATA");
    auto r = spoolet(dir, args);
    EXPECT_EQ(r.out,
              spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + converted(c.count));
    EXPECT_EQ(r.status, 0);
    auto text = read_file(dir.file("DATA.TXT"));
    EXPECT_EQ(text, c.text) << hex(text);
}

INSTANTIATE_TEST_SUITE_P(spoolet, conversion, testing::ValuesIn(conversions),
                         [](const auto& info) { return std::string(info.param.name); });

// Records of every size, many of them straddling a refill of the 16384-byte
// database buffer; the expected text comes from the field lists.
TEST(spoolet_records, straddle_refills) {
    std::string db = header_block();
    std::string text;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    unsigned count = 0;
    while (db.size() < 200000) {
        std::vector<std::string> fields;
        unsigned room = (next() % 8 == 0) ? 4095 : 1 + next() % 600;
        unsigned used = 0;
        while (used < room) {
            unsigned n = next() % 256;
            if (used + 1 + n > room) n = room - used - 1;
            std::string f;
            for (unsigned i = 0; i < n; ++i)
                f += static_cast<char>('a' + next() % 26);
            fields.push_back(f);
            used += 1 + n;
        }
        db += data_record(fields);
        for (size_t i = 0; i < fields.size(); ++i)
            text += (i ? "," : "") + fields[i];
        text += "\r\n";
        ++count;
    }
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), db);
    auto r = spoolet(dir, {"DATA"});
    EXPECT_EQ(r.out,
              spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + converted(count));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir.file("DATA.TXT")) == text);
}

// The count is 16 bits wide.
TEST(spoolet_records, count_wraps) {
    std::string db = header_block();
    for (int i = 0; i < 65537; ++i)
        db += record(1, "");
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), db);
    auto r = spoolet(dir, {"DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + converted(1));
    EXPECT_EQ(r.status, 0);
    std::string crlf;
    for (int i = 0; i < 65537; ++i)
        crlf += "\r\n";
    EXPECT_TRUE(read_file(dir.file("DATA.TXT")) == crlf);
}

// Skipped records of exact sizes that bring the file to offset `at`.
std::string filler_to(size_t at) {
    std::string s;
    size_t pos = 56;
    while (at - pos > 4097) {
        s += record(9, std::string(4000, '\x07'));
        pos += 4002;
    }
    if (at > pos) s += record(9, std::string(at - pos - 2, '\x07'));
    return s;
}

struct damaged_case {
    const char* name;
    std::string file; // the whole database file
    std::string failure;
};
void PrintTo(const damaged_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string unexpected_end = failure("Unexpected end of input file");
const std::string not_valid = failure("Input file is not a valid DATA .DBF file");

const damaged_case damaged[] = {
    {"empty_file", "", not_valid},
    {"short_header", header_block().substr(0, 55), not_valid},
    {"other_field_count", header_block().substr(0, 22) + "\x21\x20" + std::string(33, '\x03'),
     not_valid},
    {"stray_byte", header_block() + "\x05", unexpected_end},
    {"cut_in_data",
     header_block() + data_record({"ab"}) + word(1, 5) +
         "\x02"
         "a",
     unexpected_end},
    {"word_without_data", header_block() + data_record({"ab"}) + word(1, 1), unexpected_end},
    {"cut_in_skipped", header_block() + word(6, 4095) + std::string(100, 'x'), unexpected_end},
    // At the refill: the first 16384 bytes end inside a header word, after a
    // header word, or inside a record's data, and the file ends there or
    // a little after.
    {"refill_in_word", header_block() + filler_to(16383) + "\x05", unexpected_end},
    {"refill_after_word", header_block() + filler_to(16382) + word(1, 3), unexpected_end},
    {"refill_in_data", header_block() + filler_to(16380) + word(1, 300) + std::string(250, '\x00'),
     unexpected_end},
    {"refill_word_split",
     header_block() + filler_to(16383) + word(1, 300) + std::string(299, '\x00'), unexpected_end},
};

class damaged_file : public testing::TestWithParam<damaged_case> {};

TEST_P(damaged_file, refused) {
    const auto& c = GetParam();
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), c.file);
    auto r = spoolet(dir, {"DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + c.failure);
    EXPECT_EQ(r.status, 3);
    // The lines converted before the failure were never flushed.
    EXPECT_TRUE(file_exists(dir.file("DATA.TXT")));
    EXPECT_EQ(read_file(dir.file("DATA.TXT")), "");
}

INSTANTIATE_TEST_SUITE_P(spoolet, damaged_file, testing::ValuesIn(damaged),
                         [](const auto& info) { return std::string(info.param.name); });

// A record that straddles the refill and is complete is read whole.
TEST(spoolet_records, header_word_split_by_refill) {
    for (size_t at : {16382u, 16383u, 16384u}) {
        temp_dir dir;
        write_file(dir.file("DATA.DBF"),
                   header_block() + filler_to(at) + data_record({std::string(200, 'w'), "v"}));
        auto r = spoolet(dir, {"DATA"});
        EXPECT_EQ(r.status, 0) << at;
        EXPECT_EQ(read_file(dir.file("DATA.TXT")), std::string(200, 'w') + ",v\r\n") << at;
    }
}

TEST(spoolet_records, every_header_byte_checked) {
    temp_dir dir;
    for (size_t i = 0; i < 56; ++i) {
        std::string db = header_block() + data_record({"a"});
        db[i] = static_cast<char>(db[i] ^ 0x01);
        write_file(dir.file("DATA.DBF"), db);
        auto r = spoolet(dir, {"DATA"});
        EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + not_valid)
            << i;
        EXPECT_EQ(r.status, 3) << i;
        EXPECT_EQ(read_file(dir.file("DATA.TXT")), "") << i;
    }
}

// The text file keeps exactly what went out in full buffers: lines of 256
// bytes fill a buffer every 64 lines.
TEST(spoolet_records, failure_keeps_flushed_text) {
    std::string db = header_block();
    std::string line = std::string(254, 'L');
    for (int i = 0; i < 150; ++i)
        db += data_record({line});
    db += word(1, 10) + "\x01";
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), db);
    auto r = spoolet(dir, {"DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + unexpected_end);
    EXPECT_EQ(r.status, 3);
    std::string flushed;
    for (int i = 0; i < 128; ++i)
        flushed += line + "\r\n";
    EXPECT_TRUE(read_file(dir.file("DATA.TXT")) == flushed);
}

} // namespace
