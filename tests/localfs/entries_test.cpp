// The local node's slots other than open and parse, reached through the
// manager's client calls, and the two listing channels.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "fixture.h"
#include "runtime/mem.h"
#include "runtime/mem_testing.h"
#include "runtime/str.h"

namespace {

namespace fs = std::filesystem;

// The default path set for one test, and the start's path back after it.
struct default_path_guard {
    // Holds a copy rather than a pointer, since the constructor overwrites the global buffer right
    // after filling this.
    fs_name saved;
    explicit default_path_guard(const char* path) {
        str_copy(saved, sizeof saved, fs_default_path);
        str_copy(fs_default_path, sizeof fs_default_path, path);
    }
    ~default_path_guard() { str_copy(fs_default_path, sizeof fs_default_path, saved); }
};

// Gives each test a WORK directory with two plain files, one file in lower case, one whose name is
// too long for the 8.3 form, and an empty subdirectory. The tests act through the client calls and
// then look at the host's files directly, so a wrong result code and a wrong effect on the disk
// show up separately.
class EntriesTest : public LocTest {
  protected:
    void SetUp() override {
        LocTest::SetUp();
        fs::create_directory(at("WORK"));
        write_file(at("WORK/A.TXT"), "abc");
        write_file(at("WORK/B.DAT"), "");
        write_file(at("WORK/lower.txt"), "x");
        write_file(at("WORK/longfilename.text"), "not seen");
        fs::create_directory(at("WORK/SUB"));
    }
    static uint16_t attributes_of(const char* name) {
        file_info info{};
        // A failed lookup is recorded here, and the zero attributes then returned make the
        // caller's comparison fail as well.
        EXPECT_EQ(fs_info(name, &info), 0) << name;
        return info.attributes;
    }
    // Whether the file system keeps hidden, system and archive.
    bool keeps_attributes() {
        // The probe file stays behind in the root, so a test that compares a listing of the root
        // cannot call this first.
        write_file(at("PROBE.TXT"), "");
        return fs_set_attributes("PROBE.TXT", attr_hidden, attr_hidden) == 0;
    }
};

// --- Rename.

TEST_F(EntriesTest, RenameMovesTheEntry) {
    ASSERT_EQ(fs_rename("WORK\\A.TXT", "\\WORK\\C.TXT"), 0);
    EXPECT_FALSE(file_exists(at("WORK/A.TXT")));
    EXPECT_EQ(read_file(at("WORK/C.TXT")), "abc");
    ASSERT_EQ(fs_rename("\\WORK\\SUB", "\\DONE"), 0);
    EXPECT_TRUE(fs::is_directory(at("DONE")));
}

TEST_F(EntriesTest, RenameCompletesTheNewNameFromTheHostNotTheDefaultPath) {
    // The old name is completed from the default path and found in WORK. The new name has no path
    // of its own either, yet it must not follow the old one there.
    default_path_guard path("LOC::C:\\WORK\\");
    ASSERT_EQ(fs_rename("A.TXT", "MOVED.TXT"), 0);
    EXPECT_EQ(read_file(at("MOVED.TXT")), "abc") << "the new name lands in C:'s current directory";
    EXPECT_FALSE(file_exists(at("WORK/MOVED.TXT")));
}

TEST_F(EntriesTest, RenameRefusals) {
    // A missing target directory is reported as E_EXISTS, while a missing source directory is
    // E_NO_DIRECTORY. The two sides of a rename therefore do not share one mapping of errors.
    const struct {
        const char* what;
        const char* from;
        const char* to;
        err_t want;
    } cases[] = {
        {"target exists", "\\WORK\\A.TXT", "\\WORK\\B.DAT", E_EXISTS},
        {"target exists in another case", "\\WORK\\A.TXT", "\\WORK\\LOWER.TXT", E_EXISTS},
        {"target directory missing", "\\WORK\\A.TXT", "\\NODIR\\X.TXT", E_EXISTS},
        {"source missing", "\\WORK\\NONE.TXT", "\\WORK\\X.TXT", E_NOT_FOUND},
        {"source directory missing", "\\NODIR\\A.TXT", "\\WORK\\X.TXT", E_NO_DIRECTORY},
        {"across drives", "\\WORK\\A.TXT", "Z:\\TMP\\QZ7X4K.ZZZ", E_NO_DEVICE},
        {"invalid new name", "\\WORK\\A.TXT", "TOOLONGNAME.TXT", E_BAD_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fs_rename(c.from, c.to), c.want);
        // Both files are read again after each row, because a refused rename must neither move the
        // source nor overwrite the target.
        EXPECT_EQ(read_file(at("WORK/A.TXT")), "abc");
        EXPECT_EQ(read_file(at("WORK/B.DAT")), "");
    }
}

TEST_F(EntriesTest, RenameHostFailures) {
    // The same call is repeated with a different errno each time. A number without a mapping of
    // its own becomes E_OS_ERROR and is kept as 0x1000 plus the errno, which sets it apart from
    // the known host codes.
    const struct {
        int error;
        err_t want;
        uint32_t host_error; // 0xFFFF: not looked at
    } cases[] = {
        {EACCES, E_BAD_NAME, 0xFFFF},
        {EXDEV, E_NO_DEVICE, 0xFFFF},
        {ENOENT, E_NO_DIRECTORY, 0xFFFF},
        {EPROTO, E_OS_ERROR, 0x1000u + EPROTO},
        // No room for the new directory entry.
        {ENOSPC, E_DISK_FULL, 0xFFFF},
        {EDQUOT, E_DISK_FULL, 0xFFFF},
    };
    for (const auto& c : cases) {
        // A lambda without captures cannot read an automatic variable, so the row's errno reaches
        // the fake through a static one. It is assigned apart from its definition because a static
        // is initialised just once, not once per row.
        static int error;
        error = c.error;
        host.rename = [](const char*, const char*) {
            errno = error;
            return -1;
        };
        EXPECT_EQ(fs_rename("\\WORK\\A.TXT", "\\WORK\\C.TXT"), c.want) << c.error;
        if (c.host_error != 0xFFFF) {
            EXPECT_EQ(last_host_error, c.host_error);
        }
    }
}

// --- Delete.

TEST_F(EntriesTest, Delete) {
    write_file(at("WORK/RO.TXT"), "keep");
    // On a POSIX host the permission to unlink comes from the directory and not from the file's
    // own mode. The refusal expected for this file therefore has to be made before the host is
    // asked.
    chmod(at("WORK/RO.TXT").c_str(), 0444);
    fs::create_directory(at("EMPTY"));
    // The rows run in order on one tree. WORK is still filled when its deletion is tried, and the
    // later rows rely on it having survived.
    const struct {
        const char* name;
        err_t want;
        const char* gone; // host path that no longer exists, or null
    } cases[] = {
        {"\\WORK\\A.TXT", 0, "WORK/A.TXT"},
        {"\\WORK\\RO.TXT", E_ACCESS_DENIED, nullptr},
        {"\\WORK", E_EXISTS, nullptr}, // not empty
        {"\\EMPTY", 0, "EMPTY"},
        {"\\WORK\\NONE.TXT", E_NOT_FOUND, nullptr},
        {"\\NODIR\\NONE.TXT", E_NO_DIRECTORY, nullptr},
        {"\\WORK\\lower.txt", 0, "WORK/lower.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs_delete(c.name), c.want) << c.name;
        if (c.gone) {
            EXPECT_FALSE(fs::exists(at(c.gone))) << c.name;
        }
    }
    EXPECT_EQ(read_file(at("WORK/RO.TXT")), "keep");
    EXPECT_TRUE(fs::is_directory(at("WORK/SUB")));
}

TEST_F(EntriesTest, DeleteHostFailures) {
    static int error;
    // Replacing one entry of the host table leaves the others real, so name lookup still works and
    // the failure comes from the unlink step alone.
    host.unlink = [](const char*) {
        errno = error;
        return -1;
    };
    error = EPROTO;
    EXPECT_EQ(fs_delete("\\WORK\\A.TXT"), E_OS_ERROR);
    EXPECT_EQ(last_host_error, 0x1000u + EPROTO);
    // A file system that copies on write may need room to delete.
    error = ENOSPC;
    EXPECT_EQ(fs_delete("\\WORK\\A.TXT"), E_DISK_FULL);
    // Directories are removed through a different host call, so it needs a fake of its own. Its
    // ENOTDIR must come out as E_NO_DIRECTORY.
    host.rmdir = [](const char*) {
        errno = ENOTDIR;
        return -1;
    };
    EXPECT_EQ(fs_delete("\\WORK\\SUB"), E_NO_DIRECTORY);
    // The whole table is put back before the disk is examined. The file must still be there, since
    // none of the failed calls reached the real unlink.
    host = saved_host;
    EXPECT_TRUE(file_exists(at("WORK/A.TXT")));
}

// --- File information and attributes.

TEST_F(EntriesTest, FileInformation) {
    file_info info{};
    ASSERT_EQ(fs_info("\\WORK\\A.TXT", &info), 0);
    EXPECT_EQ(info.version, 2);
    // The low byte carries the attribute bits: 0x01 is writable, 0x10 a directory and 0x20
    // archive. A fresh file thus ends in 21 and a directory in 11.
    EXPECT_EQ(info.attributes, 0x0521);
    EXPECT_EQ(info.size, 3u);
    EXPECT_EQ(attributes_of("\\WORK\\SUB"), 0x0511);
    EXPECT_EQ(attributes_of("\\WORK"), 0x0511) << "the entry WORK itself";
    EXPECT_EQ(attributes_of("\\WORK\\LOWER.TXT"), 0x0521);
    // With a trailing backslash: the first entry inside.
    ASSERT_EQ(fs_info("\\WORK\\SUB\\", &info), 0);
    // SUB holds no files, so the entry found can only be one of the dot entries, which are
    // directories too.
    EXPECT_EQ(info.attributes & attr_directory, attr_directory);
    // A pattern is accepted and gives its first match. Size 0 identifies B.DAT, as A.TXT has 3
    // bytes.
    ASSERT_EQ(fs_info("\\WORK\\*.DAT", &info), 0);
    EXPECT_EQ(info.size, 0u);

    EXPECT_EQ(fs_info("\\WORK\\NONE.TXT", &info), E_NOT_FOUND);
    EXPECT_EQ(fs_info("\\NODIR\\A.TXT", &info), E_NO_DIRECTORY);
    // The host does have a file of this name. The name is refused for its length, not because
    // nothing was found.
    EXPECT_EQ(fs_info("\\WORK\\LONGFILENAME.TEXT", &info), E_BAD_NAME);
}

TEST_F(EntriesTest, ReadOnlyRoundTrip) {
    // The third argument selects the bits to change and the second gives their new values. A zero
    // value under the writable mask therefore makes the file read-only.
    EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", 0, attr_writable), 0);
    EXPECT_EQ(attributes_of("\\WORK\\A.TXT"), 0x0520);
    struct stat st;
    ASSERT_EQ(stat(at("WORK/A.TXT").c_str(), &st), 0);
    // The bit is kept as the owner's write permission on the host, so other programs see the file
    // as read-only too.
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(open_err("\\WORK\\A.TXT", 0x0100), E_ACCESS_DENIED);
    EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", attr_writable, attr_writable), 0);
    EXPECT_EQ(attributes_of("\\WORK\\A.TXT"), 0x0521);
    // Bits outside the mask, and the directory bit, change nothing.
    EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", 0, attr_directory), 0);
    EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", 0, 0), 0);
    EXPECT_EQ(attributes_of("\\WORK\\A.TXT"), 0x0521);
}

TEST_F(EntriesTest, KeptAttributesRoundTrip) {
    if (!keeps_attributes()) GTEST_SKIP() << "the file system keeps no extended attributes";
    // The rows build on each other. From 0x0521 the first sets hidden and clears writable, giving
    // 0x0522; the second drops archive, 0x0502; the third adds system and archive, 0x0526; the
    // last leaves writable alone, 0x0501. Reordering them would change the expected words.
    const struct {
        uint16_t values, mask, want;
    } cases[] = {
        {attr_hidden, attr_hidden | attr_writable, 0x0522},
        {0, attr_archive, 0x0502},
        {attr_system | attr_archive, attr_system | attr_archive, 0x0526},
        {attr_writable, attr_writable | attr_hidden | attr_system | attr_archive, 0x0501},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", c.values, c.mask), 0) << std::hex << c.mask;
        EXPECT_EQ(attributes_of("\\WORK\\A.TXT"), c.want) << std::hex << c.mask;
    }
    // A read-only hidden file.
    EXPECT_EQ(
        fs_set_attributes("\\WORK\\B.DAT", attr_hidden, attr_writable | attr_hidden | attr_archive),
        0);
    EXPECT_EQ(attributes_of("\\WORK\\B.DAT"), 0x0502);
    EXPECT_EQ(fs_set_attributes("\\WORK\\SUB", attr_hidden, attr_hidden), 0);
    EXPECT_EQ(attributes_of("\\WORK\\SUB"), 0x0513);
}

TEST_F(EntriesTest, SetAttributesRefusals) {
    EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", 0, attr_volume), E_NOT_SUPPORTED);
    // The volume bit refuses the whole request. The writable bit asked for beside it is not
    // cleared, as the next check shows.
    EXPECT_EQ(fs_set_attributes("\\WORK\\A.TXT", 0, attr_volume | attr_writable), E_NOT_SUPPORTED);
    EXPECT_EQ(attributes_of("\\WORK\\A.TXT"), 0x0521);
    EXPECT_EQ(fs_set_attributes("\\WORK\\NONE.TXT", 0, attr_writable), E_NOT_FOUND);
    EXPECT_EQ(fs_set_attributes("\\NODIR\\A.TXT", 0, attr_writable), E_NOT_FOUND)
        << "-42 is reported as -33";
}

TEST_F(EntriesTest, AttributeTheFileSystemCannotKeepIsAnError) {
    host.setxattr = [](const char*, const char*, const void*, size_t, int) {
        errno = ENOTSUP;
        return -1;
    };
    // Reporting success here would lose the attribute silently. The test asks for a negative
    // result without fixing which one.
    EXPECT_LT(fs_set_attributes("\\WORK\\A.TXT", attr_hidden, attr_hidden), 0);
}

// --- Times.

TEST_F(EntriesTest, TimesRoundTripInTwoSecondSteps) {
    // The first value is the start of 1980 and the second is one second later. Both read back as
    // 315532800, because the stored time has no room for odd seconds.
    const uint32_t times[] = {315532800u, 315532801u, 951825601u, 1700000000u, 4102444799u};
    for (uint32_t t : times) {
        ASSERT_EQ(fs_set_time("\\WORK\\A.TXT", t), 0) << t;
        file_info info{};
        ASSERT_EQ(fs_info("\\WORK\\A.TXT", &info), 0);
        EXPECT_EQ(info.modified, t & ~1u) << t;
    }
    EXPECT_EQ(read_file(at("WORK/A.TXT")), "abc");
}

TEST_F(EntriesTest, SetTimeRefusals) {
    EXPECT_EQ(fs_set_time("\\WORK\\NONE.TXT", 1700000000u), E_NOT_FOUND);
    // The host's date word cannot hold a year before 1980.
    EXPECT_EQ(fs_set_time("\\WORK\\A.TXT", 315532799u), E_UNDERFLOW);
    EXPECT_EQ(fs_set_time("\\WORK\\A.TXT", 0), E_UNDERFLOW);
}

TEST_F(EntriesTest, DirectoryChannelShowsTimesAsSet) {
    ASSERT_EQ(fs_set_time("\\WORK\\B.DAT", 951825600u), 0);
    // A name without a pattern opens a listing of that one entry, so the second read already meets
    // the end.
    channel h = open_ok("\\WORK\\B.DAT", mode_directory);
    // Thirteen bytes hold eight characters, the dot, three more and the terminating null.
    char name[13];
    file_info info{};
    ASSERT_EQ(io_request(h, req_read, name, &info), 0);
    EXPECT_STREQ(name, "B.DAT");
    EXPECT_EQ(info.modified, 951825600u);
    EXPECT_EQ(io_request(h, req_read, name, &info), E_EOF);
    EXPECT_EQ(io_close(h), 0);
}

// --- Directories.

TEST_F(EntriesTest, MakeDirectoryMakesEveryMissingLevel) {
    ASSERT_EQ(fs_make_dir("\\A\\B\\X"), 0);
    EXPECT_TRUE(fs::is_directory(at("A/B/X")));
    EXPECT_EQ(fs_make_dir("\\A\\B\\X"), 0) << "existing directories are no error";
    ASSERT_EQ(fs_make_dir("\\P\\Q\\"), 0);
    EXPECT_TRUE(fs::is_directory(at("P/Q")));
    fs::create_directory(at("low"));
    ASSERT_EQ(fs_make_dir("\\LOW\\NEW"), 0);
    EXPECT_TRUE(fs::is_directory(at("low/NEW"))) << "existing levels found in any case";
    // The root counts as existing and gives E_EXISTS, although asking for an ordinary directory
    // that exists succeeds.
    EXPECT_EQ(fs_make_dir("C:\\"), E_EXISTS);
    EXPECT_EQ(fs_make_dir("\\"), E_EXISTS);
    EXPECT_LT(fs_make_dir("\\WORK\\A.TXT\\SUB"), 0) << "a file in the way";
    EXPECT_EQ(fs_make_dir("Q:\\X"), E_NO_DEVICE);
}

TEST_F(EntriesTest, MakeDirectoryStopsAtTheFirstFailure) {
    // The fake refuses just a path that ends in /B and passes the rest on. Level A is really made,
    // and the call fails at its second step.
    host.mkdir = [](const char* path, mode_t mode) {
        size_t n = strlen(path);
        // The length check comes first so that the pointer never moves in front of a short path.
        if (n >= 2 && strcmp(path + n - 2, "/B") == 0) {
            errno = EACCES;
            return -1;
        }
        return host_posix.mkdir(path, mode);
    };
    EXPECT_EQ(fs_make_dir("\\A\\B\\C"), E_DISK_FULL) << "access denied counts as a full disk";
    EXPECT_TRUE(fs::is_directory(at("A")));
    // Level A is kept after the failure: the call does not undo the levels it has already made.
    EXPECT_FALSE(fs::exists(at("A/B")));
    host.mkdir = [](const char*, mode_t) {
        errno = EROFS;
        return -1;
    };
    EXPECT_EQ(fs_make_dir("\\R"), E_DISK_FULL);
}

TEST_F(EntriesTest, CheckPath) {
    write_file(at("F.TXT"), "");
    // The last part of the name is not looked up, so ANY.TXT need not exist. The part before it
    // has to be an entry, but not a directory, which is why F.TXT passes. For \NOPE\DEEP\X even
    // the parent of DEEP is missing, and the error changes to E_NO_DIRECTORY.
    const struct {
        const char* name;
        err_t want;
    } cases[] = {
        {"\\WORK\\ANY.TXT", 0},
        {"\\WORK\\A.TXT", 0},
        {"\\WORK\\SUB\\X", 0},
        {"\\work\\x", 0},
        {"\\X", 0},
        {"C:\\", 0},
        {"\\F.TXT\\Y", 0},
        {"\\NOPE\\ANY.TXT", E_NOT_FOUND},
        {"\\NOPE\\DEEP\\X", E_NO_DIRECTORY},
        {"Q:\\X", E_NO_DEVICE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs_check_path(c.name), c.want) << c.name;
}

TEST_F(EntriesTest, DefaultPathFollowsACheckedDirectory) {
    // Here the guard serves for its destructor, which puts the starting path back once the test
    // has changed it.
    default_path_guard keep(fs_default_path);
    ASSERT_EQ(fs_set_default_path("\\WORK\\A.TXT"), 0);
    // The file part is dropped and the path is stored in full, with device and drive, so a bare X
    // completes to a name in WORK.
    EXPECT_STREQ(fs_default_path, "LOC::C:\\WORK\\");
    fs_name full;
    ASSERT_EQ(fs_parse("X", nullptr, full, nullptr), 0);
    EXPECT_STREQ(full, "LOC::C:\\WORK\\X");
    EXPECT_EQ(fs_set_default_path("\\NOPE\\X"), E_NOT_FOUND);
    EXPECT_STREQ(fs_default_path, "LOC::C:\\WORK\\");
}

TEST_F(EntriesTest, VolumeInformation) {
    volume_info v;
    // The fill makes a field that is left unset visible: two such bytes read as 0xEEEE. After the
    // failure below, the version has been stored and the media kind still shows the fill.
    std::memset(&v, 0xEE, sizeof v);
    ASSERT_EQ(fs_volume_info("\\WORK\\A.TXT", &v), 0);
    EXPECT_EQ(v.version, 2);
    EXPECT_EQ(v.media_kind, 0x8002);
    EXPECT_EQ(v.removable, 0);
    EXPECT_STREQ(v.volume_name, "");
    EXPECT_EQ(v.last, -4);
    EXPECT_GT(v.total_size, 0u);
    EXPECT_LE(v.free_space, v.total_size);
    EXPECT_EQ(v.total_size % 512, 0u);

    std::memset(&v, 0xEE, sizeof v);
    ASSERT_EQ(fs_volume_info("Z:\\TMP\\X", &v), 0);
    EXPECT_EQ(v.media_kind, 0x8002);

    std::memset(&v, 0xEE, sizeof v);
    EXPECT_EQ(fs_volume_info("Q:\\X", &v), E_NO_DEVICE);
    EXPECT_EQ(v.version, 2);
    EXPECT_EQ(v.media_kind, 0xEEEE) << "the rest is left unset";
}

TEST_F(EntriesTest, SystemInformation) {
    // The nines show that each of the three words is really stored, zero included.
    fs_system_info_record rec{{9, 9, 9}};
    ASSERT_EQ(fs_system_info("\\X", &rec), 0);
    EXPECT_EQ(rec.words[0], 2);
    EXPECT_EQ(rec.words[1], 1);
    EXPECT_EQ(rec.words[2], 0);
}

TEST_F(EntriesTest, PathEdit) {
    // "LOC::C:\" has 8 characters and "\X.TXT" has 6. With 113 in between the result is 127
    // characters, which is accepted; 114 would give 128 and is refused.
    const std::string arg113(113, 'D');
    const std::string arg114(114, 'D');
    const std::string arg120(120, 'D');
    // Operation 0 drops the whole path, 1 drops its last directory and 2 appends the argument as a
    // new last directory. A path relative to the drive stays relative: SUB\X.TXT becomes C:X.TXT.
    // Dropping a level from the root is an error.
    const struct {
        const char* name;
        uint16_t op;
        const char* arg;
        const char* want; // null: an error
        err_t error;
    } cases[] = {
        {"\\WORK\\SUB\\X.TXT", 0, nullptr, "LOC::C:\\X.TXT", 0},
        {"\\WORK\\SUB\\", 0, nullptr, "LOC::C:\\", 0},
        {"\\WORK\\SUB\\X.TXT", 1, nullptr, "LOC::C:\\WORK\\X.TXT", 0},
        {"\\WORK\\X.TXT", 1, nullptr, "LOC::C:\\X.TXT", 0},
        {"\\WORK\\", 1, nullptr, "LOC::C:\\", 0},
        {"SUB\\X.TXT", 1, nullptr, "LOC::C:X.TXT", 0},
        {"\\X.TXT", 1, nullptr, nullptr, E_NOT_FOUND},
        {"\\WORK\\X.TXT", 2, "SUB", "LOC::C:\\WORK\\SUB\\X.TXT", 0},
        {"\\X.TXT", 2, "ANY NAME.$$$", "LOC::C:\\ANY NAME.$$$\\X.TXT", 0},
        {"\\X.TXT", 2, arg113.c_str(), nullptr, 0}, // checked below
        {"\\X.TXT", 2, arg114.c_str(), nullptr, E_BAD_NAME},
        {"\\X.TXT", 2, arg120.c_str(), nullptr, E_BAD_NAME},
        {"\\X.TXT", 2, nullptr, nullptr, E_BAD_ARGS},
        {"\\X.TXT", 3, nullptr, nullptr, E_BAD_ARGS},
        {"\\X.TXT", 7, nullptr, nullptr, E_BAD_ARGS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(c.op));
        fs_name out = "untouched";
        err_t r = fs_path_edit(c.name, out, c.op, c.arg);
        if (c.want) {
            ASSERT_EQ(r, 0);
            EXPECT_STREQ(out, c.want);
        } else if (c.error) {
            EXPECT_EQ(r, c.error);
            EXPECT_STREQ(out, "untouched");
        } else {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(std::string(out), "LOC::C:\\" + arg113 + "\\X.TXT");
        }
    }
}

// --- Listing channels.

struct listed {
    std::string name;
    uint16_t attributes;
    uint32_t size;
    // Orders by name alone, which is enough because names within one directory are distinct.
    bool operator<(const listed& o) const { return name < o.name; }
    bool operator==(const listed& o) const = default;
};

// Lets a failed comparison print its entries readably, with the attributes in hexadecimal as the
// tests write them.
std::ostream& operator<<(std::ostream& os, const listed& l) {
    return os << l.name << "/" << std::hex << l.attributes << "/" << std::dec << l.size;
}

class ListTest : public EntriesTest {
  protected:
    // Every entry a directory channel gives, and the final status.
    std::vector<listed> list(const char* name, err_t* last = nullptr) {
        std::vector<listed> got;
        channel h = nullptr;
        err_t r = io_open(&h, name, mode_directory);
        EXPECT_EQ(r, 0) << name;
        // The fatal checks of GoogleTest need a function that returns void, so a failed open is
        // recorded above and left by hand here.
        if (r != 0) return got;
        // The limit stops the loop if a faulty channel never reaches its end.
        for (int i = 0; i < 100; ++i) {
            char entry[13] = "";
            file_info info{};
            r = io_request(h, req_read, entry, &info);
            if (r != 0) break;
            got.push_back({entry, info.attributes, info.size});
        }
        if (last) *last = r;
        EXPECT_EQ(io_request(h, req_read, nullptr, nullptr), E_EOF) << "the end stays the end";
        EXPECT_EQ(io_close(h), 0);
        // The host gives directory entries in no fixed order, so they are sorted before a caller
        // compares them.
        std::sort(got.begin(), got.end());
        return got;
    }
};

TEST_F(ListTest, DirectoryEntries) {
    err_t last = 0;
    auto got = list("\\WORK\\", &last);
    EXPECT_EQ(last, E_EOF);
    std::vector<listed> want = {
        {".", 0x0511, 0},     {"..", 0x0511, 0},        {"A.TXT", 0x0521, 3},
        {"B.DAT", 0x0521, 0}, {"LOWER.TXT", 0x0521, 1}, {"SUB", 0x0511, 0},
    };
    // Directory sizes are the host's affair; compare them as 0.
    for (auto& g : got)
        if (g.attributes & attr_directory) g.size = 0;
    // The long file name is in the directory but not in the list, as it does not fit the 8.3 form.
    // The lower-case file is listed in capitals.
    EXPECT_EQ(got, want);
}

TEST_F(ListTest, PatternsAndTheRoot) {
    auto names = [](const std::vector<listed>& l) {
        std::vector<std::string> n;
        for (const auto& e : l)
            n.push_back(e.name);
        return n;
    };
    EXPECT_EQ(names(list("\\WORK\\*.TXT")), (std::vector<std::string>{"A.TXT", "LOWER.TXT"}));
    // The question mark stands for one character, so "." matches and ".." does not. LOWER.TXT and
    // SUB are too long for it.
    EXPECT_EQ(names(list("\\WORK\\?.*")), (std::vector<std::string>{".", "A.TXT", "B.DAT"}));
    EXPECT_EQ(names(list("\\WORK")), (std::vector<std::string>{"WORK"}));
    EXPECT_EQ(names(list("C:\\")), (std::vector<std::string>{"WORK"})) << "no . and .. at the root";
    err_t last = 0;
    // A pattern without a match still opens. The first read then reports the end.
    EXPECT_TRUE(list("\\WORK\\*.XYZ", &last).empty());
    EXPECT_EQ(last, E_EOF);
}

TEST_F(ListTest, ReadWithoutRecordAndOpenFailures) {
    channel h = open_ok("\\WORK\\A.*", mode_directory);
    char entry[13];
    // The record may be null when just the name is wanted; the entry is consumed all the same.
    EXPECT_EQ(io_request(h, req_read, entry, nullptr), 0);
    EXPECT_STREQ(entry, "A.TXT");
    EXPECT_EQ(io_request(h, req_read, entry, nullptr), E_EOF);
    EXPECT_EQ(io_request(h, 7, nullptr, nullptr), E_BAD_REQUEST);
    EXPECT_EQ(io_close(h), 0);

    EXPECT_EQ(open_err("\\NODIR\\", mode_directory), E_NO_DIRECTORY);
    EXPECT_EQ(open_err("Q:\\", mode_directory), E_NO_DEVICE);
    // Makes the next allocation fail, which the open must turn into an error code. The zero
    // afterwards switches the failure off again, so that it cannot hit later code.
    mem_fail_nth(1);
    EXPECT_EQ(open_err("\\WORK\\", mode_directory), E_NO_MEMORY);
    mem_fail_nth(0);
}

TEST_F(ListTest, DriveList) {
    // The update and create bits mean nothing for a list of drives, and they must not make the
    // open fail.
    channel h = open_ok("", mode_drive_list | mode_update | mode_create);
    std::vector<std::string> drives;
    // Thirty is more than the 26 possible drive letters, so a correct list always ends by its end
    // status.
    for (int i = 0; i < 30; ++i) {
        char d[3] = "";
        err_t r = io_request(h, req_read, d, nullptr);
        if (r != 0) {
            EXPECT_EQ(r, E_EOF);
            break;
        }
        drives.push_back(d);
    }
    char d[3];
    EXPECT_EQ(io_request(h, req_read, d, nullptr), E_EOF);
    EXPECT_EQ(io_close(h), 0);
    EXPECT_EQ(drives, (std::vector<std::string>{"C:", "Z:"}));
}

} // namespace
