// Where vexdb's outputs go: devices and FIFOs written as a shell's > would,
// links followed to the file that is replaced, permission bits and owners
// kept, files without write permission refused, folders that cannot be
// written to and files of several names written in place, the place checked
// before any input is read, standard output on the input refused, closed
// standard descriptors, and failed writes to standard output.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <thread>

#include "support/host_limits.h"
#include "vexdb_process.h"

namespace {

using names = std::vector<std::string>;

// A character device node like the host's /dev/null (1,3) or /dev/full
// (1,7), made in the test folder; false when the process may not.
bool make_device(const std::string& path, unsigned minor) {
    // The kernel picks the driver by the two numbers, not by the path, so the node acts like the
    // host's wherever it lies. Making one takes privilege, so callers skip their test when this is
    // false.
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// Runs vexdb with standard output opened on the file out (appending, as
// `>> out` does) and standard input, when given, from the file in.
child_result run_redirected(const vexdb_dir& d, const std::vector<std::string>& args,
                            const std::string& out, const std::string& in = "") {
    return run_vexdb_after(
        [&] {
            // There is no O_TRUNC: the tests that put standard output on the input file need its
            // contents to be there still when vexdb starts. Status 123 keeps a failed setup apart
            // from the 0, 1 and 2 of vexdb.
            int o = open(d.file(out).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (o < 0 || dup2(o, STDOUT_FILENO) < 0) _exit(123);
            if (!in.empty()) {
                int i = open(d.file(in).c_str(), O_RDONLY);
                if (i < 0 || dup2(i, STDIN_FILENO) < 0) _exit(123);
            }
        },
        args, d.path);
}

TEST(VexdbOutputs, DevicesAreWrittenAsARedirectionWould) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    d.put("x.csv", SAMPLE_TEXT);
    if (!make_device(d.file("null"), 3) || !make_device(d.file("full"), 7))
        GTEST_SKIP() << "needs root to make device nodes";
    // The null device accepts everything and the full one fails every write with ENOSPC, so the
    // pair shows both that the rows are sent to the device and that a failed write is noticed.
    for (const char* format : {"csv", "jsonl"}) {
        child_result r = d.vexdb({"export", "-q", "-f", format, "-o", "null", "x.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = d.vexdb({"export", "-q", "-f", format, "-o", "full", "x.dbf"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexdb: full: cannot write: No space left on device\n");
    }
    EXPECT_EQ(d.vexdb({"import", "-q", "-o", "null", "x.csv"}).status, 0);
    child_result r = d.vexdb({"import", "-q", "-o", "full", "x.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: full: cannot write: No space left on device\n");
    // Had the output been made as a new file and renamed into place, a regular file would now
    // stand where the node was.
    for (const char* node : {"null", "full"})
        EXPECT_TRUE(S_ISCHR(status_of(d.file(node)).st_mode)) << node;
    // The exact listing also shows that no temporary file was left behind. The other tests here
    // use it in the same way.
    EXPECT_EQ(d.listing(), (names{"full", "null", "x.csv", "x.dbf"}));
}

TEST(VexdbOutputs, AFifoGivesItsReaderTheRows) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    d.put("x.csv", SAMPLE_TEXT);
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0644), 0);
    // The FIFO itself, whatever takes its name: a reader still waiting for
    // a writer after the run is let go through it.
    int fifo = open(d.file("pipe").c_str(), O_PATH);
    ASSERT_GE(fifo, 0);
    // Opening this path reaches the FIFO behind the descriptor, even if another file has taken the
    // name pipe. O_PATH made the descriptor without opening the FIFO for reading or writing, so it
    // does not count as either end.
    const std::string reopen = "/proc/self/fd/" + std::to_string(fifo);
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{"export", "-q", "-o", "pipe", "x.dbf"}, SAMPLE_CSV},
        {{"import", "-q", "-o", "pipe", "x.csv"}, ""},
    };
    for (const auto& [args, expected] : runs) {
        std::string got;
        // Opening a FIFO for reading waits for a writer and the other way round, so the reader
        // needs a thread of its own while vexdb runs.
        std::thread reader([&] { got = read_file(d.file("pipe")); });
        child_result r = d.vexdb(args);
        // If the run never opened the FIFO, the reader is still waiting: opening and closing the
        // write end gives it an end of file, so that join returns. With O_NONBLOCK the open fails
        // at once when nobody is reading, instead of hanging the test.
        int writer = open(reopen.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        reader.join();
        EXPECT_EQ(r.status, 0) << r.err;
        // An empty expected text stands for the import run, whose bytes are compared with what the
        // same import writes to standard output.
        EXPECT_EQ(got,
                  expected.empty() ? d.vexdb({"import", "-q", "-o", "-", "x.csv"}).out : expected);
        EXPECT_TRUE(S_ISFIFO(status_of(d.file("pipe")).st_mode));
    }
    close(fifo);
    EXPECT_EQ(d.listing(), (names{"pipe", "x.csv", "x.dbf"}));
}

TEST(VexdbOutputs, AnOpenDescriptorThroughProcIsWrittenToAsItIs) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    // Standard output is a file here, then a pipe.
    child_result r = d.vexdb({"export", "-q", "-o", "/proc/self/fd/1", "x.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The path leads to whatever descriptor 1 is, so the rows must arrive there just as they would
    // without -o.
    EXPECT_EQ(r.out, SAMPLE_CSV);
    r = limits::run_on_pipe(VEXDB, {"export", "-q", "-o", "/proc/self/fd/1", "x.dbf"}, d.path,
                            true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, SAMPLE_CSV);
    // A file there is written after what it holds, nothing emptied.
    d.put("log", "before\n");
    r = run_redirected(d, {"export", "-q", "-o", "/proc/self/fd/1", "x.dbf"}, "log");
    EXPECT_EQ(r.status, 0) << r.err;
    // Emptying the file on opening would lose the first line, and replacing it would leave the
    // caller's descriptor on a file without a name.
    EXPECT_EQ(d.get("log"), "before\n" + SAMPLE_CSV);
    EXPECT_EQ(d.listing(), (names{"log", "x.dbf"}));
}

TEST(VexdbOutputs, LinksAreFollowedToTheFileThatIsReplaced) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    ASSERT_EQ(mkdir(d.file("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(d.file("sub").c_str(), 0755), 0);
    d.put("real/t.csv", "old contents, longer than the new ones will be ........................");
    // The mode is set once, before the three runs, and each run must pass it on to the file that
    // takes the place of the old one.
    ASSERT_EQ(chmod(d.file("real/t.csv").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/t.csv", d.file("out.csv").c_str()), 0);
    ASSERT_EQ(symlink("out.csv", d.file("chain").c_str()), 0);
    // A relative target counts from the folder of the link. Taken from the working directory
    // instead, ../real would lie outside the test folder.
    ASSERT_EQ(symlink("../real/t.csv", d.file("sub/up").c_str()), 0);
    ASSERT_EQ(symlink("real/new.csv", d.file("dangling").c_str()), 0);
    for (const char* target : {"out.csv", "chain", "sub/up"}) {
        SCOPED_TRACE(target);
        d.put("real/t.csv", "old");
        // The number is read before the run. The old file still exists while its replacement is
        // being made, so the new file cannot have the same inode number.
        ino_t inode = status_of(d.file("real/t.csv")).st_ino;
        child_result r = d.vexdb({"export", "-q", "-o", target, "x.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(d.get("real/t.csv"), SAMPLE_CSV);
        EXPECT_NE(status_of(d.file("real/t.csv")).st_ino, inode) << "replaced by a new file";
        EXPECT_EQ(status_of(d.file("real/t.csv")).st_mode & 07777, 0640u);
    }
    // The link's target does not exist yet, so the file must be made at real/new.csv and the link
    // kept. The input is the CSV that the last run of the loop wrote.
    child_result r = d.vexdb({"import", "-q", "-o", "dangling", "real/t.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("real/new.csv"), d.vexdb({"import", "-q", "-o", "-", "real/t.csv"}).out);
    // A rename onto the link's own name would have replaced the link by a regular file.
    EXPECT_EQ(link_target(d.file("out.csv")), "real/t.csv");
    EXPECT_EQ(link_target(d.file("chain")), "out.csv");
    EXPECT_EQ(link_target(d.file("sub/up")), "../real/t.csv");
    EXPECT_EQ(link_target(d.file("dangling")), "real/new.csv");
    EXPECT_EQ(d.listing(), (names{"chain", "dangling", "out.csv", "real", "sub", "x.dbf"}));
    // The folder of the target is listed as well, since a temporary file for the rename would have
    // been made there.
    EXPECT_EQ(folder_listing(d.file("real")), (names{"new.csv", "t.csv"}));
    EXPECT_EQ(folder_listing(d.file("sub")), (names{"up"}));
}

TEST(VexdbOutputs, TheReplacedFileKeepsItsPermissionBitsAndOwner) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    for (mode_t mode : {0600, 0640, 0604, 0755}) {
        SCOPED_TRACE(mode);
        d.put("out.csv", "old");
        ASSERT_EQ(chmod(d.file("out.csv").c_str(), mode), 0);
        // Giving a file away takes root. For other users the check of the owner is left out and
        // the permission bits are still compared.
        bool owned = running_as_root() && chown(d.file("out.csv").c_str(), NOBODY, NOGROUP) == 0;
        child_result r = d.vexdb({"export", "-q", "-o", "out.csv", "x.dbf"});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st = status_of(d.file("out.csv"));
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (owned) {
            EXPECT_EQ(st.st_uid, NOBODY);
            EXPECT_EQ(st.st_gid, NOGROUP);
        }
        EXPECT_EQ(d.get("out.csv"), SAMPLE_CSV);
    }
    // A new file is made as the umask says.
    child_result r =
        run_vexdb_after([] { umask(027); }, {"export", "-q", "-o", "new.csv", "x.dbf"}, d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // Taking 027 from the usual 0666 leaves 0640: the group loses its write bit and others lose
    // both of theirs.
    EXPECT_EQ(status_of(d.file("new.csv")).st_mode & 07777, 0640u);
    EXPECT_EQ(d.listing(), (names{"new.csv", "out.csv", "x.dbf"}));
}

TEST(VexdbOutputs, AFileWithoutWritePermissionIsRefused) {
    vexdb_dir d;
    open_to_nobody(d);
    d.put("x.dbf", sample_database());
    d.put("x.csv", SAMPLE_TEXT);
    d.put("ro.out", "read only");
    // Replacing a file by rename asks for write permission on the folder, not on the file, so a
    // read-only file would be lost without a check of its own.
    ASSERT_EQ(chmod(d.file("ro.out").c_str(), 0444), 0);
    if (running_as_root()) {
        // The file then belongs to the user vexdb runs as. Even its owner, who could change the
        // mode, must be refused.
        ASSERT_EQ(chown(d.file("ro.out").c_str(), NOBODY, NOGROUP), 0);
    }
    const std::vector<std::string> runs[] = {
        {"export", "-q", "-o", "ro.out", "x.dbf"},
        {"export", "-q", "-f", "jsonl", "-o", "ro.out", "x.dbf"},
        {"export", "-q", "-f", "sqlite", "-o", "ro.out", "x.dbf"},
        {"import", "-q", "-o", "ro.out", "x.csv"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[3]);
        // Root passes over permission bits, so the run has to give up root for the 0444 to count.
        child_result r = run_vexdb_after(become_nobody, args, d.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexdb: ro.out: cannot write: Permission denied\n");
        EXPECT_EQ(d.get("ro.out"), "read only");
        EXPECT_EQ(d.listing(), (names{"ro.out", "x.csv", "x.dbf"}));
    }
}

TEST(VexdbOutputs, AWritableFileInAFolderThatIsNotIsWrittenInPlace) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to give the files to another user";
    vexdb_dir d;
    open_to_nobody(d);
    ASSERT_EQ(mkdir(d.file("locked").c_str(), 0755), 0); // root's: nobody cannot add names
    d.put("x.dbf", sample_database());
    d.put("x.csv", SAMPLE_TEXT);
    // The old text is longer than the output, so writing in place without cutting the file to its
    // new length would leave a tail of it behind.
    d.put("locked/out",
          "old contents, longer than the new ones will be ...........................");
    ASSERT_EQ(chown(d.file("locked/out").c_str(), NOBODY, NOGROUP), 0);
    ino_t inode = status_of(d.file("locked/out")).st_ino;
    child_result r =
        run_vexdb_after(become_nobody, {"export", "-q", "-o", "locked/out", "x.dbf"}, d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("locked/out"), SAMPLE_CSV);
    // The same inode shows that the file itself was rewritten: nobody can write to it but cannot
    // add a temporary file beside it.
    EXPECT_EQ(status_of(d.file("locked/out")).st_ino, inode);
    r = run_vexdb_after(become_nobody, {"import", "-q", "-o", "locked/out", "x.csv"}, d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("locked/out"), d.vexdb({"import", "-q", "-o", "-", "x.csv"}).out);
    EXPECT_EQ(status_of(d.file("locked/out")).st_ino, inode);
    // A new name cannot be made there.
    r = run_vexdb_after(become_nobody, {"export", "-q", "-o", "locked/new", "x.dbf"}, d.path);
    EXPECT_EQ(r.status, 1);
    // The message says create, not write, because here it is the folder that refuses a new name.
    EXPECT_EQ(r.err, "vexdb: locked/new: cannot create: Permission denied\n");
    EXPECT_EQ(folder_listing(d.file("locked")), (names{"out"}));
}

TEST(VexdbOutputs, AFileOfSeveralNamesIsWrittenInPlaceForAllOfThem) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    d.put("x.csv", SAMPLE_TEXT);
    d.put("one",
          "old contents, longer than the new ones will be ..................................");
    // A hard link makes both names lead to one inode. A rename would give the new contents to one
    // name and leave the other with the old ones.
    ASSERT_EQ(link(d.file("one").c_str(), d.file("two").c_str()), 0);
    ino_t inode = status_of(d.file("one")).st_ino;
    child_result r = d.vexdb({"export", "-q", "-o", "two", "x.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The run wrote through one name and the result is read through the other. The import below
    // does it the other way round.
    EXPECT_EQ(d.get("one"), SAMPLE_CSV);
    EXPECT_EQ(status_of(d.file("two")).st_ino, inode);
    EXPECT_EQ(status_of(d.file("two")).st_nlink, 2u);
    r = d.vexdb({"import", "-q", "-o", "one", "x.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("two"), d.vexdb({"import", "-q", "-o", "-", "x.csv"}).out);
    EXPECT_EQ(d.listing(), (names{"one", "two", "x.csv", "x.dbf"}));
    // The input is checked first: a file that is not a database leaves the
    // output as it was.
    d.put("bad.dbf", "not a database file");
    r = d.vexdb({"export", "-q", "-o", "one", "bad.dbf"});
    EXPECT_EQ(r.status, 1);
    // Writing in place has no old file to fall back on, so the output must still hold the import
    // from before when the input turns out to be bad.
    EXPECT_EQ(d.get("two"), d.vexdb({"import", "-q", "-o", "-", "x.csv"}).out);
}

TEST(VexdbOutputs, AWorkbookIsMadeBesideItsTargetAndRenamedIntoPlace) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    ASSERT_EQ(mkdir(d.file("real").c_str(), 0755), 0);
    d.put("real/book.xlsx", "old");
    ASSERT_EQ(chmod(d.file("real/book.xlsx").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/book.xlsx", d.file("book").c_str()), 0);
    child_result r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "book", "x.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Workbooks are zip files, which begin with the letters PK. The rest of the contents is not
    // looked at here.
    EXPECT_TRUE(d.get("real/book.xlsx").starts_with("PK")) << "a zip file";
    EXPECT_EQ(status_of(d.file("real/book.xlsx")).st_mode & 07777, 0640u);
    EXPECT_EQ(link_target(d.file("book")), "real/book.xlsx");
    // Anything but a regular file is refused before the input is read.
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0644), 0);
    // Nobody reads this FIFO, so even opening it for writing would wait. The refusal has to come
    // from its file type.
    r = d.vexdb({"export", "-q", "-f", "xlsx", "-o", "pipe", "x.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexdb: pipe: is not a regular file, as a workbook must be\n");
    EXPECT_EQ(d.listing(), (names{"book", "pipe", "real", "x.dbf"}));
    EXPECT_EQ(folder_listing(d.file("real")), (names{"book.xlsx"}));
}

// One output place that must be refused: what labels the case in a failure, and err is the whole
// of standard error, compared exactly.
struct place_case {
    const char* what;
    std::vector<std::string> args; // the input is in.fifo
    std::string err;
};

TEST(VexdbOutputs, ThePlaceIsCheckedBeforeTheInputIsRead) {
    vexdb_dir d;
    ASSERT_EQ(mkdir(d.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(d.file("in.fifo").c_str(), 0644), 0);
    // Held open for writing and never written: reading it would wait for
    // ever, so each run must fail before it reads.
    int writer = open(d.file("in.fifo").c_str(), O_RDWR);
    // Opened for both reading and writing, a FIFO does not wait for another process on Linux, and
    // this open write end keeps a reader from seeing an end of file.
    ASSERT_GE(writer, 0);
    // 300 characters are more than the 255 bytes that Linux file systems commonly allow for one
    // name.
    const std::string long_name(300, 'n');
    // With --types auto the input is first read for the types, so the place has to be checked
    // before that pass too. A folder given as the SQLite output is worded differently in the two
    // cases: "a file to write" with --types auto, "a database file to write" without.
    const place_case cases[] = {
        {"a name ending in a slash, for one workbook",
         {"export", "-f", "xlsx", "-o", "folder/", "in.fifo"},
         "vexdb: folder/: names a folder; name a file to write\n"},
        {"a folder as the workbook",
         {"export", "-f", "xlsx", "-o", "folder", "in.fifo"},
         "vexdb: folder: is a folder; name a file to write\n"},
        {"a missing folder, before the first read of the types",
         {"export", "--types", "auto", "-o", "missing/x.csv", "in.fifo"},
         "vexdb: missing/x.csv: cannot create: No such file or directory\n"},
        {"a folder as the database, before the first read of the types",
         {"export", "--types", "auto", "-f", "sqlite", "-o", "folder", "in.fifo"},
         "vexdb: folder: is a folder; name a file to write\n"},
        {"a missing folder",
         {"export", "-o", "missing/x.csv", "in.fifo"},
         "vexdb: missing/x.csv: cannot create: No such file or directory\n"},
        {"a missing folder for SQLite",
         {"export", "-f", "sqlite", "-o", "missing/x.db", "in.fifo"},
         "vexdb: missing/x.db: cannot create: No such file or directory\n"},
        {"a name too long",
         {"export", "-o", long_name, "in.fifo"},
         "vexdb: " + long_name + ": cannot create: File name too long\n"},
        {"a name too long for import",
         {"import", "-o", long_name, "in.fifo"},
         "vexdb: " + long_name + ": cannot create: File name too long\n"},
        {"a folder as the database",
         {"export", "-f", "sqlite", "-o", "folder", "in.fifo"},
         "vexdb: folder: is a folder; name a database file to write\n"},
        {"a file in place of a folder",
         {"export", "-o", "in.fifo/x", "in.fifo"},
         "vexdb: in.fifo/x: cannot create: Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        child_result r = run_vexdb_after([] {}, c.args, d.path);
        EXPECT_EQ(r.status, 1) << "142 is a run that read the input first";
        EXPECT_EQ(r.err, c.err);
        // A refused run must leave nothing behind, neither the missing folder nor an empty output
        // file.
        EXPECT_EQ(d.listing(), (names{"folder", "in.fifo"}));
    }
    // The write end stays open until the last case is done. Closed earlier, it would let a run
    // that reads the input go on, and the mistake would not show as a hang.
    close(writer);
}

TEST(VexdbOutputs, AnEmptyOutputNameIsAUsageError) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    d.put("x.csv", SAMPLE_TEXT);
    for (const char* format : {"csv", "jsonl", "sqlite"}) {
        child_result r = d.vexdb({"export", "-f", format, "-o", "", "x.dbf"});
        // An empty name is caught with the options, so it gives the status 2 of a usage error and
        // a hint at the help, not the 1 of a file that cannot be written.
        EXPECT_EQ(r.status, 2) << format;
        EXPECT_EQ(r.err, "vexdb: export: option '-o' needs a value that is not empty\n"
                         "Try 'vexdb export --help'.\n");
    }
    child_result r = d.vexdb({"import", "-o", "", "x.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vexdb: import: option '-o' needs a value that is not empty\n"
                     "Try 'vexdb import --help'.\n");
    EXPECT_EQ(d.listing(), (names{"x.csv", "x.dbf"}));
}

TEST(VexdbOutputs, StandardOutputOnTheInputIsRefused) {
    vexdb_dir d;
    d.put("s.dbf", sample_database());
    d.put("s.csv", SAMPLE_TEXT);
    // Export and import word this differently, "the input file" and "an input file". For import a
    // labels file counts as an input as well.
    const std::string refused =
        "vexdb: standard output: is the input file itself; name another output\n";
    const std::string refused_import =
        "vexdb: standard output: is an input file itself; name another output\n";
    // The redirection appends to the very file being read, so without the refusal the rows would
    // be added to the database.
    child_result r = run_redirected(d, {"export", "-q", "-o", "-", "s.dbf"}, "s.dbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    r = run_redirected(d, {"export", "-q", "-f", "jsonl", "s.dbf"}, "s.dbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    // Here no file name is given at all, so the clash can be found only by comparing the two open
    // descriptors.
    r = run_redirected(d, {"export", "-q", "-"}, "s.dbf", "s.dbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    r = run_redirected(d, {"import", "-q", "-o", "-", "s.csv"}, "s.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused_import);
    // The rows come from s.dbf on standard input. The file that clashes with the output is the one
    // read for --labels.
    r = run_redirected(d, {"import", "-q", "-o", "-", "--labels", "s.csv", "-"}, "s.csv", "s.dbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused_import);
    // A file on standard input that is also the -o file.
    r = run_redirected(d, {"export", "-q", "-o", "s.dbf", "-"}, "other", "s.dbf");
    EXPECT_EQ(r.status, 1);
    // Now the output was named with -o, so the message gives that name instead of standard output.
    EXPECT_EQ(r.err, "vexdb: s.dbf: is the input file itself; name another output\n");
    // Both inputs are compared after the refused runs: the refusal has to come before the first
    // byte is written.
    EXPECT_EQ(d.get("s.dbf"), sample_database());
    EXPECT_EQ(d.get("s.csv"), SAMPLE_TEXT);
    // Another file takes the output.
    r = run_redirected(d, {"export", "-q", "s.dbf"}, "other");
    EXPECT_EQ(r.status, 0) << r.err;
    // The file was created by the redirection of the run before and is opened for appending, so
    // this match also shows that the refused run wrote nothing to it.
    EXPECT_EQ(d.get("other"), SAMPLE_CSV);
    EXPECT_EQ(d.listing(), (names{"other", "s.csv", "s.dbf"}));
}

TEST(VexdbOutputs, ClosedStandardDescriptorsTakeNothingOfTheOutput) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    d.put("bad.dbf", "not a database file");
    d.put("bad.csv", "h\n\xFF\n");
    // The returned function runs after this call is over, so it holds its own copies of fd and in.
    // The input is put on descriptor 0 before fd is closed, and the spare descriptor is closed so
    // that vexdb does not inherit it.
    auto closing = [&](int fd, const std::string& in) {
        return [&d, fd, in] {
            if (!in.empty()) {
                int i = open(d.file(in).c_str(), O_RDONLY);
                if (i < 0 || dup2(i, STDIN_FILENO) < 0) _exit(123);
                close(i);
            }
            // The next file opened takes the lowest free number. With 2 closed, the output could
            // become descriptor 2 and receive the messages meant for standard error.
            close(fd);
        };
    };
    // Standard error closed, the input on standard input: the messages do
    // not land in the output.
    child_result r = run_vexdb_after(closing(2, "x.dbf"), {"export", "-o", "out.csv", "-"}, d.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("out.csv"), SAMPLE_CSV);
    // The input is no database, so there is a message to write while standard error is closed. The
    // listing below shows that none.csv was not left behind either.
    r = run_vexdb_after(closing(2, "bad.dbf"), {"export", "-o", "none.csv", "-"}, d.path);
    EXPECT_EQ(r.status, 1);
    r = run_vexdb_after(closing(2, "bad.csv"), {"import", "-o", "bad.dbf", "-"}, d.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.listing(), (names{"bad.csv", "bad.dbf", "out.csv", "x.dbf"}));
    // Standard output closed: the rows go nowhere, as to /dev/null.
    r = run_vexdb_after(closing(1, ""), {"export", "-q", "x.dbf"}, d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard input closed: an empty input.
    r = run_vexdb_after(closing(0, ""), {"import", "-q", "-o", "empty.dbf", "-"}, d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty input gives a database of the header block alone, without a labels record.
    EXPECT_EQ(d.get("empty.dbf"), header_block());
    EXPECT_EQ(d.listing(), (names{"bad.csv", "bad.dbf", "empty.dbf", "out.csv", "x.dbf"}));
}

TEST(VexdbOutputs, WriteErrorsOnStandardOutputAreReported) {
    vexdb_dir d;
    d.put("x.dbf", sample_database());
    if (!make_device(d.file("full"), 7)) GTEST_SKIP() << "needs root to make device nodes";
    // These runs print reports, help or the version. Exported and imported data on a full device
    // is tested further up.
    const std::vector<std::string> runs[] = {
        {"info", "x.dbf"},    {"info", "--json", "x.dbf"}, {"--help"},         {"--version"},
        {"export", "--help"}, {"import", "--help"},        {"info", "--help"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        child_result r = run_vexdb_after(
            [&] {
                int full = open(d.file("full").c_str(), O_WRONLY);
                if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(123);
            },
            args, d.path);
        // Text this short may stay in a buffer until the program ends, so the final flush must be
        // checked as well, or a lost help text would count as success.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexdb: standard output: No space left on device\n");
    }
}

TEST(VexdbOutputs, AReaderThatLeavesEndsTheRunBySigpipe) {
    vexdb_dir d;
    // The large database gives the two exports many rows to write, while info prints a short
    // report. Both sizes of output must end the same way.
    d.put("big.dbf", limits::rows_database(20000));
    d.put("x.dbf", sample_database());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "-q", "big.dbf"},
          std::vector<std::string>{"export", "-q", "-f", "jsonl", "big.dbf"},
          std::vector<std::string>{"info", "x.dbf"}}) {
        // SIGPIPE is 13 on Linux, so 141 is expected. If the signal were ignored, the write would
        // fail with EPIPE and the run could not end by the signal, as a shell pipeline expects.
        EXPECT_EQ(limits::run_with_closed_output(VEXDB, args, d.path), 128 + SIGPIPE) << args[2];
    }
}

} // namespace
