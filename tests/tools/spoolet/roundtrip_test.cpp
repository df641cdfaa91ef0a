// Round trips through both programs: text to database to text, and labels
// to database to labels to database.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace fx;

namespace {

// Sends data through quillet and spoolet in turn and checks that it survives. The text test turns
// DATA.TXT into a database and back into BACK.TXT, which must equal the original byte for byte.
// The label test goes one step further: the label and text files that spoolet writes go through
// quillet again, and the second database must equal the first. Each program reads what the one
// before it wrote, so a run that another depends on is checked with ASSERT.
struct text_case {
    const char* name;
    std::vector<std::string> options; // given to both programs
    std::string text;
};
void PrintTo(const text_case& c, std::ostream* os) {
    *os << c.name;
}

std::string generated_text() {
    std::string t;
    uint32_t seed = 7;
    auto next = [&seed] {
        // The fixed seed gives the same text on each run. The product wraps at 32 bits, and the
        // shift drops the low bits, which repeat soonest in such a generator, leaving 0 to 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int line = 0; line < 3000; ++line) {
        unsigned fields = 1 + next() % 10;
        for (unsigned i = 0; i < fields; ++i) {
            if (i) t += ',';
            // Fields of up to 255 bytes, some exactly 255, none empty at the end.
            unsigned n = next() % 7 == 0 ? 255 : next() % 40;
            // On a line with a single field this also rules out a blank line.
            if (i + 1 == fields && n == 0) n = 1;
            for (unsigned k = 0; k < n; ++k) {
                // Any byte but the delimiter, CR and LF.
                char b = static_cast<char>(0x20 + next() % 0xE0);
                t += b == ',' ? 'c' : b;
            }
        }
        t += "\r\n";
    }
    return t;
}

// A line of exactly 4094 bytes of record: 15 fields of 255 bytes and one of 253.
std::string long_line() {
    // The fields hold 15 * 255 + 253 = 4078 bytes, and one more byte for each of the 16 fields
    // makes 4094.
    std::string t;
    for (int i = 0; i < 15; ++i)
        t += std::string(255, static_cast<char>('a' + i)) + ",";
    return t + std::string(253, 'z') + "\r\n";
}

const text_case text_cases[] = {
    {"plain", {}, "Ann,Main Street 1,0123\r\nBob,,x\r\nsingle\r\n,lead\r\n"},
    {"tab", {"-D^i"}, "Ann\tMain Street 1\t0123\r\nBob\t\tx\r\n"},
    {"semicolon_with_commas", {"-D;"}, "a,b;c\r\n;;d\r\n"},
    {"quoted", {"-Q"}, "\"Ann\",\"say \"\"hi\"\"\",\"a,b\"\r\n\"\",\"x\"\r\n"},
    {"apostrophe", {"-Q'"}, "'it''s','\"'\r\n"},
    {"code_page_850",
     {},
     "M\x81ller,Stra\xE1"
     "e,\x82t\x82\r\n\xFF\xFE,\x80\r\n"},
    {"longest_record", {}, long_line()},
    {"many_lines", {}, generated_text()},
};

class text_round_trip : public testing::TestWithParam<text_case> {};

TEST_P(text_round_trip, lines_come_back) {
    const auto& c = GetParam();
    temp_dir dir;
    write_file(dir.file("DATA.TXT"), c.text);
    auto args = c.options;
    args.push_back("DATA");
    auto q = quillet(dir, args);
    ASSERT_EQ(q.status, 0) << q.out;
    // Replaces DATA by the output option and adds DATA again, so -Q, DATA becomes -Q, -OBACK,
    // DATA. Without -O spoolet would write over DATA.TXT.
    args.back() = "-OBACK";
    args.push_back("DATA");
    auto s = spoolet(dir, args);
    EXPECT_EQ(s.status, 0) << s.out;
    // EXPECT_EQ would print both texts on a failure, and many_lines has 3000 lines.
    EXPECT_TRUE(read_file(dir.file("BACK.TXT")) == c.text);
}

INSTANTIATE_TEST_SUITE_P(spoolet, text_round_trip, testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct label_case {
    const char* name;
    std::string labels;  // the label file given to quillet
    std::string written; // the label file spoolet writes
};
void PrintTo(const label_case& c, std::ostream* os) {
    *os << c.name;
}

std::string many_labels() {
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += "Field" + std::to_string(i) + "\r\n";
    return s;
}

// Blank labels at the end are lost unless all are blank. As both databases must still be equal,
// quillet has to store the same record for Name, blank, Tel with or without the two blank lines
// after it.
const label_case label_cases[] = {
    {"trailing_blanks_dropped", "Name\r\n\r\nTel\r\n\r\n\r\n", "Name\r\n\r\nTel\r\n"},
    {"all_blank", "\r\n\r\n\r\n", "\r\n\r\n\r\n"},
    {"longest_label", std::string(255, 'L') + "\r\nx\r\n", std::string(255, 'L') + "\r\nx\r\n"},
    {"many", many_labels(), many_labels()},
    {"code_page_850",
     "Stra\xE1"
     "e\r\nN\x81mmer\r\n",
     "Stra\xE1"
     "e\r\nN\x81mmer\r\n"},
};

class label_round_trip : public testing::TestWithParam<label_case> {};

TEST_P(label_round_trip, same_descriptive_record) {
    const auto& c = GetParam();
    temp_dir dir;
    write_file(dir.file("DATA.TXT"), "a,b\r\n");
    write_file(dir.file("FIRST.LAB"), c.labels);
    auto q1 = quillet(dir, {"-Lfirst", "DATA"});
    ASSERT_EQ(q1.status, 0) << q1.out;
    auto first = read_file(dir.file("DATA.DBF"));
    auto s = spoolet(dir, {"-Lsecond", "-OBACK", "DATA"});
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(read_file(dir.file("SECOND.LAB")), c.written);
    EXPECT_EQ(read_file(dir.file("BACK.TXT")), "a,b\r\n");
    auto q2 = quillet(dir, {"-Lsecond", "-OAGAIN", "BACK"});
    ASSERT_EQ(q2.status, 0) << q2.out;
    EXPECT_EQ(hex(read_file(dir.file("AGAIN.DBF"))), hex(first));
}

INSTANTIATE_TEST_SUITE_P(spoolet, label_round_trip, testing::ValuesIn(label_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
