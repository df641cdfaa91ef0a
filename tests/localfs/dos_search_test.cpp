// Find first / find next: which entries are seen, wildcards matched part
// by part, the attribute mask, the order and what each entry reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include <vector>

#include "dos_fixture.h"

namespace {

// Runs find first and find next over prepared host directories and compares the names, attributes,
// sizes and times they report. Most tests collect a whole search with names, which folds an error
// into the list so that one comparison covers both outcomes. The others step through a dos_search
// themselves, because that structure holds both the current entry and the progress of its search.
// Attributes that host permissions cannot express are set beforehand with hide.
struct DosSearch : dos_test {
    // Every name a search gives, or {"error N"} when the first step fails.
    std::vector<std::string> names(const char* pattern, uint8_t mask) {
        dos_search s{};
        std::vector<std::string> out;
        uint16_t e = dos_find_first(pattern, mask, &s);
        if (e != 0) return {"error " + std::to_string(e)};
        // The limit of 100 stops a search that would never end. Any end other than error 18 is
        // added as an extra entry, which makes the comparison fail.
        while (e == 0 && out.size() < 100) {
            out.push_back(s.name);
            e = dos_find_next(&s);
        }
        if (e != 18) out.push_back("end " + std::to_string(e));
        return out;
    }
    // Stores DOS attributes as hexadecimal text in an extended attribute of the host file. The
    // value decides what is set, which need not be the hidden bit: 0x24 is system and archive. The
    // temporary folder must be on a file system that accepts user attributes.
    void hide(const std::string& name, const char* value) {
        ASSERT_EQ(setxattr(at(name).c_str(), "user.DOSATTRIB", value, strlen(value), 0), 0);
    }
};

using list = std::vector<std::string>;

// Trailing blanks and the dot of an empty extension pad a DOS name; the
// entries show their short forms (two  .txt as TWO.TXT, trail. as TRAIL).
TEST_F(DosSearch, OnlyShortNamesAreSeenUpperCaseInOrder) {
    // The names left out below break the form of eight and three: longfilename is too long,
    // toolong has seven letters, .profile has no name before its dot and a.b.c has two dots. The
    // last four hold characters with a meaning of their own in DOS names.
    for (const char* f : {"readme", "data.txt", "Notes.Txt", "ab", "abc.d", "zz.TXT", "x.tx",
                          "longfilename.txt", ".profile", "a.b.c", "trail.", "ext.toolong",
                          "two  .txt", "star*.txt", "q?.txt", "back\\sl", "colon:x"})
        write_file(at(f), "x");
    // With eight characters the length would be fine; only the tab keeps this name out.
    write_file(at("tab\tname"), "x");
    write_file(at("ctl\x01"), "x");
    make_dir("sub");
    EXPECT_EQ(names("C:\\*.*", 0), (list{"AB", "ABC.D", "DATA.TXT", "NOTES.TXT", "README", "TRAIL",
                                         "TWO.TXT", "X.TX", "ZZ.TXT"}));
    // The directory bit adds directories to the files, it does not select them alone, and SUB
    // takes its place in the common order.
    EXPECT_EQ(names("C:\\*.*", DOS_DIRECTORY),
              (list{"AB", "ABC.D", "DATA.TXT", "NOTES.TXT", "README", "SUB", "TRAIL", "TWO.TXT",
                    "X.TX", "ZZ.TXT"}));
}

TEST_F(DosSearch, WildcardsMatchNameAndExtensionApart) {
    for (const char* f : {"a", "ab", "abc", "abcdefgh", "ab.t", "ab.txt", "abc.txt", "b.txt",
                          "data.txt", "data.tx", "data", "data1.txt"})
        write_file(at(f), "x");
    struct {
        const char* pattern;
        list expected;
    } cases[] = {
        {"C:\\*.*",
         {"A", "AB", "AB.T", "AB.TXT", "ABC", "ABC.TXT", "ABCDEFGH", "B.TXT", "DATA", "DATA.TX",
          "DATA.TXT", "DATA1.TXT"}},
        {"C:\\*", {"A", "AB", "ABC", "ABCDEFGH", "DATA"}}, // no extension
        {"C:\\*.TXT", {"AB.TXT", "ABC.TXT", "B.TXT", "DATA.TXT", "DATA1.TXT"}},
        {"C:\\*.tx?", {"AB.TXT", "ABC.TXT", "B.TXT", "DATA.TX", "DATA.TXT", "DATA1.TXT"}},
        {"C:\\A?", {"A", "AB"}}, // ? stands for none at the end
        {"C:\\A??.*", {"A", "AB", "AB.T", "AB.TXT", "ABC", "ABC.TXT"}},
        {"C:\\?B*.*", {"AB", "AB.T", "AB.TXT", "ABC", "ABC.TXT", "ABCDEFGH"}},
        {"C:\\A*C.*", {"A", "AB", "AB.T", "AB.TXT", "ABC", "ABC.TXT", "ABCDEFGH"}}, // * ends it
        {"C:\\DATA.TXT", {"DATA.TXT"}},
        {"C:\\data.txt", {"DATA.TXT"}},
        {"C:\\DATA?.TXT", {"DATA.TXT", "DATA1.TXT"}},
        {"C:\\ABCDEFGHIJ.TXT", {"error 18"}},
        {"C:\\ABCDEFGHIJ", {"ABCDEFGH"}}, // a long name is cut to eight
        {"C:\\*.T", {"AB.T"}},
        {"C:\\*.", {"A", "AB", "ABC", "ABCDEFGH", "DATA"}},
        {"C:\\NONE.*", {"error 18"}},
        {"C:\\", {"error 18"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(c.pattern, 0), c.expected) << c.pattern;
}

TEST_F(DosSearch, TheMaskAddsHiddenSystemAndDirectories) {
    write_file(at("plain.txt"), "x");
    write_file(at("ro.txt"), "x");
    chmod(at("ro.txt").c_str(), 0444);
    write_file(at("hidden.txt"), "x");
    hide("hidden.txt", "0x22");
    write_file(at("system.txt"), "x");
    hide("system.txt", "0x24");
    write_file(at("both.txt"), "x");
    hide("both.txt", "0x06");
    make_dir("dir");
    make_dir("hdir");
    hide("hdir", "0x12");
    // An entry is listed only if the mask has all of its hidden, system and directory bits.
    // both.txt carries 0x02 and 0x04, so it needs 0x06 and is absent under either bit alone. The
    // read-only and archive bits, 0x01 and 0x20, change nothing.
    struct {
        uint8_t mask;
        list expected;
    } cases[] = {
        {0x00, {"PLAIN.TXT", "RO.TXT"}},
        {0x01, {"PLAIN.TXT", "RO.TXT"}},
        {0x20, {"PLAIN.TXT", "RO.TXT"}},
        {0x02, {"HIDDEN.TXT", "PLAIN.TXT", "RO.TXT"}},
        {0x04, {"PLAIN.TXT", "RO.TXT", "SYSTEM.TXT"}},
        {0x06, {"BOTH.TXT", "HIDDEN.TXT", "PLAIN.TXT", "RO.TXT", "SYSTEM.TXT"}},
        {0x10, {"DIR", "PLAIN.TXT", "RO.TXT"}},
        {0x12, {"DIR", "HDIR", "HIDDEN.TXT", "PLAIN.TXT", "RO.TXT"}},
        {0x1E, {"BOTH.TXT", "DIR", "HDIR", "HIDDEN.TXT", "PLAIN.TXT", "RO.TXT", "SYSTEM.TXT"}},
        {0x08, {"error 18"}}, // no drive has a volume label
    };
    for (const auto& c : cases)
        EXPECT_EQ(names("C:\\*.*", c.mask), c.expected) << int(c.mask);
}

TEST_F(DosSearch, DotEntriesInsideSubdirectoriesOnly) {
    make_dir("sub");
    write_file(at("sub/$first.txt"), "x"); // sorts before '.' byte-wise
    write_file(at("sub/inner.txt"), "x");
    // In bytes $ (0x24) sorts before the dot (0x2E), so the two dot entries have to be put in
    // front apart from the sort.
    EXPECT_EQ(names("C:\\SUB\\*.*", DOS_DIRECTORY), (list{".", "..", "$FIRST.TXT", "INNER.TXT"}));
    EXPECT_EQ(names("C:\\SUB\\*.*", 0), (list{"$FIRST.TXT", "INNER.TXT"}));
    // The dot entries count as names without an extension, so a star alone finds them but not the
    // two files with extensions.
    EXPECT_EQ(names("C:\\SUB\\*", DOS_DIRECTORY), (list{".", ".."}));
    EXPECT_EQ(names("C:\\SUB\\.", DOS_DIRECTORY), (list{"."}));
    EXPECT_EQ(names("C:\\*.*", DOS_DIRECTORY), (list{"SUB"}));
    EXPECT_EQ(names("C:\\SUB\\..\\*.*", DOS_DIRECTORY), (list{"SUB"})) << "that is the root";
    EXPECT_EQ(names("C:*.*", DOS_DIRECTORY), (list{"SUB"}));
    EXPECT_EQ(names("*.*", DOS_DIRECTORY), (list{"SUB"}));
}

TEST_F(DosSearch, OneEntryPerNameTheOneALookupFinds) {
    // The files differ in size so that s.size tells which one was picked: 2 can only be DATA.TXT,
    // and 1 only Memo.txt.
    write_file(at("data.txt"), "lower");
    write_file(at("DATA.TXT"), "up");
    write_file(at("Data.Txt"), "title");
    write_file(at("memo.txt"), "lower");
    write_file(at("Memo.txt"), "t");
    dos_search s{};
    ASSERT_EQ(dos_find_first("C:\\*.*", 0, &s), 0);
    EXPECT_STREQ(s.name, "DATA.TXT");
    EXPECT_EQ(s.size, 2u) << "the exact spelling";
    ASSERT_EQ(dos_find_next(&s), 0);
    EXPECT_STREQ(s.name, "MEMO.TXT");
    EXPECT_EQ(s.size, 1u) << "Memo.txt comes first in byte order";
    EXPECT_EQ(dos_find_next(&s), 18);
    EXPECT_EQ(dos_find_next(&s), 18) << "and stays at the end";
}

TEST_F(DosSearch, EntriesReportWhatTheHostKeeps) {
    write_file(at("five.bin"), "12345");
    chmod(at("five.bin").c_str(), 0444);
    make_dir("sub");
    hide("sub", "0x12");
    // UTIME_OMIT leaves the access time as it is; only the second entry, the modification time, is
    // set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    struct tm tm {};
    tm.tm_year = 99, tm.tm_mon = 11, tm.tm_mday = 31, tm.tm_hour = 23, tm.tm_min = 59;
    // -1 lets mktime work out whether daylight saving time applies.
    tm.tm_sec = 59, tm.tm_isdst = -1;
    times[1].tv_sec = mktime(&tm);
    ASSERT_EQ(utimensat(AT_FDCWD, at("five.bin").c_str(), times, 0), 0);
    tm.tm_year = 70, tm.tm_mon = 0, tm.tm_mday = 1, tm.tm_hour = 0, tm.tm_min = 0, tm.tm_sec = 0;
    times[1].tv_sec = mktime(&tm);
    ASSERT_EQ(utimensat(AT_FDCWD, at("sub").c_str(), times, 0), 0);

    dos_search s{};
    ASSERT_EQ(dos_find_first("C:\\FIVE.BIN", 0, &s), 0);
    // Read-only, 0x01, comes from the missing write permission; archive, 0x20, is reported
    // although no attribute was stored for this file.
    EXPECT_EQ(s.attributes, 0x21);
    EXPECT_EQ(s.size, 5u);
    EXPECT_EQ(s.date, ((1999 - 1980) << 9) | (12 << 5) | 31);
    // 59 seconds are stored as 29 pairs, which reads back as 58.
    EXPECT_EQ(s.time, (23 << 11) | (59 << 5) | 29);
    ASSERT_EQ(dos_find_first("C:\\SUB", 0x12, &s), 0);
    EXPECT_EQ(s.attributes, 0x12);
    EXPECT_EQ(s.size, 0u);
    // Year 0, month 1, day 1 is 1 January 1980. The host time of 1970 would need a negative year,
    // so date and time are raised to this lowest value.
    EXPECT_EQ(s.date, (1 << 5) | 1) << "before 1980: the first day DOS can hold";
    EXPECT_EQ(s.time, 0);
    EXPECT_EQ(dos_find_first("C:\\SUB", 0, &s), 18);
}

TEST_F(DosSearch, MissingDirectoriesAndDrives) {
    write_file(at("file.txt"), "x");
    EXPECT_EQ(names("C:\\NODIR\\*.*", 0), (list{"error 3"}));
    EXPECT_EQ(names("C:\\FILE.TXT\\*.*", 0), (list{"error 3"}));
    EXPECT_EQ(names("Q:\\*.*", 0), (list{"error 15"}));
    // A search for a volume label finds nothing on an existing path and gives 18, but the
    // directory is checked first, so a missing one still gives 3.
    EXPECT_EQ(names("C:\\NODIR\\*.*", DOS_VOLUME), (list{"error 3"}));
}

TEST_F(DosSearch, SearchesKeepStatesOfTheirOwn) {
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"})
        write_file(at(f), "x");
    dos_search one{}, two{};
    ASSERT_EQ(dos_find_first("C:\\*.TXT", 0, &one), 0);
    ASSERT_EQ(dos_find_first("C:\\*.TXT", 0, &two), 0);
    // Moving one search forward must leave the other at its first entry.
    ASSERT_EQ(dos_find_next(&one), 0);
    EXPECT_STREQ(one.name, "B.TXT");
    EXPECT_STREQ(two.name, "A.TXT");
    // An entry that goes between the steps is not reported; one that comes
    // after the first step is not seen by that search.
    write_file(at("bb.txt"), "x");
    unlink(at("c.txt").c_str());
    ASSERT_EQ(dos_find_next(&two), 0);
    EXPECT_STREQ(two.name, "B.TXT");
    ASSERT_EQ(dos_find_next(&one), 0);
    EXPECT_STREQ(one.name, "D.TXT");
    EXPECT_EQ(dos_find_next(&one), 18);
    dos_find_close(&two);
    // This search had stopped at B.TXT with d.txt still ahead, so the 18 is due to the close and
    // not to a list that had run out.
    EXPECT_EQ(dos_find_next(&two), 18) << "a closed search finds nothing more";
}

} // namespace
