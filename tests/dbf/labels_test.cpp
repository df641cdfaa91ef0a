// The labels sub-record: built, found and read back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dbf/labels.h"
#include "support/child.h"
#include "support/expected.h"

namespace {

// Builds label records with dbf_put_labels_record, then finds and reads label sub-records with
// dbf_find_labels and dbf_read_labels. Expected bytes are written out by hand or come from the
// helpers labels_record, record and word. The build helper passes string views in and cuts the
// output to the reported size, while bytes lends a string's storage to the readers, so that string
// must outlive the span. The tests cover layout, trailing blanks, size limits, searching past
// other sub-records and damaged lengths.
std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

dbf_labels_built build(const std::vector<std::string>& labels, std::string& record) {
    std::vector<std::string_view> views(labels.begin(), labels.end());
    // The two bytes beyond DBF_MAX_RECORD leave room for the record's header word, which r.size
    // counts too.
    std::array<uint8_t, DBF_MAX_RECORD + 2> out{};
    dbf_labels_built r = dbf_put_labels_record(views, out);
    record.assign(reinterpret_cast<const char*>(out.data()), r.size);
    return r;
}

TEST(DbfLabels, DescriptiveRecordHoldsEveryLabel) {
    struct {
        std::vector<std::string> labels;
        std::vector<std::string> stored;
    } cases[] = {
        {{"Name", "Tel"}, {"Name", "Tel"}},
        {{"Name", "", "Tel", "", ""}, {"Name", "", "Tel", "", ""}},
        {{"", "", ""}, {"", "", ""}},
        {{std::string(255, 'L')}, {std::string(255, 'L')}},
    };
    for (const auto& c : cases) {
        std::string record;
        dbf_labels_built r = build(c.labels, record);
        EXPECT_EQ(r.error, dbf_labels_error::none);
        EXPECT_EQ(hex(record), hex(labels_record(c.stored)));
    }
    std::string record;
    // The low 12 bits of each little-endian header word are a length and the top 4 a type. The
    // labels take 5 + 4 = 9 bytes, giving 09 40 for type 4; with that word the record holds 11,
    // giving 0B 30 for type 3.
    build({"Name", "Tel"}, record);
    EXPECT_EQ(hex(record), "0B 30 09 40 04 4E 61 6D 65 03 54 65 6C");
}

TEST(DbfLabels, ALabelFileKeepsItsLabelsUpToTheLastNonBlankOne) {
    struct {
        std::vector<std::string_view> labels;
        size_t kept;
    } cases[] = {{{"Name", "", "Tel", "", ""}, 3}, {{"", "x"}, 2}, {{"", "", ""}, 3}, {{}, 0}};
    // Trailing blanks are dropped but leading and inner ones stay, as they hold later labels in
    // position. A list of blanks alone is kept whole, so three blanks give 3 and not 0.
    for (const auto& c : cases)
        EXPECT_EQ(dbf_labels_kept(c.labels), c.kept);
}

TEST(DbfLabels, LimitsAreRefused) {
    std::string record;
    EXPECT_EQ(build({}, record).error, dbf_labels_error::no_labels);
    dbf_labels_built r = build({"a", std::string(256, 'b')}, record);
    EXPECT_EQ(r.error, dbf_labels_error::label_too_long);
    // The index of the offending label counts from 0.
    EXPECT_EQ(r.label, 1u);
    // 4092 label bytes: 16 labels of 255 (4096 with length bytes) are too
    // many; 15 of 255 and one of 251 fill 4092 exactly.
    std::vector<std::string> full(15, std::string(255, 'x'));
    full.push_back(std::string(251, 'y'));
    r = build(full, record);
    EXPECT_EQ(r.error, dbf_labels_error::none);
    // 15 * 256 + 252 = 4092 label bytes, plus two header words of 2 bytes each, make 4096. One
    // more character is then refused.
    EXPECT_EQ(record.size(), 4096u);
    full.back() += 'z';
    EXPECT_EQ(build(full, record).error, dbf_labels_error::labels_too_long);
}

TEST(DbfLabels, FirstLabelsSubRecordIsFoundAndRead) {
    // A sub-record of another type comes first, so the search must step over it by its length. The
    // second type 4 sub-record must not add its "Z" to the result.
    std::string other = record(7, "xyz");
    std::string data = other +
                       record(4, std::string("\x01"
                                             "A"
                                             "\x00"
                                             "\x02"
                                             "BC",
                                             6)) +
                       record(4, "\x01Z");
    dbf_labels_found f = dbf_find_labels(bytes(data));
    ASSERT_TRUE(f.found);
    EXPECT_FALSE(f.cut);
    std::vector<std::string> labels;
    // False means that no label was cut. The zero length byte yields an empty label rather than
    // ending the list.
    EXPECT_FALSE(dbf_read_labels(f.data, labels));
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "", "BC"}));
    EXPECT_FALSE(dbf_find_labels(bytes(other)).found);
    EXPECT_FALSE(dbf_find_labels(bytes(other + "\x05")).found); // half a header word
}

TEST(DbfLabels, DamageIsCutAtTheRecordsEnd) {
    // The sub-record claims 9 bytes and has 4; its second label claims 5.
    std::string data = word(4, 9) + "\x01"
                                    "A"
                                    "\x05"
                                    "B";
    dbf_labels_found f = dbf_find_labels(bytes(data));
    ASSERT_TRUE(f.found);
    // The two kinds of damage are reported apart: f.cut for the sub-record's length, and the
    // result of dbf_read_labels for a label's length. What is present is still delivered, here the
    // single byte "B" of a claimed 5.
    EXPECT_TRUE(f.cut);
    std::vector<std::string> labels;
    EXPECT_TRUE(dbf_read_labels(f.data, labels));
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B"}));
}

} // namespace
