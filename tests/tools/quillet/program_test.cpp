// The quillet program end to end: run in a fresh folder (the start
// directory C:\), compare standard output, exit status and files byte for
// byte.
#include "records.h"
#include "support/child.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// BIN_DIR must be a macro that expands to a string literal: it joins the path after it at compile
// time, so a variable would not build here. SOURCE_DIR further down is used the same way.
const std::string QUILLET = BIN_DIR "/quillet";
// Comes first in the output of successes, failures and usage screens alike, so run_cases puts it
// in front and the tables leave it out. The two tests that call run_program themselves add it by
// hand.
const std::string SIGN_ON = "quillet V1.00F (14 Mar 94) database conversion utility\r\n";

// Expected in full, from the empty line at its head, whenever the words on the command line don't
// fit the syntax. Those runs end with status 1, while a well-formed command that fails ends with
// 3.
const std::string USAGE = "\r\n"
                          "Usage: [-Q[char]] [-Dchar]\r\n"
                          "       [-Lfilename[.lab]] [-Ofilename[.dbf]] filename[.txt]\r\n"
                          "\r\n"
                          "-Qchar             Strip quotes char from text fields (optional)\r\n"
                          "-Dchar             Specify the delimiter as char (optional)\r\n"
                          "-Lfilename[.lab]   The name of a label file (optional)\r\n"
                          "-Ofilename[.dbf]   The name of the output file (optional)\r\n"
                          "filename[.txt]     The name of the input file\r\n"
                          "\r\n"
                          "A label file should be a plain text file with one label\r\n"
                          "per line. Blank lines will be treated as blank labels.\r\n"
                          "Any blank lines at the end of the file will be ignored.\r\n"
                          "\r\n"
                          "-D:  specifies the delimiter to be :\r\n"
                          "-D^i specifies tab delimiters\r\n"
                          "\r\n"
                          "-Q on its own will strip \" as quote characters\r\n"
                          "-Q' would strip ' as quote characters\r\n";

using files = std::vector<std::pair<std::string, std::string>>;

// The tables fill this by position, so a new or moved member shifts the meaning of each row.
// Status is 0 after a conversion, 1 after the usage screen and 3 after a failure.
struct program_case {
    const char* name;
    std::vector<std::string> args;
    files given;     // created in the folder before the run
    std::string out; // after the sign-on line
    int status;
    // An entry with "" passes for a file that is absent and for one that is empty. An empty list
    // checks no files at all, so such a row pins just the output and the status.
    files expected; // files afterwards; a missing file reads as ""
};

// Takes the names as the program prints them, in upper case with the extension filled in, while
// the files given to a case may be in lower case: data.txt is announced as C:\DATA.TXT. A folder
// is passed with its backslash, as in SUB\DATA.TXT.
std::string converting(const std::string& in, const std::string& out) {
    return "Converting C:\\" + in + " to C:\\" + out + "\r\n";
}
// The wording does not change for a single record: converted(1) gives "Converted 1 records O.K.".
std::string converted(unsigned n) {
    return "Converted " + std::to_string(n) + " records O.K.\r\n";
}
// Follows the converting line and precedes any failure of the label file, so it is expected even
// when that file is missing or empty.
std::string using_labels(const std::string& name) {
    return "Using labels from C:\\" + name + "\r\n";
}
// One data record from its fields in order. A record starts with two bytes, then has a length byte
// before each field: rec({"a"}) is 4 bytes, and the fields ab and c make 7.
std::string rec(std::initializer_list<std::string> fields) {
    return data_record(fields);
}
// The round brackets matter: with braces, string would take the count and the character as a list
// of two characters.
std::string bytes(int n, char c = 'x') {
    return std::string(static_cast<size_t>(n), c);
}
// Ends the last line with CR LF too. An empty line gives bare line ends, so lines(4092, "") is
// 4092 blank lines in 8184 bytes.
std::string lines(int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line + "\r\n";
    return s;
}

// Runs each row in a folder of its own, so no row sees the files of another. The checks are
// EXPECT, not ASSERT, so one failing row still lets its other checks and the later rows run.
void run_cases(const std::vector<program_case>& table) {
    for (const auto& c : table) {
        // Adds the row's name to a failure message. Without it a failure would show just the line
        // in this shared loop, not which row it came from.
        SCOPED_TRACE(c.name);
        temp_dir tmp;
        for (const auto& [name, content] : c.given) {
            auto slash = name.rfind('/');
            // Must come before write_file, which needs the folder. It makes one level only, so a
            // name such as A/B/x.txt would not get its folders. The result is ignored, which lets
            // two files share a folder: the second mkdir fails harmlessly because the folder
            // exists.
            if (slash != std::string::npos) mkdir(tmp.file(name.substr(0, slash)).c_str(), 0755);
            write_file(tmp.file(name), content);
        }
        child_result r = run_program(QUILLET, c.args, tmp.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, SIGN_ON + c.out);
        // Failure messages belong on standard output, so standard error stays empty even in rows
        // that expect status 3.
        EXPECT_EQ(r.err, "");
        for (const auto& [name, content] : c.expected) {
            // Comparing the result of difference with "" keeps a mismatch in a long file to a few
            // bytes around the first difference. The name is looked up as spelled here, so on a
            // host that tells case apart the output must really be in upper case.
            EXPECT_EQ(difference(read_file(tmp.file(name)), content), "") << name;
        }
    }
}

// The 56 bytes that open a database file. Runs that fail after creating the output still leave
// them, so many failure rows expect exactly H.
const std::string H = header_block();

// The first row spells out its record instead of calling rec, which ties the helper's layout to
// fixed bytes: 05 10, where 5 counts what follows, then 2 "ab" and 1 "c". The letters are hex
// escapes because \x02a would be read as one longer escape. The last row starts from a 9000-byte
// output to show that nothing of the old file remains behind the new end.
TEST(Program, ConvertsAndNamesTheOutput) {
    run_cases({
        {"worked example",
         {"addr.txt"},
         {{"addr.txt", "ab,c\r\n"}},
         converting("ADDR.TXT", "ADDR.DBF") + converted(1),
         0,
         {{"ADDR.DBF", H + std::string("\x05\x10\x02\x61\x62\x01\x63", 7)}}},
        {"default extension .TXT",
         {"data"},
         {{"data.txt", "a\r\nb\r\n"}},
         converting("DATA.TXT", "DATA.DBF") + converted(2),
         0,
         {{"DATA.DBF", H + rec({"a"}) + rec({"b"})}}},
        {"own extension kept, output .DBF",
         {"Data.Csv"},
         {{"data.csv", "a"}},
         converting("DATA.CSV", "DATA.DBF") + converted(1),
         0,
         {{"DATA.DBF", H + rec({"a"})}}},
        {"-O with default extension",
         {"-oout", "data"},
         {{"data.txt", "a"}},
         converting("DATA.TXT", "OUT.DBF") + converted(1),
         0,
         {{"OUT.DBF", H + rec({"a"})}, {"DATA.DBF", ""}}},
        {"-O with own extension",
         {"data", "-Oout.x"},
         {{"data.txt", "a"}},
         converting("DATA.TXT", "OUT.X") + converted(1),
         0,
         {{"OUT.X", H + rec({"a"})}}},
        {"output beside the input",
         {"\\sub\\data"},
         {{"SUB/data.txt", "a"}},
         converting("SUB\\DATA.TXT", "SUB\\DATA.DBF") + converted(1),
         0,
         {{"SUB/DATA.DBF", H + rec({"a"})}}},
        {"only line ends",
         {"data"},
         {{"data.txt", "\r\n\r\n"}},
         converting("DATA.TXT", "DATA.DBF") + converted(0),
         0,
         {{"DATA.DBF", H}}},
        {"existing output replaced",
         {"data"},
         {{"data.txt", "a"}, {"DATA.DBF", bytes(9000)}},
         converting("DATA.TXT", "DATA.DBF") + converted(1),
         0,
         {{"DATA.DBF", H + rec({"a"})}}},
    });
}

// Options act on a command line in upper case, which the rows show through the data: -Qa quotes
// with A and leaves a alone, and -Dx splits axbXc into axb and c. A caret followed by a letter or
// @ gives a control character, but a caret alone is itself the delimiter.
TEST(Program, OptionsShapeTheRecords) {
    // Shared by all rows, since each reads D.TXT and must end with one record. Only the split into
    // fields differs.
    std::string out = converting("D.TXT", "D.DBF") + converted(1);
    run_cases({
        {"-Q alone quotes with the double quote",
         {"-Q", "d"},
         {{"d.txt", "\"a,b\",c\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a,b", "c"})}}},
        {"-q is -Q",
         {"-q", "d"},
         {{"d.txt", "\"a,b\",c\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a,b", "c"})}}},
        {"-Q' quotes with the apostrophe",
         {"-Q'", "d"},
         {{"d.txt", "'a,b',\"c\"\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a,b", "\"c\""})}}},
        {"-Qa quotes with A",
         {"-Qa", "d"},
         {{"d.txt", "Ax,yA,az,a\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"x,y", "az", "a"})}}},
        {"without -Q quotes are data",
         {"d"},
         {{"d.txt", "\"a,b\"\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"\"a", "b\""})}}},
        {"-D^i gives tab",
         {"-D^i", "d"},
         {{"d.txt", "a\tb,c\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a", "b,c"})}}},
        {"-D^I gives tab",
         {"-D^I", "d"},
         {{"d.txt", "a\tb\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a", "b"})}}},
        {"-D^@ gives NUL",
         {"-D^@", "d"},
         {{"d.txt", std::string("a\0b\r\n", 5)}},
         out,
         0,
         {{"D.DBF", H + rec({"a", "b"})}}},
        {"-Dx gives X",
         {"-Dx", "d"},
         {{"d.txt", "axbXc\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"axb", "c"})}}},
        {"-D^ alone gives ^",
         {"-D^", "d"},
         {{"d.txt", "a^b\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a", "b"})}}},
        {"-D; and the comma is data",
         {"-D;", "d"},
         {{"d.txt", "a;b,c\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a", "b,c"})}}},
        {"options in any order and case",
         {"d", "-d;", "-Q"},
         {{"d.txt", "\"a;b\";c\r\n"}},
         out,
         0,
         {{"D.DBF", H + rec({"a;b", "c"})}}},
    });
}

// A field over 255 bytes is stored in pieces. The first is a length byte and 255 bytes; a later
// one has a length byte, a 14 hex byte and up to 254 bytes, and its length counts the 14. So 256
// bytes end in 02 14 y. When a record is refused, the ones before it stay in the file and nothing
// after it is converted.
TEST(Program, RecordsAtTheLimits) {
    // The first piece takes 255 of the 4063 bytes and fills 256. The other 3808 make 14 pieces of
    // 254, each filling 256, and one of 252 filling 254: 256 + 3584 + 254 = 4094. One more byte
    // gives 4095 and is refused.
    std::string full = bytes(4063); // 4094 bytes of record data
    std::string in_out = converting("D.TXT", "D.DBF");
    // Printed after the line that names the record, so both parts are needed to match the output
    // of a halted conversion.
    std::string halted = "\r\nConversion halted failed\r\nProgram terminated abnormally\r\n";
    run_cases({
        {"255-byte field one piece",
         {"d"},
         {{"d.txt", bytes(255) + "\r\n"}},
         in_out + converted(1),
         0,
         {{"D.DBF", H + record(1, "\xFF" + bytes(255))}}},
        {"256-byte field two pieces",
         {"d"},
         {{"d.txt", bytes(255) + "y\r\n"}},
         in_out + converted(1),
         0,
         {{"D.DBF", H + record(1, "\xFF" + bytes(255) + "\x02\x14y")}}},
        {"held CR at the piece boundary, data follows",
         {"d"},
         {{"d.txt", bytes(255) + "\rz\r\n"}},
         in_out + converted(1),
         0,
         {{"D.DBF", H + record(1, "\xFF" + bytes(255) + "\x03\x14\rz")}}},
        {"4094 bytes with CR LF",
         {"d"},
         {{"d.txt", full + "\r\n"}},
         in_out + converted(1),
         0,
         {{"D.DBF", H + rec({full})}}},
        {"4094 bytes at the end",
         {"d"},
         {{"d.txt", "a\r\n" + full}},
         in_out + converted(2),
         0,
         {{"D.DBF", H + rec({"a"}) + rec({full})}}},
        {"4095 bytes stop, empty lines not numbered",
         {"d"},
         {{"d.txt", "a\r\n\r\n\r\n" + full + "x\r\nb\r\n"}},
         in_out + "Record 2 would exceed the maximum record size of 4094\r\n" + halted,
         3,
         {{"D.DBF", H + rec({"a"})}}},
        {"quote open at CR LF",
         {"-Q", "d"},
         {{"d.txt", "a\r\n\"b\r\nc\r\n"}},
         in_out + "Record 2 is missing a closing quote\r\n" + halted,
         3,
         {{"D.DBF", H + rec({"a"})}}},
        {"quote open at the end",
         {"-Q", "d"},
         {{"d.txt", "a\r\n\"b,c"}},
         in_out + converted(2),
         0,
         {{"D.DBF", H + rec({"a"}) + rec({"b,c"})}}},
    });
}

// The limit stops the run before any record is complete, so the file ends after the header. The
// text has to be longer than 4094 bytes for this: a shorter one would convert as a single record.
TEST(Program, LfOnlyTextIsOneRecord) {
    // A lone LF is data: 500 lines of 9 bytes make one 4500-byte record.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "abcdefgh\n";
    run_cases({{"LF line ends",
                {"d"},
                {{"d.txt", text}},
                converting("D.TXT", "D.DBF") +
                    "Record 1 would exceed the maximum record size of 4094\r\n" +
                    failure("Conversion halted"),
                3,
                {{"D.DBF", H}}}});
}

// Labels go between the header and the first data record, as an outer record holding an inner one.
// In the worked example the inner size is 9, for 1 + 4 and 1 + 3 bytes, and the outer size is 11,
// as it adds the two bytes that start the inner record. Rows with a missing or faulty label file
// expect the bare header, since that is written first.
TEST(Program, Labels) {
    // Fifteen labels of 255 bytes take 15 * 256 = 3840 bytes with their length bytes, and one of
    // 251 takes 252: together 4092. The two bytes that start the inner record bring this to the
    // limit of 4094. A blank label costs one byte, so 4092 blank ones fit as well and 4093 do not.
    std::string labels_4092 = lines(15, bytes(255, 'L')) + bytes(251, 'M') + "\r\n";
    // Round brackets again: this is fifteen copies of one label. It must stay in step with the
    // text in labels_4092, which is built separately.
    std::vector<std::string> list_4092(15, bytes(255, 'L'));
    list_4092.push_back(bytes(251, 'M'));
    std::vector<std::string> forty;
    std::string forty_lines;
    // Builds the label file and the list expected from it side by side, F0 to F39, so the order of
    // the labels is checked as well as their number.
    for (int i = 0; i < 40; ++i) {
        forty.push_back("F" + std::to_string(i));
        forty_lines += "F" + std::to_string(i) + "\r\n";
    }
    std::string in_out = converting("D.TXT", "D.DBF");
    std::string with_labels = in_out + using_labels("N.LAB");
    files text{{"d.txt", "a,b\r\n"}};
    // Copies text before adding the label file, so the shared list keeps its one entry and rows
    // cannot pile up label files in it.
    auto with = [&](const std::string& labels) {
        files f = text;
        f.push_back({"n.lab", labels});
        return f;
    };
    // The same record follows the labels in the rows that succeed, which shows that labels do not
    // alter the data: a,b gives two fields whether there is one label or 4092.
    std::string data = rec({"a", "b"});
    run_cases({
        {"no -L: data right after the header",
         {"d"},
         text,
         in_out + converted(1),
         0,
         {{"D.DBF", H + data}}},
        {"worked example",
         {"-Ln", "d"},
         with("Name\r\nTel\r\n"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + "\x0B\x30\x09\x40\x04Name\x03Tel" + data}}},
        {"blank label kept, trailing blanks dropped",
         {"-Ln", "d"},
         with("Name\r\n\r\nTel\r\n\r\n\r\n"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record({"Name", "", "Tel"}) + data}}},
        {"all blank labels kept",
         {"-Ln", "d"},
         with("\r\n\r\n\r\n"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + std::string("\x05\x30\x03\x40\x00\x00\x00", 7) + data}}},
        {"LF line ends",
         {"-Ln", "d"},
         with("Name\nTel\n"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record({"Name", "Tel"}) + data}}},
        {"last line without line end is lost",
         {"-Ln", "d"},
         with("Name\r\nTel"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record({"Name"}) + data}}},
        {"more than 32 labels",
         {"-Ln", "d"},
         with(forty_lines),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record(forty) + data}}},
        {"255-byte label",
         {"-Ln", "d"},
         with(bytes(255) + "\r\n"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record({bytes(255)}) + data}}},
        {"4092 bytes of labels",
         {"-Ln", "d"},
         with(labels_4092),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record(list_4092) + data}}},
        {"4092 bytes and one blank line",
         {"-Ln", "d"},
         with(labels_4092 + "\r\n"),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record(list_4092) + data}}},
        {"4092 bytes and two blank lines",
         {"-Ln", "d"},
         with(labels_4092 + "\r\n\r\n"),
         with_labels + failure("Maximum size of 4094 for labels record exceeded"),
         3,
         {{"D.DBF", H}}},
        {"4092 blank labels",
         {"-Ln", "d"},
         with(lines(4092, "")),
         with_labels + converted(1),
         0,
         {{"D.DBF", H + labels_record(std::vector<std::string>(4092, "")) + data}}},
        {"4093 blank labels",
         {"-Ln", "d"},
         with(lines(4093, "")),
         with_labels + failure("Maximum record size of 4094 bytes exceeded"),
         3,
         {{"D.DBF", H}}},
        {"256-byte label",
         {"-Ln", "d"},
         with(bytes(256) + "\r\n"),
         with_labels + failure("Maximum size of 255 for a single label exceeded"),
         3,
         {{"D.DBF", H}}},
        {"line too long for the text reader",
         {"-Ln", "d"},
         with(bytes(300) + "\r\n"),
         with_labels + failure("Reading label file", "Record too large"),
         3,
         {{"D.DBF", H}}},
        {"empty label file",
         {"-Ln", "d"},
         with(""),
         with_labels + failure("Label file contained no label records"),
         3,
         {{"D.DBF", H}}},
        {"missing label file: text file not opened",
         {"-Lnone", "missing"},
         {},
         converting("MISSING.TXT", "MISSING.DBF") + using_labels("NONE.LAB") +
             failure("Opening label file", "File does not exist"),
         3,
         {{"MISSING.DBF", H}}},
        {"label file with its own extension",
         {"-Lnames.txt", "d"},
         {{"d.txt", "a,b\r\n"}, {"names.txt", "X\r\n"}},
         in_out + using_labels("NAMES.TXT") + converted(1),
         0,
         {{"D.DBF", H + labels_record({"X"}) + data}}},
    });
}

// Pins the order of work: output created, header written, labels written, input opened. A missing
// input therefore leaves the header, and the labels too if there were some. The last row fails one
// step earlier, at creating the output, so the old content must survive untouched.
TEST(Program, FailuresKeepWhatWasWritten) {
    run_cases({
        {"missing input leaves the header",
         {"missing"},
         {},
         converting("MISSING.TXT", "MISSING.DBF") +
             failure("Opening input file", "File does not exist"),
         3,
         {{"MISSING.DBF", H}}},
        {"missing input after labels",
         {"-Ln", "missing"},
         {{"n.lab", "A\r\n"}},
         converting("MISSING.TXT", "MISSING.DBF") + using_labels("N.LAB") +
             failure("Opening input file", "File does not exist"),
         3,
         {{"MISSING.DBF", H + labels_record({"A"})}}},
        {"empty input",
         {"d"},
         {{"d.txt", ""}},
         converting("D.TXT", "D.DBF") + failure("Input file is empty"),
         3,
         {{"D.DBF", H}}},
        {"input is the output",
         {"data.dbf"},
         {{"DATA.DBF", "a,b\r\n"}},
         converting("DATA.DBF", "DATA.DBF") + failure("Creating output file", "In use"),
         3,
         {{"DATA.DBF", "a,b\r\n"}}},
    });
}

// Nothing is announced or created here, as the options are checked before the conversion starts.
// Rows with several mistakes fix the order of the checks by the one message they expect: input
// name, then -O, -L, -Q and -D, whatever the order on the command line.
TEST(Program, OptionFailures) {
    // The input exists and is valid, so a failure in these rows can come only from the options or
    // names and not from a missing file.
    files d{{"d.txt", "a\r\n"}};
    run_cases({
        {"-Qab",
         {"-Qab", "d"},
         d,
         failure("Expected only one character after -Q"),
         3,
         {{"D.DBF", ""}}},
        {"-D empty", {"-D", "d"}, d, failure("Expected only one character after -D"), 3, {}},
        {"-Dab", {"-Dab", "d"}, d, failure("Expected only one character after -D"), 3, {}},
        // A character code page 850 lacks is more than one character to the
        // options, as its UTF-8 bytes were.
        {"-D euro",
         {"-D\xE2\x82\xAC", "d"},
         d,
         failure("Expected only one character after -D"),
         3,
         {}},
        {"-Q euro",
         {"-Q\xE2\x82\xAC", "d"},
         d,
         failure("Expected only one character after -Q"),
         3,
         {{"D.DBF", ""}}},
        {"-D^ab", {"-D^ab", "d"}, d, failure("Expected only one character after -D"), 3, {}},
        {"-D^1", {"-D^1", "d"}, d, failure("Expected a letter after -D^"), 3, {}},
        {"-D^^", {"-D^^", "d"}, d, failure("Expected a letter after -D^"), 3, {}},
        {"-O empty", {"-O", "d"}, d, failure("Expected a filename after -O"), 3, {}},
        {"-L empty", {"-L", "d"}, d, failure("Expected a filename after -L"), 3, {}},
        {"input name too long", {"toolongname"}, d, failure("Invalid input file name"), 3, {}},
        {"input drive too long", {"ab:x"}, d, failure("Invalid input file name"), 3, {}},
        {"output name invalid", {"-Oa.text", "d"}, d, failure("Invalid output file name"), 3, {}},
        {"label name invalid",
         {"-Ltoolongname", "d"},
         d,
         failure("Invalid label file name"),
         3,
         {}},
        {"input checked first",
         {"-Qab", "-O", "toolongname"},
         d,
         failure("Invalid input file name"),
         3,
         {}},
        {"-O before -L", {"-L", "-O", "d"}, d, failure("Expected a filename after -O"), 3, {}},
        {"-L before -Q", {"-Qab", "-L", "d"}, d, failure("Expected a filename after -L"), 3, {}},
        {"-Q before -D",
         {"-Dab", "-Qab", "d"},
         d,
         failure("Expected only one character after -Q"),
         3,
         {}},
    });
}

// Covers command lines that cannot be sorted into options and one file name. A name set apart from
// its option counts as a file name, so -L n d has two of them and gets this screen, not the
// message about a missing name after -L.
TEST(Program, UsageScreen) {
    files d{{"d.txt", "a\r\n"}};
    // The command tail is a blank and the words joined by blanks: 255
    // bytes are taken, 256 are not.
    std::string q250 = "-Q" + bytes(250, 'A');
    // With the blank before each word, -Q and 250 letters take 253 bytes and d takes 2: 255. One
    // more letter makes 256. The two rows are told apart by their result: the shorter tail reaches
    // the check of -Q and ends with 3, the longer gets the usage screen and 1.
    std::string q251 = "-Q" + bytes(251, 'A');
    run_cases({
        {"no arguments", {}, {}, USAGE, 1, {}},
        {"options only", {"-Q", "-D;"}, {}, USAGE, 1, {}},
        {"unknown option", {"-X", "d"}, d, USAGE, 1, {{"D.DBF", ""}}},
        {"lone dash", {"-", "d"}, d, USAGE, 1, {}},
        {"option given twice", {"-Qa", "-Qb", "d"}, d, USAGE, 1, {}},
        {"two file names", {"d", "e"}, d, USAGE, 1, {}},
        {"-L with its name apart", {"-L", "n", "d"}, d, USAGE, 1, {}},
        {"tail of 255 bytes is parsed",
         {q250, "d"},
         d,
         failure("Expected only one character after -Q"),
         3,
         {}},
        {"tail of 256 bytes", {q251, "d"}, d, USAGE, 1, {}},
    });
}

// Runs the shipped examples, quoted and tab separated, against one expected file, so an edit to
// either example must be made in both and here. Records need not match the labels in number: the
// third has four fields for five labels. An empty field, as in the fourth, is kept.
TEST(Program, ExampleFilesGiveTheSameRecords) {
    std::string expected =
        H + labels_record({"Name", "Street", "Town", "Postcode", "Phone"}) +
        rec({"Ada Quill", "12 Harbour Row", "Porthaven", "PH1 2QL", "01632 960104"}) +
        rec({"Ben Ostler", "Flat 3, The Maltings", "Eastwick", "EW4 9TX", "01632 960877"}) +
        rec({"Cora \"Cee\" Vance", "7 Mill Lane", "Lowbridge", "LB2 5AA"}) +
        rec({"Dev Marsh", "", "Porthaven", "PH3 1ZZ", "01632 960512"});
    std::string dir = SOURCE_DIR "/examples/";
    files given{{"ADDRESS.TXT", read_file(dir + "ADDRESS.TXT")},
                {"ADDRTAB.TXT", read_file(dir + "ADDRTAB.TXT")},
                {"ADDRESS.LAB", read_file(dir + "ADDRESS.LAB")}};
    // The end of the output that both rows share. Just the converting line in front of it differs,
    // by the name of the input.
    std::string labels = using_labels("ADDRESS.LAB") + converted(4);
    run_cases({
        {"quoted",
         {"-Q", "-Laddress", "address"},
         given,
         converting("ADDRESS.TXT", "ADDRESS.DBF") + labels,
         0,
         {{"ADDRESS.DBF", expected}}},
        {"tab separated",
         {"-D^i", "-Laddress", "addrtab"},
         given,
         converting("ADDRTAB.TXT", "ADDRTAB.DBF") + labels,
         0,
         {{"ADDRTAB.DBF", expected}}},
    });
}

// The printed count is taken modulo 65536, so 65536 records are reported as 0 with status 0. The
// size proves they were all written: 56 bytes of header and 4 for each record, 262200 in total.
TEST(Program, CountWrapsAt65536) {
    std::string text;
    for (int i = 0; i < 65536; ++i)
        text += "a\r\n";
    temp_dir tmp;
    write_file(tmp.file("d.txt"), text);
    child_result r = run_program(QUILLET, {"d"}, tmp.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, SIGN_ON + converting("D.TXT", "D.DBF") + converted(0));
    EXPECT_EQ(read_file(tmp.file("D.DBF")).size(), 56u + 65536u * 4);
}

// The folder in the -O name does not exist, so creating the output fails after the converting line
// has been printed.
TEST(Program, UncreatableOutput) {
    temp_dir tmp;
    write_file(tmp.file("d.txt"), "a\r\n");
    child_result r = run_program(QUILLET, {"-O\\nodir\\x", "d"}, tmp.path);
    EXPECT_EQ(r.status, 3);
    std::string head =
        SIGN_ON + converting("D.TXT", "NODIR\\X.DBF") + "\r\nCreating output file failed - ";
    // Stops at the dash, leaving the reason after it open. If the output is shorter than head,
    // substr returns what there is and the comparison fails without an exception.
    EXPECT_EQ(r.out.substr(0, head.size()), head);
}

} // namespace
