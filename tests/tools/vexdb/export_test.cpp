// vexdb export end to end: database files built by hand and by quillet
// from the examples, written as CSV (against Python's csv.writer), JSON
// Lines and SQLite (read back with the SQLite library).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "support/expected.h"
#include "support/host_limits.h"
#include "vexdb_run.h"

namespace {

// Runs vexdb as a child process on small database files and compares its exit status, its output,
// its messages and the files it leaves with what is expected. Each test has a vexdb_dir of its
// own: records are joined behind the header block by db, stored with put, exported, and fetched
// again with get. Expected CSV is either spelled out or made by Python from the same rows; JSON
// Lines are spelled out or parsed by Python, and SQLite tables are queried through sqlite_rows.
// The large sets of rows reach Python as hex text, so arbitrary bytes survive the trip. Where
// several runs share one output database, their order matters, since each meets the tables that
// earlier runs left.
const auto db = database_file;

// Every row of a table, NULL as the text <null>.
rows sqlite_rows(const std::string& path, const std::string& sql) {
    // Failures come back as an ordinary row of text, so a caller's EXPECT_EQ fails and prints the
    // reason beside the rows it wanted.
    rows out;
    sqlite3* handle = nullptr;
    // Read-only mode keeps SQLite from creating a missing file, which would otherwise pass for an
    // empty database. A failed open can still hand back a handle, hence the close on this path
    // too.
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return {{"cannot open"}};
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        out.push_back({sqlite3_errmsg(handle)});
    // After a failed prepare s is still null, so the loop is skipped and the row with the error
    // text is all that is returned.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::string> r;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // The text is asked for before its length, because sqlite3_column_bytes counts the
            // bytes of the form last converted to. The pointer only lasts until the next step, so
            // the bytes are copied; taking the length explicitly keeps any NUL inside a value.
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            r.push_back(sqlite3_column_type(s, i) == SQLITE_NULL
                            ? "<null>"
                            : std::string(text, sqlite3_column_bytes(s, i)));
        }
        out.push_back(r);
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has an
    // unfinalized statement.
    sqlite3_finalize(s);
    sqlite3_close(handle);
    return out;
}

// Gives one single-value row per column, in table order, so expectations read {{"Name"},
// {"Street"}}. The table name is pasted between single quotes and must not contain one. An unknown
// table gives no rows rather than an error.
rows column_names(const std::string& path, const std::string& table) {
    return sqlite_rows(path, "SELECT name FROM pragma_table_info('" + table + "')");
}

// Each row is here for a reason: bytes that call for quotes, an empty first field, lengths on both
// sides of 255 (the most that one length byte can state), and a row of seven fields among shorter
// ones. The row with one empty field is special in CSV: it is written as "" because a blank line
// would not read back as a field.
const rows AWKWARD = {
    {"plain", "with,comma", "with \"quotes\"", "line\nbreak", "crlf\r\nend"},
    {"", "x"},
    {"caf\xC3\xA9 M\xC3\xBCller", std::string(255, 'a'), std::string(256, 'b'),
     std::string(1000, 'c')},
    {""},
    {"a", "b", "c", "d", "e", "f", "g"},
};

// Makes one data record per row and keeps the order. No labels record is added, so the exports of
// these files have no header line.
std::vector<std::string> data_records(const rows& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs)
        out.push_back(data_record(r));
    return out;
}

TEST(VexdbExport, CsvIsWhatPythonsWriterWrites) {
    vexdb_dir d;
    d.put("raw.dbf", db(data_records(AWKWARD)));
    // With --raw the UTF-8 bytes in AWKWARD pass through unchanged; without it they would be taken
    // for CP850 and converted a second time.
    child_result r = d.vexdb({"export", "--raw", "-q", "raw.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, python_write(AWKWARD));
    // With ';' as the delimiter the field "with,comma" no longer needs quotes. --crlf changes the
    // end of each row only: the line breaks inside fields stay as they were stored.
    r = d.vexdb({"export", "--raw", "-q", "--crlf", "-d", ";", "raw.dbf"});
    EXPECT_EQ(r.out, python_write(AWKWARD, "\r\n", ';'));
}

// The writer looks at fields eight bytes at a time: a byte that needs
// quotes must be seen at every place of a word and of the tail after it.
TEST(VexdbExport, ABytePutInQuotesIsSeenAtEveryPlace) {
    // Nineteen bytes make two words of eight and a tail of three, so the 19 positions cover each
    // place in both words and in the tail. Five special bytes at 19 places give 95 rows.
    rows rs;
    for (char special : {',', ';', '"', '\r', '\n'})
        for (size_t at = 0; at < 19; ++at) {
            std::string f(19, 'a');
            f[at] = special;
            // The first field ends with the special byte and the second has more text after it.
            // For at = 8 the first is nine bytes long, one word and a tail of a single byte; the
            // second has the byte at the start of its second word.
            rs.push_back({f.substr(0, at + 1), f, "x"});
        }
    vexdb_dir d;
    d.put("s.dbf", db(data_records(rs)));
    // Both delimiters run over the same rows, so the one not in use is also checked to be an
    // ordinary byte that gets no quotes.
    for (const char* delimiter : {",", ";"}) {
        child_result r = d.vexdb({"export", "-q", "--crlf", "-d", delimiter, "s.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, python_write(rs, "\r\n", delimiter[0])) << delimiter;
    }
}

// A CSV reader may take a bare CR for the end of a row, so a field holding one has to be quoted
// even though rows end in LF here. The bytes are compared first, then Python reads the file back
// into the same fields.
TEST(VexdbExport, ALoneCrIsQuotedSoThatEveryFieldComesBack) {
    vexdb_dir d;
    d.put("cr.dbf", db({data_record({"a\rb", "c"}), data_record({"\r"})}));
    child_result r = d.vexdb({"export", "-q", "-o", "cr.csv", "cr.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("cr.csv"), "\"a\rb\",c\n\"\r\"\n");
    EXPECT_EQ(python_read(d.file("cr.csv")), (rows{{"a\rb", "c"}, {"\r"}}));
}

// Rows shorter than the labels are filled with empty fields, so "Ada" becomes Ada,, and the record
// without any field becomes two commas. A longer row keeps its extra field, and the header is not
// widened to match it.
TEST(VexdbExport, LabelsGiveTheHeaderAndPadTheRows) {
    vexdb_dir d;
    d.put("t.dbf", db({labels_record({"Name", "Town", "Tel"}), data_record({"Ada"}),
                       data_record({"Ben", "X", "1", "extra"}), record(1, "")}));
    child_result r = d.vexdb({"export", "t.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Name,Town,Tel\nAda,,\nBen,X,1,extra\n,,\n");
    // The labels record is not counted among the rows, and the column count is that of the widest
    // row: 4 from Ben's record, not the 3 labels.
    EXPECT_EQ(r.err, "vexdb: t.dbf: 3 rows, 4 columns\n");
    // Dropping the header line does not drop the labels' other effect: the rows are still padded
    // to three fields.
    r = d.vexdb({"export", "-q", "--no-header", "t.dbf"});
    EXPECT_EQ(r.out, "Ada,,\nBen,X,1,extra\n,,\n");
}

TEST(VexdbExport, ContinuedPiecesAreJoinedAndOtherRecordsSkipped) {
    vexdb_dir d;
    // At 300 bytes the field is too long for one length byte, so it has to be stored in more than
    // one piece and joined again by the export.
    std::string long_field = std::string(300, 'z');
    // A 0x14 piece after a short piece is a field of its own.
    d.put("c.dbf", db({record(2, "xx"), data_record({long_field, "s"}), record(9, "abc"),
                       record(1, "\x01q\x02\x14r"), labels_record({"late"})}));
    // The three skipped records are the ones of kind 2 and kind 9 and the labels record, which
    // comes after the first row and so no longer gives a header. In the fourth record the piece
    // "q" is short, so the next piece keeps its 0x14 byte and forms the second field.
    child_result r = d.vexdb({"export", "--raw", "c.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, long_field + ",s\nq,\x14r\n");
    EXPECT_EQ(r.err, "vexdb: c.dbf: 2 rows, 2 columns, 3 records skipped\n");
}

TEST(VexdbExport, Cp850BecomesUtf8UnlessRaw) {
    vexdb_dir d;
    // The literal is split after \xE1 because a hex escape takes in every hex digit that follows
    // it, and the letter e is one.
    d.put("e.dbf", db({labels_record({"Stra\xE1"
                                      "e"}),
                       data_record({"M\x81ller", "\x9C"})}));
    // In CP850 the byte E1 is ß, 81 is ü and 9C is £, each of which takes two bytes in UTF-8. The
    // label is converted just as the fields are.
    EXPECT_EQ(d.vexdb({"export", "-q", "e.dbf"}).out, "Stra\xC3\x9F"
                                                      "e\nM\xC3\xBCller,\xC2\xA3\n");
    EXPECT_EQ(d.vexdb({"export", "-q", "--raw", "e.dbf"}).out, "Stra\xE1"
                                                               "e\nM\x81ller,\x9C\n");
    // Under ISO-8859-1 each byte stands for the code point of the same number, so E1 is now á,
    // while 81 and 9C become the control characters U+0081 and U+009C. These are valid characters,
    // so nothing is replaced.
    EXPECT_EQ(d.vexdb({"export", "-q", "--encoding", "ISO-8859-1", "e.dbf"}).out,
              "Stra\xC3\xA1"
              "e\nM\xC2\x81ller,\xC2\x9C\n");
}

TEST(VexdbExport, BytesThatMeanNothingInTheEncodingBecomeReplacementCharacters) {
    vexdb_dir d;
    d.put("a.dbf", db({labels_record({"N\xE4me", "ok"}), data_record({"x", "M\x81ller", "\xFF"}),
                       data_record({"plain"})}));
    // Bytes above 7F are not ASCII, and each becomes one U+FFFD. The exit status is 1, yet both
    // rows are written in full. The messages count records from the start of the file, so the
    // labels are record 1, and "label" or "field" tells which kind was hit.
    child_result r = d.vexdb({"export", "--encoding", "ASCII", "a.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "N\xEF\xBF\xBDme,ok\nx,M\xEF\xBF\xBDller,\xEF\xBF\xBD\nplain,\n");
    EXPECT_EQ(r.err, "vexdb: a.dbf:1: label 1 holds bytes that are not ASCII\n"
                     "vexdb: a.dbf:2: field 2 holds bytes that are not ASCII\n"
                     "vexdb: a.dbf:2: field 3 holds bytes that are not ASCII\n"
                     "vexdb: a.dbf: 2 rows, 3 columns\n");
}

// glibc's iconv passes 5- and 6-byte forms and values above U+10FFFF from
// UTF-8 and UCS-4; what it gives is checked, as bytes the set lacks are.
TEST(VexdbExport, WhatTheConverterGivesThatIsNotUtf8BecomesReplacementCharacters) {
    // U+FFFD, the replacement character, in its three UTF-8 bytes.
    const std::string R = "\xEF\xBF\xBD";
    vexdb_dir d;
    // F4 90 80 80 would be U+110000, one past the last code point; the rows below add a five-byte
    // and a six-byte form. UTF-8 allows none of these, and no two of their bytes begin a valid
    // character together, so they turn into four, five and six replacement characters.
    d.put("u.dbf",
          db({labels_record({"N\xF4\x90\x80\x80", "ok"}), data_record({"ok", "a\xF4\x90\x80\x80z"}),
              data_record({"\xF8\x88\x80\x80\x80"}),
              data_record({"M\xC3\xBCller", "\xFD\xBF\xBF\xBF\xBF\xBF"})}));
    child_result r = d.vexdb({"export", "--encoding", "UTF-8", "u.dbf"});
    EXPECT_EQ(r.status, 1);
    // Each maximal part of what is not UTF-8 is one U+FFFD, as Python's
    // errors='replace' has it.
    EXPECT_EQ(r.out, "N" + R + R + R + R + ",ok\nok,a" + R + R + R + R + "z\n" + R + R + R + R + R +
                         ",\nM\xC3\xBCller," + R + R + R + R + R + R + "\n");
    // One message is given per damaged field, however many bytes of it were replaced. The intact
    // Müller in record 4 shows that valid UTF-8 beside a bad field is left alone.
    EXPECT_EQ(r.err, "vexdb: u.dbf:1: label 1 holds bytes that are not UTF-8\n"
                     "vexdb: u.dbf:2: field 2 holds bytes that are not UTF-8\n"
                     "vexdb: u.dbf:3: field 1 holds bytes that are not UTF-8\n"
                     "vexdb: u.dbf:4: field 2 holds bytes that are not UTF-8\n"
                     "vexdb: u.dbf: 3 rows, 2 columns\n");
    // UCS-4 is big-endian: 7FFFFFFF comes out of iconv as a six-byte
    // form, 00110000 as F4 90 80 80.
    d.put("w.dbf", db({data_record({std::string("\x7F\xFF\xFF\xFF\0\0\0A", 8),
                                    std::string("\0\x11\0\0", 4), std::string("\0\0\0B", 4)})}));
    // Field 1 is 7FFFFFFF and then 00000041, so six replacements are followed by A; field 2 gives
    // four; field 3 is a plain B. There are no labels, so the row is an array. -q drops the
    // closing summary but not the messages about damage.
    r = d.vexdb({"export", "-q", "-f", "jsonl", "--encoding", "UCS-4", "w.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[\"" + R + R + R + R + R + R + "A\",\"" + R + R + R + R + "\",\"B\"]\n");
    EXPECT_EQ(r.err, "vexdb: w.dbf:1: field 1 holds bytes that are not UCS-4\n"
                     "vexdb: w.dbf:1: field 2 holds bytes that are not UCS-4\n");
}

// Records of random bytes, short and long fields, every length byte (the
// special ones too), exported through the CP850 tables: Python's cp850
// codec, csv and json modules read the same rows back.
TEST(VexdbExport, Cp850RowsAreWhatPythonsCodecReads) {
    // The seed is fixed, and the engine's numbers are used directly with %, because the standard
    // fixes the output of mt19937 but not that of its distributions. A failure therefore comes
    // back on every run.
    std::mt19937 random(850);
    rows records;
    for (int n = 0; n < 300; ++n) {
        std::vector<std::string> r(1 + random() % 10);
        for (auto& f : r) {
            // About a third of the fields draw a length from 0 to 299, so that some need more than
            // one piece; the others stay below 24 bytes.
            size_t length = random() % 3 == 0 ? random() % 300 : random() % 24;
            for (size_t i = 0; i < length; ++i) {
                int kind = static_cast<int>(random() % 8);
                // One byte in eight can have any value, one in eight comes from a list of awkward
                // ones, and the rest are lower-case letters. The list spells out ten bytes; index
                // 10 picks the NUL that ends the literal.
                f += kind == 0   ? static_cast<char>(random() % 256)
                     : kind == 1 ? "\",;\r\n\\\x01\x81\x9D\xFF"[random() % 11]
                                 : static_cast<char>('a' + random() % 26);
            }
            if (!f.empty() && f[0] == '\x14') f[0] = 'x'; // would read as a continued piece
        }
        records.push_back(r);
    }
    // Length bytes that are special in CSV or JSON, and a record whose text
    // is longer than 4080 bytes once it is UTF-8, quotes at its very end.
    for (size_t length : {9, 10, 13, 34, 44, 59, 92, 127, 128, 254, 255})
        records.push_back({std::string(length, '\x82'), std::string(length, 'y'), "z"});
    // Both characters take two bytes in UTF-8, so the row holds 4000 + 2000 bytes and the closing
    // quote, 6001 in all from 3001 stored bytes.
    records.push_back({std::string(2000, '\x81'), std::string(1000, '\x9B') + "\""});
    vexdb_dir d;
    std::vector<std::string> recs;
    for (const auto& r : records)
        recs.push_back(data_record(r));
    d.put("r.dbf", db(recs));
    // The original rows in hex, which the scripts below read from standard input through get().
    d.put("rows.hex", hex_rows(records));
    for (const char* delimiter : {",", ";"}) {
        child_result r = d.vexdb({"export", "-q", "-d", delimiter, "-o", "r.csv", "r.dbf"});
        // Stops the test here, because the comparison below would otherwise read a file that is
        // missing or left by the run before.
        ASSERT_EQ(r.status, 0) << r.err;
        // get() gives strings in which bytes that are not UTF-8 are surrogate escapes; encoding
        // them the same way restores the bytes, which Python's cp850 codec then decodes.
        // newline='' leaves CR and CRLF inside fields as they are. Only one word is printed, so a
        // failure does not flood the log with rows.
        std::string script =
            std::string(PY_ROWS) +
            "rows = [[f.encode('utf-8', 'surrogateescape').decode('cp850') for f in "
            "r] for r in get()]\n"
            "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
            "    got = list(csv.reader(f, delimiter=sys.argv[2]))\n"
            "print('same' if got == rows else 'differ')\n";
        child_result py =
            run_program("/usr/bin/env", {"python3", "-c", script, d.file("r.csv"), delimiter}, "/",
                        d.get("rows.hex"));
        EXPECT_EQ(py.out, "same\n") << py.err;
    }
    child_result r = d.vexdb({"export", "-q", "-f", "jsonl", "-o", "r.jsonl", "r.dbf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The file can be read line by line without newline='', since JSON strings hold line breaks
    // only as escapes and each line is therefore one whole row.
    std::string script = std::string(PY_ROWS) +
                         "import json\n"
                         "rows = [[f.encode('utf-8', 'surrogateescape').decode('cp850') for f in "
                         "r] for r in get()]\n"
                         "with open(sys.argv[1], encoding='utf-8') as f:\n"
                         "    got = [json.loads(line) for line in f]\n"
                         "print('same' if got == rows else 'differ')\n";
    child_result py = run_program("/usr/bin/env", {"python3", "-c", script, d.file("r.jsonl")}, "/",
                                  d.get("rows.hex"));
    EXPECT_EQ(py.out, "same\n") << py.err;
}

TEST(VexdbExport, DamageIsReportedWithTheRecordNumberAndWhatCanBeReadIsKept) {
    vexdb_dir d;
    // Record 2 has a piece that claims 9 bytes and holds 2; record 3 is
    // cut off by the end of the file.
    d.put("bad.dbf", db({data_record({"ok"}),
                         record(1, "\x01"
                                   "a"
                                   "\x09"
                                   "bc"),
                         word(1, 10) + "\x03xyz"}));
    // Damage does not stop the export. The nine-byte piece gives the two bytes it has, so record 2
    // is a,bc; record 3 announces ten bytes and has four, from which xyz is kept. Only the exit
    // status and the messages tell the run from a good one.
    child_result r = d.vexdb({"export", "bad.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ok\na,bc\nxyz\n");
    EXPECT_EQ(r.err, "vexdb: bad.dbf:2: a field piece runs past the end of the record\n"
                     "vexdb: bad.dbf:3: the file ends inside this record\n"
                     "vexdb: bad.dbf: 3 rows, 2 columns\n");
    // A single byte after the last whole record is too little for a header word. It is reported as
    // record 2, but no row comes of it.
    d.put("half.dbf", db({data_record({"ok"})}) + "\x05");
    r = d.vexdb({"export", "-q", "half.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.err, "vexdb: half.dbf:2: the file ends inside a record header word\n");
}

TEST(VexdbExport, NotADatabaseFileAndTheHeaderAlone) {
    vexdb_dir d;
    // Two ways to fail the header check: a block of full length with one byte changed, and one
    // that is a byte short of the 56.
    std::string other = header_block();
    other[30] = 4;
    d.put("other.dbf", other);
    d.put("short.dbf", header_block().substr(0, 55));
    d.put("empty.dbf", header_block());
    for (const char* name : {"other.dbf", "short.dbf"}) {
        child_result r = d.vexdb({"export", "-o", "out.csv", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err,
                  std::string("vexdb: ") + name +
                      ": not a database file (it does not start with the 56-byte header block)\n");
        // The input is refused without an output file being left behind, not even an empty one.
        EXPECT_FALSE(file_exists(d.file("out.csv")));
    }
    // The header block with no records after it is a valid file: the export succeeds and writes
    // nothing, not even a header line.
    child_result r = d.vexdb({"export", "empty.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Writing over the input would destroy it before it was read. The file is compared afterwards
    // to show that the refusal came before any change to it.
    r = d.vexdb({"export", "-o", "empty.dbf", "empty.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: empty.dbf: is the input file itself; name another output\n");
    EXPECT_EQ(d.get("empty.dbf"), header_block());
    EXPECT_EQ(d.vexdb({"export", "-", "-q"}, header_block() + data_record({"in"})).out, "in\n");
}

TEST(VexdbExport, JsonLinesKeyedByColumnNames) {
    vexdb_dir d;
    d.put("j.dbf",
          db({labels_record({"Name", "", "name", "Name_2", "tab"}),
              data_record({"a\"b", "\\", "\x01", "x", "\t", "more"}), data_record({"c"})}));
    // An empty label is named by its position, field_2. Names are compared without regard to case,
    // so "name" clashes with "Name" and becomes name_2; the label "Name_2" then clashes with that
    // and becomes Name_2_2. The sixth value has no label and is field_6, a key only in the row
    // that has it, while the short row is padded to the five labels.
    child_result r = d.vexdb({"export", "-q", "-f", "jsonl", "j.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\"Name\":\"a\\\"b\",\"field_2\":\"\\\\\",\"name_2\":\"\\u0001\",\"Name_2_2\":\"x\","
              "\"tab\":\"\\t\","
              "\"field_6\":\"more\"}\n"
              "{\"Name\":\"c\",\"field_2\":\"\",\"name_2\":\"\",\"Name_2_2\":\"\",\"tab\":\"\"}\n");
    // Without labels there are no keys, so rows are arrays of their own length and the record
    // without fields is an empty array.
    d.put("n.dbf", db({data_record({"a", "b"}), record(1, "")}));
    EXPECT_EQ(d.vexdb({"export", "-q", "-f", "jsonl", "n.dbf"}).out, "[\"a\",\"b\"]\n[]\n");
}

// Rows that need no escapes are copied a block at a time: fields of every
// length, first, last and between, with and without labels, as read and
// converted from CP850, come back as Python's json module reads them.
TEST(VexdbExport, JsonLinesCopiesFieldsOfEveryLength) {
    rows records;
    for (size_t n = 0; n <= 40; ++n) {
        std::string f;
        for (size_t i = 0; i < n; ++i)
            f += static_cast<char>(i % 7 == 3 ? '\x81' : 'a' + i % 26);
        // For each length the field stands alone, then last after a short one, then first, with a
        // field of 0 to 4 bytes between it and another of length n. That makes 41 × 3 = 123
        // records.
        records.push_back({f});
        records.push_back({"x", f});
        records.push_back({f, std::string(n % 5, 'y'), std::string(n, 'z')});
    }
    vexdb_dir d;
    std::vector<std::string> plain = {labels_record({"A", "B", "C"})}, bare;
    for (const auto& r : records) {
        plain.push_back(data_record(r));
        bare.push_back(data_record(r));
    }
    d.put("l.dbf", db(plain));
    d.put("n.dbf", db(bare));
    d.put("rows.hex", hex_rows(records));
    // With labels the expected rows become dictionaries, short ones filled with '' up to the three
    // keys; without labels they stay lists of their own length.
    const char* check = R"(
import json
rows = [[f.encode('utf-8', 'surrogateescape').decode('cp850') for f in r] for r in get()]
with open(sys.argv[1], encoding='utf-8') as f:
    got = [json.loads(line) for line in f]
if sys.argv[2] == 'keyed':
    rows = [dict(zip(['A', 'B', 'C'], r + [''] * (3 - len(r)))) for r in rows]
print('same' if got == rows else 'differ')
)";
    for (const char* which : {"l", "n"}) {
        std::string out = std::string(which) + ".jsonl";
        child_result r =
            d.vexdb({"export", "-q", "-f", "jsonl", "-o", out, std::string(which) + ".dbf"});
        ASSERT_EQ(r.status, 0) << r.err;
        child_result py = run_program("/usr/bin/env",
                                      {"python3", "-c", std::string(PY_ROWS) + check, d.file(out),
                                       which[0] == 'l' ? "keyed" : "bare"},
                                      "/", d.get("rows.hex"));
        EXPECT_EQ(py.out, "same\n") << which << py.err;
    }
}

TEST(VexdbExport, ExampleListIntoSqlite) {
    vexdb_dir d;
    for (const char* f : {"ADDRESS.TXT", "ADDRESS.LAB"})
        d.put(f, read_file(std::string(SOURCE_DIR "/examples/") + f));
    // quillet builds ADDRESS.DBF from the two example files, so this test also covers files that
    // were not made by the helpers above.
    ASSERT_EQ(d.quillet({"-Q", "-LADDRESS", "ADDRESS"}).status, 0);
    child_result r = d.vexdb({"export", "-f", "sqlite", "-o", "my list.db", "ADDRESS.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With no --table given, the table is named after the input file, without its extension and in
    // lower case.
    EXPECT_EQ(column_names(d.file("my list.db"), "address"),
              (rows{{"Name"}, {"Street"}, {"Town"}, {"Postcode"}, {"Phone"}}));
    rows got = sqlite_rows(d.file("my list.db"), "SELECT * FROM address ORDER BY rowid");
    // Stops the test on a wrong count, because the lines below index into got.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], (std::vector<std::string>{"Ben Ostler", "Flat 3, The Maltings", "Eastwick",
                                                "EW4 9TX", "01632 960877"}));
    EXPECT_EQ(got[2][0], "Cora \"Cee\" Vance");
    EXPECT_EQ(got[2][4], ""); // padded to the labels
    // The CSV of the same file is what Python writes for those rows.
    r = d.vexdb({"export", "-q", "ADDRESS.DBF"});
    // The rows read from SQLite serve as the expected CSV, which checks the two formats against
    // each other. A NULL among them would show up as the text <null>.
    rows with_header = {{"Name", "Street", "Town", "Postcode", "Phone"}};
    for (auto& row : got)
        with_header.push_back(row);
    EXPECT_EQ(r.out, python_write(with_header));
}

TEST(VexdbExport, SqliteTableRulesAndHostileNames) {
    vexdb_dir d;
    d.put("Data.DBF",
          db({labels_record({"a\"b", "x); DROP TABLE t; --", "A\"B"}), data_record({"1", "2"}),
              data_record({"3", "4", "5", "6", "7"}), data_record({"'); DELETE FROM data; --"})}));
    // Labels become column names with their quotes and SQL text intact, so they have to be quoted
    // as identifiers. A"B differs from a"b only in case, which SQLite does not tell apart in
    // names, and gets _2. The widest row has five fields, so field_4 and field_5 are added.
    child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "o.db", "Data.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(column_names(d.file("o.db"), "data"),
              (rows{{"a\"b"}, {"x); DROP TABLE t; --"}, {"A\"B_2"}, {"field_4"}, {"field_5"}}));
    // A field missing below a label is an empty string, but one missing past the labels is NULL:
    // the first row has two values, one '' and two NULLs. The DELETE text arrives as data, and the
    // rows before it are still there.
    EXPECT_EQ(sqlite_rows(d.file("o.db"), "SELECT * FROM data ORDER BY rowid"),
              (rows{{"1", "2", "", "<null>", "<null>"},
                    {"3", "4", "5", "6", "7"},
                    {"'); DELETE FROM data; --", "", "", "<null>", "<null>"}}));
    // The same export again finds the table of the first run and refuses to touch it.
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "o.db", "Data.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: o.db: table 'data' exists already (--replace replaces it)\n");
    d.put("two.dbf", db({data_record({"only"})}));
    // DATA names the existing table data, since SQLite ignores case in table names. The single
    // value that comes back shows that the old five columns went with the old rows.
    r = d.vexdb(
        {"export", "-q", "-f", "sqlite", "-o", "o.db", "--table", "DATA", "--replace", "two.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqlite_rows(d.file("o.db"), "SELECT * FROM data"), (rows{{"only"}}));
    // A table under a new name joins the others without --replace. Its name contains a space and
    // an SQL keyword, so it too depends on quoting.
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "o.db", "--table", "from stdin", "-"},
                db({data_record({"s"})}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqlite_rows(d.file("o.db"), "SELECT * FROM \"from stdin\""), (rows{{"s"}}));
    // Standard input has no file name to derive a table name from, so the table is called records.
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "o.db", "-"}, db({data_record({"s"})}));
    EXPECT_EQ(sqlite_rows(d.file("o.db"), "SELECT * FROM records"), (rows{{"s"}}));
}

TEST(VexdbExport, AFailedSqliteExportLeavesNoNewDatabase) {
    vexdb_dir d;
    d.put("x.dbf", db({data_record({"a"})}));
    d.put("notdb.db", "this is not an SQLite database, only text that is long enough to look at");
    // A file that was there before and is not a database must be left byte for byte as it was.
    child_result r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "notdb.db", "x.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(d.get("notdb.db"),
              "this is not an SQLite database, only text that is long enough to look at");
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "missing/new.db", "x.dbf"});
    EXPECT_EQ(r.status, 1);
    // The full listing would also show a journal or temporary file left behind by either failure.
    EXPECT_EQ(d.listing(), (std::vector<std::string>{"notdb.db", "x.dbf"}));
}

TEST(VexdbExport, AFullDiskFailsCleanly) {
    vexdb_dir d;
    // Only the output goes to the small disk; the input lies outside it, so the failure comes from
    // writing. small is declared after d and is therefore destroyed before the directory it lies
    // in.
    limits::tiny_disk small(d.file("small"), "64k");
    if (!small.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::vector<std::string> records;
    // As CSV the rows come to 76,890 bytes, more than the 65,536 the disk holds.
    for (int i = 0; i < 3000; ++i)
        records.push_back(data_record({"a row of some length", std::to_string(i)}));
    d.put("big.dbf", db(records));
    for (const char* format : {"csv", "jsonl", "sqlite"}) {
        child_result r = d.vexdb({"export", "-q", "-f", format, "-o", "small/out", "big.dbf"});
        EXPECT_EQ(r.status, 1) << format;
        // Only the start of the message is compared, because the reason after it may differ
        // between the formats.
        EXPECT_NE(r.err.find("vexdb: small/out: "), std::string::npos) << r.err;
        // The partial output has to be gone. This also gives the next format an empty disk to
        // fill.
        EXPECT_EQ(folder_listing(small.path), std::vector<std::string>{}) << format;
    }
}

} // namespace
