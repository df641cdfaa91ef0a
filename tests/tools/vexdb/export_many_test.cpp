// Many files in one run: a table per file in one SQLite database, a file
// per input in a folder for CSV and JSON Lines, and for import; a summary
// and a failure per file; names that would clash refused before anything
// is written.
#include <gtest/gtest.h>

#include "export_readers.h"

namespace {

// Nr holds whole numbers and Name words, so the same file gives an integer and a text column under
// --types auto and two text columns without it. The replace test tells the two loads apart by
// that.
std::string kunden() {
    return db_of(
        {labels_record({"Nr", "Name"}), data_record({"1", "Ada"}), data_record({"2", "Ben"})});
}
// Shares no label with kunden(), so a choice of columns such as -c Nr fits one file and fails on
// the other.
std::string artikel() {
    return db_of({labels_record({"Code", "Preis"}), data_record({"A7", "12.5"})});
}
// 80 bytes are more than the 56 of a header block, so the file is refused for what it holds and
// not for being short.
std::string not_a_database() {
    return std::string(80, 'x');
}

// BROKEN.DBF is given between or before other inputs, to show that a bad file does not keep the
// later ones from being written. The clash test lists the whole folder, so a file added here must
// be added there too.
struct shop : vexdb_dir {
    shop() {
        put("KUNDEN.DBF", kunden());
        put("ARTIKEL.DBF", artikel());
        put("BROKEN.DBF", not_a_database());
    }
};

TEST(VexdbExportMany, ATablePerFileEachInItsOwnTransaction) {
    shop d;
    child_result r = d.vexdb({"export", "--types", "auto", "-f", "sqlite", "-o", "shop.db",
                              "KUNDEN.DBF", "BROKEN.DBF", "ARTIKEL.DBF", "missing.dbf"});
    // One failed file is enough for status 1, though two of the four were loaded. The messages
    // come in the order of the arguments.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: KUNDEN.DBF: Nr: integer\n"
                     "vexdb: KUNDEN.DBF: Name: text\n"
                     "vexdb: KUNDEN.DBF: 2 rows, 2 columns\n"
                     "vexdb: BROKEN.DBF: not a database file (it does not start with the 56-byte "
                     "header block)\n"
                     "vexdb: ARTIKEL.DBF: Code: text\n"
                     "vexdb: ARTIKEL.DBF: Preis: real\n"
                     "vexdb: ARTIKEL.DBF: 1 row, 2 columns\n"
                     "vexdb: missing.dbf: cannot open: No such file or directory\n");
    // Tables take the file name without its ending, in lower case. The two failed inputs leave no
    // table, not even an empty one.
    EXPECT_EQ(sqlite_repr(d.file("shop.db"), "SELECT name FROM sqlite_master ORDER BY name"),
              "['artikel']\n['kunden']\n");
    EXPECT_EQ(sqlite_repr(d.file("shop.db"), "SELECT * FROM kunden ORDER BY rowid"),
              "[1, 'Ada']\n[2, 'Ben']\n");
    EXPECT_EQ(sqlite_repr(d.file("shop.db"), "SELECT * FROM artikel"), "['A7', 12.5]\n");
    // Again: the tables are there, so each file fails on its own; with
    // --replace they are written anew.
    d.put("NEU.DBF", kunden());
    // No --types this time: had kunden been written again, Nr would be text. That typeof still
    // says integer below shows that the refused load left the old table alone, while NEU.DBF after
    // it got its table.
    r = d.vexdb({"export", "-q", "-f", "sqlite", "-o", "shop.db", "KUNDEN.DBF", "NEU.DBF"});
    EXPECT_EQ(r.status, 1);
    // -q drops the summaries but not the failures, so the one line left is about kunden.
    EXPECT_EQ(r.err, "vexdb: shop.db: table 'kunden' exists already (--replace replaces it)\n");
    EXPECT_EQ(sqlite_repr(d.file("shop.db"), "SELECT name FROM sqlite_master ORDER BY name"),
              "['artikel']\n['kunden']\n['neu']\n");
    EXPECT_EQ(sqlite_repr(d.file("shop.db"), "SELECT typeof(Nr) FROM kunden LIMIT 1"),
              "['integer']\n");
    // The type turning from integer to text is the proof that --replace made the table anew and
    // did not just add rows to it.
    r = d.vexdb({"export", "-q", "--replace", "-f", "sqlite", "-o", "shop.db", "KUNDEN.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqlite_repr(d.file("shop.db"), "SELECT typeof(Nr) FROM kunden LIMIT 1"),
              "['text']\n");
}

TEST(VexdbExportMany, AFolderOfFilesForCsvAndJsonLines) {
    shop d;
    // The folder out does not exist yet; the slash at the end is what marks the name as a folder
    // to make.
    child_result r = d.vexdb({"export", "-o", "out/", "KUNDEN.DBF", "BROKEN.DBF", "ARTIKEL.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: KUNDEN.DBF: 2 rows, 2 columns\n"
                     "vexdb: BROKEN.DBF: not a database file (it does not start with the 56-byte "
                     "header block)\n"
                     "vexdb: ARTIKEL.DBF: 1 row, 2 columns\n");
    // Output files keep the case of the input's name, where table names are put in lower case. The
    // clash checks below depend on this difference.
    EXPECT_EQ(folder_listing(d.file("out")),
              (std::vector<std::string>{"ARTIKEL.csv", "KUNDEN.csv"}));
    EXPECT_EQ(python_read(d.file("out/KUNDEN.csv")),
              (rows{{"Nr", "Name"}, {"1", "Ada"}, {"2", "Ben"}}));
    // The file in the folder must be byte for byte what the same export prints to standard output.
    EXPECT_EQ(d.get("out/ARTIKEL.csv"), d.vexdb({"export", "-q", "ARTIKEL.DBF"}).out);
    // An existing folder needs no slash; the options apply to every file.
    r = d.vexdb({"export", "-q", "-f", "jsonl", "--types", "auto", "-o", "out", "KUNDEN.DBF",
                 "ARTIKEL.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_repr(d.get("out/KUNDEN.jsonl")),
              "{'Nr': 1, 'Name': 'Ada'}\n{'Nr': 2, 'Name': 'Ben'}\n");
    EXPECT_EQ(json_repr(d.get("out/ARTIKEL.jsonl")), "{'Code': 'A7', 'Preis': 12.5}\n");
    // The second run adds its files beside the CSV files of the first and removes nothing.
    EXPECT_EQ(
        folder_listing(d.file("out")),
        (std::vector<std::string>{"ARTIKEL.csv", "ARTIKEL.jsonl", "KUNDEN.csv", "KUNDEN.jsonl"}));
    // Tab-separated text is named .tsv.
    r = d.vexdb({"export", "-q", "--tsv", "-o", "out", "KUNDEN.DBF"});
    EXPECT_EQ(d.get("out/KUNDEN.tsv"), "Nr\tName\n1\tAda\n2\tBen\n");
    // Standard input is one of them, as records.
    r = d.vexdb({"export", "-q", "-o", "in/", "-", "ARTIKEL.DBF"}, kunden());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_listing(d.file("in")),
              (std::vector<std::string>{"ARTIKEL.csv", "records.csv"}));
    // A folder made for outputs of which none came goes again.
    r = d.vexdb({"export", "-q", "-o", "none/", "BROKEN.DBF", "missing.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(d.file("none")));
}

TEST(VexdbExportMany, ClashesAndChoicesAreCheckedBeforeAnythingIsWritten) {
    shop d;
    // The two files in sub differ in case alone, so the test needs a file system that tells them
    // apart. sub/kunden.dbf clashes with KUNDEN.DBF as a table name, sub/KUNDEN.DBF as an output
    // file.
    mkdir(d.file("sub").c_str(), 0755);
    d.put("sub/kunden.dbf", kunden());
    d.put("sub/KUNDEN.DBF", artikel());
    // Without labels the only column comes from the row's one field, so --type 2=integer finds no
    // second column here, though KUNDEN.DBF has one.
    d.put("OHNE.DBF", db_of({data_record({"1"})}));
    struct usage_case {
        std::vector<std::string> args;
        std::string err;
    };
    // Where a file is at fault it is not the first one, so a run that checked its inputs one by
    // one while writing would have left an output behind.
    const usage_case cases[] = {
        {{"-f", "sqlite", "-o", "shop.db", "KUNDEN.DBF", "sub/kunden.dbf"},
         "KUNDEN.DBF and sub/kunden.dbf would both fill the table kunden"},
        {{"-o", "out/", "ARTIKEL.DBF", "KUNDEN.DBF", "sub/KUNDEN.DBF"},
         "KUNDEN.DBF and sub/KUNDEN.DBF would both be written to out/KUNDEN.csv"},
        {{"-o", "out/", "-", "-"}, "standard input can be read once only"},
        {{"-o", "both.csv", "KUNDEN.DBF", "ARTIKEL.DBF"},
         "several files need -o FOLDER/, a folder for their outputs"},
        {{"KUNDEN.DBF", "ARTIKEL.DBF"},
         "several files need -o FOLDER/, a folder for their outputs"},
        {{"-f", "sqlite", "-o", "shop.db", "--table", "t", "KUNDEN.DBF", "ARTIKEL.DBF"},
         "--table names the table of one input only"},
        // The choice of columns fits the first file only.
        {{"-o", "out/", "-c", "Nr", "KUNDEN.DBF", "ARTIKEL.DBF"},
         "ARTIKEL.DBF has no column 'Nr' (its columns: Code, Preis)"},
        {{"-f", "sqlite", "-o", "shop.db", "--type", "2=integer", "KUNDEN.DBF", "OHNE.DBF"},
         "--type: OHNE.DBF has no column 2 (its rows have 1 field)"},
    };
    // The cases share one folder, and its listing is compared after each, so whatever one case
    // left there fails at that case.
    for (const auto& c : cases) {
        std::vector<std::string> a = {"export"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        child_result r = d.vexdb(a);
        // Status 2 stands for a call that is refused as a whole, against 1 for a run in which some
        // file failed.
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, "vexdb: export: " + c.err + "\nTry 'vexdb export --help'.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(d.listing(), (std::vector<std::string>{"ARTIKEL.DBF", "BROKEN.DBF", "KUNDEN.DBF",
                                                         "OHNE.DBF", "sub"}));
    }
}

TEST(VexdbImportMany, AFolderOfDatabaseFiles) {
    vexdb_dir d;
    d.put("kunden.csv", "Nr,Name\n1,Ada\n2,Ben\n");
    d.put("artikel.csv", "Code\nA7\n");
    d.put("bad.csv", "Name\n\"never closed\n");
    child_result r = d.vexdb({"import", "-o", "db/", "kunden.csv", "bad.csv", "artikel.csv"});
    EXPECT_EQ(r.status, 1);
    // The first line becomes the labels, so three lines of kunden.csv count as 2 records.
    // artikel.csv comes after the failure and is still imported.
    EXPECT_EQ(r.err, "vexdb: db/kunden.dbf: 2 records, 2 labels\n"
                     "vexdb: bad.csv:2: the quote opened here is never closed\n"
                     "vexdb: db/artikel.dbf: 1 record, 1 label\n");
    EXPECT_EQ(folder_listing(d.file("db")),
              (std::vector<std::string>{"artikel.dbf", "kunden.dbf"}));
    // There and back gives the same bytes: labels, order of rows and line ends included.
    EXPECT_EQ(d.vexdb({"export", "-q", "db/kunden.dbf"}).out, d.get("kunden.csv"));
    // Without -o each lands beside its input; clashes are refused first.
    r = d.vexdb({"import", "-q", "kunden.csv", "artikel.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(d.file("kunden.dbf")) && file_exists(d.file("artikel.dbf")));
    mkdir(d.file("sub").c_str(), 0755);
    // The content does not matter: the outputs clash because both inputs have the base name
    // kunden.
    d.put("sub/kunden.csv", "x\n");
    r = d.vexdb({"import", "-o", "two/", "kunden.csv", "sub/kunden.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: import: kunden.csv and sub/kunden.csv would both be written to "
                     "two/kunden.dbf\nTry 'vexdb import --help'.\n");
    // The refusal comes before the folder is made, so there is none to clear away.
    EXPECT_FALSE(file_exists(d.file("two")));
    // one.dbf names a file and not a folder, so it cannot take two outputs and the call is
    // refused.
    r = d.vexdb({"import", "-o", "one.dbf", "kunden.csv", "artikel.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(file_exists(d.file("one.dbf")));
}

} // namespace
