// vexdb import --from jsonl end to end: objects whose keys name the
// columns (new keys late too), arrays with --no-header, values as text,
// and lines that do not parse.
#include <gtest/gtest.h>

#include "import_expect.h"
#include "support/expected.h"
#include "support/host_limits.h"
#include "vexdb_run.h"

namespace {

using names = std::vector<std::string>;

// The expected file is built by the database helper from plain rows and labels and compared as
// hex. The same file then goes through export and Python's own JSON parser, a second check that
// does not rest on that helper.
TEST(VexdbImportJsonl, ObjectsGiveTheirValuesUnderTheirKeys) {
    vexdb_dir d;
    // Six physical lines make four records. The byte order mark is skipped, the empty line and the
    // line of two spaces and a carriage return give no record, and the last line counts although
    // no newline ends it.
    d.put("in.jsonl",
          "\xEF\xBB\xBF{\"name\": \"Ada\", \"n\": 12, \"f\": 1.50, \"ok\": true, \"z\": null}\n"
          "\n"
          "  \r\n"
          "{\"n\":-7,\"name\":\"B\\u00e9a \\\"Q\\\"\",\"nested\":{\"a\":[1, 2.0e3, \"x,y\"], "
          "\"b\":{}},"
          "\"ok\":false}\r\n"
          "{\"late\":\"M\xC3\xBCller\"}\n"
          "{\"n\": 18446744073709551616, \"name\": \"big\", \"name\": \"last wins\"}");
    child_result r = d.vexdb({"import", "--from", "jsonl", "in.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Columns stand in the order their keys are first met: five from the first object, then
    // nested, then late, which makes 7. The last object adds none, and its values follow the
    // columns, not its own order of n before name. Numbers keep their spelling: 1.50 keeps its
    // zero, and 18446744073709551616, one more than an unsigned 64-bit integer holds, arrives
    // unchanged.
    EXPECT_EQ(r.err, "vexdb: in.dbf: 4 records, 7 labels\n");
    // The labels of keys met late come first in the file all the same.
    EXPECT_EQ(hex(d.get("in.dbf")),
              hex(database({{"Ada", "12", "1.50", "true", ""},
                            {"B\x82"
                             "a \"Q\"",
                             "-7", "", "false", "", "{\"a\":[1,2.0e3,\"x,y\"],\"b\":{}}"},
                            {"", "", "", "", "", "", "M\x81ller"},
                            {"last wins", "18446744073709551616"}},
                           {"name", "n", "f", "ok", "z", "nested", "late"})));
    // Read back by an independent reader, every row has every column.
    r = d.vexdb({"export", "-q", "-f", "jsonl", "in.dbf"});
    // For each row this prints the number of keys, a space and the nested value, so an empty value
    // leaves "7 " with its trailing space. A row without the key would raise KeyError and cut the
    // output short.
    std::string script = "import json,sys\n"
                         "for l in sys.stdin: print(len(json.loads(l)), json.loads(l)['nested'])\n";
    child_result py = run_program("/usr/bin/env", {"python3", "-c", script}, "/", r.out);
    EXPECT_EQ(py.out, "7 \n7 {\"a\":[1,2.0e3,\"x,y\"],\"b\":{}}\n7 \n7 \n");
}

// With --no-header or --labels a line is an array whose values are fields by position. A nested
// array stays one field, written as compact JSON without the spaces of the input. An empty array
// and an array of one empty string give the same record: one empty field.
TEST(VexdbImportJsonl, ArraysWithoutHeaderAndWithALabelFile) {
    vexdb_dir d;
    d.put("in.jsonl", "[1, \"a\", null, [true, {\"k\": \"v\"}]]\n[]\n[\"\"]\n");
    child_result r = d.vexdb({"import", "--from", "jsonl", "--no-header", "in.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("in.dbf")),
              hex(database({{"1", "a", "", "[true,{\"k\":\"v\"}]"}, {""}, {""}})));
    d.put("labels.txt", "one\ntwo\n");
    // The --no-header option is absent here: a labels file is enough to have arrays read. Two
    // labels for a first row of four fields are accepted, so the labels need not cover the
    // columns.
    r = d.vexdb(
        {"import", "-q", "--from", "jsonl", "--labels", "labels.txt", "-o", "l.dbf", "in.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("l.dbf")),
              hex(database({{"1", "a", "", "[true,{\"k\":\"v\"}]"}, {""}, {""}}, {"one", "two"})));
}

struct jsonl_case {
    const char* name;
    std::vector<std::string> args; // before in.jsonl
    std::string input;
    int status;
    std::string err;
};

TEST(VexdbImportJsonl, LinesThatCannotBeImported) {
    const std::string bad = "{\"a\":1}\n{\"a\":2,}\n[1]\n\"s\"\n7\n{\"a\":3}\n";
    const jsonl_case cases[] = {
        {"the first bad line stops the run",
         {},
         bad,
         1,
         "vexdb: in.jsonl:2: not valid JSON: column 8: syntax error while parsing object key - "
         "unexpected '}'; expected string literal\n"},
        {"--check names every one",
         {"--check"},
         bad,
         1,
         "vexdb: in.jsonl:2: not valid JSON: column 8: syntax error while parsing object key - "
         "unexpected '}'; expected string literal\n"
         "vexdb: in.jsonl:3: an array, not a JSON object\n"
         "vexdb: in.jsonl:4: a string, not a JSON object\n"
         "vexdb: in.jsonl:5: a number, not a JSON object\n"
         "vexdb: in.jsonl: 6 rows checked, 4 problems\n"},
        {"an object where arrays are read",
         {"--no-header"},
         "[1]\n{\"a\":1}\n",
         1,
         "vexdb: in.jsonl:2: an object, not a JSON array\n"},
        {"two values on a line",
         {},
         "{\"a\":1} {\"a\":2}\n",
         1,
         "vexdb: in.jsonl:1: not valid JSON: column 9: syntax error while parsing value - "
         "unexpected '{'; expected end of input\n"},
        {"invalid UTF-8",
         {},
         "{\"a\":\"M\xFCller\"}\n",
         1,
         "vexdb: in.jsonl:1: invalid UTF-8 (try --input-encoding auto)\n"},
        {"a character code page 850 lacks",
         {},
         "{\"a\":\"x\"}\n{\"a\":\"y\",\"b\":\"5 \xE2\x82\xAC\"}\n",
         1,
         "vexdb: in.jsonl:2: field 2: U+20AC has no form in CP850\n"},
        {"a key code page 850 lacks",
         {},
         "{\"a\":\"x\"}\n{\"\xE2\x82\xAC\":1}\n",
         1,
         "vexdb: in.jsonl: label 2: U+20AC has no form in CP850\n"},
        {"a record over 4094 bytes",
         {},
         "{\"a\":\"x\"}\n{\"a\":\"" + std::string(4094, 'y') + "\"}\n",
         1,
         "vexdb: in.jsonl:2: field 1 has 4094 bytes: the row takes more than 4094 bytes as a "
         "record\n"},
        {"a line over 1 MiB, checked: the lines after it are read",
         {"--check"},
         "{\"a\":1}\n{\"a\":\"" + std::string(1 << 20, 'y') + "\"}\n{\"a\":2}\n",
         1,
         "vexdb: in.jsonl:2: the line is longer than 1 MiB, more than a record can hold\n"
         "vexdb: in.jsonl: 3 rows checked, 1 problem\n"},
        {"a key over 255 bytes",
         {},
         "{\"" + std::string(256, 'k') + "\":1}\n",
         1,
         "vexdb: in.jsonl: label 1 is longer than 255 bytes\n"},
    };
    // A new folder for each case keeps the listing at the end exact: the input must be the one
    // file there, so neither a database nor a temporary file may remain after a failure.
    for (const auto& c : cases) {
        vexdb_dir d;
        d.put("in.jsonl", c.input);
        std::vector<std::string> args = {"import", "--from", "jsonl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("in.jsonl");
        child_result r = d.vexdb(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(d.listing(), (names{"in.jsonl"})) << c.name;
    }
}

TEST(VexdbImportJsonl, OtherEncodingsLossyAndStandardStreams) {
    vexdb_dir d;
    // Latin-1 JSON Lines, from standard input to standard output: the
    // labels of keys met late need the records kept aside until the end.
    std::string latin1 = "{\"k\":\"M\xFCller\"}\n{\"k\":\"x\",\"neu\":\"\xE9\"}\n";
    // The first "-" is the value of -o and the second is the input, which arrives as the text
    // passed after the arguments. Latin-1 FC and E9 must become 81 and 82 in code page 850.
    child_result r = d.vexdb(
        {"import", "-q", "--from", "jsonl", "--input-encoding", "latin1", "-o", "-", "-"}, latin1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(r.out), hex(database({{"M\x81ller"}, {"x", "\x82"}}, {"k", "neu"})));
    d.put("euro.jsonl", "{\"p\":\"5 \xE2\x82\xAC\"}\n");
    // The euro sign has no form in code page 850. With --lossy it becomes a question mark, the run
    // still ends with status 0, and the summary counts the replaced character.
    r = d.vexdb({"import", "--from", "jsonl", "--lossy", "euro.jsonl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vexdb: euro.dbf: 1 record, 1 label, 1 character written as ?\n");
    EXPECT_EQ(hex(d.get("euro.dbf")), hex(database({{"5 ?"}}, {"p"})));
}

// Labels are gathered per file: a.dbf has x and y, b.dbf has z and w, with nothing carried over.
// In a.dbf the second record needs an empty first field to bring its 2 under y. The folder db is
// not made beforehand.
TEST(VexdbImportJsonl, ManyFilesIntoAFolderLeaveNothingElseThere) {
    vexdb_dir d;
    d.put("a.jsonl", "{\"x\":1}\n{\"y\":2}\n");
    d.put("b.jsonl", "{\"z\":3}\n{\"z\":4,\"w\":5}\n");
    child_result r =
        d.vexdb({"import", "-q", "--from", "jsonl", "-o", "db/", "a.jsonl", "b.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_listing(d.file("db")), (names{"a.dbf", "b.dbf"}));
    EXPECT_EQ(hex(d.get("db/a.dbf")), hex(database({{"1"}, {"", "2"}}, {"x", "y"})));
    EXPECT_EQ(hex(d.get("db/b.dbf")), hex(database({{"3"}, {"4", "5"}}, {"z", "w"})));
}

TEST(VexdbImportJsonl, AFullDiskLeavesNothingBehind) {
    vexdb_dir d;
    // Each input line holds 36 bytes of values, and 200000 bytes of text take 3449 lines of 58
    // bytes. That is over 120 KB of values for a disk of 64 KB, so the write must fail on the way.
    limits::tiny_disk small(d.file("small"), "64k");
    if (!small.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::string text;
    while (text.size() < 200000)
        text += "{\"name\":\"a row of some length\",\"more\":\"to fill the disk\"}\n";
    d.put("in.jsonl", text);
    child_result r = d.vexdb({"import", "--from", "jsonl", "-o", "small/out.dbf", "in.jsonl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: small/out.dbf: cannot write: No space left on device\n");
    // The listing of the small disk must be empty, so the part already written has to be removed
    // as well, under whatever name it was written.
    EXPECT_EQ(folder_listing(small.path), (names{}));
}

} // namespace
