// vexdb import of text files as people have them: Windows-1252, Latin-1 and
// UTF-16 converted (named or detected), and the delimiter found with -d auto
// or warned about without -d.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import_expect.h"
#include "support/expected.h"
#include "vexdb_run.h"

namespace {

using names = std::vector<std::string>;

// UTF-16 of ASCII text with code units of the given order.
std::string utf16(const std::string& ascii_or_latin1, bool little) {
    // The codes of Latin-1 are the first 256 code points of Unicode, so each byte becomes one code
    // unit with a zero high byte: 0xE9 gives E9 00 in little-endian order and 00 E9 in big-endian.
    // No byte-order mark is written; callers put one in front where they need it.
    std::string out;
    for (unsigned char c : ascii_or_latin1) {
        out += little ? static_cast<char>(c) : '\0';
        out += little ? '\0' : static_cast<char>(c);
    }
    return out;
}

// "Name,Ort / Müller,Köln / ƒ,ß" and the same as code page 850 stores it.
const std::string LATIN1 = "Name,Ort\nM\xFCller,K\xF6ln\n\xDF,\xE9t\xE9\n";
// The header row is left out here because it is stored as labels, not as a record. The letters
// change their bytes on the way in: ü from 0xFC to 0x81, ö from 0xF6 to 0x94, ß from 0xDF to 0xE1.
const rows CP850_ROWS = {{"M\x81ller", "K\x94ln"}, {"\xE1", "\x82t\x82"}};
const names LABELS = {"Name", "Ort"};

struct encoding_case {
    const char* name;
    std::string bytes;
    std::string encoding; // --input-encoding
    // This is empty where the encoding is named, since import reports only an encoding that it had
    // to detect.
    std::string said;     // what import says before its summary
    rows stored = CP850_ROWS;
};

TEST(VexdbImportText, EncodingsNamedOrDetectedStoreCodePage850) {
    const std::string le = utf16(LATIN1, true), be = utf16(LATIN1, false);
    // The byte 0x83 is a letter in Windows-1252 but a control character in Latin-1, so this text
    // shows that the right one of the two tables was used.
    const std::string cp1252 = "Name,Ort\nM\xFCller \x83,K\xF6ln\n\xDF,\xE9t\xE9\n";
    rows with_f = CP850_ROWS;
    with_f[0][0] += " \x9F"; // ƒ: 0x83 in Windows-1252, 0x9F in code page 850
    // Plain utf-16 must work with a mark of either order and also without one, where the byte
    // order has to be told from the text. The report says UTF-16 when a mark was found and
    // UTF-16LE or UTF-16BE when the order was detected. Names are taken in either case, and UTF16
    // without its hyphen.
    const encoding_case cases[] = {
        {"Windows-1252 named", cp1252, "cp1252", "", with_f},
        {"Windows-1252 detected", cp1252, "auto", "read as WINDOWS-1252 (detected)", with_f},
        {"Latin-1 named", LATIN1, "latin1", ""},
        // Latin-1 text reads the same in Windows-1252.
        {"Latin-1 detected", LATIN1, "auto", "read as WINDOWS-1252 (detected)"},
        {"UTF-16 with a byte-order mark", "\xFF\xFE" + le, "utf-16", ""},
        {"UTF-16 big-endian mark", "\xFE\xFF" + be, "UTF-16", ""},
        {"UTF-16 little-endian without a mark", le, "utf-16", ""},
        {"UTF-16 big-endian without a mark", be, "UTF16", ""},
        {"UTF-16LE named", le, "UTF-16LE", ""},
        {"UTF-16 mark detected", "\xFF\xFE" + le, "auto", "read as UTF-16 (detected)"},
        {"UTF-16LE detected", le, "auto", "read as UTF-16LE (detected)"},
        {"UTF-16BE detected", be, "auto", "read as UTF-16BE (detected)"},
        {"UTF-8 detected", "Name,Ort\nM\xC3\xBCller,K\xC3\xB6ln\n\xC3\x9F,\xC3\xA9t\xC3\xA9\n",
         "auto", "read as UTF-8 (detected)"},
        {"UTF-8 with a mark detected",
         "\xEF\xBB\xBFName,Ort\nM\xC3\xBCller,K\xC3\xB6ln\n\xC3\x9F,\xC3\xA9t\xC3\xA9\n", "AUTO",
         "read as UTF-8 (detected)"},
    };
    for (const auto& c : cases) {
        vexdb_dir d;
        d.put("kunden.csv", c.bytes);
        child_result r = d.vexdb({"import", "--input-encoding", c.encoding, "kunden.csv"});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        std::string said = c.said.empty() ? "" : "vexdb: kunden.csv: " + c.said + "\n";
        EXPECT_EQ(r.err, said + "vexdb: kunden.dbf: 2 records, 2 labels\n") << c.name;
        EXPECT_EQ(hex(d.get("kunden.dbf")), hex(database(c.stored, LABELS))) << c.name;
        // The same through standard input, quietly.
        r = d.vexdb({"import", "-q", "--input-encoding", c.encoding, "-o", "-", "-"}, c.bytes);
        EXPECT_EQ(r.status, 0) << c.name;
        // With -q the note about the detected encoding goes away together with the summary, so
        // standard error stays empty even for the auto cases.
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(hex(r.out), hex(database(c.stored, LABELS))) << c.name;
    }
}

TEST(VexdbImportText, ConversionCarriesOnAcrossEveryBufferBoundary) {
    // 280 KB of UTF-16LE in rows of 14 bytes, so that the surrogate pairs
    // of the characters beyond the Basic Multilingual Plane straddle the
    // boundaries of 64 KB; stored --raw, they must come out as UTF-8.
    std::string utf8 = "h\n", text = std::string("h\0\n\0", 4);
    // Each row is 14 bytes after a header of 4, so the boundaries of 64 KB fall at different
    // places in a row. At 65536 the offset is (65536 - 4) mod 14 = 12, between CR and LF; at
    // 196608 it is 2, between the two halves of the surrogate pair.
    for (int i = 0; i < 20000; ++i) {
        utf8 += "\xF0\x9F\x98\x80\xC3\xA9,x\r\n";
        // The length of 14 has to be given because the text is full of zero bytes, and a string
        // built from the bare literal would end at the first of them.
        text += std::string("\x3D\xD8\x00\xDE\xE9\x00,\0x\0\r\0\n\0", 14);
    }
    vexdb_dir d;
    d.put("big.csv", text);
    child_result r = d.vexdb({"import", "-q", "--raw", "--input-encoding", "utf-16le", "big.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    d.put("big8.csv", utf8);
    ASSERT_EQ(d.vexdb({"import", "-q", "--raw", "big8.csv"}).status, 0);
    // The two databases are compared inside EXPECT_TRUE so that a failure does not print hundreds
    // of kilobytes. The UTF-8 file takes no conversion and serves as the reference.
    EXPECT_TRUE(d.get("big.dbf") == d.get("big8.dbf"));
    // Detection has to look at the start of the input before the conversion begins. Those bytes
    // must still be converted with the rest, or the first rows would be missing from the output.
    r = d.vexdb({"import", "-q", "--raw", "--input-encoding", "auto", "-o", "-", "-"}, text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == d.get("big8.dbf"));
}

// The table holds failures together with a --lossy run that succeeds on the same bytes. Only such
// a case fills in the stored database; the others must leave no output.
struct failure_case {
    const char* name;
    std::vector<std::string> args; // in.csv holds the input
    std::string input;
    int status;
    std::string err;
    std::string stored = ""; // with status 0: in.dbf
};

TEST(VexdbImportText, BytesThatAreNotTextInTheEncoding) {
    const std::string bad = "a,b\nx,y\r\nM\xFC\x81ller,1\n";
    // In the --lossy case the stored 0x81 is the ü in CP850, and the ? after it stands for the
    // undefined input byte 0x81. Messages repeat the encoding as it was typed. The text for failed
    // detection consists of bytes undefined in Windows-1252 that are not UTF-8 either, and a
    // detected encoding is reported even when the run then fails on a character.
    const failure_case cases[] = {
        {"undefined in Windows-1252",
         {"import", "--input-encoding", "cp1252", "in.csv"},
         bad,
         1,
         "vexdb: in.csv:3: byte 0x81 is not cp1252 text\n"},
        {"--check goes on to the summary",
         {"import", "--check", "--input-encoding", "cp1252", "in.csv"},
         bad,
         1,
         "vexdb: in.csv:3: byte 0x81 is not cp1252 text\n"
         "vexdb: in.csv: 3 rows checked, 1 problem\n"},
        {"--lossy writes ?",
         {"import", "--lossy", "--input-encoding", "cp1252", "in.csv"},
         bad,
         0,
         "vexdb: in.dbf: 2 records, 2 labels, 1 character written as ?\n",
         database({{"x", "y"}, {"M\x81?ller", "1"}}, {"a", "b"})},
        {"a lone CR counts as a line end",
         {"import", "--input-encoding", "cp1252", "in.csv"},
         "a\rb\r\x81\n",
         1,
         "vexdb: in.csv:3: byte 0x81 is not cp1252 text\n"},
        {"half a UTF-16 character at the end",
         {"import", "--input-encoding", "utf-16le", "in.csv"},
         std::string("a\0\n\0b", 5),
         1,
         "vexdb: in.csv:2: the text ends inside a character of utf-16le\n"},
        {"a lone surrogate",
         {"import", "--input-encoding", "utf-16le", "in.csv"},
         std::string("a\0\n\0\x00\xDC\n\0", 8),
         1,
         "vexdb: in.csv:2: bytes 0x00 0xDC are not utf-16le text\n"},
        {"detection finds nothing",
         {"import", "--input-encoding", "auto", "in.csv"},
         "\x81\x8D\x8F\x90\n",
         1,
         "vexdb: in.csv: cannot tell the encoding from the first 64 KB; name it with "
         "--input-encoding\n"},
        {"detected, the character has no form in code page 850",
         {"import", "--input-encoding", "auto", "in.csv"},
         "Name\nM\xFCller \x80\n",
         1,
         "vexdb: in.csv: read as WINDOWS-1252 (detected)\n"
         "vexdb: in.csv:2: field 1: U+20AC has no form in CP850\n"},
        {"without the option",
         {"import", "in.csv"},
         "Name\nM\xFCller\n",
         1,
         "vexdb: in.csv:2: field 1: invalid UTF-8 (try --input-encoding auto)\n"},
        {"named as UTF-8, no hint",
         {"import", "--input-encoding", "utf-8", "in.csv"},
         "Name\nM\xFCller\n",
         1,
         "vexdb: in.csv:2: field 1: invalid UTF-8\n"},
        {"unknown encoding",
         {"import", "--input-encoding", "NO-SUCH-SET", "in.csv"},
         "a\n",
         2,
         "vexdb: import: unknown input encoding 'NO-SUCH-SET'\nTry 'vexdb import --help'.\n"},
        {"an empty name, which iconv would take as the locale's",
         {"import", "--input-encoding", "", "in.csv"},
         "a\n",
         2,
         "vexdb: import: unknown input encoding ''\nTry 'vexdb import --help'.\n"},
        {"not for SQLite",
         {"import", "--from", "sqlite", "--table", "t", "--input-encoding", "latin1", "in.csv"},
         "a\n",
         2,
         "vexdb: import: --input-encoding is for CSV and JSON Lines input\nTry 'vexdb import "
         "--help'.\n"},
    };
    for (const auto& c : cases) {
        vexdb_dir d;
        d.put("in.csv", c.input);
        child_result r = d.vexdb(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(hex(d.get("in.dbf")), hex(c.stored)) << c.name;
        } else {
            EXPECT_EQ(d.listing(), (names{"in.csv"})) << c.name;
        }
    }
}

TEST(VexdbImportText, AFailureEndsTheRunWhileTheInputIsStillOpen) {
    // The conversion waits on a FIFO whose writer neither writes more nor
    // closes it; a row over the record limit must end the run at once.
    vexdb_dir d;
    std::string fifo = d.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for reading and writing does not wait for a reader on Linux, where opening for
    // writing alone would block. Because this descriptor stays open until after the run, import
    // does not see the end of its input.
    int w = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(w, 0);
    std::string text = "h\nok\n" + std::string(5000, 'x') + "\n";
    // The text is 5006 bytes, which fits the buffer of a Linux pipe, so the write returns although
    // nobody is reading yet.
    ASSERT_EQ(write(w, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // If import waited for more input, timeout would end it after ten seconds with status 124, and
    // the check for 1 would fail. The delimiter and the encoding are both named, so neither has to
    // be worked out from a sample of the input first.
    child_result r = run_program(
        "/usr/bin/timeout",
        {"10", VEXDB, "import", "-d", ",", "--input-encoding", "latin1", "-o", "out.dbf", fifo},
        d.path);
    close(w);
    EXPECT_EQ(r.status, 1);
    // Of the 5000 bytes, 4063 fit: with 31 bytes for the lengths and marks of the pieces they fill
    // the 4094 of a record. The 4064th is the first too many, and the error comes there, without
    // waiting for the end of the field's line.
    EXPECT_EQ(r.err, "vexdb: " + fifo +
                         ":3: field 1 has 4064 bytes so far: the row no longer fits a record of "
                         "4094 bytes\n");
    EXPECT_EQ(d.listing(), (names{"in.fifo"}));
}

TEST(VexdbImportText, TheSemicolonFileWarnsWithoutDelimiterAndSplitsWithAuto) {
    vexdb_dir d;
    // The decimal comma in 12,50 makes this file ambiguous. Split at the comma, the header has one
    // field and the data row two; split at the semicolon, both rows have three.
    d.put("de.csv", "Kunde;Betrag;Datum\nM\xC3\xBCller;12,50;31.12.1994\n");
    // Python's csv splits at the comma, and so does import, with a warning.
    child_result r = d.vexdb({"import", "de.csv"});
    EXPECT_EQ(r.status, 0);
    // The warning does not change the result: the file is still split at the comma and the status
    // is 0. That leaves a single label, since the header has no comma.
    EXPECT_EQ(r.err, "vexdb: de.csv: the rows split evenly at ';', not at ',': use -d ';' or -d "
                     "auto\n"
                     "vexdb: de.dbf: 1 record, 1 label\n");
    EXPECT_EQ(python_read(d.file("de.csv")),
              (rows{{"Kunde;Betrag;Datum"}, {"M\xC3\xBCller;12", "50;31.12.1994"}}));
    EXPECT_EQ(hex(d.get("de.dbf")),
              hex(database({{"M\x81ller;12", "50;31.12.1994"}}, {"Kunde;Betrag;Datum"})));
    // The warning stays with -q, which silences the summary.
    r = d.vexdb({"import", "-q", "-o", "q.dbf", "de.csv"});
    EXPECT_EQ(r.err, "vexdb: de.csv: the rows split evenly at ';', not at ',': use -d ';' or -d "
                     "auto\n");
    r = d.vexdb({"import", "-d", "auto", "-o", "auto.dbf", "de.csv"});
    EXPECT_EQ(r.status, 0);
    // The count of rows includes the header, so it is 2 of 2 here while the summary speaks of one
    // record.
    EXPECT_EQ(r.err, "vexdb: de.csv: split at ';': 3 fields in 2 of 2 rows\n"
                     "vexdb: auto.dbf: 1 record, 3 labels\n");
    EXPECT_EQ(hex(d.get("auto.dbf")),
              hex(database({{"M\x81ller", "12,50", "31.12.1994"}}, {"Kunde", "Betrag", "Datum"})));
    // On the way out the amount has to be quoted, because export writes commas between the fields
    // and the field holds one.
    r = d.vexdb({"export", "-q", "auto.dbf"});
    EXPECT_EQ(r.out, "Kunde,Betrag,Datum\nM\xC3\xBCller,\"12,50\",31.12.1994\n");
    // The note about the delimiter that was chosen is information and goes away with -q, unlike
    // the warning above.
    r = d.vexdb({"import", "-q", "-d", "auto", "-o", "quiet.dbf", "de.csv"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.get("quiet.dbf"), d.get("auto.dbf"));
}

struct delimiter_case {
    const char* name;
    std::string text;
    std::vector<std::string> args; // before the file
    int status;
    // The message is given without the program and file name in front, which the loop adds. An
    // empty one means that no message is expected before the summary.
    std::string err;
    char split = ','; // with status 0: the delimiter the rows must be split at
};

TEST(VexdbImportText, DelimiterFoundOrRefusedOrWarnedAbout) {
    // The first row and 990 more are split by bars, then 1020 rows by semicolons. Of the first
    // 1000 rows 991 are for the bar, but over the whole file the semicolon would win with 1020 to
    // 991, so the choice shows how far import looked.
    std::string many_rows = "a|b|c\n";
    for (int i = 0; i < 1500; ++i)
        many_rows += i < 990 ? "1|2|3\n" : "1;2;3;4\n1;2;3;4\n";
    // A delimiter inside quotes does not count, and a few rows that split otherwise do not prevent
    // a choice. When two candidates do equally well, auto refuses to guess and lists what it
    // tried. Without -d the comma is used in any case, so the tab file is expected as Python reads
    // it at commas.
    const delimiter_case cases[] = {
        {"tab",
         "a\tb\n1\t2\n3\t4\n",
         {"-d", "auto"},
         0,
         "split at TAB: 2 fields in 3 of 3 rows",
         '\t'},
        {"bar", "a|b|c\n1|2|3\n", {"-d", "auto"}, 0, "split at '|': 3 fields in 2 of 2 rows", '|'},
        {"comma", "a,b\n1,2\n", {"-d", "auto"}, 0, "split at ',': 2 fields in 2 of 2 rows", ','},
        {"quotes hold the others",
         "\"a;b\",c\n\"d;e\",f\n",
         {"-d", "auto"},
         0,
         "split at ',': 2 fields in 2 of 2 rows",
         ','},
        {"most rows win, not all",
         "a;b;c\n1;2;3\n1,2\n1;2;3\n",
         {"-d", "auto"},
         0,
         "split at ';': 3 fields in 3 of 4 rows",
         ';'},
        {"the first 1000 rows decide", many_rows, {"-d", "auto", "-q"}, 0, "", '|'},
        {"a tie",
         "a,b;c\nd,e;f\n",
         {"-d", "auto"},
         1,
         "cannot tell the delimiter: ',' and ';' split as many rows alike (tried ',': 2 fields "
         "in 2 of 2 rows; ';': 2 fields in 2 of 2 rows; TAB: no row split; '|': no row split); "
         "name it with -d"},
        {"no candidate",
         "abc\ndef\n",
         {"-d", "auto"},
         1,
         "cannot tell the delimiter: no candidate splits a row (tried ',': no row split; ';': no "
         "row split; TAB: no row split; '|': no row split); name it with -d"},
        {"nothing to split", "", {"-d", "auto"}, 0, "", ','},
        {"a tab file without -d",
         "a\tb\n1\t2\n",
         {},
         0,
         "the rows split evenly at TAB, not at ',': use -d '\\t' or -d auto",
         ','},
        {"the comma splits evenly: no warning", "a,b;c\n1,2;3\n", {}, 0, "", ','},
        {"a one-column file: no warning", "a\nb\n", {}, 0, "", ','},
        {"-d named: no warning", "a;b\n1;2\n", {"-d", ","}, 0, "", ','},
    };
    for (const auto& c : cases) {
        vexdb_dir d;
        d.put("in.csv", c.text);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", "out.dbf", "in.csv"});
        child_result r = d.vexdb(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        std::string err = c.err.empty() ? "" : "vexdb: in.csv: " + c.err + "\n";
        // On success the summary may follow the message, so only the beginning is compared here. A
        // failed run prints nothing more, and its whole output is compared below.
        EXPECT_TRUE(r.err.starts_with(err)) << c.name << "\n" << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err, err) << c.name;
            EXPECT_EQ(d.listing(), (names{"in.csv"})) << c.name;
            continue;
        }
        // Python splits at the delimiter that import should have found, so a wrong choice shows up
        // as a different database. Its first row is taken off as the labels; the empty file has no
        // rows, which is why both steps check for that.
        rows py = python_read(d.file("in.csv"), c.split);
        std::vector<std::string> labels = py.empty() ? names{} : py[0];
        if (!py.empty()) py.erase(py.begin());
        EXPECT_EQ(hex(d.get("out.dbf")), hex(database(py, labels))) << c.name;
    }
}

TEST(VexdbImportText, EachOfManyFilesIsDetectedOnItsOwn) {
    vexdb_dir d;
    // The two files differ in both encoding and delimiter. A choice carried over from the first to
    // the second would garble its text or leave it as one column.
    d.put("de.csv", "Kunde;Ort\nM\xFCller;K\xF6ln\n");
    d.put("uk.csv", "\xFF\xFE" + utf16("Name,Town\nAda,Porthaven\n", true));
    d.put("labels.txt", "first\nsecond\n");
    // The slash at the end of db/ makes it a folder, which import has to create, as the test does
    // not. Each input gets its own database in it, named after the file.
    child_result r = d.vexdb(
        {"import", "-d", "auto", "--input-encoding", "auto", "-o", "db/", "de.csv", "uk.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The messages come file by file in the order of the command line, first the encoding, then
    // the delimiter, then the summary, because the delimiter can only be looked for in text that
    // is already converted.
    EXPECT_EQ(r.err, "vexdb: de.csv: read as WINDOWS-1252 (detected)\n"
                     "vexdb: de.csv: split at ';': 2 fields in 2 of 2 rows\n"
                     "vexdb: db/de.dbf: 1 record, 2 labels\n"
                     "vexdb: uk.csv: read as UTF-16 (detected)\n"
                     "vexdb: uk.csv: split at ',': 2 fields in 2 of 2 rows\n"
                     "vexdb: db/uk.dbf: 1 record, 2 labels\n");
    EXPECT_EQ(hex(d.get("db/de.dbf")), hex(database({{"M\x81ller", "K\x94ln"}}, {"Kunde", "Ort"})));
    EXPECT_EQ(hex(d.get("db/uk.dbf")), hex(database({{"Ada", "Porthaven"}}, {"Name", "Town"})));
    // With a label file, the first row of every file is data.
    r = d.vexdb({"import", "-q", "-d", "auto", "--input-encoding", "auto", "--labels", "labels.txt",
                 "-o", "lab/", "de.csv", "uk.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(d.get("lab/uk.dbf")),
              hex(database({{"Name", "Town"}, {"Ada", "Porthaven"}}, {"first", "second"})));
}

TEST(VexdbImportText, DelimiterChecksBelongToCsv) {
    vexdb_dir d;
    d.put("in.jsonl", "{}\n");
    // The value auto is refused like a named delimiter, since JSON Lines has no delimiter to find.
    // This is a usage error with status 2.
    child_result r = d.vexdb({"import", "--from", "jsonl", "-d", "auto", "in.jsonl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: import: -d is for CSV input\nTry 'vexdb import --help'.\n");
}

} // namespace
