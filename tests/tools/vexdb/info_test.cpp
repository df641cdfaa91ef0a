// vexdb info end to end: the figures of a database file, as text and JSON.
#include <gtest/gtest.h>

#include <chrono>

#include "stream_run.h"
#include "support/expected.h"
#include "support/host_limits.h"

namespace {

// Seven records follow the header, numbered from 1: the labels, type 2, a data record of two
// fields, type 9 twice, a data record of three fields, and one of a single field. The first label
// is cut in two literals because a hex escape takes every hex digit after it, so the e would
// otherwise become part of \xE1.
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
    // Records are counted over all types, which is why the third data record is record 7. The data
    // records hold 2, 3 and 1 fields, hence 1 to 3. The two continued fields are the ones of 300
    // and 600 bytes. The byte \xE1 of the label comes out as the UTF-8 pair \xC3\x9F.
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
    // The JSON form must give the same figures on one line, with the types of the other records as
    // string keys and no damage as an empty array.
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
    // Record 1 holds a piece of length 1 (a), then one that claims 5 bytes where a single byte (b)
    // is left. Record 2 announces 9 bytes and the file ends after 2. The first fault must not stop
    // the reading, or the second would go unreported.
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
    // A bad or missing file does not end the run: the files after it still get their line, and the
    // status is 1 for the whole run.
    r = d.vexdb({"info", "--json", "ok.dbf", "bad.dbf", "no.dbf", "gone.dbf"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines;
    // Text is taken up to each newline, so an unfinished last line would be left out and the count
    // of 4 would fail.
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_NE(
        lines[1].find(
            "\"damage\":[{\"record\":1,\"what\":\"a field piece runs past the end of the record\"},"
            "{\"record\":2,\"what\":\"the file ends inside this record\"}]"),
        std::string::npos)
        << lines[1];
    // The error of a file that could be opened comes with its size, 10 bytes for "plain text". The
    // missing file below has no size member.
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

// Once the header block is wrong nothing more is read: a stream ends there
// and has no size, a regular file gives the size of its status.
TEST(VexdbInfo, AFileThatIsNoDatabaseFileIsNotReadOn) {
    const std::string not_one = "  not a database file: it does not start with the 56-byte header "
                                "block\n";
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "standard input");
        vexdb_dir d;
        std::string name = fifo ? "stream" : "-";
        stream_input zeros{"", std::string(1, '\0'), 0, ""};
        // A FIFO is passed by name, while standard input is passed as - and shown as (standard
        // input). Neither answer may carry a size.
        stream_result r = run_streamed(d, {"info", name}, zeros, fifo ? name : "");
        EXPECT_EQ(r.status, 1) << "142 is a run that did not end";
        EXPECT_EQ(r.out, (fifo ? name : "(standard input)") + "\n" + not_one);
        // Both runs share one folder, so the second FIFO gets a name of its own.
        name = fifo ? "stream 2" : "-";
        r = run_streamed(d, {"info", "--json", name}, zeros, fifo ? name : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "{\"file\":\"" + (fifo ? name : "(standard input)") +
                             "\",\"valid\":false,\"error\":\"it does not start with the 56-byte "
                             "header block\"}\n");
    }
    vexdb_dir d;
    // The shift is done in 64 bits: 5 times 1073741824 is 5368709120, more than a 32-bit integer
    // holds.
    const int64_t length = int64_t{5} << 30;
    if (!limits::make_sparse(d.file("big.dbf"), length))
        GTEST_SKIP() << "the temporary folder holds no sparse file of 5 GiB";
    auto start = std::chrono::steady_clock::now();
    child_result r = d.vexdb({"info", "big.dbf"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "big.dbf\n" + not_one + "  size: 5368709120 bytes\n");
    // The time limit is what shows that the run stopped at the header. The text alone would be the
    // same if the whole file had been read first.
    EXPECT_LT(took, std::chrono::seconds(2)) << "reading 5 GiB of zeros takes longer";
}

// Labels and names hold any byte: the text form shows control characters
// and bytes that are not UTF-8 as \xHH, JSON writes U+FFFD for what is not
// UTF-8, as Python's errors='replace' reads those bytes.
TEST(VexdbInfo, ControlCharactersAndNamesThatAreNotUtf8) {
    vexdb_dir d;
    d.put("esc.dbf",
          header_block() +
              labels_record({"red\x1b[31m", "bell\x07", "del\x7f", "tab\tok", "M\x81ller"}) +
              data_record({"x"}));
    child_result r = d.vexdb({"info", "esc.dbf"});
    EXPECT_EQ(r.status, 0);
    // The tab is escaped here too, as \x09, so a label cannot upset the layout of the line. The
    // byte \x81 is a letter in the file's encoding and comes out as \xC3\xBC, not as an escape.
    EXPECT_NE(r.out.find("  labels: 5: red\\x1b[31m, bell\\x07, del\\x7f, tab\\x09ok, "
                         "M\xC3\xBCller\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    r = d.vexdb({"info", "--json", "esc.dbf"});
    // JSON has to escape the characters below 0x20, so DEL (0x7f) stands as it is and the tab
    // takes its short form \t.
    EXPECT_NE(r.out.find("\"labels\":[\"red\\u001b[31m\",\"bell\\u0007\",\"del\x7f\",\"tab\\tok\","
                         "\"M\xC3\xBCller\"]"),
              std::string::npos)
        << r.out;

    // In order: a byte that never occurs in UTF-8, a sequence cut short, a surrogate, a code point
    // above U+10FFFF, an overlong form, then three valid names, two of them with control
    // characters (ESC and U+009B).
    const std::string names[] = {
        "\xff.dbf",     "cut\xe2\x82.dbf", "sur\xed\xa0\x80.dbf", "big\xf4\x90\x80\x80",
        "over\xc0\xaf", "esc\x1b[2J.dbf",  "ok\xc3\xa9.dbf",      "c1\xc2\x9b.dbf"};
    std::vector<std::string> args = {"info", "--json"}, text_args = {"info"};
    for (const auto& n : names) {
        d.put(n, "no");
        args.push_back(n);
        text_args.push_back(n);
    }
    r = d.vexdb(args);
    // Python reads the names back from the JSON and from the bytes.
    std::string script = "import json, sys\n"
                         "names = [bytes.fromhex(h).decode('utf-8', 'replace') for h in "
                         "sys.argv[1:]]\n"
                         "got = [json.loads(line)['file'] for line in sys.stdin]\n"
                         "print('same' if got == names else repr(got) + ' ' + repr(names))\n";
    // The names go to Python as hex digits, so its own decoding of arguments plays no part. The
    // number of replacements must agree as well: \xe2\x82 cut short gives one U+FFFD, while
    // \xed\xa0\x80 gives three.
    std::vector<std::string> py = {"python3", "-c", script};
    for (const auto& n : names) {
        std::string h = hex(n);
        h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
        py.push_back(h);
    }
    EXPECT_EQ(run_program("/usr/bin/env", py, "/", r.out).out, "same\n") << r.out;
    r = d.vexdb(text_args);
    // U+009B is valid UTF-8 but a control character, so both of its bytes are escaped, while
    // \xc3\xa9 is printed as it is. The newline in each pattern shows that nothing follows the
    // name on its line.
    for (const char* shown : {"\\xff.dbf\n", "cut\\xe2\\x82.dbf\n", "sur\\xed\\xa0\\x80.dbf\n",
                              "big\\xf4\\x90\\x80\\x80\n", "over\\xc0\\xaf\n", "esc\\x1b[2J.dbf\n",
                              "ok\xc3\xa9.dbf\n", "c1\\xc2\\x9b.dbf\n"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << r.out;
}

TEST(VexdbInfo, HelpAndVersion) {
    vexdb_dir d;
    for (const char* cmd : {"export", "import", "info"}) {
        child_result r = d.vexdb({cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match at the very start alone, so this tests for
        // a prefix.
        EXPECT_EQ(r.out.rfind(std::string("Usage: vexdb ") + cmd, 0), 0u) << r.out;
    }
    EXPECT_EQ(d.vexdb({"--help"}).status, 0);
    child_result r = d.vexdb({"--version"});
    EXPECT_EQ(r.out, "vexdb 1.0\n");
    // Without a file to report on, info is a usage error, status 2, unlike the 1 for a bad file.
    EXPECT_EQ(d.vexdb({"info"}).status, 2);
}

} // namespace
