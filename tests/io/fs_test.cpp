// The filing-system manager: the node list, resolution and its order of
// precedence, fs_parse, and the client calls reaching their slots.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fakes.h"
#include "runtime/str.h"

namespace {

using FsManager = IoTest;

// result is 0 for a node found, 1 for a name without prefix, and negative for a prefix no node
// has; node is null in the last two.
struct find_case {
    const char* name;
    err_t result;
    fs_node* node;
};

class FsFind : public IoTest, public testing::WithParamInterface<find_case> {};

TEST_P(FsFind, TellsPrefixFromNoPrefixAndFindsTheNode) {
    const find_case c = GetParam();
    fs_node* found = nullptr;
    EXPECT_EQ(fs_find(c.name, &found), c.result) << c.name;
    EXPECT_EQ(found, c.node) << c.name;
}

// What decides is a double colon right after three characters. A:B::X has one and counts as an
// unknown prefix although a colon comes earlier; TS::X has it after two, so it counts as no
// prefix. Case does not matter: aLt:: finds ALT.
INSTANTIATE_TEST_SUITE_P(
    Names, FsFind,
    testing::Values(find_case{"TST::\\A.TXT", 0, &tst_fs.node},
                    find_case{"tst::a", 0, &tst_fs.node}, find_case{"aLt::", 0, &alt_fs.node},
                    find_case{"ABC::A.TXT", E_NO_FILING_SYSTEM, nullptr},
                    find_case{"A:B::X", E_NO_FILING_SYSTEM, nullptr}, find_case{"TST:", 1, nullptr},
                    find_case{"TST:A.TXT", 1, nullptr}, find_case{"TS::X", 1, nullptr},
                    find_case{"TST", 1, nullptr}, find_case{"", 1, nullptr},
                    find_case{"C:\\X.TXT", 1, nullptr}));

// The copy keeps the callbacks of tst_fs, so its installs are counted there.
fs_node spare_node(const char* prefix) {
    fs_node n = tst_fs.node;
    n.next = nullptr;
    str_copy(n.prefix, sizeof n.prefix, prefix);
    return n;
}

// The refused twin must not reach its install callback, so the count stays 0; tSt:: shows that
// prefixes are compared without regard to case.
TEST_F(FsManager, AddPutsNewNodesFirstAndRefusesAnInstalledPrefix) {
    EXPECT_EQ(fs_node_list, &tst_fs.node);
    EXPECT_EQ(tst_fs.node.next, &alt_fs.node);
    fs_node twin = spare_node("tSt::");
    EXPECT_EQ(fs_add(&twin), E_EXISTS);
    EXPECT_EQ(tst_fs.installs, 0);
    EXPECT_EQ(fs_node_list, &tst_fs.node);

    fs_node other = spare_node("NEW::");
    EXPECT_EQ(fs_add(&other), 0);
    EXPECT_EQ(tst_fs.installs, 1); // the spare node shares the test callbacks
    EXPECT_EQ(fs_node_list, &other);
    EXPECT_EQ(other.next, &tst_fs.node);
    // other is a local, so it has to leave the list before the test returns; TearDown removes just
    // TST and ALT.
    EXPECT_EQ(fs_remove("NEW"), 0);
    EXPECT_EQ(fs_node_list, &tst_fs.node);
}

// alt_fs.removes tells the outcomes apart: a refusal counts 1 and leaves the links as they were, a
// success counts 2 and unlinks, and a name not in the list adds nothing.
TEST_F(FsManager, RemoveUnlinksAnyNodeAndHonoursARefusal) {
    EXPECT_EQ(fs_remove("XYZ"), E_NOT_FOUND);
    EXPECT_EQ(fs_remove("TS"), E_NOT_FOUND);
    alt_fs.remove_result = E_IN_USE;
    EXPECT_EQ(fs_remove("alt"), E_IN_USE);
    EXPECT_EQ(alt_fs.removes, 1);
    EXPECT_EQ(tst_fs.node.next, &alt_fs.node);
    alt_fs.remove_result = 0;
    EXPECT_EQ(fs_remove("ALT"), 0); // the last node of the list
    EXPECT_EQ(tst_fs.node.next, nullptr);
    EXPECT_EQ(fs_find("ALT::X", nullptr), E_NO_FILING_SYSTEM);
    EXPECT_EQ(fs_remove("ALT"), E_NOT_FOUND);
    EXPECT_EQ(alt_fs.removes, 2);
}

struct resolve_case {
    const char* name;
    const char* def;
    err_t result;
    fake_fs* fs;
    const char* seen_name; // what the parse slot got
    const char* seen_def;
    const char* seen_path;
    const char* full;
};

class FsResolve : public IoTest, public testing::WithParamInterface<resolve_case> {};

// A failed resolution has to leave the full name as it was and call no parse slot. The empty
// parse_name proves the second part: SetUp resets it, and a call would have recorded the name it
// got.
TEST_P(FsResolve, TakesTheNodeFromNameThenDefaultNameThenDefaultPath) {
    const resolve_case c = GetParam();
    fs_node* node = nullptr;
    str_copy(fs_full_name, sizeof fs_full_name, "untouched");
    EXPECT_EQ(fs_resolve(c.name, c.def, &node), c.result);
    if (c.result < 0) {
        EXPECT_STREQ(fs_full_name, "untouched");
        EXPECT_EQ(tst_fs.parse_name, "");
        EXPECT_EQ(alt_fs.parse_name, "");
        return;
    }
    EXPECT_EQ(node, &c.fs->node);
    EXPECT_EQ(c.fs->parse_name, c.seen_name);
    EXPECT_EQ(c.fs->parse_def, c.seen_def);
    EXPECT_EQ(c.fs->parse_path, c.seen_path);
    EXPECT_STREQ(fs_full_name, c.full);
    EXPECT_EQ(fs_name_parts.prefix, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, FsResolve,
    testing::Values(
        // The name's own prefix.
        resolve_case{"TST::\\A\\F.TXT", nullptr, 0, &tst_fs, "\\A\\F.TXT", "(null)", "\\WORK\\",
                     "TST::\\A\\F.TXT"},
        resolve_case{"tst::x", nullptr, 0, &tst_fs, "x", "(null)", "\\WORK\\", "TST::\\WORK\\X"},
        // The default path names another node: the driver does not get it.
        resolve_case{"ALT::f.txt", nullptr, 0, &alt_fs, "f.txt", "(null)", "(null)", "ALT::F.TXT"},
        // No prefix: the default name's node, else the default path's.
        resolve_case{"f", "ALT::\\D\\X.DBF", 0, &alt_fs, "f", "\\D\\X.DBF", "(null)",
                     "ALT::\\D\\F.DBF"},
        resolve_case{"f", ".txt", 0, &tst_fs, "f", ".txt", "\\WORK\\", "TST::\\WORK\\F.TXT"},
        resolve_case{"f", "d.lab", 0, &tst_fs, "f", "d.lab", "\\WORK\\", "TST::\\WORK\\F.LAB"},
        resolve_case{"f", nullptr, 0, &tst_fs, "f", "(null)", "\\WORK\\", "TST::\\WORK\\F"},
        // The name's prefix wins; the default name loses its own prefix.
        resolve_case{"TST::f", "ALT::\\D\\X.DBF", 0, &tst_fs, "f", "\\D\\X.DBF", "\\WORK\\",
                     "TST::\\D\\F.DBF"},
        // ... unless that prefix names no node: then it is passed on whole.
        resolve_case{"TST::f", "XYZ::.DBF", 0, &tst_fs, "f", "XYZ::.DBF", "\\WORK\\",
                     "TST::\\WORK\\F.DBF"},
        resolve_case{"f", "XYZ::.DBF", E_NO_FILING_SYSTEM, nullptr, "", "", "", ""},
        resolve_case{"ABC::f", ".TXT", E_NO_FILING_SYSTEM, nullptr, "", "", "", ""},
        resolve_case{"ABC::f", "TST::.TXT", E_NO_FILING_SYSTEM, nullptr, "", "", "", ""}));

// f has no prefix and g.txt adds none, so the choice falls to the default path, whose XYZ is not
// installed. TearDown puts the saved path back.
TEST_F(FsManager, ADefaultPathWhoseNodeIsGoneGives19) {
    str_copy(fs_default_path, sizeof fs_default_path, "XYZ::\\WORK\\");
    EXPECT_EQ(fs_resolve("f", nullptr, nullptr), E_NO_FILING_SYSTEM);
    EXPECT_EQ(fs_resolve("f", "g.txt", nullptr), E_NO_FILING_SYSTEM);
    EXPECT_EQ(fs_resolve("TST::f", nullptr, nullptr), 0); // a prefix of its own still works
    EXPECT_EQ(tst_fs.parse_path, "(null)");
    // A default path without any prefix designates no node either.
    fs_default_path[0] = '\0';
    EXPECT_EQ(fs_resolve("f", nullptr, nullptr), E_NO_FILING_SYSTEM);
}

TEST_F(FsManager, ParseCopiesTheWholeFullNameAndTheParts) {
    fs_name out;
    std::memset(out, 0xEE, sizeof out);
    name_parts parts;
    std::memset(&parts, 0xEE, sizeof parts);
    ASSERT_EQ(fs_parse("data", "ALT::\\IN\\X.TXT", out, &parts), 0);
    EXPECT_STREQ(out, "ALT::\\IN\\DATA.TXT");
    // Compares the whole buffers, so the bytes after the terminator have to be copied as well.
    EXPECT_EQ(std::memcmp(out, fs_full_name, sizeof out), 0);
    // ALT:: is 5 long, there is no drive, \IN\, DATA and .TXT are 4 each, and no wildcard flag is
    // set.
    const name_parts want = {5, 0, 4, 4, 4, 0};
    EXPECT_EQ(std::memcmp(&parts, &want, sizeof parts), 0);

    ASSERT_EQ(fs_parse("TST::\\W\\*.?x", nullptr, out, nullptr), 0);
    EXPECT_STREQ(out, "TST::\\W\\*.?X");
    // Name and extension both hold a wildcard, so the flags add up to 1 + 2 + 4.
    EXPECT_EQ(fs_name_parts.flags, 7);
}

// The two failures come from different stages: A|B finds its node and is refused by the driver's
// parse, while ABC::A finds no node. Neither may touch out or parts, which the 0xEE fill would
// reveal.
TEST_F(FsManager, ParseLeavesItsOutputsAloneOnFailure) {
    fs_name out;
    std::memset(out, 0xEE, sizeof out);
    name_parts parts;
    std::memset(&parts, 0xEE, sizeof parts);
    EXPECT_EQ(fs_parse("A|B", nullptr, out, &parts), E_BAD_NAME);
    EXPECT_EQ(fs_parse("ABC::A", nullptr, out, &parts), E_NO_FILING_SYSTEM);
    for (unsigned char b : out)
        ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(parts.prefix, 0xEE);
    EXPECT_EQ(parts.flags, 0xEE);
}

struct call_case {
    const char* what;
    std::function<err_t()> call;
    int slot;
    const char* arg; // what the slot recorded besides the name
};

class FsClientCall : public IoTest, public testing::WithParamInterface<call_case> {};

// The names point at ALT while the default path points at TST, so a last_slot of -1 in tst_fs
// shows that the call went to the node of the name.
TEST_P(FsClientCall, ResolvesThenCallsItsSlotWithTheResolvedName) {
    const call_case& c = GetParam();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(alt_fs.last_slot, c.slot);
    EXPECT_EQ(alt_fs.slot_name, "\\D\\F.TXT");
    EXPECT_EQ(alt_fs.slot_arg, c.arg);
    EXPECT_EQ(tst_fs.last_slot, -1);

    // The slot's failure comes back unchanged.
    alt_fs.slot_result = E_ACCESS_DENIED;
    // Slot 8 answers by the name and ignores slot_result, so it cannot be made to fail this way.
    if (c.slot != 8) {
        EXPECT_EQ(c.call(), E_ACCESS_DENIED);
    }
}

// At namespace scope because the lambdas below capture nothing and run after the case list has
// been built.
file_info finfo;
volume_info vinfo;
fs_name edited;

// The new name of a rename loses its prefix but is otherwise passed as written: n.txt stays in
// lower case and gets no directory, while the old name is resolved to \D\F.TXT.
INSTANTIATE_TEST_SUITE_P(
    Slots, FsClientCall,
    testing::Values(
        call_case{"rename", [] { return fs_rename("ALT::\\d\\f.txt", "TST::n.txt"); }, 1, "n.txt"},
        call_case{"renameBare", [] { return fs_rename("ALT::\\d\\f.txt", "x\\n"); }, 1, "x\\n"},
        call_case{"delete", [] { return fs_delete("ALT::\\d\\f.txt"); }, 2, ""},
        call_case{"info", [] { return fs_info("alt::\\d\\f.txt", &finfo); }, 3, ""},
        call_case{"attributes", [] { return fs_set_attributes("ALT::\\d\\f.txt", 3, 5); }, 4,
                  "3/5"},
        call_case{"makeDir", [] { return fs_make_dir("ALT::\\d\\f.txt"); }, 6, ""},
        call_case{"volume", [] { return fs_volume_info("ALT::\\d\\f.txt", &vinfo); }, 7, ""},
        call_case{"checkPath", [] { return fs_check_path("ALT::\\d\\f.txt"); }, 8, ""},
        call_case{"pathEdit", [] { return fs_path_edit("ALT::\\d\\f.txt", edited, 3, "arg"); }, 10,
                  "arg"},
        call_case{"setTime", [] { return fs_set_time("ALT::\\d\\f.txt", 123456); }, 11, "123456"}),
    [](const testing::TestParamInfo<call_case>& i) { return std::string(i.param.what); });

TEST_F(FsManager, ClientCallsStopAtAFailedResolution) {
    file_info info;
    EXPECT_EQ(fs_delete("ABC::X"), E_NO_FILING_SYSTEM);
    EXPECT_EQ(fs_info("A|B", &info), E_BAD_NAME);
    EXPECT_EQ(fs_rename("ABC::X", "Y"), E_NO_FILING_SYSTEM);
    EXPECT_EQ(tst_fs.last_slot, -1);
    // The new name of a rename may not name a missing node either.
    EXPECT_EQ(fs_rename("X", "ABC::Y"), E_NO_FILING_SYSTEM);
    // X alone resolves to TST, so this shows that the new name is checked before the slot is
    // called.
    EXPECT_EQ(tst_fs.last_slot, -1);
}

TEST_F(FsManager, SystemInfoOnlySelectsTheNode) {
    fs_system_info_record rec = {};
    EXPECT_EQ(fs_system_info("ALT::", &rec), 0);
    EXPECT_EQ(alt_fs.last_slot, 9);
    EXPECT_EQ(rec.words[0], 2);
    EXPECT_EQ(rec.words[1], 7);
    EXPECT_EQ(fs_system_info("ABC::", &rec), E_NO_FILING_SYSTEM);
}

TEST_F(FsManager, PathEditPutsThePrefixBeforeTheDriversTextAndCutsIt) {
    fs_name out;
    ASSERT_EQ(fs_path_edit("f.txt", out, 2, "x"), 0);
    EXPECT_STREQ(out, "TST::EDIT(2,x):\\WORK\\F.TXT");

    // A driver text that fills its whole buffer: the result is cut, not overrun.
    const std::string long_arg(200, 'a');
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(fs_path_edit("f.txt", out, 2, long_arg.c_str()), 0);
    EXPECT_EQ(std::strlen(out), NAME_MAX_BYTES - 1u);
    // Five characters of prefix, seven of EDIT(2, and four of the argument make 16: the text is
    // cut at its end, not at its front.
    EXPECT_EQ(std::string(out, 16), "TST::EDIT(2,aaaa");
}

TEST_F(FsManager, SetDefaultPathKeepsPrefixDriveAndDirectory) {
    fs_name path;
    ASSERT_EQ(fs_set_default_path("TST::\\TMP\\A.TXT"), 0);
    EXPECT_EQ(tst_fs.last_slot, 8);
    ASSERT_EQ(fs_get_default_path(path), 0);
    EXPECT_STREQ(path, "TST::\\TMP\\");

    // A directory that does not exist leaves the path alone.
    EXPECT_EQ(fs_set_default_path("\\BAD\\X"), E_NO_DIRECTORY);
    EXPECT_EQ(fs_set_default_path("ABC::\\X\\"), E_NO_FILING_SYSTEM);
    ASSERT_EQ(fs_get_default_path(path), 0);
    EXPECT_STREQ(path, "TST::\\TMP\\");

    // The name and extension are dropped; a name without a directory gets
    // the one of the current path from the driver.
    ASSERT_EQ(fs_set_default_path("ALT::\\Q\\R.S"), 0);
    EXPECT_STREQ(fs_default_path, "ALT::\\Q\\");
    ASSERT_EQ(fs_set_default_path("ALT::name"), 0);
    EXPECT_STREQ(fs_default_path, "ALT::\\Q\\");
}

} // namespace
