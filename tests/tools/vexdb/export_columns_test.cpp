// vexdb export of chosen columns (-c), renamed ones (--rename), and the
// CSV forms for spreadsheets (--bom, tab-separated), read back by Python's
// csv, json and sqlite3 modules.
#include <gtest/gtest.h>

#include "export_readers.h"

namespace {

// Labels Name, Town, 2 (a label that looks like a number), Tel; the second
// row has a field past the labels.
std::string address_file() {
    // Cora's record stops after one field, so the tests also see short rows filled up with empty
    // values. The unlabelled fifth column exists only because of Ben's "extra".
    return db_of({labels_record({"Name", "Town", "2", "Tel"}),
                  data_record({"Ada", "Porthaven", "two", "01632"}),
                  data_record({"Ben", "Eastwick", "", "", "extra"}), data_record({"Cora"})});
}

// Picks four of the five columns out of file order, by label and by number, and expects the same
// choice from CSV, JSON lines and SQLite. The formats differ only in how they name the column
// without a label: an empty header cell in CSV, field_5 in the other two.
TEST(VexdbExportColumns, ChosenColumnsInTheOrderAskedInEveryFormat) {
    vexdb_dir d;
    d.put("a.dbf", address_file());
    // Names first, then numbers: "2" is the column labelled 2, "5" the
    // field past the labels.
    const std::vector<std::string> pick = {"-c", "Tel,Name", "-c", "2,5"};
    // Inserts the options just before the last argument, so the database name must stay last in
    // each call and the list must not be empty.
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end() - 1, pick.begin(), pick.end());
        return a;
    };
    child_result r = d.vexdb(with({"export", "a.dbf"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The summary counts the columns chosen, not the five in the file, and the labels record is
    // not among the 3 rows. It goes to standard error, so the CSV on standard output stays
    // unmixed.
    EXPECT_EQ(r.err, "vexdb: a.dbf: 3 rows, 4 columns\n");
    EXPECT_EQ(r.out, "Tel,Name,2,\n01632,Ada,two,\n,Ben,,extra\n,Cora,,\n");
    r = d.vexdb(with({"export", "-q", "-f", "jsonl", "a.dbf"}));
    EXPECT_EQ(json_repr(r.out), "{'Tel': '01632', 'Name': 'Ada', '2': 'two', 'field_5': ''}\n"
                                "{'Tel': '', 'Name': 'Ben', '2': '', 'field_5': 'extra'}\n"
                                "{'Tel': '', 'Name': 'Cora', '2': '', 'field_5': ''}\n");
    r = d.vexdb(with({"export", "-q", "-f", "sqlite", "-o", "a.db", "a.dbf"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqlite_columns(d.file("a.db"), "a"), "Tel TEXT\nName TEXT\n2 TEXT\nfield_5 TEXT\n");
    // SQL promises no row order by itself; sorting by rowid gives the rows in the order they were
    // inserted.
    EXPECT_EQ(sqlite_repr(d.file("a.db"), "SELECT * FROM a ORDER BY rowid"),
              "['01632', 'Ada', 'two', '']\n['', 'Ben', '', 'extra']\n['', 'Cora', '', '']\n");
}

TEST(VexdbExportColumns, RenamedColumnsInEveryFormat) {
    vexdb_dir d;
    d.put("a.dbf", address_file());
    // Columns are named as the file names them, also after a rename; a
    // new name that another column has gets _2 as a column name.
    const std::vector<std::string> renames = {"--rename", "Town=Ort",  "--rename", "Tel=Name",
                                              "--rename", "4=ignored", "-c",       "Name,Town,Tel"};
    // Here 4 is Tel again, already renamed to Name: the later rename wins, so the header reads
    // Name,Ort,ignored. The -c list still finds that column as Tel.
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end() - 1, renames.begin(), renames.end());
        return a;
    };
    child_result r = d.vexdb(with({"export", "-q", "a.dbf"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Name,Ort,ignored\nAda,Porthaven,01632\nBen,Eastwick,\nCora,,\n");
    // Without the 4=ignored rename, Tel keeps the new name Name and collides with the first
    // column. Equal keys in one JSON object would lose a value when read, hence Name_2.
    r = d.vexdb({"export", "-q", "--rename", "Town=Ort", "--rename", "Tel=Name", "-c", "Name,Tel",
                 "-f", "jsonl", "a.dbf"});
    EXPECT_EQ(json_repr(r.out), "{'Name': 'Ada', 'Name_2': '01632'}\n"
                                "{'Name': 'Ben', 'Name_2': ''}\n"
                                "{'Name': 'Cora', 'Name_2': ''}\n");
    // The new name holds a double quote, which would end a quoted SQL identifier early if it were
    // not escaped. The table must still exist afterwards, with the whole text as a column name.
    r = d.vexdb({"export", "-q", "--rename", "Town=Ort", "--rename", "Name=x\"); DROP TABLE a; --",
                 "-f", "sqlite", "-o", "a.db", "a.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqlite_columns(d.file("a.db"), "a"),
              "x\"); DROP TABLE a; -- TEXT\nOrt TEXT\n2 TEXT\nTel TEXT\nfield_5 TEXT\n");
    // A file without labels gets them from --rename.
    d.put("n.dbf", db_of({data_record({"1", "2"})}));
    r = d.vexdb({"export", "-q", "--rename", "2=second", "-f", "jsonl", "n.dbf"});
    EXPECT_EQ(r.out, "{\"field_1\":\"1\",\"second\":\"2\"}\n");
    r = d.vexdb({"export", "-q", "--rename", "2=second", "n.dbf"});
    // Column 1 has no name to show, so its header cell is empty where JSON lines writes field_1.
    EXPECT_EQ(r.out, ",second\n1,2\n");
}

TEST(VexdbExportColumns, ANameThatIsNotThereIsAUsageFailureListingTheNames) {
    vexdb_dir d;
    d.put("a.dbf", address_file());
    d.put("n.dbf", db_of({data_record({"1", "2"})}));
    struct usage_case {
        std::vector<std::string> args;
        std::string err;
    };
    // What each case pins: 'town' fails because labels match by case; a trailing comma asks for a
    // column with an empty name; 0 is no column, as numbers count from 1; and a rename without =
    // is refused before any column is looked up by name.
    const usage_case cases[] = {
        {{"-c", "Name,town", "a.dbf"},
         "vexdb: export: a.dbf has no column 'town' (its columns: Name, Town, 2, Tel)\n"},
        {{"-c", "Name,", "a.dbf"},
         "vexdb: export: a.dbf has no column '' (its columns: Name, Town, 2, Tel)\n"},
        {{"-c", "0", "a.dbf"},
         "vexdb: export: a.dbf has no column '0' (its columns: Name, Town, 2, Tel)\n"},
        {{"--rename", "Phone=Tel", "a.dbf"},
         "vexdb: export: --rename: a.dbf has no column 'Phone' (its columns: Name, Town, 2, "
         "Tel)\n"},
        {{"-c", "Name", "n.dbf"},
         "vexdb: export: n.dbf has no column 'Name' (it has no labels; name columns by "
         "number)\n"},
        {{"--rename", "nothing", "a.dbf"},
         "vexdb: export: --rename needs OLD=NEW, not 'nothing'\n"},
    };
    for (const auto& c : cases)
        for (const char* format : {"csv", "jsonl", "sqlite"}) {
            // Every run names an output file, so the listing check below proves that a refused run
            // leaves no "out" behind, in whichever format.
            std::vector<std::string> a = {"export", "-f", format, "-o", "out"};
            a.insert(a.end(), c.args.begin(), c.args.end());
            child_result r = d.vexdb(a);
            EXPECT_EQ(r.status, 2) << c.args[1];
            EXPECT_EQ(r.err, c.err + "Try 'vexdb export --help'.\n");
            EXPECT_EQ(d.listing(), (std::vector<std::string>{"a.dbf", "n.dbf"})) << format;
        }
    // Nothing reaches standard output before the failure.
    child_result r = d.vexdb({"export", "-c", "Name,town", "a.dbf"});
    EXPECT_EQ(r.out, "");
}

TEST(VexdbExportColumns, AByteOrderMarkStartsTheCsvOnlyWhenAskedFor) {
    vexdb_dir d;
    // The literal is split because a hex escape takes in every hex digit after it, and the e of
    // Strae would become part of \xE1. The l after \x81 is no hex digit, so that one needs no
    // split.
    d.put("e.dbf", db_of({labels_record({"Stra\xE1"
                                         "e"}),
                          data_record({"M\x81ller"})}));
    child_result r = d.vexdb({"export", "-q", "--bom", "e.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xEF\xBB\xBFStra\xC3\x9F"
                     "e\nM\xC3\xBCller\n");
    // With no header row the mark stands before the first data row instead.
    EXPECT_EQ(d.vexdb({"export", "-q", "--bom", "--no-header", "e.dbf"}).out,
              "\xEF\xBB\xBFM\xC3\xBCller\n");
    ASSERT_EQ(d.vexdb({"export", "-q", "--bom", "-o", "e.csv", "e.dbf"}).status, 0);
    // Here r still holds the first --bom run, so the file must match standard output byte for
    // byte; keep this check ahead of the next assignment to r.
    EXPECT_EQ(d.get("e.csv"), r.out);
    // Python's utf-8-sig reader takes the mark off again.
    EXPECT_EQ(python_read(d.file("e.csv")), (rows{{"Stra\xC3\x9F"
                                                   "e"},
                                                  {"M\xC3\xBCller"}}));
    EXPECT_EQ(d.vexdb({"export", "-q", "e.dbf"}).out.substr(0, 3), "Str");
    r = d.vexdb({"export", "--bom", "-f", "jsonl", "e.dbf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: export: --bom is for CSV only\nTry 'vexdb export --help'.\n");
}

TEST(VexdbExportColumns, TabSeparatedOutputAndInput) {
    // Each awkward field forces quoting in tab-separated text: one holds the delimiter, one a
    // quote that must be doubled, one a line break. The empty field must survive as well.
    const rows awkward = {{"a\tb", "plain", "quote \" in"}, {"", "line\nbreak", "x"}};
    std::vector<std::string> records;
    for (const auto& r : awkward)
        records.push_back(data_record(r));
    vexdb_dir d;
    d.put("t.dbf", db_of(records));
    child_result tsv = d.vexdb({"export", "-q", "--tsv", "t.dbf"});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_EQ(tsv.out, python_write(awkward, "\n", '\t'));
    // The first spelling is two characters, a backslash and a t, as a shell user would type it;
    // the second is a real tab. Both must give what --tsv gives.
    for (const char* tab : {"\\t", "\t"}) {
        child_result r = d.vexdb({"export", "-q", "-d", tab, "t.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, tsv.out);
    }
    d.put("t.tsv", tsv.out);
    EXPECT_EQ(python_read(d.file("t.tsv"), '\t'), awkward);
    // And back: import splits at tabs with -d '\t'.
    child_result r =
        d.vexdb({"import", "-q", "--no-header", "-d", "\\t", "-o", "back.dbf", "t.tsv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With --no-header the first line came back as data, not labels, so exporting the new database
    // must repeat the first text exactly.
    EXPECT_EQ(d.vexdb({"export", "-q", "--tsv", "back.dbf"}).out, tsv.out);
    // Backslash and n is refused as a delimiter, with the status of a usage failure.
    EXPECT_EQ(d.vexdb({"export", "-d", "\\n", "t.dbf"}).status, 2);
}

} // namespace
