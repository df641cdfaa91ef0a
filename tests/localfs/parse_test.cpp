// Name parsing: how a name, a default name and a default path combine into
// one resolved name, and which faults refuse a name with which code.
#include <cstring>

#include "fixture.h"
#include "runtime/str.h"

namespace {

// One call of loc_parse with its outcome. When want is null, check looks at error and ignores
// parts; otherwise it looks at parts and ignores error.
struct parse_case {
    const char* name;
    const char* def;  // null: none
    const char* path; // null: the host's current drive and directory
    const char* want; // resolved name, or null when an error is expected
    // Lengths of the parts, then the flags. C:\WORK\DATA.TXT gives 2, 6, 4, 4: the directory
    // counts both backslashes and the extension its dot. Flag 1 means any wildcard, 2 one in the
    // name, 4 one in the extension, so *.TXT gives 3, DATA.* gives 5 and *.* gives 7.
    name_parts parts; // bytes 1-5 (byte 0 is not the parser's)
    err_t error;
};

// Turns the parts into text, so a failed comparison prints readable numbers. The prefix is left
// out and has to be checked apart.
std::string show(const name_parts& p) {
    return std::to_string(p.drive) + "," + std::to_string(p.dir) + "," + std::to_string(p.name) +
           "," + std::to_string(p.ext) + " flags " + std::to_string(p.flags);
}

const parse_case resolved[] = {
    {"DATA", ".TXT", "C:\\WORK\\", "C:\\WORK\\DATA.TXT", {0, 2, 6, 4, 4, 0}, 0},
    {"DATA.CSV", ".TXT", "C:\\WORK\\", "C:\\WORK\\DATA.CSV", {0, 2, 6, 4, 4, 0}, 0},
    {".DBF", "C:\\WORK\\DATA.TXT", "C:\\", "C:\\WORK\\DATA.DBF", {0, 2, 6, 4, 4, 0}, 0},
    {"D:DATA", nullptr, "C:\\WORK\\", "D:\\WORK\\DATA", {0, 2, 6, 4, 0, 0}, 0},
    {"SUB\\DATA", nullptr, "C:\\WORK\\", "C:SUB\\DATA", {0, 2, 4, 4, 0, 0}, 0},
    {"\\SUB\\DATA", nullptr, "C:\\WORK\\", "C:\\SUB\\DATA", {0, 2, 5, 4, 0, 0}, 0},
    {"", "", "C:\\WORK\\", "C:\\WORK\\", {0, 2, 6, 0, 0, 0}, 0},
    {"", nullptr, "C:\\WORK\\", "C:\\WORK\\", {0, 2, 6, 0, 0, 0}, 0},
    {"X.TXT", nullptr, "C:\\", "C:\\X.TXT", {0, 2, 1, 1, 4, 0}, 0},
    {"data.txt", nullptr, "c:\\work\\", "C:\\WORK\\DATA.TXT", {0, 2, 6, 4, 4, 0}, 0},
    {"\x81.txt", nullptr, "C:\\", "C:\\\x9A.TXT", {0, 2, 1, 1, 4, 0}, 0},
    {"MY FILE.TXT", nullptr, "C:\\", "C:\\MY FILE.TXT", {0, 2, 1, 7, 4, 0}, 0},
    {"FILE.", nullptr, "C:\\", "C:\\FILE.", {0, 2, 1, 4, 1, 0}, 0},
    {"C:\\DIR.X\\FILE", ".TXT", nullptr, "C:\\DIR.X\\FILE.TXT", {0, 2, 7, 4, 4, 0}, 0},
    {"C:\\DIR.X\\FILE", nullptr, nullptr, "C:\\DIR.X\\FILE", {0, 2, 7, 4, 0, 0}, 0},
    {"X.Y.Z", nullptr, "C:\\", "C:\\X.Y.Z", {0, 2, 1, 3, 2, 0}, 0},
    {"*.TXT", nullptr, "C:\\", "C:\\*.TXT", {0, 2, 1, 1, 4, 3}, 0},
    {"DATA.*", nullptr, "C:\\", "C:\\DATA.*", {0, 2, 1, 4, 2, 5}, 0},
    {"*.*", nullptr, "C:\\", "C:\\*.*", {0, 2, 1, 1, 2, 7}, 0},
    {"DA?A", nullptr, "C:\\", "C:\\DA?A", {0, 2, 1, 4, 0, 3}, 0},
    // Wildcards taken from the default name count as well.
    {"DATA", "*.?XT", "C:\\", "C:\\DATA.?XT", {0, 2, 1, 4, 4, 5}, 0},
    // Wildcards in the directory or drive part raise no flag.
    {"C:\\*\\X", nullptr, nullptr, "C:\\*\\X", {0, 2, 3, 1, 0, 0}, 0},
    // Any two valid characters up to the first colon make a drive.
    {"1:X", nullptr, "C:\\", "1:\\X", {0, 2, 1, 1, 0, 0}, 0},
    {"12345678.123", nullptr, "C:\\", "C:\\12345678.123", {0, 2, 1, 8, 4, 0}, 0},
};

// The code tells which part is at fault: E_BAD_NAME for name or extension, E_NO_DIRECTORY for the
// directory, E_NO_DEVICE for the drive. Rows with two faults show which is found first.
const parse_case refused[] = {
    {"TOOLONGNAME.TXT", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"123456789.TXT", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"123456789", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"A.TEXT", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"AB:X", nullptr, "C:\\", nullptr, {}, E_NO_DEVICE},
    {"XYZ:A.TXT", nullptr, "C:\\", nullptr, {}, E_NO_DEVICE},
    {"A\tB.TXT", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"AB.T\x01X", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"\\A\tB\\X", nullptr, "C:\\", nullptr, {}, E_NO_DIRECTORY},
    {"\t:X", nullptr, "C:\\", nullptr, {}, E_NO_DEVICE},
    {"\xB0.TXT", nullptr, "C:\\", nullptr, {}, E_BAD_NAME}, // a graphic character of class 0
    // The extension is checked before the name, the name before the directory.
    {"\\A\tB\\TOOLONGNAME.TEXT", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    {"\\A\tB\\TOOLONGNAME", nullptr, "C:\\", nullptr, {}, E_BAD_NAME},
    // The name before the default name, the default name before the path.
    {"\\A\tB\\X", "AB:", "C:\\", nullptr, {}, E_NO_DIRECTORY},
    {"X", "AB:", "C:\\\t\\", nullptr, {}, E_NO_DEVICE},
    {"X", ".TOOLONG", "C:\\", nullptr, {}, E_BAD_NAME},
    {"X", nullptr, "ABC:\\", nullptr, {}, E_NO_DEVICE},
    {"X", nullptr, "C:\\W\tRK\\", nullptr, {}, E_NO_DIRECTORY},
};

// Runs one row. The output and the parts are filled with marks beforehand, so that a write on a
// refusal, or a write to the prefix on success, can be seen.
void check(const parse_case& c) {
    SCOPED_TRACE(std::string("name ") + c.name);
    char out[NAME_MAX_BYTES];
    std::memset(out, '#', sizeof out);
    name_parts parts{9, 9, 9, 9, 9, 9};
    err_t r = loc_parse(c.name, c.def, c.path, out, &parts);
    if (c.want == nullptr) {
        EXPECT_EQ(r, c.error);
        // Nothing is written on a refusal.
        EXPECT_EQ(out[0], '#');
        EXPECT_EQ(show(parts), show({9, 9, 9, 9, 9, 9}));
        return;
    }
    // A failed assertion leaves only this function, so the caller's loop goes on with the next
    // row.
    ASSERT_EQ(r, 0);
    EXPECT_STREQ(out, c.want);
    name_parts want = c.parts;
    want.prefix = 9; // left alone
    EXPECT_EQ(show(parts), show(want));
    // Needs its own check because show leaves the prefix out.
    EXPECT_EQ(parts.prefix, 9);
}

class ParseTest : public LocTest {};

TEST_F(ParseTest, ResolvesTheExamples) {
    for (const auto& c : resolved)
        check(c);
}

TEST_F(ParseTest, RefusesFaultyNamesAndLeavesTheOutputAlone) {
    for (const auto& c : refused)
        check(c);
}

TEST_F(ParseTest, DirectoryOfSixtyFourCharactersIsTheLimit) {
    // Both backslashes count: 1 + 62 + 1 = 64, and 65 in the line below.
    std::string dir64 = "\\" + std::string(62, 'D') + "\\";
    std::string dir65 = "\\" + std::string(63, 'D') + "\\";
    char out[NAME_MAX_BYTES];
    name_parts parts{};
    ASSERT_EQ(loc_parse((dir64 + "X").c_str(), nullptr, "C:\\", out, &parts), 0);
    EXPECT_EQ(parts.dir, 64);
    EXPECT_EQ(loc_parse((dir65 + "X").c_str(), nullptr, "C:\\", out, &parts), E_NO_DIRECTORY);
    // The limit also holds for a directory that comes from the default path.
    EXPECT_EQ(loc_parse("X", nullptr, ("C:" + dir65).c_str(), out, &parts), E_NO_DIRECTORY);
}

TEST_F(ParseTest, LongestResolvedNameFitsItsPlace) {
    std::string dir64 = "\\" + std::string(62, 'D') + "\\";
    std::string name = "C:" + dir64 + "NNNNNNNN.EEE";
    char out[NAME_MAX_BYTES];
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(loc_parse(name.c_str(), nullptr, nullptr, out, nullptr), 0);
    // Drive 2, directory 64, name 8 and extension 4 make 78 characters. The null then lies at
    // index 78, so index 79 must still hold its mark.
    EXPECT_EQ(std::strlen(out), 78u);
    EXPECT_EQ(out[79], '#');
}

TEST_F(ParseTest, NamesAndPathsBeyondTheWorkAreasAreRefused) {
    // 127 characters still fit the work area, so the split decides
    // (directory too long); 128 do not fit at all.
    std::string fits = "\\" + std::string(125, 'D') + "\\";
    std::string over = "\\" + std::string(126, 'D') + "\\";
    ASSERT_EQ(fits.size(), 127u);
    char out[NAME_MAX_BYTES] = "untouched";
    // At 127 characters the name gets as far as the split, and the directory is refused; the 128
    // characters of the next call are refused as a bad name before that.
    EXPECT_EQ(loc_parse(fits.c_str(), nullptr, "C:\\", out, nullptr), E_NO_DIRECTORY);
    EXPECT_EQ(loc_parse(over.c_str(), nullptr, "C:\\", out, nullptr), E_BAD_NAME);
    EXPECT_EQ(loc_parse("X", nullptr, fits.c_str(), out, nullptr), E_NO_DIRECTORY);
    EXPECT_EQ(loc_parse("X", nullptr, over.c_str(), out, nullptr), E_BAD_NAME);
    // More characters than a 16-bit length can count.
    std::string huge(70000, 'A');
    EXPECT_EQ(loc_parse(huge.c_str(), nullptr, "C:\\", out, nullptr), E_BAD_NAME);
    EXPECT_EQ(loc_parse("X", nullptr, huge.c_str(), out, nullptr), E_BAD_NAME);
    // The same buffer went through all six calls, so a write by any of them would show here.
    EXPECT_STREQ(out, "untouched");
}

TEST_F(ParseTest, LongDefaultNameIsJudgedByItsParts) {
    // The default name is read where it lies, at any length.
    std::string def(70000, 'A');
    char out[NAME_MAX_BYTES] = "untouched";
    // X already supplies the name, yet the overlong name in the default is still refused: the
    // default name is checked even where its part is not needed.
    EXPECT_EQ(loc_parse("X", def.c_str(), "C:\\", out, nullptr), E_BAD_NAME);
    // Again 70000 characters, 1 + 69998 + 1, but now all directory, so the code changes to
    // E_NO_DIRECTORY.
    std::string def_dir = "\\" + std::string(69998, 'D') + "\\";
    EXPECT_EQ(loc_parse("X", def_dir.c_str(), "C:\\", out, nullptr), E_NO_DIRECTORY);
    EXPECT_STREQ(out, "untouched");
}

TEST_F(ParseTest, HostQueriesGiveTheRootOfDriveC) {
    // Filled with marks, so that the check below proves both characters were written.
    char drive[3] = "##";
    ASSERT_EQ(current_drive(drive), 0);
    EXPECT_STREQ(drive, "C:");
    char d[NAME_MAX_BYTES];
    ASSERT_EQ(current_directory(d, sizeof d), 0);
    EXPECT_STREQ(d, "\\");
}

TEST_F(ParseTest, WithoutDefaultPathTheHostFillsTheMissingParts) {
    char out[NAME_MAX_BYTES];
    name_parts parts{};
    // With a null path, drive and directory come from the host, here C: and the root, so the
    // directory length is 1.
    ASSERT_EQ(loc_parse("DATA", ".TXT", nullptr, out, &parts), 0);
    EXPECT_STREQ(out, "C:\\DATA.TXT");
    EXPECT_EQ(show(parts), show({0, 2, 1, 4, 4, 0}));
    // The name has its own drive and directory, so nothing is filled in. The directory stays
    // relative, without a leading backslash.
    ASSERT_EQ(loc_parse("D:SUB\\X", nullptr, nullptr, out, &parts), 0);
    EXPECT_STREQ(out, "D:SUB\\X");
}

TEST_F(ParseTest, ManagerResolvesAgainstTheStartPath) {
    fs_name full;
    name_parts parts{};
    ASSERT_EQ(fs_parse("DATA", ".TXT", full, &parts), 0);
    EXPECT_STREQ(full, "LOC::C:\\DATA.TXT");
    // The manager sets the prefix length that the local parser leaves alone: LOC:: has five
    // characters.
    EXPECT_EQ(parts.prefix, 5);
    EXPECT_EQ(show(parts), show({5, 2, 1, 4, 4, 0}));
    // The same buffer is default name and output, so the default must be used before the result
    // overwrites it.
    ASSERT_EQ(fs_parse(".DBF", full, full, nullptr), 0);
    EXPECT_STREQ(full, "LOC::C:\\DATA.DBF");
    // The prefix is recognised in lower case and comes back in upper case like the rest.
    ASSERT_EQ(fs_parse("loc::d:\\work\\data.txt", nullptr, full, nullptr), 0);
    EXPECT_STREQ(full, "LOC::D:\\WORK\\DATA.TXT");
    // No node has this prefix, so the name fails with a code of the manager's own; the fault in
    // the next line comes from the local parser and is passed on.
    EXPECT_EQ(fs_parse("ABC::X.TXT", nullptr, full, nullptr), E_NO_FILING_SYSTEM);
    EXPECT_EQ(fs_parse("TOOLONGNAME.TXT", nullptr, full, nullptr), E_BAD_NAME);
}

} // namespace
