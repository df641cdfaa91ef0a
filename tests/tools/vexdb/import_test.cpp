// vexdb import end to end: splitting against Python's csv.reader, the
// same bytes as quillet -Q where both can read the text, the round trip
// through export, and every error with nothing left behind.
#include <gtest/gtest.h>

#include "import_expect.h"
#include "support/expected.h"
#include "support/host_limits.h"
#include "vexdb_run.h"

namespace {

using names = std::vector<std::string>;

// Each text is written to in.csv and read twice, by import and by Python. --raw keeps the bytes as
// they are and --no-header makes the first row a record, so the database built from Python's rows
// must match out.dbf byte for byte. No expected rows are written down here; Python's reading is
// the expectation.
TEST(VexdbImport, SplitsAsPythonsCsvReader) {
    // The texts mix the three line ends and stray quotes. In the first, the CR between f and g
    // ends a row just as LF does, which gives four rows. In the third, "ab"cd reads as abcd and
    // e"f keeps its quote, while a line of "" is a row of one empty field. The blank lines around
    // x in the fourth are no rows at all.
    const std::string cases[] = {
        "a,b,c\r\nd,e\nf\rg,h\n",
        "\"q,1\",\"two\"\"\",\"line\nbreak\",\"cr\r\nlf\",\"lone\rcr\"\n",
        "\"ab\"cd,e\"f,\"\"\n\"\"\n,\n,,\n",
        "\n\r\n\r\rx\n\n",
        "\xEF\xBB\xBFwith bom,\"last\"",
        "trailing,\n\"x\"y\"z\",\"\"\"\"\n",
        "caf\xC3\xA9,\"M\xC3\xBCller\"\r\n",
        "no end",
        "a\r\r\nb\n",
    };
    for (const auto& text : cases) {
        vexdb_dir d;
        d.put("in.csv", text);
        child_result r =
            d.vexdb({"import", "--raw", "--no-header", "-q", "-o", "out.dbf", "in.csv"});
        // The text goes into the message as hex because its CR, LF and quote bytes would be
        // unreadable in a test log.
        EXPECT_EQ(r.status, 0) << hex(text) << r.err;
        rows py = python_read(d.file("in.csv"));
        EXPECT_EQ(hex(d.get("out.dbf")), hex(database(py))) << hex(text);
    }
}

// Short texts of the bytes that matter to the splitting, in every mix.
TEST(VexdbImport, SplitsRandomTextsAsPythonsCsvReader) {
    // The doubled quote and CR LF are entries of their own, so they turn up far more often than
    // two single picks would make them. The accented letter is one entry of two bytes, which keeps
    // each text valid UTF-8 for Python's open().
    const std::string alphabet[] = {"a",  "b",  ",",    "\"",       "\"\"",
                                    "\r", "\n", "\r\n", "\xC3\xA9", " "};
    // The fixed seed gives the same 300 texts on each run, so a failure can be repeated. The
    // product wraps modulo 2^32 by the rules of unsigned arithmetic, and the shift takes the upper
    // 16 bits because the low bits of such a generator repeat after short cycles.
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    vexdb_dir d;
    // One Python process reads the whole set of files, which saves 300 interpreter starts. The
    // script prints a line of = after the rows of each file, even when there are none, so the n-th
    // block of output belongs to the n-th text. Rows that csv.reader returns as empty lists, which
    // are the blank lines, are filtered out.
    std::vector<std::string> texts,
        args = {"-c", std::string(PY_ROWS) +
                          "for path in sys.argv[1:]:\n"
                          "    with open(path, encoding='utf-8', newline='') as f:\n"
                          "        put([r for r in csv.reader(f) if r])\n"
                          "    sys.stdout.write('=\\n')\n"};
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // The remainder is 0 to 15 pieces, so empty files are among the texts too.
        for (unsigned n = next() % 16; n > 0; --n)
            text += alphabet[next() % std::size(alphabet)];
        std::string name = "t" + std::to_string(i) + ".csv";
        d.put(name, text);
        texts.push_back(text);
        args.push_back(d.file(name));
    }
    // The lambda puts python3 in front of the arguments, since env takes the program to run as its
    // first one. The working directory is /, so the script gets the full paths from d.file and not
    // the bare names that import is given below.
    std::string all = run_program(
                          "/usr/bin/env",
                          [&] {
                              std::vector<std::string> a = {"python3"};
                              a.insert(a.end(), args.begin(), args.end());
                              return a;
                          }(),
                          "/")
                          .out;
    for (size_t i = 0; i < texts.size(); ++i) {
        size_t end = all.find("=\n");
        // This must be an ASSERT: with npos, the erase below would take npos + 2, which wraps to
        // 1, and each later text would be compared with the wrong rows.
        ASSERT_NE(end, std::string::npos);
        rows py = parse_hex_rows(all.substr(0, end));
        // The two extra characters are the separator = and its LF, so the next file's block now
        // starts at position 0.
        all.erase(0, end + 2);
        std::string name = "t" + std::to_string(i) + ".csv";
        // The import runs in the same order as the script read the files. out.dbf is reused from
        // text to text, so the status check below matters: after a failed import the file could
        // still hold the database of an earlier text.
        child_result r = d.vexdb({"import", "-q", "--raw", "--no-header", "-o", "out.dbf", name});
        // A quote left open at the end of the text is the one difference allowed: import refuses
        // it with status 1, while Python returns what it has. A failure with another message is
        // not skipped and fails the status check.
        if (r.status == 1 && r.err.find("is never closed") != std::string::npos)
            continue; // Python closes it
        EXPECT_EQ(r.status, 0) << hex(texts[i]) << r.err;
        EXPECT_EQ(hex(d.get("out.dbf")), hex(database(py))) << hex(texts[i]);
    }
}

// With a tab as delimiter the comma is ordinary text, and a tab inside quotes stays in its field.
// The literal rows at the end pin down what Python read, so the comparison of the databases rests
// on three fields that are known.
TEST(VexdbImport, OtherDelimiters) {
    vexdb_dir d;
    d.put("t.tsv", "a\tb,c\t\"d\te\"\n");
    ASSERT_EQ(d.vexdb({"import", "-q", "-d", "\t", "--no-header", "--raw", "-o", "t.dbf", "t.tsv"})
                  .status,
              0);
    EXPECT_EQ(hex(d.get("t.dbf")), hex(database(python_read(d.file("t.tsv"), '\t'))));
    EXPECT_EQ(python_read(d.file("t.tsv"), '\t'), (rows{{"a", "b,c", "d\te"}}));
}

TEST(VexdbImport, SameBytesAsQuilletButForTheEmptyLastFieldsQuilletDrops) {
    vexdb_dir d;
    // The sample address file and its labels are copied in, so that both programs work on the
    // copies and their output stays out of the source tree.
    for (const char* f : {"ADDRESS.TXT", "ADDRESS.LAB"})
        d.put(f, read_file(std::string(SOURCE_DIR "/examples/") + f));
    // The fields of 255, 256 and 1000 bytes, one of them unquoted, cover the longest that fits one
    // piece and two that must be continued in further pieces. There are empty fields in the middle
    // and at the start of a row but none at the end, so the result of quillet needs no adjustment
    // here.
    std::string long_fields = "\"" + std::string(255, 'a') + "\"," + std::string(256, 'b') + ",\"" +
                              std::string(1000, 'c') + "\",,x\r\n\"\",y\r\n";
    d.put("LONG.TXT", long_fields);
    // The label file has a blank line between its labels and one at its end, so both programs must
    // also agree on which blank labels are kept.
    d.put("LONG.LAB", "one\r\n\r\nthree\r\n\r\n");
    for (const char* base : {"ADDRESS", "LONG"}) {
        std::string b = base;
        // quillet writes its database under the base name with .DBF, and import writes to v.dbf,
        // so neither can overwrite the other's result. Its failure ends the test, because there
        // would be nothing to compare with.
        ASSERT_EQ(d.quillet({"-Q", "-L" + b, b}).status, 0);
        child_result r =
            d.vexdb({"import", "--raw", "--labels", b + ".LAB", "-o", "v.dbf", b + ".TXT"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expected = d.get(b + ".DBF");
        if (b == "ADDRESS") {
            // Cora's line ends in a comma: quillet stores four fields, vexdb five.
            std::vector<std::string> cora = {"Cora \"Cee\" Vance", "7 Mill Lane", "Lowbridge",
                                             "LB2 5AA"};
            // The four-field record is searched for by its exact bytes. If it is not there, the
            // test must stop, since replace() with npos would throw.
            size_t at = expected.find(data_record(cora));
            ASSERT_NE(at, std::string::npos);
            // The old record has to be built before the empty field is added to cora, because its
            // length says how many bytes replace() takes out. The five-field record is longer, and
            // the bytes after it move along.
            std::string four = data_record(cora);
            cora.push_back("");
            expected.replace(at, four.size(), data_record(cora));
        }
        EXPECT_EQ(hex(d.get("v.dbf")), hex(expected)) << base;
    }
    // The same data without labels: --no-header keeps import from taking the first row as labels,
    // and quillet runs without -L. -O names a second output, since LONG.DBF already holds the
    // result with labels.
    EXPECT_EQ(
        d.vexdb({"import", "-q", "--raw", "--no-header", "-o", "nolab.dbf", "LONG.TXT"}).status, 0);
    ASSERT_EQ(d.quillet({"-Q", "-ONOLAB2", "LONG"}).status, 0);
    EXPECT_EQ(hex(d.get("nolab.dbf")), hex(d.get("NOLAB2.DBF")));
}

TEST(VexdbImport, RowsKeepTheirEmptyLastFieldsAndTheHeaderItsBlankLabels) {
    vexdb_dir d;
    // Each comma makes one more field, even at the end of a line: the records have 4, 3, 1 and 2
    // fields. They are stored at these lengths and not filled up to the four labels. The line of
    // "" is a record with one empty field, where a blank line would be none.
    d.put("in.csv", "a,b,,\n1,2,,\n,,\n\"\"\nx,\n");
    child_result r = d.vexdb({"import", "in.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without -o the output takes the name of the input with .dbf, and the summary goes to
    // standard error. The header row counts as labels and not as a record.
    EXPECT_EQ(r.err, "vexdb: in.dbf: 4 records, 4 labels\n");
    EXPECT_EQ(
        hex(d.get("in.dbf")),
        hex(database({{"1", "2", "", ""}, {"", "", ""}, {""}, {"x", ""}}, {"a", "b", "", ""})));
    // A rectangular file whose header ends in two blank labels comes back
    // rectangular, as Python reads it, in every format.
    std::string text = "n,v,,\n";
    // Even rows read 0,x,y, and odd rows 1,x,, so each has four fields. The third column is filled
    // in some rows and the fourth is empty throughout, which would show up at once if an exporter
    // dropped an empty column.
    for (int i = 0; i < 5; ++i)
        text += std::to_string(i) + ",x" + (i % 2 ? ",," : ",y,") + "\n";
    d.put("rect.csv", text);
    ASSERT_EQ(d.vexdb({"import", "-q", "rect.csv"}).status, 0);
    ASSERT_EQ(d.vexdb({"export", "-q", "-o", "back.csv", "rect.dbf"}).status, 0);
    EXPECT_EQ(python_read(d.file("back.csv")), python_read(d.file("rect.csv")));
    // The bytes can match exactly because the text uses LF and holds no field that needs quotes.
    // The comparison of the rows before it would let a difference in quoting or line ends pass.
    EXPECT_EQ(d.get("back.csv"), text);
    // A blank label has no name to use as a JSON key, so the export names the field by its
    // position, counted from 1: the third and fourth become field_3 and field_4. Without -o the
    // lines come on standard output.
    r = d.vexdb({"export", "-q", "-f", "jsonl", "rect.dbf"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "{\"n\":\"0\",\"v\":\"x\",\"field_3\":\"y\",\"field_4\":\"\"}");
    ASSERT_EQ(d.vexdb({"export", "-q", "-f", "sqlite", "-o", "rect.db", "rect.dbf"}).status, 0);
    // sqlite3 lists one description entry per column, even for a column that is empty in each row,
    // so the 4 shows that both columns with blank labels were made. The table is named after the
    // file, rect.
    r = run_program("/usr/bin/env",
                    {"python3", "-c",
                     "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                     "print(len(c.execute('select * from rect').description))",
                     d.file("rect.db")},
                    "/");
    EXPECT_EQ(r.out, "4\n");
}

TEST(VexdbImport, RoundTripThroughExportGivesTheRowsBack) {
    // The rows have one to seven fields against five labels, so some are shorter than the header
    // and one is longer. The Long column steps over the length of one piece at 255 and 256, and a
    // field with both LF and CR LF inside must keep them although the rows themselves end in CR
    // LF.
    const rows data = {
        {"Name", "Note", "Long", "Empty", "Last"},
        {"Cora \"Cee\" Vance", "with, comma", std::string(255, 'x'), "", "end"},
        {"caf\xC3\xA9 \xC3\xA0 M\xC3\xBCnchen", "line\nbreak and\r\nmore", std::string(256, 'y'),
         "", ""},
        {"short"},
        {"", "x", std::string(1000, 'z')},
        {"a", "b", "c", "d", "e", "beyond", "the labels"},
        {""},
    };
    vexdb_dir d;
    d.put("in.csv", python_write(data, "\r\n"));
    child_result r = d.vexdb({"import", "in.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: in.dbf: 6 records, 5 labels\n");
    std::string stored = d.get("in.dbf");
    // The accented letters must be stored as single CP850 bytes, é as 0x82, à as 0x85 and ü as
    // 0x81. Without this check the round trip would also succeed if import and export passed UTF-8
    // through unchanged.
    EXPECT_NE(stored.find("caf\x82 \x85 M\x81nchen"), std::string::npos); // CP850
    r = d.vexdb({"export", "-q", "-o", "back.csv", "in.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Export fills a row that is shorter than the labels with empty fields, so {"short"} comes
    // back with five. The row of seven fields is left alone by the loop and must return with the
    // two beyond the labels.
    rows expected = data;
    for (auto& row : expected)
        while (row.size() < 5)
            row.push_back("");
    EXPECT_EQ(python_read(d.file("back.csv")), expected);
}

TEST(VexdbImport, LabelsFromTheHeaderRowOrAFile) {
    vexdb_dir d;
    // The header row keeps its blank labels at the end, so a,,b,, gives five labels over a record
    // of two fields.
    d.put("h.csv", "a,,b,,\n1,2\n");
    ASSERT_EQ(d.vexdb({"import", "-q", "h.csv"}).status, 0);
    EXPECT_EQ(hex(d.get("h.dbf")), hex(database({{"1", "2"}}, {"a", "", "b", "", ""})));
    // A label file is treated differently from a header row: blank lines after the last label are
    // dropped, while the one between first and last stays as a blank label. The second file ends
    // without a line end, and its y must still count. With --labels the first row of the CSV is
    // data.
    d.put("l.txt", "first\r\n\nlast\n\n\n");
    d.put("n.txt", "x\ny");
    ASSERT_EQ(d.vexdb({"import", "-q", "--labels", "l.txt", "-o", "l.dbf", "h.csv"}).status, 0);
    EXPECT_EQ(hex(d.get("l.dbf")),
              hex(database({{"a", "", "b", "", ""}, {"1", "2"}}, {"first", "", "last"})));
    ASSERT_EQ(d.vexdb({"import", "-q", "--labels", "n.txt", "-o", "n.dbf", "h.csv"}).status, 0);
    EXPECT_EQ(hex(d.get("n.dbf")), hex(database({{"a", "", "b", "", ""}, {"1", "2"}}, {"x", "y"})));
    // Two blank lines alone give two blank labels. Blank lines are dropped at the end only when a
    // label with text comes before them, otherwise this file would hold no labels and be refused.
    d.put("blank.txt", "\n\n");
    ASSERT_EQ(d.vexdb({"import", "-q", "--labels", "blank.txt", "-o", "b.dbf", "h.csv"}).status, 0);
    EXPECT_EQ(hex(d.get("b.dbf")), hex(database({{"a", "", "b", "", ""}, {"1", "2"}}, {"", ""})));
}

// A labels file ends its lines as a CSV row ends: at LF, CR LF or CR.
TEST(VexdbImport, LabelLinesEndAtLfCrLfOrCr) {
    // CR LF is one line end but CR CR is two, so a\r\rb has a blank label in the middle. The
    // byte-order mark is no part of the first label, which leaves that label blank in the fifth
    // case. The last case has no text at all, so both blank labels stay.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"first\rsecond\rthird", {"first", "second", "third"}},
        {"first\rsecond\r\r\r", {"first", "second"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\rb\n\nc\r\n\r\nd\n", {"a", "", "b", "", "c", "", "d"}},
        {"\xEF\xBB\xBF\ra\r", {"", "a"}},
        {"\r\r", {"", ""}},
    };
    for (const auto& [text, labels] : cases) {
        vexdb_dir d;
        d.put("in.csv", "1,2\n");
        d.put("labels", text);
        child_result r = d.vexdb({"import", "-q", "--labels", "labels", "in.csv"});
        EXPECT_EQ(r.status, 0) << hex(text) << r.err;
        EXPECT_EQ(hex(d.get("in.dbf")), hex(database({{"1", "2"}}, labels))) << hex(text);
    }
}

TEST(VexdbImport, EmptyInputAndStandardStreams) {
    vexdb_dir d;
    d.put("e.csv", "");
    // A byte-order mark followed by blank lines holds no row, so it must give the same database as
    // an empty file: a bare header block, with success and no labels. The second pass writes over
    // the e.dbf of the first.
    d.put("bom.csv", "\xEF\xBB\xBF\r\n\n");
    for (const char* f : {"e.csv", "bom.csv"}) {
        child_result r = d.vexdb({"import", "-q", "-o", "e.dbf", f});
        EXPECT_EQ(r.status, 0) << f;
        EXPECT_EQ(d.get("e.dbf"), header_block()) << f;
    }
    // With - for both, the CSV comes from standard input and the database goes to standard output.
    // Nothing else may be printed there, or the bytes would not match.
    child_result r = d.vexdb({"import", "-q", "-o", "-", "-"}, "L\nv\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(hex(r.out), hex(database({{"v"}}, {"L"})));
}

TEST(VexdbImport, LossyWritesQuestionMarksAndCountsThem) {
    vexdb_dir d;
    // The euro sign and the Chinese character are three bytes each in UTF-8 but must give one
    // question mark each, so the count is of characters and not of bytes. The é between them and
    // the end of the row has a form in CP850 and is still stored as 0x82.
    d.put("u.csv", "h\n\xE2\x82\xAC uro,\xE4\xB8\xAD\xC3\xA9\n");
    child_result r = d.vexdb({"import", "--lossy", "-o", "u.dbf", "u.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: u.dbf: 1 record, 1 label, 2 characters written as ?\n");
    EXPECT_EQ(hex(d.get("u.dbf")), hex(database({{"? uro", "?\x82"}}, {"h"})));
}

// Every character code page 850 has comes in as its byte, through the
// tables, and goes back out the same; what it lacks is named where it is.
TEST(VexdbImport, EveryCp850CharacterAndTheFirstFaultOfAField) {
    // These are the 128 bytes above ASCII in order, which is what the database has to hold. Python
    // decodes the same range, so the tables of import are checked against an independent codec.
    std::string upper;
    for (int c = 0x80; c < 0x100; ++c)
        upper += static_cast<char>(c);
    // The CSV text from Python's cp850 codec, the upper half split in two
    // fields.
    child_result py = run_program("/usr/bin/env",
                                  {"python3", "-c",
                                   "import sys; s = bytes(range(128, 256)).decode('cp850'); "
                                   "sys.stdout.buffer.write(('x\\n' + s[:46] + ',' + s[46:] + "
                                   "'\\n').encode())"},
                                  "/");
    vexdb_dir d;
    d.put("all.csv", py.out);
    child_result r = d.vexdb({"import", "-q", "all.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // CP850 uses one byte per character, so cutting the bytes at 46 matches the script's cut of
    // the decoded text at 46 characters.
    EXPECT_EQ(hex(d.get("all.dbf")),
              hex(database({{upper.substr(0, 46), upper.substr(46)}}, {"x"})));
    EXPECT_EQ(d.vexdb({"export", "-q", "all.dbf"}).out, d.get("all.csv"));

    // The error names the line and field, and within a field invalid UTF-8 goes before a missing
    // character even when it comes later: the euro sign in the first case stands before the broken
    // sequence. F4 90 80 80 would be U+110000, one past the last code point, so it counts as
    // invalid and not as a character without a form.
    const struct {
        const char* name;
        std::string text;
        std::string err;
    } faults[] = {
        {"invalid UTF-8 is named before a character the set lacks",
         "h\nx,\xE2\x82\xAC then \xC3(\n",
         "vexdb: in.csv:2: field 2: invalid UTF-8 (try --input-encoding auto)\n"},
        {"a character the set lacks after accented ones",
         "h\n" + std::string(40, 'a') + "\xC3\xBC\xC3\xB8 \xE2\x80\x9C\n",
         "vexdb: in.csv:2: field 1: U+201C has no form in CP850\n"},
        {"a tag character", "h\nq\xF3\xA0\x80\x81\n",
         "vexdb: in.csv:2: field 1: U+E0001 has no form in CP850\n"},
        {"beyond U+10FFFF", "h\nq\xF4\x90\x80\x80\n",
         "vexdb: in.csv:2: field 1: invalid UTF-8 (try --input-encoding auto)\n"},
    };
    for (const auto& f : faults) {
        vexdb_dir e;
        e.put("in.csv", f.text);
        child_result fr = e.vexdb({"import", "-q", "in.csv"});
        EXPECT_EQ(fr.status, 1) << f.name;
        EXPECT_EQ(fr.err, f.err) << f.name;
        EXPECT_EQ(e.listing(), (names{"in.csv"})) << f.name;
    }
    // After a replaced character the conversion must go on as before: the ø behind the euro sign
    // is stored as 0x9B and not as a question mark or as UTF-8.
    d.put("l.csv", "h\nM\xC3\xBCller \xE2\x82\xAC \xC3\xB8\n");
    r = d.vexdb({"import", "-q", "--lossy", "l.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("l.dbf")), hex(database({{"M\x81ller ? \x9B"}}, {"h"})));
}

// The arguments hold the whole command line with the command itself, because some cases run export
// or info, or give no command.
struct error_case {
    const char* name;
    std::vector<std::string> args;
    std::string input; // in.csv
    // Status 1 means the run failed on its data or files. Status 2 means the command line was
    // wrong, and those messages end with a line that points to --help.
    int status;
    std::string err;
};

TEST(VexdbImport, ErrorsStopWithNothingLeftBehind) {
    // The message counts up to the byte that no longer fits, not the full length of the field.
    // After the 4000 bytes of the first field, 62 of the second still fit and the 63rd does not;
    // the other 32 of the 4094 bytes go to the lengths and marks of the pieces.
    std::string record_4095 = std::string(4000, 'r') + "," + std::string(90, 's') + "\n";
    std::string labels_4093;
    // Fifteen labels of 255 bytes and one of 252 are 4077 bytes, and a length byte for each of the
    // sixteen brings them to 4093, one more than allowed. No single label is over 255, so only the
    // total can be at fault.
    for (int i = 0; i < 16; ++i)
        labels_4093 += (i ? "," : "") + std::string(i < 15 ? 255 : 252, 'L');
    const error_case cases[] = {
        {"record over 4094 bytes",
         {"import", "in.csv"},
         "h\nok\n" + record_4095,
         1,
         "vexdb: in.csv:3: field 2 has 63 bytes so far: the row no longer fits a record of 4094 "
         "bytes\n"},
        {"label over 255 bytes",
         {"import", "in.csv"},
         "a,\"\n" + std::string(255, 'x') + "\"\n",
         1,
         "vexdb: in.csv:1: label 2 is longer than 255 bytes\n"},
        {"labels over 4092 bytes",
         {"import", "in.csv"},
         labels_4093 + "\n",
         1,
         "vexdb: in.csv:1: the labels take more than 4092 bytes\n"},
        {"field beginning with 0x14",
         {"import", "--no-header", "in.csv"},
         "a,\n\"x\n\",\x14y\n",
         1,
         "vexdb: in.csv:3: field 2 begins with byte 0x14, which marks continued pieces\n"},
        {"quote open at the end",
         {"import", "in.csv"},
         "h\nok\n\"never\nclosed\n",
         1,
         "vexdb: in.csv:3: the quote opened here is never closed\n"},
        {"invalid UTF-8",
         {"import", "in.csv"},
         "h\n\"two\nlines\xC3(\"\n",
         1,
         "vexdb: in.csv:3: field 1: invalid UTF-8 (try --input-encoding auto)\n"},
        {"no form in the encoding",
         {"import", "in.csv"},
         "h\nb,\xE2\x82\xAC\n",
         1,
         "vexdb: in.csv:2: field 2: U+20AC has no form in CP850\n"},
        {"empty label file",
         {"import", "--labels", "in.csv", "-o", "x.dbf", "in.csv"},
         "",
         1,
         "vexdb: in.csv: holds no labels\n"},
        {"label over 255 bytes in a label file",
         {"import", "--labels", "in.csv", "-o", "x.dbf", "in.csv"},
         "ok\n" + std::string(256, 'x') + "\n",
         1,
         "vexdb: in.csv:2: label 2 is longer than 255 bytes\n"},
        {"missing label file",
         {"import", "--labels", "none.txt", "-o", "x.dbf", "in.csv"},
         "h\n",
         1,
         "vexdb: none.txt: cannot open: No such file or directory\n"},
        {"missing input",
         {"import", "nothing.csv"},
         "",
         1,
         "vexdb: nothing.csv: cannot open: No such file or directory\n"},
        {"missing output folder",
         {"import", "-o", "no/such.dbf", "in.csv"},
         "h\n",
         1,
         "vexdb: no/such.dbf: cannot create: No such file or directory\n"},
        {"own input",
         {"import", "-o", "in.csv", "in.csv"},
         "h\n",
         1,
         "vexdb: in.csv: is an input file itself; name another output\n"},
        {"unknown option",
         {"import", "--nope", "in.csv"},
         "h\n",
         2,
         "vexdb: import: unknown option '--nope'\nTry 'vexdb import --help'.\n"},
        {"unknown encoding",
         {"import", "--encoding", "NO-SUCH-SET", "in.csv"},
         "h\n",
         2,
         "vexdb: import: unknown encoding 'NO-SUCH-SET'\nTry 'vexdb import --help'.\n"},
        {"long delimiter",
         {"import", "-d", "ab", "in.csv"},
         "h\n",
         2,
         "vexdb: import: the delimiter must be one character other than \" CR LF\nTry 'vexdb "
         "import --help'.\n"},
        {"encoding and raw",
         {"import", "--raw", "--encoding", "CP850", "in.csv"},
         "h\n",
         2,
         "vexdb: import: --encoding and --raw exclude each other\nTry 'vexdb import --help'.\n"},
        {"stdin without -o",
         {"import", "-"},
         "h\n",
         2,
         "vexdb: import: standard input needs -o PATH\nTry 'vexdb import --help'.\n"},
        {"sqlite without -o",
         {"export", "-f", "sqlite", "in.csv"},
         "h\n",
         2,
         "vexdb: export: sqlite needs -o PATH, the database to write\nTry 'vexdb export "
         "--help'.\n"},
        {"export option value missing",
         {"export", "in.csv", "-f"},
         "h\n",
         2,
         "vexdb: export: option '-f' needs a value\nTry 'vexdb export --help'.\n"},
        {"unknown format",
         {"export", "-f", "xml", "in.csv"},
         "h\n",
         2,
         "vexdb: export: unknown format 'xml' (csv, jsonl, sqlite, postgres or xlsx)\n"
         "Try 'vexdb export --help'.\n"},
        {"export delimiter of two characters",
         {"export", "-d", ";;", "in.csv"},
         "h\n",
         2,
         "vexdb: export: the delimiter must be one character other than \" CR LF\nTry 'vexdb "
         "export --help'.\n"},
        {"empty output name",
         {"import", "-o", "", "in.csv"},
         "h\n",
         2,
         "vexdb: import: option '-o' needs a value that is not empty\nTry 'vexdb import "
         "--help'.\n"},
        {"empty export output name",
         {"export", "-o", "", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '-o' needs a value that is not empty\nTry 'vexdb export "
         "--help'.\n"},
        {"empty labels file name",
         {"import", "--labels", "", "in.csv"},
         "h\n",
         2,
         "vexdb: import: option '--labels' needs a value that is not empty\nTry 'vexdb import "
         "--help'.\n"},
        {"empty encoding",
         {"import", "--encoding", "", "in.csv"},
         "h\n",
         2,
         "vexdb: import: option '--encoding' needs a value that is not empty\nTry 'vexdb import "
         "--help'.\n"},
        {"empty export encoding",
         {"export", "--encoding", "", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--encoding' needs a value that is not empty\nTry 'vexdb export "
         "--help'.\n"},
        {"empty table name",
         {"export", "-f", "sqlite", "-o", "x.db", "--table", "", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--table' needs a value that is not empty\nTry 'vexdb export "
         "--help'.\n"},
        {"labels and input both standard input",
         {"import", "--labels", "-", "-o", "x.dbf", "-"},
         "h\n",
         2,
         "vexdb: import: --labels - and the input - cannot both be standard input\nTry 'vexdb "
         "import --help'.\n"},
        {"lossy with raw",
         {"import", "--lossy", "--raw", "in.csv"},
         "h\n",
         2,
         "vexdb: import: --lossy and --raw exclude each other (--raw converts nothing)\nTry "
         "'vexdb import --help'.\n"},
        {"a delimiter that is not UTF-8",
         {"import", "-d", "\xE9", "in.csv"},
         "h\n",
         2,
         "vexdb: import: the delimiter must be one character other than \" CR LF\nTry 'vexdb "
         "import --help'.\n"},
        {"two characters of UTF-8",
         {"import", "-d", "\xC3\xA9\xC3\xA9", "in.csv"},
         "h\n",
         2,
         "vexdb: import: the delimiter must be one character other than \" CR LF\nTry 'vexdb "
         "import --help'.\n"},
        {"CR LF for JSON Lines",
         {"export", "-f", "jsonl", "--crlf", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--crlf' applies to -f csv only\nTry 'vexdb export --help'.\n"},
        {"a delimiter for SQLite",
         {"export", "-f", "sqlite", "-o", "x.db", "-d", ",", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '-d/--tsv' applies to -f csv only\nTry 'vexdb export --help'.\n"},
        {"no header for JSON Lines",
         {"export", "--no-header", "-f", "jsonl", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--no-header' applies to -f csv and xlsx only\nTry 'vexdb "
         "export --help'.\n"},
        {"a table for CSV",
         {"export", "--table", "t", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--table' applies to -f sqlite, postgres and xlsx only\nTry "
         "'vexdb export --help'.\n"},
        {"replace for JSON Lines",
         {"export", "-f", "jsonl", "--replace", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--replace' applies to -f sqlite and postgres only\nTry "
         "'vexdb export --help'.\n"},
        {"a lock wait for CSV",
         {"export", "--busy-timeout", "100", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: option '--busy-timeout' applies to -f sqlite only\nTry 'vexdb export "
         "--help'.\n"},
        {"raw bytes for JSON Lines",
         {"export", "-f", "jsonl", "--raw", "in.dbf"},
         "h\n",
         2,
         "vexdb: export: --raw does not go with -f jsonl: JSON text is UTF-8\nTry 'vexdb export "
         "--help'.\n"},
        {"unknown info option",
         {"info", "--nope"},
         "",
         2,
         "vexdb: info: unknown option '--nope'\nTry 'vexdb info --help'.\n"},
        {"no command", {}, "", 2, "vexdb: no command given\nTry 'vexdb --help'.\n"},
        {"unknown command",
         {"convert"},
         "",
         2,
         "vexdb: unknown command 'convert'\nTry 'vexdb --help'.\n"},
    };
    for (const auto& c : cases) {
        vexdb_dir d;
        d.put("in.csv", c.input);
        // in.dbf is the default output for in.csv, so a failed import finds an existing file there
        // that it must leave alone. Its content is no database; the export cases that name it are
        // refused for their options.
        d.put("in.dbf", "old");
        child_result r = d.vexdb(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // The listing catches outputs that were begun, such as x.dbf, and temporary files under
        // any name. The two checks after it catch an existing file that was changed in place.
        EXPECT_EQ(d.listing(), (names{"in.csv", "in.dbf"})) << c.name;
        EXPECT_EQ(d.get("in.dbf"), "old") << c.name;
        EXPECT_EQ(d.get("in.csv"), c.input) << c.name;
    }
}

TEST(VexdbImport, ADatabaseFileIsNotWrittenOverByItsOwnImport) {
    vexdb_dir d;
    // The file holds CSV text but is named .dbf, so the default output name is the input itself.
    // The collision has to be noticed without any -o on the command line.
    d.put("data.dbf", "a,b\n");
    child_result r = d.vexdb({"import", "data.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: data.dbf: is an input file itself; name another output\n");
    EXPECT_EQ(d.get("data.dbf"), "a,b\n");
}

TEST(VexdbImport, CheckReportsTheFirstHundredProblemsAndWritesNothing) {
    vexdb_dir d;
    std::string text = "h\n";
    // The 105 pairs of lines put a bad row on each even line from 2 on. The literal is split after
    // \x14 because the letters of bad are hex digits too and would be read as part of the escape.
    for (int i = 0; i < 105; ++i)
        text += "\x14"
                "bad\nok\n";
    d.put("in.csv", text);
    child_result r = d.vexdb({"import", "--check", "in.csv"});
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "vexdb: in.csv:" + std::to_string(2 + 2 * i) +
                    ": field 1 begins with byte 0x14, which marks continued pieces\n";
    expected += "vexdb: in.csv: 211 rows checked, 105 problems\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(d.listing(), (names{"in.csv"}));
    d.put("good.csv", "h\nfine\n");
    r = d.vexdb({"import", "--check", "good.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vexdb: good.csv: 2 rows checked, no problems\n");
    EXPECT_EQ(d.listing(), (names{"good.csv", "in.csv"}));
    // Standard input needs no -o when nothing is written.
    r = d.vexdb({"import", "--check", "-q", "-"}, "h\n\xFF\n");
    EXPECT_EQ(r.status, 1);
    // With --check, -q silences neither the problems nor the summary. Standard input has no file
    // name, so the messages put a fixed text in its place.
    EXPECT_EQ(r.err,
              "vexdb: (standard input):2: field 1: invalid UTF-8 (try --input-encoding auto)\n"
              "vexdb: (standard input): 2 rows checked, 1 problem\n");
    EXPECT_EQ(d.listing(), (names{"good.csv", "in.csv"}));
}

TEST(VexdbImport, AFullDiskFailsCleanly) {
    vexdb_dir d;
    // The small file system is mounted inside the test folder, so its files can be reached as
    // small/... through d. Mounting needs root, and without it the test is skipped and not failed.
    limits::tiny_disk small(d.file("small"), "64k");
    if (!small.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::string text = "h\n";
    // The input is over four times the size of the disk, so the writing has to fail partway.
    while (text.size() < 300000)
        text += "a row of some length to fill the disk,and a second field\n";
    d.put("in.csv", text);
    d.put("small/old.dbf", "old");
    child_result r = d.vexdb({"import", "-o", "small/old.dbf", "in.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: small/old.dbf: cannot write: No space left on device\n");
    // The old database must survive and no partial file may stay beside it. So the new data cannot
    // go straight into old.dbf, and what was written before the disk filled has to be removed. The
    // error still names the output that the user asked for.
    EXPECT_EQ(folder_listing(small.path), (names{"old.dbf"}));
    EXPECT_EQ(d.get("small/old.dbf"), "old");
}

} // namespace
