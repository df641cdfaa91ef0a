// Entries by name: attributes kept in permissions and the extended
// attribute, delete, make and remove directories, rename.
#include <sys/xattr.h>
#include <unistd.h>

#include "dos_fixture.h"

namespace {

// Linux lets ordinary processes set attributes in the "user." namespace, subject to the
// permissions of the file.
const char XATTR[] = "user.DOSATTRIB";

struct DosEntries : dos_test {
    void set_xattr(const std::string& name, const std::string& value) {
        // The length is passed explicitly, so a value may hold zero bytes and is stored without a
        // terminator.
        ASSERT_EQ(setxattr(at(name).c_str(), XATTR, value.data(), value.size(), 0), 0);
    }
    std::string get_xattr(const std::string& name) {
        char buf[64];
        ssize_t n = getxattr(at(name).c_str(), XATTR, buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(buf, n);
    }
    uint8_t attributes(const char* name) {
        uint8_t a = 0xEE;
        EXPECT_EQ(dos_get_attributes(name, &a), 0) << name;
        return a;
    }
};

TEST_F(DosEntries, AttributesAsTheHostKeepsThem) {
    const std::string none = "<none>";
    // The stored text is a hexadecimal number that replaces the default archive bit: "0x4" gives
    // 0x04, not 0x24. Text that is no such number counts as absent and leaves 0x20. Bit 0x01 comes
    // from the owner's write permission alone, and 0x10 from the file type, so "0x21" on a
    // writable file reads as 0x20.
    struct {
        const char* file;
        bool is_dir;
        mode_t mode;
        std::string xattr;
        uint8_t expected;
    } cases[] = {
        {"plain.txt", false, 0644, none, 0x20},
        {"ro.txt", false, 0444, none, 0x21},
        {"grpw.txt", false, 0464, none, 0x21}, // only the owner's permission counts
        {"hidden.txt", false, 0644, "0x22", 0x22},
        {"system.txt", false, 0644, "0x4", 0x04},
        {"all.txt", false, 0444, "0x27", 0x27},
        {"upper.txt", false, 0644, "0X26", 0x26},
        {"served.txt", false, 0644, std::string("0x2\0\x03\x01", 6), 0x02}, // more after a zero
        {"rofromattr.txt", false, 0644, "0x21", 0x20}, // read-only is the permission
        {"junk.txt", false, 0644, "hidden", 0x20},
        {"empty.txt", false, 0644, "0x", 0x20},
        {"dir", true, 0755, none, 0x10},
        {"rodir", true, 0555, none, 0x11},
        {"hiddendir", true, 0755, "0x12", 0x12},
    };
    for (const auto& c : cases) {
        if (c.is_dir)
            make_dir(c.file);
        else
            write_file(at(c.file), "x");
        if (c.xattr != none) set_xattr(c.file, c.xattr);
        // Comes last, since setting a user attribute needs write permission on the file, which
        // some of these modes take away.
        chmod(at(c.file).c_str(), c.mode);
        std::string name = std::string("C:\\") + c.file;
        // The files have lower-case names on the host, so asking in capitals also shows that the
        // lookup ignores case.
        for (char& ch : name)
            ch = static_cast<char>(toupper(ch));
        EXPECT_EQ(attributes(name.c_str()), c.expected) << c.file;
    }
    uint8_t a = 0;
    // 2 is file not found and 3 is path not found: the answer depends on whether the directory
    // above exists.
    EXPECT_EQ(dos_get_attributes("C:\\NONE.TXT", &a), 2);
    EXPECT_EQ(dos_get_attributes("C:\\NODIR\\NONE.TXT", &a), 3);
}

TEST_F(DosEntries, SetAttributesRoundTrips) {
    // The rows run in order on one file, so each starts from what the one before left. That is why
    // 0x20 stores nothing in the first row but is written out as "0x20" in the last, where an
    // older value has to be replaced.
    struct {
        uint8_t set;
        uint8_t got;
        const char* xattr;
        bool owner_write;
    } cases[] = {
        {0x20, 0x20, "<none>", true}, // what a plain file has: nothing to keep
        {0x00, 0x00, "0x00", true},   // archive cleared
        {0x02, 0x02, "0x02", true},   {0x06, 0x06, "0x06", true}, {0x21, 0x21, "0x21", false},
        {0x27, 0x27, "0x27", false},  {0x20, 0x20, "0x20", true}, // back: writable again
    };
    write_file(at("f.txt"), "x");
    std::string last = "<none>";
    for (const auto& c : cases) {
        ASSERT_EQ(dos_set_attributes("C:\\F.TXT", c.set), 0) << int(c.set);
        EXPECT_EQ(attributes("C:\\F.TXT"), c.got) << int(c.set);
        if (std::string(c.xattr) != "<none>") last = c.xattr;
        EXPECT_EQ(get_xattr("f.txt"), last) << int(c.set);
        EXPECT_EQ((mode_of("f.txt") & S_IWUSR) != 0, c.owner_write) << int(c.set);
    }
    // Read-only takes away every write permission, and gives back the owner's.
    chmod(at("f.txt").c_str(), 0666);
    ASSERT_EQ(dos_set_attributes("C:\\F.TXT", 0x21), 0);
    EXPECT_EQ(mode_of("f.txt"), 0444u);
    ASSERT_EQ(dos_set_attributes("C:\\F.TXT", 0x20), 0);
    EXPECT_EQ(mode_of("f.txt"), 0644u);
}

TEST_F(DosEntries, SetAttributesOnDirectoriesAndRefusals) {
    make_dir("d");
    write_file(at("f.txt"), "x");
    EXPECT_EQ(dos_set_attributes("C:\\D", 0x12), 0);
    EXPECT_EQ(attributes("C:\\D"), 0x12);
    EXPECT_EQ(dos_set_attributes("C:\\D", 0x02), 0) << "the directory bit is the file type";
    EXPECT_EQ(attributes("C:\\D"), 0x12);
    // 5 is access denied. A file cannot be given the directory bit 0x10, and 0x08 is refused for
    // files and directories alike: 0x28 is 0x20 + 0x08 and 0x18 is 0x10 + 0x08.
    EXPECT_EQ(dos_set_attributes("C:\\F.TXT", 0x10), 5);
    EXPECT_EQ(dos_set_attributes("C:\\F.TXT", 0x28), 5);
    EXPECT_EQ(dos_set_attributes("C:\\D", 0x18), 5);
    // The refusals come before anything is stored.
    EXPECT_EQ(get_xattr("f.txt"), "<none>");
    EXPECT_EQ(dos_set_attributes("C:\\NONE", 0x20), 2);
}

TEST_F(DosEntries, WithoutExtendedAttributesNothingIsClaimed) {
    write_file(at("f.txt"), "x");
    host.getxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
        // Sets errno and yields -1 in one expression, the way a failing system call reports.
        return errno = ENOTSUP, -1;
    };
    host.setxattr = [](const char*, const char*, const void*, size_t, int) {
        return errno = ENOTSUP, -1;
    };
    EXPECT_EQ(attributes("C:\\F.TXT"), 0x20);
    EXPECT_EQ(dos_set_attributes("C:\\F.TXT", 0x20), 0);
    EXPECT_EQ(dos_set_attributes("C:\\F.TXT", 0x21), 0) << "read-only needs no attribute";
    EXPECT_EQ(attributes("C:\\F.TXT"), 0x21);
    // Each of these differs from a plain file by more than read-only: 0x22 and 0x24 add a bit,
    // 0x00 and 0x01 lack the archive bit. They need the attribute, so they fail with 0x1000 plus
    // the errno. The file stays at 0x21 even where the value asked for would have made it
    // writable.
    for (uint8_t a : {0x22, 0x24, 0x00, 0x01}) {
        EXPECT_EQ(dos_set_attributes("C:\\F.TXT", a), 0x1000 + ENOTSUP) << int(a);
        EXPECT_EQ(attributes("C:\\F.TXT"), 0x21) << "unchanged after " << int(a);
    }
    // A read failure of the attribute other than its absence is an error.
    host.getxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
        return errno = EIO, -1;
    };
    uint8_t a = 0;
    EXPECT_EQ(dos_get_attributes("C:\\F.TXT", &a), 30);
}

TEST_F(DosEntries, Delete) {
    write_file(at("data.txt"), "x");
    write_file(at("ro.txt"), "x");
    chmod(at("ro.txt").c_str(), 0444);
    make_dir("d");
    EXPECT_EQ(dos_delete("C:\\DATA.TXT"), 0);
    EXPECT_FALSE(file_exists(at("data.txt")));
    EXPECT_EQ(dos_delete("C:\\DATA.TXT"), 2);
    // POSIX allows unlinking a read-only file in a writable directory, so the refusal cannot be
    // left to the host.
    EXPECT_EQ(dos_delete("C:\\RO.TXT"), 5);
    EXPECT_TRUE(file_exists(at("ro.txt")));
    EXPECT_EQ(dos_delete("C:\\D"), 5);
    EXPECT_EQ(dos_delete("C:\\NODIR\\X"), 3);
    EXPECT_EQ(dos_delete("X:\\X"), 15);
}

TEST_F(DosEntries, MakeAndRemoveDirectories) {
    EXPECT_EQ(dos_mkdir("C:\\NEWDIR"), 0);
    struct stat st {};
    ASSERT_EQ(stat(at("NEWDIR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The directory was created with the capitals it was given, and the lower-case name still
    // finds it: 80, already exists.
    EXPECT_EQ(dos_mkdir("C:\\newdir"), 80);
    EXPECT_EQ(dos_mkdir("C:\\NEWDIR\\INNER"), 0);
    EXPECT_TRUE(file_exists(at("NEWDIR/INNER")));
    EXPECT_EQ(dos_mkdir("C:\\NONE\\INNER"), 3);
    EXPECT_EQ(dos_mkdir("C:\\"), 80);

    write_file(at("f.txt"), "x");
    EXPECT_EQ(dos_rmdir("C:\\NEWDIR"), 5) << "not empty";
    EXPECT_EQ(dos_rmdir("C:\\NEWDIR\\INNER"), 0);
    EXPECT_FALSE(file_exists(at("NEWDIR/INNER")));
    // A file where a directory is wanted gives 3, while a name that does not exist gives 2.
    EXPECT_EQ(dos_rmdir("C:\\F.TXT"), 3);
    EXPECT_EQ(dos_rmdir("C:\\NONE"), 2);
    // 16 is the DOS error for removing the current directory. The root gives it, and so does a
    // path whose ".." leads back to the root.
    EXPECT_EQ(dos_rmdir("C:\\"), 16);
    EXPECT_EQ(dos_rmdir("C:\\NEWDIR\\.."), 16);
    EXPECT_EQ(dos_rmdir("c:\\newdir"), 0);
    EXPECT_TRUE(file_exists(dir.path)) << "the start directory stays";
}

TEST_F(DosEntries, Rename) {
    write_file(at("old.txt"), "contents");
    write_file(at("taken.txt"), "taken");
    make_dir("sub");
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "C:\\SUB\\NEW.TXT"), 0);
    EXPECT_EQ(read_file(at("sub/NEW.TXT")), "contents");
    EXPECT_FALSE(file_exists(at("old.txt")));
    // The host's rename would silently replace an existing target, so the target has to be looked
    // up first. The next line repeats this with the name in mixed case.
    EXPECT_EQ(dos_rename("C:\\SUB\\NEW.TXT", "C:\\TAKEN.TXT"), 5) << "never overwrites";
    EXPECT_EQ(dos_rename("C:\\SUB\\NEW.TXT", "C:\\taken.TXT"), 5);
    EXPECT_EQ(read_file(at("taken.txt")), "taken");
    EXPECT_EQ(dos_rename("C:\\MISSING.TXT", "C:\\X.TXT"), 2);
    EXPECT_EQ(dos_rename("C:\\SUB\\NEW.TXT", "C:\\NODIR\\X.TXT"), 3);
    EXPECT_EQ(dos_rename("C:\\SUB\\NEW.TXT", "C:\\A/B"), 3);
    // Spells the full host path of the test directory as a DOS path on Z:, with backslashes and
    // capitals. The move would stay within one host directory tree, so error 17 comes from the
    // differing drive letters.
    std::string z = "Z:";
    for (char ch : dir.path)
        z += ch == '/' ? '\\' : static_cast<char>(toupper(ch));
    z += "\\MOVED.TXT";
    EXPECT_EQ(dos_rename("C:\\SUB\\NEW.TXT", z.c_str()), 17) << "across drives";
    EXPECT_EQ(dos_rename("C:\\SUB", "C:\\SUB2"), 0) << "directories too";
    EXPECT_TRUE(file_exists(at("SUB2/NEW.TXT")));
    // The root itself cannot be renamed.
    EXPECT_EQ(dos_rename("C:\\", "C:\\ROOT"), 5);
}

} // namespace
