// vexdb export -f xlsx: workbooks read back with Python's openpyxl, every
// cell with its type, the header, the sheets, and the limits of a sheet.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/expected.h"
#include "support/host_limits.h"
#include "vexdb_run.h"

namespace {

const auto db = database_file;

// Every sheet of a workbook, as lines: "sheet HEX(title) frozen=CELL" and a
// line per row of the sheet's grid, each cell ':', '*' when bold, then ~
// (empty), s HEX(text), n NUMBER or d DATE/FORMAT. Text is read as a
// spreadsheet reads it: _xHHHH_ is the character U+HHHH.
std::string workbook(const std::string& path) {
    const char* py = R"(
import datetime, re, sys, openpyxl
def h(s): return s.encode('utf-8', 'surrogateescape').hex()
escaped = re.compile('_x([0-9A-Fa-f]{4})_')
def shown(s): return escaped.sub(lambda m: chr(int(m.group(1), 16)), s)
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print('sheet %s frozen=%s' % (h(ws.title), ws.freeze_panes))
    for row in ws.iter_rows():
        line = ''
        for c in row:
            v = c.value
            line += ':' + ('*' if c.font is not None and c.font.b else '')
            if v is None: line += '~'
            elif isinstance(v, str): line += 's' + h(shown(v))
            elif isinstance(v, datetime.datetime): line += 'd%s/%s' % (v.date().isoformat(), c.number_format)
            else: line += 'n' + repr(v)
        print(line)
)";
    child_result r = run_program("/usr/bin/python3", {"-c", py, path}, "/");
    return r.status == 0 ? r.out : "openpyxl failed: " + r.err;
}

const auto hx = lower_hex;
std::string text(const std::string& s) {
    return ":s" + hx(s);
}
std::string bold(const std::string& s) {
    return ":*s" + hx(s);
}
const std::string EMPTY = ":~";
std::string number(const std::string& s) {
    return ":n" + s;
}
std::string date(const std::string& iso) {
    return ":d" + iso + "/yyyy-mm-dd";
}
std::string sheet(const std::string& title, const std::string& frozen,
                  const std::vector<std::vector<std::string>>& grid) {
    std::string out = "sheet " + hx(title) + " frozen=" + frozen + "\n";
    for (const auto& row : grid) {
        for (const auto& c : row)
            out += c;
        out += "\n";
    }
    return out;
}

TEST(VexdbXlsx, EveryCellComesBackAsText) {
    vexdb_dir d;
    d.put("Kunden.DBF",
          db({labels_record({"Name",
                             "Stra\xE1"
                             "e",
                             "", "Name"}),
              data_record({"M\x81ller", "12 Harbour Row", "01632", "  lead and trail  "}),
              data_record({"tab\there", "line\nbreak", "cr\rin", "ctl\x01x\x1F"}),
              data_record({"_x0041_ stays", "a_x005F_b", "=1+1", "<&>\"'"}), data_record({"", "x"}),
              data_record({"wider", "than", "the", "labels", "by one"})}));
    child_result r = d.vexdb({"export", "-f", "xlsx", "-o", "k.xlsx", "Kunden.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: Kunden.DBF: 5 rows, 5 columns\n");
    EXPECT_EQ(
        workbook(d.file("k.xlsx")),
        sheet(
            "kunden", "A2",
            {{bold("Name"),
              bold("Stra\xC3\x9F"
                   "e"),
              EMPTY, bold("Name"), EMPTY},
             {text("M\xC3\xBCller"), text("12 Harbour Row"), text("01632"),
              text("  lead and trail  "), EMPTY},
             {text("tab\there"), text("line\nbreak"), text("cr\rin"), text("ctl\x01x\x1F"), EMPTY},
             {text("_x0041_ stays"), text("a_x005F_b"), text("=1+1"), text("<&>\"'"), EMPTY},
             {EMPTY, text("x"), EMPTY, EMPTY, EMPTY},
             {text("wider"), text("than"), text("the"), text("labels"), text("by one")}}));
    EXPECT_EQ(d.listing(), (std::vector<std::string>{"Kunden.DBF", "k.xlsx"}));

    // Without labels, or with --no-header, there is no header row.
    r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "n.xlsx", "--no-header", "--table", "Plain",
                 "Kunden.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string got = workbook(d.file("n.xlsx"));
    EXPECT_TRUE(got.starts_with("sheet " + hx("Plain") + " frozen=None\n" + text("M\xC3\xBCller")))
        << got;
}

TEST(VexdbXlsx, TypedColumnsAreNumberAndDateCells) {
    vexdb_dir d;
    d.put("t.dbf", db({labels_record({"id", "price", "day", "code", "big"}),
                       data_record({"1", "12.5", "31.12.1994", "01220", "9007199254740992"}),
                       data_record({"-7", "-0.25", "01.01.1900", "x", "9007199254740993"}),
                       data_record({"", "", "31.12.1899", "", "-9007199254740993"})}));
    child_result r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "t.xlsx", "--types", "auto",
                              "--date-format", "%d.%m.%Y", "t.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // An integer a number cell cannot hold exactly (beyond 2^53) and a date
    // before 1900, which a date cell cannot show, stay text.
    EXPECT_EQ(workbook(d.file("t.xlsx")),
              sheet("t", "A2",
                    {{bold("id"), bold("price"), bold("day"), bold("code"), bold("big")},
                     {number("1"), number("12.5"), date("1994-12-31"), text("01220"),
                      number("9007199254740992")},
                     {number("-7"), number("-0.25"), date("1900-01-01"), text("x"),
                      text("9007199254740993")},
                     {EMPTY, EMPTY, text("1899-12-31"), EMPTY, text("-9007199254740993")}}));
}

// A file of one labelled column and rows rows of one short field.
std::string rows_db(size_t rows) {
    std::string one = data_record({"r"});
    std::string s = header_block() + labels_record({"k"});
    s.reserve(s.size() + rows * one.size());
    for (size_t i = 0; i < rows; ++i)
        s += one;
    return s;
}

// The range a sheet's cells take, from the workbook's own XML.
std::string dimension(const std::string& path) {
    const char* py = R"py(
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    head = z.open('xl/worksheets/sheet1.xml').read(4096).decode()
print(re.search(r'<dimension ref="([^"]*)"', head).group(1))
)py";
    return run_program("/usr/bin/python3", {"-c", py, path}, "/").out;
}

TEST(VexdbXlsx, ASheetHoldsAMillionRowsAndNoMore) {
    vexdb_dir d;
    // The header and 1,048,575 rows fill a sheet.
    d.put("full.dbf", rows_db(1048575));
    child_result r = d.vexdb({"export", "-f", "xlsx", "-o", "full.xlsx", "full.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vexdb: full.dbf: 1048575 rows, 1 column\n");
    EXPECT_EQ(dimension(d.file("full.xlsx")), "A1:A1048576\n");
    // One more is an error at that record (the labels are record 1), and
    // nothing is left behind.
    d.put("over.dbf", rows_db(1048576));
    r = d.vexdb({"export", "-f", "xlsx", "-o", "over.xlsx", "over.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: over.dbf:1048577: more rows than a sheet holds (1048576 with the "
                     "header)\n");
    EXPECT_EQ(d.listing(), (std::vector<std::string>{"full.dbf", "full.xlsx", "over.dbf"}));
}

TEST(VexdbXlsx, TextAWorkbookCannotHoldIsAnErrorNamingRecordAndColumn) {
    vexdb_dir d;
    d.put("nul.dbf", db({labels_record({"a", "b"}), data_record({"ok", "fine"}),
                         data_record({"x", std::string("nul\0", 4)})}));
    child_result r = d.vexdb({"export", "-f", "xlsx", "-o", "nul.xlsx", "nul.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: nul.dbf:3: column b holds a NUL byte, which a workbook cannot hold\n");
    d.put("raw.dbf", db({data_record({"M\x81ller"})}));
    r = d.vexdb({"export", "--raw", "-f", "xlsx", "-o", "raw.xlsx", "raw.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: raw.dbf:1: column 1 is not UTF-8, which a workbook cannot hold\n");
    EXPECT_EQ(d.listing(), (std::vector<std::string>{"nul.dbf", "raw.dbf"}));
}

TEST(VexdbXlsx, ASheetPerFile) {
    vexdb_dir d;
    d.put("A.DBF", db({labels_record({"k"}), data_record({"a1"})}));
    d.put("B.DBF", db({data_record({"b1", "b2"})}));
    std::string long_name = "a name far longer than a sheet holds";
    d.put(long_name + ".dbf", db({data_record({"l1"})}));
    d.put(long_name + " too.dbf", db({data_record({"l2"})}));
    d.put("what[is]this.dbf", db({data_record({"w"})}));
    child_result r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "book.xlsx", "A.DBF", "B.DBF",
                              long_name + ".dbf", long_name + " too.dbf", "what[is]this.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Sheet names are cut to 31 characters, made unique and rid of [ ] : * ? / \.
    EXPECT_EQ(workbook(d.file("book.xlsx")),
              sheet("a", "A2", {{bold("k")}, {text("a1")}}) +
                  sheet("b", "None", {{text("b1"), text("b2")}}) +
                  sheet("a name far longer than a sheet ", "None", {{text("l1")}}) +
                  sheet("a name far longer than a shee_2", "None", {{text("l2")}}) +
                  sheet("what_is_this", "None", {{text("w")}}));

    // A file that fails before its rows is left out; the others are written.
    d.put("notdb.dbf", "not a database file, but long enough to be read as one ............");
    r = d.vexdb({"export", "-f", "xlsx", "-o", "two.xlsx", "A.DBF", "notdb.dbf", "B.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: A.DBF: 1 row, 1 column\n"
                     "vexdb: notdb.dbf: not a database file (it does not start with the 56-byte "
                     "header block)\n"
                     "vexdb: B.DBF: 1 row, 2 columns\n");
    EXPECT_EQ(workbook(d.file("two.xlsx")), sheet("a", "A2", {{bold("k")}, {text("a1")}}) +
                                                sheet("b", "None", {{text("b1"), text("b2")}}));

    // A file that fails after its first rows cannot be taken out of its
    // sheet again: the workbook is not written.
    d.put("nul.dbf", db({data_record({"fine"}), data_record({std::string("\0", 1)})}));
    r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "none.xlsx", "A.DBF", "nul.dbf", "B.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vexdb: nul.dbf:2: column 1 holds a NUL byte, which a workbook cannot hold\n"
              "vexdb: none.xlsx: not written, since the sheet of nul.dbf failed after its first "
              "rows\n");
    EXPECT_FALSE(file_exists(d.file("none.xlsx")));

    // Two files that would fill one sheet are refused before anything is written.
    r = d.vexdb({"export", "-f", "xlsx", "-o", "clash.xlsx", "A.DBF", "sub/a.dbf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: export: A.DBF and sub/a.dbf would both fill the table a\n"
                     "Try 'vexdb export --help'.\n");
    EXPECT_FALSE(file_exists(d.file("clash.xlsx")));
}

TEST(VexdbXlsx, AFullDiskLeavesNothing) {
    vexdb_dir d;
    limits::tiny_disk small(d.file("small"), "64k");
    if (!small.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::vector<std::string> records;
    for (int i = 0; i < 20000; ++i)
        records.push_back(data_record({std::to_string(i * 7919), std::to_string(i * 104729)}));
    d.put("big.dbf", db(records));
    child_result r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "small/out.xlsx", "big.dbf"});
    EXPECT_EQ(r.status, 1);
    // libxlsxwriter's own words for it, and the system's; nothing else.
    EXPECT_TRUE(r.err.starts_with("vexdb: small/out.xlsx: cannot write the workbook: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with(" (No space left on device)\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(folder_listing(small.path), std::vector<std::string>{});
}

} // namespace
