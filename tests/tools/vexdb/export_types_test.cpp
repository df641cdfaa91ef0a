// vexdb export with types: columns typed from their values (--types auto)
// or by the user (--type), NULLs, dates in ISO form; SQLite and JSON Lines
// read back by Python's sqlite3 and json modules.
#include <gtest/gtest.h>

#include "export_readers.h"
#include "support/host_limits.h"

namespace {

// Record 1 holds the labels, records 2 to 5 the rows.
std::string typed_file() {
    // Each column tests one decision. Zip looks like a number but would lose its leading zeros, so
    // it is text; Price mixes 12.5 with 3 and is real; Day has a leap day and the year 1; Name
    // holds a CP850 byte; Blank has no value to judge by and stays text. The last row is empty
    // throughout, to show what each type makes of an empty field.
    return db_of({labels_record({"Nr", "Zip", "Price", "Day", "Name", "Blank"}),
                  data_record({"1", "01220", "12.5", "31.12.1994", "M\x81ller", ""}),
                  data_record({"-20", "12345", "-0.25", "29.02.2000", "", ""}),
                  data_record({"300", "00001", "3", "01.01.0001", "x", ""}),
                  data_record({"", "", "", "", "", ""})});
}

// The date format is needed along with auto: the dates in typed_file are not in ISO form, and
// without it Day would be taken for text.
const std::vector<std::string> AUTO = {"--types", "auto", "--date-format", "%d.%m.%Y"};

// Takes head by value and appends tail to that copy, so shared lists such as AUTO are not changed.
// Options therefore land after the file name, where vexdb accepts them too.
std::vector<std::string> args(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The lines an export with AUTO writes to standard error before its summary, one per column in
// column order. -q suppresses them.
const char TYPE_REPORT[] = "vexdb: t.dbf: Nr: integer\n"
                           "vexdb: t.dbf: Zip: text\n"
                           "vexdb: t.dbf: Price: real\n"
                           "vexdb: t.dbf: Day: date\n"
                           "vexdb: t.dbf: Name: text\n"
                           "vexdb: t.dbf: Blank: text\n";

TEST(VexdbExportTypes, SqliteGetsTheColumnTypesAndNulls) {
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    child_result r = d.vexdb(args({"export", "-f", "sqlite", "-o", "t.db", "t.dbf"}, AUTO));
    EXPECT_EQ(r.status, 0) << r.err;
    // The labels are record 1 but not a row, so five records give 4 rows.
    EXPECT_EQ(r.err, std::string(TYPE_REPORT) + "vexdb: t.dbf: 4 rows, 6 columns\n");
    // SQLite has no date type of its own, so a date column is declared TEXT and holds the ISO
    // form.
    EXPECT_EQ(sqlite_columns(d.file("t.db"), "t"),
              "Nr INTEGER\nZip TEXT\nPrice REAL\nDay TEXT\nName TEXT\nBlank TEXT\n");
    // An empty field of a typed column is NULL; of a text column, '' unless
    // --empty-null.
    EXPECT_EQ(sqlite_repr(d.file("t.db"), "SELECT * FROM t ORDER BY rowid"),
              "[1, '01220', 12.5, '1994-12-31', 'Müller', '']\n"
              "[-20, '12345', -0.25, '2000-02-29', '', '']\n"
              "[300, '00001', 3.0, '0001-01-01', 'x', '']\n"
              "[None, '', None, None, '', '']\n");
    // typeof gives the type a value is stored with, which can differ from the declared type of its
    // column.
    EXPECT_EQ(sqlite_repr(d.file("t.db"), "SELECT typeof(Nr), typeof(Price) FROM t LIMIT 1"),
              "['integer', 'real']\n");
    // --replace is needed because the first run left the table t in t.db.
    r = d.vexdb(
        args({"export", "-q", "--empty-null", "--replace", "-f", "sqlite", "-o", "t.db", "t.dbf"},
             AUTO));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Now the empty fields of Zip, Name and Blank are NULL as well. Those of Nr, Price and Day
    // were NULL already.
    EXPECT_EQ(sqlite_repr(d.file("t.db"), "SELECT * FROM t ORDER BY rowid"),
              "[1, '01220', 12.5, '1994-12-31', 'Müller', None]\n"
              "[-20, '12345', -0.25, '2000-02-29', None, None]\n"
              "[300, '00001', 3.0, '0001-01-01', 'x', None]\n"
              "[None, None, None, None, None, None]\n");
    // Without types, --empty-null alone: TEXT columns with NULLs.
    r = d.vexdb({"export", "-q", "--empty-null", "-f", "sqlite", "-o", "plain.db", "t.dbf"});
    // Without --types nothing is judged or converted: numbers stay strings, and dates keep the
    // form they have in the file.
    EXPECT_EQ(sqlite_columns(d.file("plain.db"), "t"),
              "Nr TEXT\nZip TEXT\nPrice TEXT\nDay TEXT\nName TEXT\nBlank TEXT\n");
    EXPECT_EQ(sqlite_repr(d.file("plain.db"), "SELECT * FROM t ORDER BY rowid LIMIT 2"),
              "['1', '01220', '12.5', '31.12.1994', 'Müller', None]\n"
              "['-20', '12345', '-0.25', '29.02.2000', None, None]\n");
}

TEST(VexdbExportTypes, JsonLinesWriteNumbersAndNull) {
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    child_result r = d.vexdb(args({"export", "-q", "-f", "jsonl", "t.dbf"}, AUTO));
    EXPECT_EQ(r.status, 0) << r.err;
    // Numbers are written without quotes and in the form they had, so Price 3 stays 3 here,
    // whereas SQLite's REAL column gives 3.0. An empty field is null in Nr, Price and Day but ""
    // in the text columns.
    EXPECT_EQ(r.out, "{\"Nr\":1,\"Zip\":\"01220\",\"Price\":12.5,\"Day\":\"1994-12-31\","
                     "\"Name\":\"M\xC3\xBCller\",\"Blank\":\"\"}\n"
                     "{\"Nr\":-20,\"Zip\":\"12345\",\"Price\":-0.25,\"Day\":\"2000-02-29\","
                     "\"Name\":\"\",\"Blank\":\"\"}\n"
                     "{\"Nr\":300,\"Zip\":\"00001\",\"Price\":3,\"Day\":\"0001-01-01\","
                     "\"Name\":\"x\",\"Blank\":\"\"}\n"
                     "{\"Nr\":null,\"Zip\":\"\",\"Price\":null,\"Day\":null,"
                     "\"Name\":\"\",\"Blank\":\"\"}\n");
    r = d.vexdb(args({"export", "-q", "--empty-null", "-f", "jsonl", "t.dbf"}, AUTO));
    // Parsed by Python this time, which also proves each line to be valid JSON. The integer 3 in
    // Price shows as 3, not 3.0.
    EXPECT_EQ(
        json_repr(r.out),
        "{'Nr': 1, 'Zip': '01220', 'Price': 12.5, 'Day': '1994-12-31', 'Name': 'Müller', "
        "'Blank': None}\n"
        "{'Nr': -20, 'Zip': '12345', 'Price': -0.25, 'Day': '2000-02-29', 'Name': None, "
        "'Blank': None}\n"
        "{'Nr': 300, 'Zip': '00001', 'Price': 3, 'Day': '0001-01-01', 'Name': 'x', "
        "'Blank': None}\n"
        "{'Nr': None, 'Zip': None, 'Price': None, 'Day': None, 'Name': None, 'Blank': None}\n");
}

TEST(VexdbExportTypes, NumbersAtTheEdgesComeBackAsTheSameNumbers) {
    // Every value keeps its column's type only when Python reads back the
    // same number it would write: the shortest forms, 64-bit limits.
    const std::vector<std::string> ints = {"9223372036854775807", "-9223372036854775808", "0"};
    // Among these are the smallest positive double, 5e-324, and the largest finite one. They are
    // written as Python's repr writes them, so the text read back can be compared directly.
    const std::vector<std::string> reals = {"0.1", "1e+20", "5e-324", "-1.5",
                                            "1.7976931348623157e+308"};
    std::vector<std::string> records = {labels_record({"i", "r"})};
    // There are five reals but only three integers, so the last two rows have an empty first
    // field. It becomes NULL and does not keep the column from being INTEGER.
    for (size_t k = 0; k < reals.size(); ++k)
        records.push_back(data_record({k < ints.size() ? ints[k] : "", reals[k]}));
    vexdb_dir d;
    d.put("n.dbf", db_of(records));
    child_result r =
        d.vexdb({"export", "-q", "--types", "auto", "-f", "sqlite", "-o", "n.db", "n.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqlite_columns(d.file("n.db"), "n"), "i INTEGER\nr REAL\n");
    // repr gives the shortest text that reads back as the same double, so a value changed in its
    // last bit would print differently.
    std::string got = python_out("import sqlite3, sys\n"
                                 "c = sqlite3.connect(sys.argv[1])\n"
                                 "for i, r in c.execute('SELECT i, r FROM n ORDER BY rowid'):\n"
                                 "    print(i, repr(r))\n",
                                 {d.file("n.db")});
    EXPECT_EQ(got, "9223372036854775807 0.1\n-9223372036854775808 1e+20\n0 5e-324\nNone -1.5\n"
                   "None 1.7976931348623157e+308\n");
    r = d.vexdb({"export", "-q", "--types", "auto", "-f", "jsonl", "n.dbf"});
    // The JSON values are printed in the same form as the SQLite ones and must match them line for
    // line, None for null included.
    EXPECT_EQ(python_out("import json, sys\n"
                         "for line in sys.stdin.read().splitlines():\n"
                         "    v = json.loads(line); print(v['i'], repr(v['r']))\n",
                         {}, r.out),
              got);
    // SQLite and JSON readers give -0 back as 0: a column holding it is text.
    d.put("z.dbf", db_of({data_record({"-0"}), data_record({"1.5"})}));
    // One -0 decides for the whole column, so 1.5 is written as a string too.
    r = d.vexdb({"export", "-q", "--types", "auto", "-f", "jsonl", "z.dbf"});
    EXPECT_EQ(r.out, "[\"-0\"]\n[\"1.5\"]\n");
}

TEST(VexdbExportTypes, CsvKeepsItsValuesButWritesDatesInIsoForm) {
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    // CSV cannot tell NULL from an empty string, so --empty-null leaves no trace here. 01220 and 3
    // stay as stored, and only Day is rewritten.
    child_result r = d.vexdb(args({"export", "-q", "--empty-null", "t.dbf"}, AUTO));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Nr,Zip,Price,Day,Name,Blank\n"
                     "1,01220,12.5,1994-12-31,M\xC3\xBCller,\n"
                     "-20,12345,-0.25,2000-02-29,,\n"
                     "300,00001,3,0001-01-01,x,\n"
                     ",,,,,\n");
    // --empty-null alone changes nothing in CSV.
    EXPECT_EQ(d.vexdb({"export", "-q", "--empty-null", "t.dbf"}).out,
              d.vexdb({"export", "-q", "t.dbf"}).out);
}

TEST(VexdbExportTypes, TheUsersTypesBringValuesIntoForm) {
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    // A column can be given by name or by its number, counted from 1 in the file and not in the -c
    // list: 3 is Price, although -c puts it second.
    child_result r = d.vexdb({"export", "-q", "-f", "jsonl", "--type", "Zip=integer", "--type",
                              "3=text", "--type", "Day=date", "--date-format", "%d.%m.%Y", "-c",
                              "Zip,Price,Day", "t.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The user's type applies even where it loses something: 01220 becomes 1220 and 00001 becomes
    // 1, which auto avoids by choosing text. In the last row the empty Price is '' because it was
    // made text, while the other two are null.
    EXPECT_EQ(json_repr(r.out), "{'Zip': 1220, 'Price': '12.5', 'Day': '1994-12-31'}\n"
                                "{'Zip': 12345, 'Price': '-0.25', 'Day': '2000-02-29'}\n"
                                "{'Zip': 1, 'Price': '3', 'Day': '0001-01-01'}\n"
                                "{'Zip': None, 'Price': '', 'Day': None}\n");
    // --types auto and --type together: the user's type wins.
    r = d.vexdb(
        {"export", "-f", "jsonl", "--types", "auto", "--type", "Nr=real", "-c", "Nr", "t.dbf"});
    // Only the column picked by -c is reported and counted.
    EXPECT_EQ(r.err, "vexdb: t.dbf: Nr: real\nvexdb: t.dbf: 4 rows, 1 column\n");
    // Being real does not add a decimal point: the values are written as 1, -20 and 300.
    EXPECT_EQ(r.out, "{\"Nr\":1}\n{\"Nr\":-20}\n{\"Nr\":300}\n{\"Nr\":null}\n");
}

// One export that must fail: the options to add, and the whole of what it must write to standard
// error.
struct misfit {
    std::vector<std::string> options;
    std::string message;
};

TEST(VexdbExportTypes, AValueThatDoesNotFitTheUsersTypeStopsTheExportBeforeAnyRow) {
    // Each message names the first record that does not fit, with the value already converted to
    // UTF-8. In the second case every Zip reads as a real number, so the complaint is about Price.
    // In the fourth, %y takes only two digits of 1994 and leaves 94 over.
    const misfit cases[] = {
        {{"--type", "Name=integer"},
         "vexdb: t.dbf:2: column Name: 'M\xC3\xBCller' is not an integer of 64 bits\n"},
        {{"--type", "2=real", "--type", "Price=integer"},
         "vexdb: t.dbf:2: column Price: '12.5' is not an integer of 64 bits\n"},
        {{"--type", "Day=date"}, // ISO dates are the default form
         "vexdb: t.dbf:2: column Day: '31.12.1994' is not a date in the form %Y-%m-%d\n"},
        {{"--type", "Day=date", "--date-format", "%d.%m.%y"},
         "vexdb: t.dbf:2: column Day: '31.12.1994' is not a date in the form %d.%m.%y\n"},
        {{"--type", "Name=real", "-c", "Nr,Name"},
         "vexdb: t.dbf:2: column Name: 'M\xC3\xBCller' is not a finite real number\n"},
    };
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    for (const auto& c : cases)
        for (const char* format : {"csv", "jsonl", "sqlite"}) {
            std::vector<std::string> a = {"export", "-f", format, "-o", "out", "t.dbf"};
            // The five cases run in each of the three formats, since the check must come before
            // any of them starts to write.
            child_result r = d.vexdb(args(a, c.options));
            EXPECT_EQ(r.status, 1) << c.options[1];
            EXPECT_EQ(r.err, c.message);
            // The listing holds the input alone: no output file, database or temporary file
            // remains.
            EXPECT_EQ(d.listing(), std::vector<std::string>{"t.dbf"}) << format;
        }
    // Nothing on standard output either.
    child_result r = d.vexdb({"export", "--type", "Name=integer", "t.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A column that -c leaves out is not looked at.
    r = d.vexdb({"export", "-q", "--type", "Name=integer", "-c", "Nr", "t.dbf"});
    // The same type failed just above; here Name is not exported, so its values are not checked.
    EXPECT_EQ(r.status, 0) << r.err;
    // A row whose only field is empty is written as "", since a blank line would not read back as
    // a row with one field.
    EXPECT_EQ(r.out, "Nr\n1\n-20\n300\n\"\"\n");
}

TEST(VexdbExportTypes, StandardInputIsCopiedToBeReadTwice) {
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    child_result from_file = d.vexdb(args({"export", "-f", "jsonl", "t.dbf"}, AUTO));
    // The types depend on all the values, so they must be known before the first row is written,
    // and a pipe cannot be rewound for a second pass. The same bytes from a file give the output
    // to compare with.
    child_result from_pipe =
        vexdb_on_pipe(d, "t.dbf", {}, args({"export", "-f", "jsonl", "-"}, AUTO));
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.out, from_file.out);
    // The report names the input (standard input), as there is no file name to show.
    EXPECT_NE(from_pipe.err.find("vexdb: (standard input): Nr: integer\n"), std::string::npos)
        << from_pipe.err;
    // Where the copy cannot be made, the export says so and writes nothing.
    child_result r =
        vexdb_on_pipe(d, "t.dbf", {"TMPDIR=" + d.file("no such folder")},
                      {"export", "-f", "jsonl", "--types", "auto", "-o", "out.jsonl", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: (standard input): cannot copy it to " + d.file("no such folder") +
                         " to read it twice: No such file or directory\n");
    // out.jsonl must not appear, not even empty.
    EXPECT_EQ(d.listing(), std::vector<std::string>{"t.dbf"});
}

TEST(VexdbExportTypes, AFullDiskForTheCopyOfStandardInput) {
    vexdb_dir d;
    limits::tiny_disk small(d.file("small"), "64k");
    if (!small.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    // The 116 kB do not fit on a disk of 64 kB. out.csv would go to the test's own directory, so
    // it is the copy that runs out of space, not the output.
    d.put("big.dbf", limits::rows_database(4000)); // 116 kB
    child_result r = vexdb_on_pipe(d, "big.dbf", {"TMPDIR=" + small.path},
                                   {"export", "--types", "auto", "-o", "out.csv", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: (standard input): cannot copy it to " + small.path +
                         " to read it twice (cannot write: No space left on device)\n");
    // The partial copy is removed, so a failed run does not leave the temporary folder full.
    EXPECT_EQ(folder_listing(small.path), std::vector<std::string>{});
    // small is the mount point itself; out.csv is missing because the failure came before any
    // output.
    EXPECT_EQ(d.listing(), (std::vector<std::string>{"big.dbf", "small"}));
}

TEST(VexdbExportTypes, RowsWithoutLabelsAndOfManyWidths) {
    vexdb_dir d;
    // The rows have two, three and one fields. The x in the last one makes the first column text
    // in spite of 1 and 2, while field_3 is typed from its only value, 3.5.
    d.put("w.dbf",
          db_of({data_record({"1", "a"}), data_record({"2", "b", "3.5"}), data_record({"x"})}));
    child_result r = d.vexdb({"export", "--types", "auto", "-f", "sqlite", "-o", "w.db", "w.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: w.dbf: field_1: text\nvexdb: w.dbf: field_2: text\n"
                     "vexdb: w.dbf: field_3: real\nvexdb: w.dbf: 3 rows, 3 columns\n");
    EXPECT_EQ(sqlite_columns(d.file("w.db"), "w"), "field_1 TEXT\nfield_2 TEXT\nfield_3 REAL\n");
    // A field that a row lacks is treated like an empty one: '' in the text column field_2, NULL
    // in the real column field_3.
    EXPECT_EQ(sqlite_repr(d.file("w.db"), "SELECT * FROM w ORDER BY rowid"),
              "['1', 'a', None]\n['2', 'b', 3.5]\n['x', '', None]\n");
    r = d.vexdb({"export", "-q", "--types", "auto", "-f", "jsonl", "w.dbf"});
    // With types the arrays are filled up to the full three columns, so each position has the same
    // meaning in every row.
    EXPECT_EQ(r.out, "[\"1\",\"a\",null]\n[\"2\",\"b\",3.5]\n[\"x\",\"\",null]\n");
}

TEST(VexdbExportTypes, DamageIsReportedOnceAndTheRowsKept) {
    vexdb_dir d;
    d.put("bad.dbf", db_of({data_record({"1"}), data_record({"2"}),
                            word(1, 10) + "\x03"
                                          "xyz"}));
    // The input is read once for the types and once for the rows, but the damage in record 3 must
    // be reported only once.
    child_result r = d.vexdb({"export", "--types", "auto", "-f", "jsonl", "bad.dbf"});
    EXPECT_EQ(r.status, 1);
    // What was saved from the cut record counts when the type is chosen: xyz makes the column
    // text, so 1 and 2 are strings as well.
    EXPECT_EQ(r.out, "[\"1\"]\n[\"2\"]\n[\"xyz\"]\n");
    EXPECT_EQ(r.err, "vexdb: bad.dbf: field_1: text\n"
                     "vexdb: bad.dbf:3: the file ends inside this record\n"
                     "vexdb: bad.dbf: 3 rows, 1 column\n");
}

TEST(VexdbExportTypes, InfoShowsTheTypesExportWouldTake) {
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    // The list has to agree with what TYPE_REPORT expects of an export of the same file with the
    // same date format.
    child_result r = d.vexdb({"info", "--types", "--date-format", "%d.%m.%Y", "t.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  column types:\n    Nr: integer\n    Zip: text\n    Price: real\n"
                         "    Day: date\n    Name: text\n    Blank: text\n"),
              std::string::npos)
        << r.out;
    // No date format is given this time, so 31.12.1994 is not recognised and Day is text.
    r = d.vexdb({"info", "--json", "--types", "t.dbf"});
    EXPECT_EQ(python_out("import json, sys\n"
                         "for c in json.loads(sys.stdin.read())['column_types']:\n"
                         "    print(c['name'], c['type'])\n",
                         {}, r.out),
              "Nr integer\nZip text\nPrice real\nDay text\nName text\nBlank text\n");
    // No types unless asked for.
    EXPECT_EQ(d.vexdb({"info", "t.dbf"}).out.find("column types"), std::string::npos);
    // The key is absent altogether, not present with an empty list.
    EXPECT_EQ(d.vexdb({"info", "--json", "t.dbf"}).out.find("column_types"), std::string::npos);
}

TEST(VexdbExportTypes, UsageFailures) {
    // The first case gives a date format although nothing asks for types, and the second adds time
    // fields to one. The others have an unknown mode or type, a missing name or missing '=', a
    // column the file does not have (there are six), and a --rename without a new name.
    const std::vector<std::vector<std::string>> cases = {
        {"--date-format", "%d.%m.%Y"},
        {"--types", "auto", "--date-format", "%d.%m.%Y %H:%M"},
        {"--types", "all"},
        {"--type", "Nr=number"},
        {"--type", "=integer"},
        {"--type", "Nr"},
        {"--type", "Bogus=integer"},
        {"--type", "7=integer"},
        {"--rename", "Nr"},
    };
    vexdb_dir d;
    d.put("t.dbf", typed_file());
    for (const auto& c : cases) {
        child_result r = d.vexdb(args(args({"export"}, c), {"-o", "out.csv", "t.dbf"}));
        // Status 2 marks a mistake in the command line, while 1 is used for input or output that
        // fails. c[1] names the case in the log; each case has at least two entries.
        EXPECT_EQ(r.status, 2) << c[1];
        EXPECT_NE(r.err.find("Try 'vexdb export --help'."), std::string::npos) << r.err;
        // The mistake is found before out.csv is created.
        EXPECT_EQ(d.listing(), std::vector<std::string>{"t.dbf"});
    }
    // This can only be found out after reading the file, since the message lists its columns, yet
    // it still counts as a usage failure.
    EXPECT_EQ(d.vexdb({"export", "--type", "Bogus=integer", "t.dbf"}).err,
              "vexdb: export: --type: t.dbf has no column 'Bogus' (its columns: Nr, Zip, Price, "
              "Day, Name, Blank)\nTry 'vexdb export --help'.\n");
    // A column given by number gets a message of its own, which states how many fields the rows
    // have instead of listing names.
    EXPECT_EQ(d.vexdb({"export", "--type", "7=integer", "t.dbf"}).err,
              "vexdb: export: --type: t.dbf has no column 7 (its rows have 6 fields)\n"
              "Try 'vexdb export --help'.\n");
    // info also answers a misused --date-format with status 2.
    EXPECT_EQ(d.vexdb({"info", "--date-format", "%d", "t.dbf"}).status, 2);
}

} // namespace
