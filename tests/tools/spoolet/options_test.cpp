// spoolet's command line: the usage screen, the option checks and how the
// file names are completed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.h"

using namespace fx;

namespace {

// Runs spoolet with good and bad command lines and checks three outcomes. A command line of the
// wrong shape gets the usage screen and status 1, a bad option value or file name gets a failure
// line and status 3, and a good one converts under the completed file names with status 0. Three
// tables of arguments feed the parameterized tests, where each case gets its own temp folder with
// a database in it. The tests at the end cover the order in which files are created and opened,
// and what becomes of existing files.
const std::string usage_screen = lines({
    "",
    "Usage: [-Q[char]] [-Dchar]",
    "",
    "-Qchar             Add quote chars to all fields (optional)",
    "-Dchar             Specify the delimiter as char (optional)",
    "-Lfilename[.lab]   The name of a label file (optional)",
    "-Ofilename[.txt]   The name of the output file (optional)",
    "filename[.dbf]     The name of the input file",
    "",
    "The label file created if -L is specified is suitable",
    "for use with quillet.exe.",
    "",
    "-D:  specifies the delimiter to be :",
    "-D^i specifies tab delimiters",
    "",
    "-Q  on its own will add \" as quote characters",
    "-Q' would add ' as quote characters",
});

struct usage_case {
    const char* name;
    std::vector<std::string> args;
};
void PrintTo(const usage_case& c, std::ostream* os) {
    *os << c.name;
}

// These rows fail on the shape of the command line: not exactly one file name, an option that is
// unknown or given twice, or a tail that is too long. In too_long the blank and DATA take 5 bytes
// and the blank and 300 letters take 301, and 306 is above the 255 that are taken.
const usage_case usage_cases[] = {
    {"nothing", {}},
    {"options_only", {"-Q", "-D;"}},
    {"two_file_names", {"DATA", "OTHER"}},
    {"unknown_option", {"-X", "DATA"}},
    {"lone_dash", {"-", "DATA"}},
    {"option_twice", {"-LA", "-LB", "DATA"}},
    {"quote_twice", {"-Q", "-Q", "DATA"}},
    // -L with its name as a separate word leaves a second file name.
    {"separate_value", {"-L", "NAMES", "DATA"}},
    {"too_long", {"DATA", std::string(300, 'A')}},
};

class usage : public testing::TestWithParam<usage_case> {};

TEST_P(usage, screen_and_status_1) {
    temp_dir dir;
    // With a database in place, the absence of DATA.TXT at the end shows that the run stopped at
    // the command line and not for want of input.
    write_file(dir.file("DATA.DBF"), header_block());
    auto r = spoolet(dir, GetParam().args);
    EXPECT_EQ(r.out, spoolet_sign_on + usage_screen);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir.file("DATA.TXT")));
}

// GoogleTest builds the test names from this string, so the names within one table must be unique
// and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(spoolet, usage, testing::ValuesIn(usage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The command tail is a blank and the arguments joined by blanks: every
// empty argument adds one blank. 255 bytes are taken, 256 are not.
TEST(spoolet_command_line, longest_tail) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block());
    std::vector<std::string> args{"DATA"};
    for (int i = 0; i < 250; ++i)
        args.push_back("");
    auto r = spoolet(dir, args); // " DATA" and 250 blanks: 255 bytes
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\DATA.TXT") + converted(0));
    EXPECT_EQ(r.status, 0);
    // The 251st empty argument makes 256 bytes. DATA.TXT is still there from the first run, so
    // only the screen and the status can show the refusal.
    args.push_back("");
    r = spoolet(dir, args);
    EXPECT_EQ(r.out, spoolet_sign_on + usage_screen);
    EXPECT_EQ(r.status, 1);
}

// Lengths count bytes, not characters on the screen: in delimiter_euro a single sign is three
// bytes of UTF-8 and is refused like ab. The caret form is two bytes, so ^ab fails on its length
// and ^1 on the missing letter. Rows with two mistakes, such as -D^1 with -Qab, pin down the order
// of the checks.
struct check_case {
    const char* name;
    std::vector<std::string> args;
    // Passed to failure() alone, without the second text that file errors carry for their cause,
    // such as "File does not exist".
    std::string failure; // the step text
};
void PrintTo(const check_case& c, std::ostream* os) {
    *os << c.name;
}

// Checked in the order file name, -O, -L, -Q, -D: the first failure wins.
const check_case check_cases[] = {
    {"quote_two_chars", {"-Qab", "DATA"}, "Expected only one character after -Q"},
    {"delimiter_empty", {"-D", "DATA"}, "Expected only one character after -D"},
    {"delimiter_two_chars", {"-Dab", "DATA"}, "Expected only one character after -D"},
    {"delimiter_euro", {"-D\xE2\x82\xAC", "DATA"}, "Expected only one character after -D"},
    {"delimiter_three_chars", {"-D^ab", "DATA"}, "Expected only one character after -D"},
    {"delimiter_caret_digit", {"-D^1", "DATA"}, "Expected a letter after -D^"},
    {"delimiter_caret_caret", {"-D^^", "DATA"}, "Expected a letter after -D^"},
    {"output_empty", {"-O", "DATA"}, "Expected a filename after -O"},
    {"label_empty", {"-L", "DATA"}, "Expected a filename after -L"},
    {"input_name", {"TOOLONGNAME"}, "Invalid input file name"},
    {"input_extension", {"DATA.TEXT"}, "Invalid input file name"},
    {"output_name", {"-OTOOLONGNAME", "DATA"}, "Invalid output file name"},
    {"label_name", {"-LTOOLONGNAME", "DATA"}, "Invalid label file name"},
    {"input_before_output", {"-O", "TOOLONGNAME"}, "Invalid input file name"},
    {"output_before_label", {"-L", "-OTOOLONGNAME", "DATA"}, "Invalid output file name"},
    {"label_before_quote", {"-Qab", "-L", "DATA"}, "Expected a filename after -L"},
    {"quote_before_delimiter", {"-D^1", "-Qab", "DATA"}, "Expected only one character after -Q"},
};

class option_check : public testing::TestWithParam<check_case> {};

// Status 3 sets these apart from the usage screen's 1. The failure follows the sign-on directly,
// with no Converting line between them, so the checks must be over before the names are shown.
TEST_P(option_check, fails_before_any_file) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block());
    auto r = spoolet(dir, GetParam().args);
    EXPECT_EQ(r.out, spoolet_sign_on + failure(GetParam().failure));
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(file_exists(dir.file("DATA.TXT")));
}

INSTANTIATE_TEST_SUITE_P(spoolet, option_check, testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct naming_case {
    const char* name;
    std::vector<std::string> args;
    const char* input_file;  // in the temp folder, as on disk
    std::string shown;       // the Converting line's two names
    const char* output_file; // as created on disk
};
void PrintTo(const naming_case& c, std::ostream* os) {
    *os << c.name;
}

// Without -O the text takes the folder and base name of the input with .TXT, so \sub\data gives
// sub/DATA.TXT. With -O the extension is added only where none is given: out becomes OUT.TXT,
// out.csv becomes OUT.CSV. A new file gets an upper-case name even when the input was found as
// data.dbf.
const naming_case naming_cases[] = {
    {"default_extensions",
     {"DATA"},
     "DATA.DBF",
     converting("C:\\DATA.DBF", "C:\\DATA.TXT"),
     "DATA.TXT"},
    {"found_without_case",
     {"data"},
     "data.dbf",
     converting("C:\\DATA.DBF", "C:\\DATA.TXT"),
     "DATA.TXT"},
    {"own_extension",
     {"data.cur"},
     "DATA.CUR",
     converting("C:\\DATA.CUR", "C:\\DATA.TXT"),
     "DATA.TXT"},
    {"output_named",
     {"-oout", "DATA"},
     "DATA.DBF",
     converting("C:\\DATA.DBF", "C:\\OUT.TXT"),
     "OUT.TXT"},
    {"output_extension",
     {"DATA", "-Oout.csv"},
     "DATA.DBF",
     converting("C:\\DATA.DBF", "C:\\OUT.CSV"),
     "OUT.CSV"},
    {"directory",
     {"\\sub\\data"},
     "sub/DATA.DBF",
     converting("C:\\SUB\\DATA.DBF", "C:\\SUB\\DATA.TXT"),
     "sub/DATA.TXT"},
    {"drive_c", {"c:\\data"}, "DATA.DBF", converting("C:\\DATA.DBF", "C:\\DATA.TXT"), "DATA.TXT"},
};

class naming : public testing::TestWithParam<naming_case> {};

TEST_P(naming, completed_names) {
    const auto& c = GetParam();
    temp_dir dir;
    // Made for every case though only the directory row uses it; that row needs it before its
    // database can be written.
    mkdir(dir.file("sub").c_str(), 0755);
    write_file(dir.file(c.input_file), header_block() + data_record({"n"}));
    auto r = spoolet(dir, c.args);
    EXPECT_EQ(r.out, spoolet_sign_on + c.shown + converted(1));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file(c.output_file)), "n\r\n");
}

INSTANTIATE_TEST_SUITE_P(spoolet, naming, testing::ValuesIn(naming_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An existing text file, whatever the case of its name, is emptied and
// rewritten.
TEST(spoolet_files, existing_text_replaced) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block() + data_record({"new"}));
    write_file(dir.file("data.txt"), std::string(5000, 'o'));
    auto r = spoolet(dir, {"DATA"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("data.txt")), "new\r\n");
    // On a file system that tells case apart, a new DATA.TXT could appear beside data.txt, so this
    // checks that the existing file was found and reused under its own name.
    EXPECT_FALSE(file_exists(dir.file("DATA.TXT")));
}

// The text file is created before the database file is opened.
TEST(spoolet_files, missing_input_leaves_empty_text) {
    temp_dir dir;
    auto r = spoolet(dir, {"NONE"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\NONE.DBF", "C:\\NONE.TXT") +
                         failure("Opening input file", "File does not exist"));
    EXPECT_EQ(r.status, 3);
    // The content check below cannot tell an empty file from a missing one if read_file returns an
    // empty string for both, so existence is checked on its own.
    EXPECT_TRUE(file_exists(dir.file("NONE.TXT")));
    EXPECT_EQ(read_file(dir.file("NONE.TXT")), "");
}

// Input .TXT without -O names the same file: refused before it is touched.
TEST(spoolet_files, same_file_in_and_out) {
    temp_dir dir;
    const std::string database = header_block() + data_record({"x"});
    write_file(dir.file("DATA.TXT"), database);
    auto r = spoolet(dir, {"DATA.TXT"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.TXT", "C:\\DATA.TXT") +
                         failure("Creating output file", "In use"));
    EXPECT_EQ(r.status, 3);
    // Creating the text empties an existing file, as existing_text_replaced shows, so a refusal
    // after that step would have cost the database.
    EXPECT_EQ(read_file(dir.file("DATA.TXT")), database);
}

// The database exists, so the failure can only come from creating the text. The Converting line
// still comes first and shows the completed name, although its folder is missing.
TEST(spoolet_files, output_directory_missing) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), header_block());
    auto r = spoolet(dir, {"-O\\NODIR\\OUT", "DATA"});
    EXPECT_EQ(r.out, spoolet_sign_on + converting("C:\\DATA.DBF", "C:\\NODIR\\OUT.TXT") +
                         failure("Creating output file", "Directory does not exist"));
    EXPECT_EQ(r.status, 3);
}

} // namespace
