// spoolet -L: the labels sub-record of a descriptive record becomes the
// label file, one line per label.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace fx;

namespace {

// Runs spoolet with -L on small databases built in memory and compares the screen, the exit
// status, the label file and the text file with what is expected. Each row of label_cases supplies
// the records that follow the header block; the test writes them to a fresh temp folder, converts
// once and checks both files. Separate tests cover a run without -L, a label file that replaces an
// existing one, and one that cannot be created. The line below is expected once for each creation
// of NAMES.LAB.
const std::string creating = "Creating label file C:\\NAMES.LAB\r\n";

struct label_case {
    const char* name;
    std::string records; // after the header block
    // Also decides whether NAMES.LAB must exist afterwards. With 2 the line is expected twice but
    // one file remains, since the second creation replaces the first.
    int creations;       // "Creating label file" lines (0: no file)
    std::string labels;  // the label file expected
    std::string text;    // the text file expected
    // Data records alone count; descriptive records add nothing, so worked_example expects 0.
    unsigned count;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const label_case& c, std::ostream* os) {
    *os << c.name;
}

// A record starts with a word, low byte first, whose top hex digit is the type and whose rest is
// the length. In worked_example 0B 30 is type 3 with 11 bytes, and 09 40 inside it is type 4 with
// 9 bytes: 1 + 4 for Name and 1 + 3 for Tel. In sub_record_overruns_record the last label claims
// one byte where none is left, which gives a blank line.
const label_case label_cases[] = {
    {"name_blank_tel", labels_record({"Name", "", "Tel"}) + data_record({"Ann", "1"}), 1,
     "Name\r\n\r\nTel\r\n", "Ann,1\r\n", 1},
    {"worked_example",
     bytes({0x0B, 0x30, 0x09, 0x40, 0x04, 'N', 'a', 'm', 'e', 0x03, 'T', 'e', 'l'}), 1,
     "Name\r\nTel\r\n", "", 0},
    {"three_blank", bytes({0x05, 0x30, 0x03, 0x40, 0x00, 0x00, 0x00}), 1, "\r\n\r\n\r\n", "", 0},
    {"label_255", labels_record({std::string(255, 'B'), "c"}), 1,
     std::string(255, 'B') + "\r\nc\r\n", "", 0},
    {"no_descriptive_record", data_record({"a"}), 0, "", "a\r\n", 1},
    {"other_sub_records_only", record(3, record(5, "\x01z") + record(0, "")) + data_record({"a"}),
     0, "", "a\r\n", 1},
    {"labels_after_other", record(3, record(7, "abc") + record(4, "\x02hi")), 1, "hi\r\n", "", 0},
    // Only the first labels sub-record of a record is used.
    {"first_labels_only",
     record(3, record(4, "\x01"
                         "a") +
                   record(4, "\x01"
                             "b")),
     1, "a\r\n", "", 0},
    // Every descriptive record with labels writes the file anew.
    {"last_record_wins",
     labels_record({"old", "old"}) + data_record({"x"}) + labels_record({"new"}), 2, "new\r\n",
     "x\r\n", 1},
    {"empty_descriptive", record(3, "") + data_record({"a"}), 0, "", "a\r\n", 1},
    // Damaged records: nothing is read past the record's end.
    {"label_overruns_sub_record",
     record(3, record(4, "\x01"
                         "A"
                         "\x05"
                         "BC")) +
         data_record({"d"}),
     1, "A\r\nBC\r\n", "d\r\n", 1},
    {"sub_record_overruns_record",
     record(3, word(4, 10) + "\x01"
                             "A"
                             "\x01") +
         data_record({"d"}),
     1, "A\r\n\r\n", "d\r\n", 1},
    {"other_sub_record_overruns",
     record(3, word(6, 50) + "\x02"
                             "hi") +
         data_record({"d"}),
     0, "", "d\r\n", 1},
    {"half_sub_record_word", record(3, record(5, "") + "\x04") + data_record({"d"}), 0, "", "d\r\n",
     1},
    {"label_cut_then_next_labels",
     record(3, record(4, "\x03"
                         "ab") +
                   record(4, "\x01"
                             "z")),
     1, "ab\r\n", "", 0},
};

class labels : public testing::TestWithParam<label_case> {};

TEST_P(labels, label_file) {
    const auto& c = GetParam();
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + c.records);
    auto r = spoolet(dir, {"-Lnames", "DATA"});
    std::string shown;
    for (int i = 0; i < c.creations; ++i)
        shown += creating;
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + shown +
                         converted(c.count));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file_exists(dir.file("NAMES.LAB")), c.creations > 0);
    // Compared for rows without a label file too. Their labels are empty, so this relies on
    // read_file returning an empty string for a missing file.
    EXPECT_EQ(read_file(dir.file("NAMES.LAB")), c.labels);
    EXPECT_EQ(read_file(dir.file("DATA.TXT")), c.text);
}

INSTANTIATE_TEST_SUITE_P(spoolet, labels, testing::ValuesIn(label_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without -L a labels record is passed over: no creation line, no trace in the text, and only the
// data record is counted.
TEST(spoolet_labels, skipped_without_option) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + labels_record({"Name"}) + data_record({"a"}));
    auto r = spoolet(dir, {"DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + converted(1));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("DATA.TXT")), "a\r\n");
}

// The 12 old bytes must be gone, not just overwritten at the front, as the new content is only 5
// bytes. A name given with an extension keeps it instead of getting .LAB.
TEST(spoolet_labels, own_extension_and_existing_file_replaced) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + labels_record({"One"}));
    write_file(dir.file("fields.lst"), "a\r\nb\r\nc\r\nd\r\n");
    auto r = spoolet(dir, {"-lfields.lst", "DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") +
                         "Creating label file C:\\FIELDS.LST\r\n" + converted(0));
    EXPECT_EQ(read_file(dir.file("fields.lst")), "One\r\n");
}

// The row stands before the labels record, yet the text file must hold nothing: the row has not
// reached the file when the failed creation ends the run.
TEST(spoolet_labels, cannot_create) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + data_record({"a"}) + labels_record({"L"}));
    auto r = spoolet(dir, {"-L\\NODIR\\NAMES", "DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") +
                         "Creating label file C:\\NODIR\\NAMES.LAB\r\n" +
                         failure("Creating label file", "Directory does not exist"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(read_file(dir.file("DATA.TXT")), "");
}

} // namespace
