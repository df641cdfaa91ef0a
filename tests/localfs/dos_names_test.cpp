// Host-form names on the host's tree: drives, case-insensitive lookup,
// the spelling of new entries, and the names that name nothing.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos_fixture.h"
#include "localfs/dos_internal.h"
#include "localfs/hostcall.h"

namespace {

// Checks how DOS path names are resolved to host files and how host names turn into DOS names.
// Most tests lay out files with exact host spellings, reach them through DOS names with read_dos
// or a create call, and compare contents, error numbers or the directory listing that entries
// gives. Lookup ignores case while the host keeps it, so files that differ only in case must be
// able to exist side by side. The DosShortForm tests call the conversion functions directly and
// need no drive.
struct DosNames : dos_test {
    // Lists the host spellings, without the two dot entries. readdir promises no order, hence the
    // sort; it goes by bytes, which puts NEW.DBF before data.dbf.
    std::vector<std::string> entries(const std::string& sub = "") const {
        std::vector<std::string> out;
        DIR* d = opendir((sub.empty() ? dir.path : at(sub)).c_str());
        while (struct dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DosNames, NamesReachTheirFiles) {
    write_file(at("data.txt"), "lower");
    write_file(at("Mixed.Dbf"), "mixed");
    make_dir("sub");
    write_file(at("sub/inner.txt"), "inner");
    // The literal is split because a hex escape takes in every hex digit that follows, and b and e
    // are hex digits.
    write_file(at("\xC3\xBC"
                  "ber.txt"),
               "u-umlaut"); // small u with diaeresis, in UTF-8
    struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"C:\\DATA.TXT", "lower"},
        {"c:\\data.txt", "lower"},
        {"C:DATA.TXT", "lower"}, // relative to the current directory, the root
        {"\\DATA.TXT", "lower"}, // the current drive
        {"DATA.TXT", "lower"},
        {"C:\\MIXED.DBF", "mixed"},
        {"C:\\SUB\\INNER.TXT", "inner"},
        {"C:\\Sub\\Inner.Txt", "inner"},
        {"C:\\SUB\\..\\DATA.TXT", "lower"},
        {"C:\\.\\SUB\\.\\INNER.TXT", "inner"},
        {"C:\\..\\DATA.TXT", "lower"}, // the root is its own parent
        {"C:\\..\\..\\SUB\\INNER.TXT", "inner"},
        {"C:\\\x9A"
         "BER.TXT",
         "u-umlaut"},                 // code page 850 capital U with diaeresis
        {"C:\\UBER.TXT", "u-umlaut"}, // folded: the accent dropped
    };
    for (const auto& c : cases) {
        // 99 is no expected result, so a 0 afterwards must come from the open.
        uint16_t e = 99;
        EXPECT_EQ(read_dos(c.name, &e), c.content) << c.name;
        EXPECT_EQ(e, 0) << c.name;
    }
}

TEST_F(DosNames, DriveZIsTheHostRoot) {
    write_file(at("zfile.txt"), "from z");
    std::string name = "Z:";
    // Turns a folder such as /tmp/abc into Z:\TMP\ABC. The upper case makes each directory on the
    // way depend on the case-insensitive lookup.
    for (char ch : dir.path)
        name += ch == '/' ? '\\' : static_cast<char>(toupper(ch));
    name += "\\ZFILE.TXT";
    EXPECT_EQ(read_dos(name.c_str()), "from z") << name;
}

TEST_F(DosNames, NamesThatNameNothing) {
    write_file(at("data.txt"), "x");
    make_dir("sub");
    write_file(at("sub/inner.txt"), "y");
    // Error 2 means only the last part is missing, 3 that the path to it cannot be followed, 15
    // that there is no such drive. SUB/INNER.TXT is one single part: 2 when it comes last, 3 when
    // another part follows it.
    struct {
        const char* name;
        uint16_t error;
    } cases[] = {
        {"C:\\MISSING.TXT", 2},      {"C:\\NODIR\\X.TXT", 3}, {"C:\\NODIR\\DEEPER\\X.TXT", 3},
        {"C:\\DATA.TXT\\X", 3},   // a file is no directory
        {"C:\\SUB/INNER.TXT", 2}, // a slash is no separator
        {"C:\\SUB/INNER.TXT\\X", 3}, {"C:\\\\DATA.TXT", 3},   {"C:\\SUB\\\\INNER.TXT", 3},
        {"D:\\DATA.TXT", 15},        {"a:\\DATA.TXT", 15},    {"1:\\DATA.TXT", 15},
        {"C:\\DATA.TXT\\", 3},       {"C:\\SUB\\", 5}, // the directory itself: DOS opens no
                                                       // directory
    };
    for (const auto& c : cases) {
        uint16_t e = 0;
        // The text returned is ignored, since "" could also be an empty file; the error number
        // decides.
        read_dos(c.name, &e);
        EXPECT_EQ(e, c.error) << c.name;
    }
}

TEST_F(DosNames, ExactSpellingWinsThenFirstInByteOrder) {
    write_file(at("abc"), "lower");
    write_file(at("ABC"), "upper");
    write_file(at("Abc"), "title");
    EXPECT_EQ(read_dos("C:\\ABC"), "upper");
    EXPECT_EQ(read_dos("C:\\abc"), "lower");
    EXPECT_EQ(read_dos("C:\\aBC"), "upper"); // no exact entry: "ABC" < "Abc" < "abc"
    // The file made later wins: X (0x58) sorts before x (0x78), so XyZ comes first whatever the
    // order of creation.
    write_file(at("xYz"), "second");
    write_file(at("XyZ"), "first");
    EXPECT_EQ(read_dos("C:\\XYZ"), "first");
}

TEST_F(DosNames, CreateKeepsTheSpellingGivenAndReplacesInPlace) {
    uint16_t h = 0;
    ASSERT_EQ(dos_create("C:\\NEW.DBF", &h), 0);
    dos_close(h);
    // Twelve bytes that the create must discard. If the file were only overwritten, the contents
    // would read "new contents" at the end.
    write_file(at("data.dbf"), "old contents");
    ASSERT_EQ(dos_create("C:\\DATA.DBF", &h), 0);
    uint16_t wrote = 0;
    ASSERT_EQ(dos_write(h, "new", 3, &wrote), 0);
    dos_close(h);
    // Had the second create followed the spelling it was given, there would be a DATA.DBF here
    // beside or instead of data.dbf.
    EXPECT_EQ(entries(), (std::vector<std::string>{"NEW.DBF", "data.dbf"}));
    EXPECT_EQ(read_file(at("data.dbf")), "new");

    make_dir("work");
    ASSERT_EQ(dos_create_new("C:\\WORK\\OUT.TXT", &h), 0);
    dos_close(h);
    EXPECT_EQ(entries("work"), (std::vector<std::string>{"OUT.TXT"}));
    EXPECT_EQ(dos_create_new("C:\\work\\out.txt", &h), 80) << "exists, whatever the case";
    EXPECT_EQ(dos_create_new("C:\\DATA.DBF", &h), 80);
}

TEST_F(DosNames, CreateRefusesNamesItCannotHold) {
    uint16_t h = 0;
    // A host name cannot contain a slash, so creating gives 3, where opening such a name for
    // reading gives 2.
    EXPECT_EQ(dos_create("C:\\A/B.TXT", &h), 3);
    EXPECT_EQ(dos_create_new("C:\\A/B.TXT", &h), 3);
    EXPECT_EQ(dos_create("C:\\NODIR\\B.TXT", &h), 3);
    EXPECT_EQ(dos_create("E:\\B.TXT", &h), 15);
    EXPECT_EQ(dos_mkdir("C:\\X/Y"), 3);
    // The refusals must leave nothing behind, not even an empty file.
    EXPECT_TRUE(entries().empty());
}

TEST_F(DosNames, ADeepStartDirectoryLimitsNoName) {
    std::string deep = dir.path;
    // Each level adds 30 characters and its number, 12 * 30 + 14 = 374 in all, so the path passes
    // 300 however short the temporary folder's own name is.
    for (int i = 0; i < 12; i++) {
        deep += "/a-rather-long-directory-name-" + std::to_string(i);
        ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
    }
    ASSERT_GT(deep.size(), 300u);
    // Only the host path is long. The DOS name stays short, so a limit on DOS names must not be
    // applied to the joined path.
    dos_set_drive_c_root(deep.c_str());
    uint16_t h = 0;
    ASSERT_EQ(dos_create("C:\\DEEP.TXT", &h), 0);
    uint16_t wrote = 0;
    dos_write(h, "deep", 4, &wrote);
    dos_close(h);
    EXPECT_EQ(read_file(deep + "/DEEP.TXT"), "deep");
    dos_search s{};
    ASSERT_EQ(dos_find_first("C:\\*.*", 0, &s), 0);
    EXPECT_STREQ(s.name, "DEEP.TXT");
    dos_find_close(&s);
}

TEST_F(DosNames, ThroughHostCall) {
    // A missing file and a missing directory, as the filing system sees them.
    uint16_t h = 0;
    // host_call gives back a negative code for the filing system and keeps the DOS number in
    // last_host_error: 2 becomes -33, 3 becomes -42, 15 becomes -41 and 80 becomes -32.
    EXPECT_EQ(host_call([&] { return dos_open("C:\\NONE.TXT", DOS_ACCESS_READ, 0, &h); }), -33);
    EXPECT_EQ(last_host_error, 2u);
    EXPECT_EQ(host_call([&] { return dos_open("C:\\NODIR\\X.TXT", DOS_ACCESS_READ, 0, &h); }), -42);
    EXPECT_EQ(last_host_error, 3u);
    EXPECT_EQ(host_call([&] { return dos_create("Q:\\X.TXT", &h); }), -41);
    write_file(at("here.txt"), "");
    EXPECT_EQ(host_call([&] { return dos_create_new("C:\\HERE.TXT", &h); }), -32);
    EXPECT_EQ(last_host_error, 80u);
}

} // namespace

// FILE. names the file FILE: the dot of an empty extension is never part of
// the host name, so no host file with a trailing dot is ever made or needed.
TEST_F(DosNames, TheDotOfAnEmptyExtensionIsNotPartOfTheName) {
    uint16_t h = 0;
    ASSERT_EQ(dos_create("C:\\FULL.", &h), 0);
    uint16_t wrote = 0;
    ASSERT_EQ(dos_write(h, "abc", 3, &wrote), 0);
    dos_close(h);
    EXPECT_EQ(entries(), (std::vector<std::string>{"FULL"}));
    EXPECT_EQ(read_dos("C:\\FULL."), "abc");
    EXPECT_EQ(read_dos("C:\\full"), "abc");
    make_dir("sub");
    write_file(at("sub/x"), "in sub");
    // The dot is dropped from directory parts too: SUB. finds sub and X. finds x.
    EXPECT_EQ(read_dos("C:\\SUB.\\X."), "in sub");
}

// The short form in which DOS names and host names meet: the blanks that
// pad name and extension and the dot of an empty extension go.
TEST(DosShortForm, DropsWhatPadsANameAndNothingElse) {
    // The last dot separates name and extension, and blanks go only from the end of each. X .Y .Z
    // therefore splits into "X .Y " and "Z" and keeps its first blank. The names . and .. stay as
    // they are, but three dots leave nothing.
    struct {
        const char* name;
        const char* short_form;
    } cases[] = {
        {"C", "C"},
        {"C ", "C"},
        {"C.", "C"},
        {"C. ", "C"},
        {"C . ", "C"},
        {"A .TXT", "A.TXT"},
        {"A  .B  ", "A.B"},
        {"A.B.", "A.B"},
        {" A", " A"},
        {"A B.C D", "A B.C D"},
        {" .TXT", ".TXT"},
        {"X.Y.Z", "X.Y.Z"},
        {"X .Y .Z", "X .Y.Z"},
        {".", "."},
        {"..", ".."},
        {"  ", ""},
        {"...", ""},
    };
    for (const auto& c : cases) {
        char out[32];
        // The result is taken by the returned length, so the check does not rely on a terminator
        // in out.
        size_t n = dos_short_form(c.name, strlen(c.name), out);
        EXPECT_EQ(std::string(out, n), c.short_form) << '"' << c.name << '"';
    }
}

TEST(DosShortForm, OfHostNamesInUtf8) {
    char out[16];
    // The two UTF-8 bytes of the small u with diaeresis become the single byte 0x81 of code page
    // 850, and the blank at the end goes.
    ASSERT_TRUE(dos_name_of_host("m\xC3\xBCller.txt ", out, sizeof out));
    EXPECT_STREQ(out, "m\x81ller.txt");
    EXPECT_FALSE(dos_name_of_host("\x81"
                                  "ber.txt",
                                  out, sizeof out))
        << "not UTF-8";
    EXPECT_FALSE(dos_name_of_host("a\xE2\x82\xAC", out, sizeof out)) << "no CP850 form";
    // Sixteen letters and the terminator need 17 bytes; out has 16.
    EXPECT_FALSE(dos_name_of_host("sixteen-letters!", out, sizeof out)) << "does not fit";
    char host_name[8];
    ASSERT_TRUE(dos_host_of_name("S\x9DR", 3, host_name, sizeof host_name));
    EXPECT_STREQ(host_name, "S\xC3\x98R");
    // Each 0xB0 is a shading character that takes three bytes in UTF-8, and 3 * 3 = 9 does not fit
    // in 8.
    EXPECT_FALSE(dos_host_of_name("\xB0\xB0\xB0", 3, host_name, sizeof host_name)) << "9 bytes";
}
