// vexdb info end to end: the figures of a database file, as text and JSON.
#include <gtest/gtest.h>

#include "support/expected.h"
#include "vexdb_run.h"

namespace {

std::string sample() {
    return header_block() +
           labels_record({"Stra\xE1"
                          "e",
                          "Tel"}) +
           record(2, "ab") + data_record({"x", std::string(300, 'y')}) + record(9, "") +
           record(9, "q") + data_record({"a", "b", "c"}) + data_record({std::string(600, 'z')});
}

TEST(VexdbInfo, FiguresOfAFile) {
    vexdb_dir d;
    d.put("s.dbf", sample());
    child_result r = d.vexdb({"info", "s.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "s.dbf\n"
                     "  valid database file\n"
                     "  size: " +
                         std::to_string(sample().size()) +
                         " bytes\n"
                         "  data records: 3\n"
                         "  descriptive records: 1\n"
                         "  labels: 2: Stra\xC3\x9F"
                         "e, Tel\n"
                         "  other records: type 2: 1, type 9: 2\n"
                         "  fields per record: 1 to 3\n"
                         "  longest record: 607 bytes (record 7)\n"
                         "  continued fields: 2\n"
                         "  longest data record: 605 data bytes (record 7)\n"
                         "  damage: none\n");
    r = d.vexdb({"info", "--json", "s.dbf"});
    EXPECT_EQ(
        r.out,
        "{\"file\":\"s.dbf\",\"valid\":true,\"size\":" + std::to_string(sample().size()) +
            ",\"data_records\":3,\"descriptive_records\":1,\"labels\":[\"Stra\xC3\x9F"
            "e\",\"Tel\"],"
            "\"other_records\":{\"2\":1,\"9\":2},\"fields_per_record\":{\"fewest\":1,\"most\":3},"
            "\"longest_record\":{\"bytes\":607,\"record\":7},\"continued_fields\":2,"
            "\"longest_data_record\":{\"bytes\":605,\"record\":7},\"damage\":[]}\n");
}

TEST(VexdbInfo, DamageAndInvalidFilesGiveStatusOne) {
    vexdb_dir d;
    d.put("ok.dbf", header_block());
    d.put("bad.dbf", header_block() +
                         record(1, "\x01"
                                   "a"
                                   "\x05"
                                   "b") +
                         word(1, 9) + "ab");
    d.put("no.dbf", "plain text");
    child_result r = d.vexdb({"info", "ok.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  data records: 0\n  descriptive records: 0\n  labels: none\n"),
              std::string::npos)
        << r.out;
    r = d.vexdb({"info", "--json", "ok.dbf", "bad.dbf", "no.dbf", "gone.dbf"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_NE(
        lines[1].find(
            "\"damage\":[{\"record\":1,\"what\":\"a field piece runs past the end of the record\"},"
            "{\"record\":2,\"what\":\"the file ends inside this record\"}]"),
        std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], "{\"file\":\"no.dbf\",\"valid\":false,\"error\":\"it does not start with "
                        "the 56-byte header "
                        "block\",\"size\":10}");
    EXPECT_EQ(lines[3], "{\"file\":\"gone.dbf\",\"valid\":false,\"error\":\"cannot open: No such "
                        "file or directory\"}");
    r = d.vexdb({"info", "bad.dbf"});
    EXPECT_NE(r.out.find("  damage: record 1: a field piece runs past the end of the record; "
                         "record 2: the file ends "
                         "inside this record\n"),
              std::string::npos)
        << r.out;
}

TEST(VexdbInfo, HelpAndVersion) {
    vexdb_dir d;
    for (const char* cmd : {"export", "import", "info"}) {
        child_result r = d.vexdb({cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: vexdb ") + cmd, 0), 0u) << r.out;
    }
    EXPECT_EQ(d.vexdb({"--help"}).status, 0);
    child_result r = d.vexdb({"--version"});
    EXPECT_EQ(r.out, "vexdb 1.0\n");
    EXPECT_EQ(d.vexdb({"info"}).status, 2);
}

} // namespace
