// DOS names onto host names, through the manager's calls: names that would
// make an entry with a wildcard, the blanks that pad a name, UTF-8 host
// names, and the cost of listing a large folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/folder.h"

namespace {

namespace fs = std::filesystem;

// Host calls that touch names, counted and passed on.
struct call_count {
    // Listing makes separate claims about opendir and readdir, so these have their own counters;
    // open, mkdir, rename and getxattr share other.
    unsigned opendir = 0, readdir = 0, stat = 0, other = 0;
    unsigned total() const { return opendir + readdir + stat + other; }
};
// The hooks capture nothing, so they reach the one shared counter through this function.
call_count& calls() {
    static call_count c;
    return c;
}
// Zeroes the counters and lays a counting hook over seven entries of the host table. Each hook
// counts, then calls the same entry of host_posix, so results stay those of the real host. The
// hooks remain until the caller assigns saved_host to host.
void count_host_calls() {
    calls() = {};
    host.opendir = [](const char* p) {
        ++calls().opendir;
        return host_posix.opendir(p);
    };
    host.readdir = [](DIR* d) {
        ++calls().readdir;
        return host_posix.readdir(d);
    };
    host.stat = [](const char* p, struct stat* st) {
        ++calls().stat;
        return host_posix.stat(p, st);
    };
    host.open = [](const char* p, int f, mode_t m) {
        ++calls().other;
        return host_posix.open(p, f, m);
    };
    host.mkdir = [](const char* p, mode_t m) {
        ++calls().other;
        return host_posix.mkdir(p, m);
    };
    host.rename = [](const char* a, const char* b) {
        ++calls().other;
        return host_posix.rename(a, b);
    };
    host.getxattr = [](const char* p, const char* n, void* v, size_t s) {
        ++calls().other;
        return host_posix.getxattr(p, n, v, s);
    };
}

class HostNames : public LocTest {
  protected:
    std::vector<std::string> folder() const { return folder_entries(dir); }
    // A directory_iterator gives entries in no fixed order, so they are sorted before a test
    // compares them with a literal list. It leaves out . and .. by itself.
    std::vector<std::string> folder_entries_of(const std::string& sub) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(at(sub)))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Joins the names found, each followed by a bar. An empty result means that the open worked
    // and nothing matched, which differs from the text for a failed open.
    std::string listed(const char* pattern) {
        channel h = nullptr;
        if (io_open(&h, pattern, mode_directory) != 0) return "open failed";
        std::string names;
        // Eight characters, a dot, three more and the null: 8 + 1 + 3 + 1 = 13.
        char entry[13];
        while (io_request(h, req_read, entry, nullptr) == 0)
            names += std::string(entry) + "|";
        io_close(h);
        return names;
    }
    std::string read_name(const char* name) {
        channel h = nullptr;
        if (io_open(&h, name, 0) != 0) return "open failed";
        std::string all = read_rest(h);
        io_close(h);
        return all;
    }
    // Gives the error of the open or the write, else 0; a positive write result also becomes 0.
    // The length is cast to 16 bits, so bytes must hold at most 65535 characters.
    err_t write_name(const char* name, const std::string& bytes) {
        channel h = nullptr;
        err_t r = io_open(&h, name, mode_replace | mode_update);
        if (r < 0) return r;
        r = io_write(h, bytes.data(), static_cast<uint16_t>(bytes.size()));
        io_close(h);
        return r < 0 ? r : 0;
    }
};

// --- Wildcards in a name that is to make one entry.

TEST_F(HostNames, AWildcardInANameToMakeIsRefusedBeforeAnyHostCall) {
    // The folder and the source file exist, so the cases within WORK cannot fail because something
    // is missing; the wildcard alone decides them.
    fs::create_directory(at("WORK"));
    write_file(at("WORK/A.TXT"), "a");
    struct {
        const char* what;
        std::function<err_t()> call;
    } cases[] = {
        {"replace *.DBF", [] { return open_err("*.DBF", mode_replace | mode_update); }},
        {"create W?.TXT", [] { return open_err("W?.TXT", mode_create | mode_update); }},
        {"replace in NEW?", [] { return open_err("C:\\NEW?\\X.TXT", mode_replace); }},
        {"text replace", [] { return open_err("\\WORK\\*.LAB", mode_replace | mode_text); }},
        {"unique in W*", [] { return open_err("C:\\W*\\", mode_unique); }},
        {"rename to W?.TXT", [] { return fs_rename("\\WORK\\A.TXT", "\\WORK\\W?.TXT"); }},
        {"rename into NEW*", [] { return fs_rename("\\WORK\\A.TXT", "\\NEW*\\A.TXT"); }},
        {"make NEW?", [] { return fs_make_dir("C:\\NEW?\\"); }},
        {"make WORK\\A*B", [] { return fs_make_dir("C:\\WORK\\A*B"); }},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so that the count belongs to that case only.
        count_host_calls();
        EXPECT_EQ(c.call(), E_BAD_NAME) << c.what;
        // Zero calls means the name is judged as text: for C:\NEW?\X.TXT the host is not even
        // asked whether the folder exists.
        EXPECT_EQ(calls().total(), 0u) << c.what;
        host = saved_host;
    }
    EXPECT_EQ(folder(), (std::vector<std::string>{"WORK"}));
    EXPECT_EQ(folder_entries_of("WORK"), (std::vector<std::string>{"A.TXT"}));
}

TEST_F(HostNames, WildcardsStillFindAndAUniqueNameReplacesThem) {
    fs::create_directory(at("WORK"));
    write_file(at("WORK/A.TXT"), "a");
    EXPECT_EQ(listed("\\WORK\\?.TXT"), "A.TXT|");
    channel h = nullptr;
    // A wildcard is accepted here because the generated name takes the place of the last part. In
    // the folder part, as in C:\W*\, the same mode refuses it.
    ASSERT_EQ(io_open(&h, "\\WORK\\*.*", mode_unique), 0) << "the generated name replaces *.*";
    io_close(h);
    EXPECT_TRUE(file_exists(at("WORK/TEMP.$$A")));
    EXPECT_EQ(open_err("\\WORK\\*.TXT", 0), E_NOT_FOUND) << "opening names no entry by pattern";
}

// A host entry whose name holds a wildcard has no DOS name: it is neither
// listed nor reached by a name that spells it.
TEST_F(HostNames, AHostEntryWithAWildcardInItsNameIsNeverReached) {
    // The host allows ? and * in names, so such entries can exist on disk although a DOS name
    // spelling them reads as a pattern.
    write_file(at("x?.txt"), "hidden");
    fs::create_directory(at("w*"));
    write_file(at("w*/A.TXT"), "hidden");
    EXPECT_EQ(listed("C:\\*.*"), "");
    // A wildcard in the last part gives E_NOT_FOUND, one in the folder part E_NO_DIRECTORY.
    // E_BAD_NAME does not occur, since the wildcard is never in a name to be made; in the rename
    // it stands in the source.
    struct {
        const char* what;
        std::function<err_t()> call;
        err_t want;
    } cases[] = {
        {"open", [] { return open_err("X?.TXT", 0); }, E_NOT_FOUND},
        {"open to update", [] { return open_err("X?.TXT", mode_update); }, E_NOT_FOUND},
        {"delete", [] { return fs_delete("X?.TXT"); }, E_NOT_FOUND},
        {"rename", [] { return fs_rename("X?.TXT", "Y.TXT"); }, E_NOT_FOUND},
        {"open in the folder", [] { return open_err("W*\\A.TXT", 0); }, E_NO_DIRECTORY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.want) << c.what;
    EXPECT_EQ(folder(), (std::vector<std::string>{"w*", "x?.txt"}));
    EXPECT_EQ(read_file(at("x?.txt")), "hidden");
    EXPECT_EQ(read_file(at("w*/A.TXT")), "hidden");
}

// --- Blanks that pad a name.

TEST_F(HostNames, SearchLookupOpenDeleteAndRenameReachTheSamePaddedEntry) {
    write_file(at("C "), "padded");
    EXPECT_EQ(listed("C:\\*.*"), "C|");
    EXPECT_EQ(listed("C:\\C"), "C|");
    EXPECT_EQ(read_name("C"), "padded");
    // Blanks are dropped on both sides: the host's "C " and the caller's "C  " both compare as C.
    EXPECT_EQ(read_name("C  "), "padded");
    file_info info{};
    EXPECT_EQ(fs_info("C", &info), 0);
    EXPECT_EQ(info.size, 6u);
    // The blank before the dot goes as well, so "D .TX" is made as D.TX.
    ASSERT_EQ(fs_rename("C", "D .TX"), 0);
    EXPECT_EQ(folder(), (std::vector<std::string>{"D.TX"})) << "a new name gets no padding";
    EXPECT_EQ(fs_rename("D.TX", "D.TX "), E_EXISTS) << "one name, so it exists";
    ASSERT_EQ(fs_delete("D   .TX "), 0);
    EXPECT_TRUE(folder().empty());
}

// Covers padding on either side: "E " is padded by the caller only, "F.TXT " on the host only, and
// "G .DBF" meets no entry yet.
TEST_F(HostNames, CreatingAPaddedNameReplacesTheEntryOfThatName) {
    write_file(at("E"), "old");
    write_file(at("F.TXT "), "old");
    ASSERT_EQ(write_name("E ", "new"), 0);
    ASSERT_EQ(write_name("F.TXT", "new"), 0);
    ASSERT_EQ(write_name("G .DBF", "new"), 0);
    // An entry that is replaced keeps its host spelling, so "F.TXT " still has its blank, while
    // the new G.DBF is made without one.
    EXPECT_EQ(folder(), (std::vector<std::string>{"E", "F.TXT ", "G.DBF"}));
    EXPECT_EQ(read_file(at("E")), "new");
    EXPECT_EQ(read_file(at("F.TXT ")), "new");
    // mode_create refuses an entry that mode_replace would overwrite, and the padded spelling does
    // not get round that.
    EXPECT_EQ(open_err("E  ", mode_create | mode_update), E_EXISTS);
    fs::create_directory(at("dir "));
    // The folder part of a path follows the same rule: DIR reaches "dir ", with case and blank
    // both ignored.
    EXPECT_EQ(fs_make_dir("C:\\DIR\\SUB\\"), 0);
    EXPECT_EQ(folder_entries_of("dir "), (std::vector<std::string>{"SUB"}));
}

// --- UTF-8 host names.

TEST_F(HostNames, HostNamesAreUtf8AndListedInCodePage850) {
    write_file(at("müller.txt"), "m");
    // The literal is split because a hex escape takes every hex digit after it, and the b and e of
    // "ber" would be swallowed. A lone 0x81 is a continuation byte, so the name is not valid
    // UTF-8.
    write_file(at("\x81"
                  "ber.txt"),
               "not UTF-8");                   // never shown, never reached
    write_file(at("a€.txt"), "no CP850 form"); // likewise
    EXPECT_EQ(listed("C:\\*.*"), "M\x9A"
                                 "LLER.TXT|");
    EXPECT_EQ(listed("C:\\MU*.*"), "M\x9A"
                                   "LLER.TXT|")
        << "patterns match folded";
    // The plain U reaches the entry just as the exact letter does on the next line, where 0x81 is
    // the lower-case ü of code page 850.
    EXPECT_EQ(read_name("MULLER.TXT"), "m");
    EXPECT_EQ(read_name("m\x81ller.txt"), "m");
    // In code page 850 this spells ÜBER.TXT. It would match the raw host byte 0x81 if host names
    // were taken as code page bytes instead of UTF-8.
    EXPECT_EQ(read_name("\x9A"
                        "BER.TXT"),
              "open failed");
    ASSERT_EQ(fs_rename("MULLER.TXT", "S\x9D"
                                      "REN.TXT"),
              0);
    ASSERT_EQ(fs_make_dir("C:\\\x92"
                          "BLE\\"),
              0);
    // The lower-case ç, 0x87, is made on the host as Ç: new names are upper-cased beyond ASCII
    // too.
    ASSERT_EQ(write_name("\x92"
                         "BLE\\\x87"
                         "A.TXT",
                         "x"),
              0);
    // The order is by byte value: S, then a, then 0x81, then 0xC3, the first UTF-8 byte of Æ.
    EXPECT_EQ(folder(), (std::vector<std::string>{"SØREN.TXT", "a€.txt",
                                                  "\x81"
                                                  "ber.txt",
                                                  "ÆBLE"}));
    EXPECT_EQ(folder_entries_of("ÆBLE"), (std::vector<std::string>{"ÇA.TXT"}));
    ASSERT_EQ(fs_delete("SOREN.TXT"), E_NOT_FOUND) << "Ø is a letter of its own";
    // 0x9B is the lower-case ø, so case is still ignored for a letter that does not fold to O.
    ASSERT_EQ(fs_delete("s\x9B"
                        "ren.txt"),
              0);
    EXPECT_FALSE(file_exists(at("SØREN.TXT")));
}

// --- Listing a large folder.

// Listing N entries costs O(N) host calls: the folder is read once, and
// each entry is looked at once.
TEST_F(HostNames, ListingAFolderCostsHostCallsInProportionToItsEntries) {
    // Builds a folder of n files, lists it with the counting hooks in place and returns the
    // counts. Running it for two sizes lets the test measure growth rather than one absolute
    // number.
    auto cost = [this](unsigned n) {
        fs::create_directory(at("BIG" + std::to_string(n)));
        for (unsigned i = 0; i < n; ++i) {
            // The longest name is f5999.txt, so each one fits 8.3 and can be listed.
            int fd =
                ::open(at("BIG" + std::to_string(n) + "/f" + std::to_string(i) + ".txt").c_str(),
                       O_CREAT | O_WRONLY, 0644);
            ::close(fd);
        }
        // The hooks go in after the files are made, so set-up costs nothing in the count.
        count_host_calls();
        std::string pattern = "\\BIG" + std::to_string(n) + "\\*.*";
        channel h = nullptr;
        EXPECT_EQ(io_open(&h, pattern.c_str(), mode_directory), 0);
        unsigned seen = 0;
        char entry[13];
        file_info info{};
        while (io_request(h, req_read, entry, &info) == 0)
            ++seen;
        io_close(h);
        EXPECT_EQ(seen, n + 2) << "with . and ..";
        // A copy, since the next run zeroes the shared counter.
        call_count c = calls();
        host = saved_host;
        return c;
    };
    const unsigned n = 3000;
    call_count one = cost(n);
    EXPECT_LE(one.opendir, 2u);
    // The n files, . and .., and the final null that ends the folder: 3003 reads for 3000 files.
    EXPECT_LE(one.readdir, n + 3);
    EXPECT_LE(one.total(), 4 * n + 16);
    call_count two = cost(2 * n);
    // A cost that grew with the square of the entries would be about four times as high here and
    // break this bound; the 16 allows for fixed costs.
    EXPECT_LE(two.total(), 2 * one.total() + 16) << "twice the entries, twice the calls";
}

} // namespace
