// quillet against the limits of a real host, as a user meets them: a disk
// that fills, a file size limit, FIFOs and sockets for files, text files
// far too long for the program, a null device, and a reader of standard
// output that has gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records.h"
#include "support/host_limits.h"

namespace {

// BIN_DIR is a string literal from the build, joined to the name at compile time. These tests run
// the built programs and not functions linked into the test.
const std::string QUILLET = BIN_DIR "/quillet";
const std::string SPOOLET = BIN_DIR "/spoolet";
// The lines printed before any failure when the default names are used. Tests that pass -O build
// their own, because the output path in them differs.
const std::string P = sign_on("quillet") + converting("C:\\DATA.TXT", "C:\\DATA.DBF");
// The 64-bit type matters for the multiples used below: 2 * GiB would already overflow a 32-bit
// int.
constexpr int64_t GiB = int64_t{1} << 30;
// 3000 rows: 87056 bytes of database, more than the tiny disk holds.
constexpr int ROWS = 3000;

// The number of whole records a database file holds, or -1 when it ends
// inside one or is not what the text gives.
int whole_records(const std::string& dbf) {
    // 56 bytes stand before the first row. The size test has to come first: size() is unsigned, so
    // for a shorter file the subtraction would wrap to a huge number.
    if (dbf.size() < 56 || (dbf.size() - 56) % limits::ROW_RECORD != 0) return -1;
    const int n = static_cast<int>((dbf.size() - 56) / limits::ROW_RECORD);
    // A fitting length is not enough. The whole file is compared with the database that n rows
    // give, so wrong bytes also yield -1. A file with no rows yields 0.
    return dbf == limits::rows_database(n) ? n : -1;
}

TEST(quillet_host_limits, a_disk_that_fills_keeps_whole_records_that_spoolet_reads_back) {
    temp_dir dir;
    // Declared after dir and therefore destroyed before it, so the disk is gone when the directory
    // that holds it is cleaned up.
    limits::tiny_disk disk(dir.file("FULL"), "64k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs to be had here (needs root)";
    // The text lies outside the tiny disk, so only the output can run out of room.
    write_file(dir.file("DATA.TXT"), limits::rows_text(ROWS));
    auto r = limits::run_limited(QUILLET, {"-O\\FULL\\DATA", "data"}, dir.path);
    EXPECT_EQ(r.out, sign_on("quillet") + converting("C:\\DATA.TXT", "C:\\FULL\\DATA.DBF") +
                         failure("Writing output file", "Disk full"));
    EXPECT_EQ(r.status, 3);
    const std::string dbf = read_file(dir.file("FULL/DATA.DBF"));
    const int n = whole_records(dbf);
    // 64 KiB hold at most (65536 - 56) / 29 = 2257 whole records. The bounds are loose, so the
    // exact number does not matter, but the -1 for a cut record fails here.
    EXPECT_GT(n, 2000) << "the file ends inside a record: " << dbf.size() << " bytes";
    EXPECT_LT(n, ROWS);

    // Copied off the full disk, because spoolet writes its text file beside the input and would
    // find no room there.
    write_file(dir.file("BACK.DBF"), dbf);
    auto back = limits::run_limited(SPOOLET, {"back"}, dir.path);
    EXPECT_EQ(back.out, sign_on("spoolet") + converting("C:\\BACK.DBF", "C:\\BACK.TXT") +
                            converted(static_cast<unsigned>(n)));
    EXPECT_EQ(back.status, 0);
    // The text that comes back has to be exactly the first n rows, which shows that the records
    // kept are readable as well as whole.
    EXPECT_EQ(read_file(dir.file("BACK.TXT")), limits::rows_text(n));
}

TEST(quillet_host_limits, a_disk_with_no_entry_left_is_full_at_the_create) {
    temp_dir dir;
    limits::tiny_disk disk(dir.file("FULL"), "64k", 1); // its root takes the only one
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs to be had here (needs root)";
    write_file(dir.file("DATA.TXT"), limits::rows_text(2));
    auto r = limits::run_limited(QUILLET, {"-O\\FULL\\DATA", "data"}, dir.path);
    EXPECT_EQ(r.out, sign_on("quillet") + converting("C:\\DATA.TXT", "C:\\FULL\\DATA.DBF") +
                         failure("Creating output file", "Disk full"));
    EXPECT_EQ(r.status, 3);
    // The create itself fails, so not even an empty file is left, unlike a failure at a later
    // write.
    EXPECT_FALSE(file_exists(dir.file("FULL/DATA.DBF")));
}

TEST(quillet_host_limits, a_file_size_limit_is_a_full_disk_not_a_signal) {
    temp_dir dir;
    write_file(dir.file("DATA.TXT"), limits::rows_text(ROWS));
    // The last argument limits the size of the files the program may write, in bytes.
    auto r = limits::run_limited(QUILLET, {"data"}, dir.path, 20000);
    EXPECT_EQ(r.out, P + failure("Writing output file", "Disk full"));
    // A shell-style status for a signal is 128 plus its number, and SIGXFSZ is 25 on Linux.
    EXPECT_EQ(r.status, 3) << "not 153, the end by SIGXFSZ";
    // 56 + 687 * 29 = 19979 bytes; the 688th record would cross the limit.
    EXPECT_EQ(whole_records(read_file(dir.file("DATA.DBF"))), 687);
}

// Opening a FIFO with nobody at the other end normally blocks, so those cases would hang if the
// program simply opened the name. With a partner present the open could succeed, and the refusal
// has to come from the kind of file.
TEST(quillet_host_limits, fifos_and_sockets_are_no_files) {
    const std::vector<limits::special_case> cases = {
        {"input without a writer",
         "DATA.TXT",
         limits::special::fifo,
         {"data"},
         P + failure("Opening input file", "Invalid file")},
        {"input with a writer",
         "DATA.TXT",
         limits::special::fifo_with_writer,
         {"data"},
         P + failure("Opening input file", "Invalid file")},
        {"output",
         "DATA.DBF",
         limits::special::fifo,
         {"data"},
         P + failure("Creating output file", "Invalid file")},
        {"output someone reads",
         "DATA.DBF",
         limits::special::fifo_with_writer,
         {"data"},
         P + failure("Creating output file", "Invalid file")},
        {"label file",
         "NAMES.LAB",
         limits::special::fifo,
         {"-Lnames", "data"},
         P + "Using labels from C:\\NAMES.LAB\r\n" + failure("Opening label file", "Invalid file")},
        {"input socket",
         "DATA.TXT",
         limits::special::socket,
         {"data"},
         P + failure("Opening input file", "Invalid file")},
    };
    limits::expect_refused(QUILLET, cases, [](const temp_dir& dir, const limits::special_case& c) {
        // The text file is needed in each case, but when DATA.TXT is itself the special file,
        // writing it here would get in the way of the test.
        if (std::string(c.name) != "DATA.TXT")
            write_file(dir.file("DATA.TXT"), limits::rows_text(2));
    });
}

TEST(quillet_host_limits, text_files_too_long_for_the_program_are_refused_at_open) {
    // 2 GiB is the first length past a signed 32-bit number. 4 GiB and 5 GiB cut down to 32 bits
    // become 0 and 1 GiB, so a check made on the shortened value would let them pass.
    for (int64_t length : {2 * GiB, 3 * GiB, 4 * GiB, 5 * GiB}) {
        SCOPED_TRACE(length);
        temp_dir dir;
        // A sparse file has the length without taking up the disk space, so the test stays quick
        // and small.
        ASSERT_TRUE(limits::make_sparse(dir.file("DATA.TXT"), length));
        auto r = limits::run_limited(QUILLET, {"data"}, dir.path);
        EXPECT_EQ(r.out, P + failure("Opening input file", "Overflow"));
        EXPECT_EQ(r.status, 3);
    }
    temp_dir dir;
    // The text is an ordinary one here, so the overflow can come only from the label file.
    write_file(dir.file("DATA.TXT"), limits::rows_text(2));
    ASSERT_TRUE(limits::make_sparse(dir.file("NAMES.LAB"), 5 * GiB));
    auto r = limits::run_limited(QUILLET, {"-Lnames", "data"}, dir.path);
    EXPECT_EQ(r.out, P + "Using labels from C:\\NAMES.LAB\r\n" +
                         failure("Opening label file", "Overflow"));
    EXPECT_EQ(r.status, 3);
}

TEST(quillet_host_limits, the_null_device_still_takes_the_output) {
    temp_dir dir;
    write_file(dir.file("DATA.TXT"), limits::rows_text(5));
    limits::expect_null_device_takes(QUILLET, "quillet", dir, "C:\\DATA.TXT", 5);
}

TEST(quillet_host_limits, the_standard_output_piped_on_takes_the_output) {
    temp_dir dir;
    write_file(dir.file("DATA.TXT"), limits::rows_text(ROWS));
    // 3000 rows give 87056 bytes, more than the 64 KiB a Linux pipe holds by default, so the
    // program has to keep writing while the other end reads.
    limits::expect_piped_output_takes(QUILLET, "quillet", dir, "C:\\DATA.TXT", "OUT.DBF", ROWS);
}

TEST(quillet_host_limits, a_reader_that_has_gone_ends_nothing) {
    temp_dir dir;
    write_file(dir.file("DATA.TXT"), limits::rows_text(40));
    limits::expect_own_statuses_unread(QUILLET, dir, {"data"});
    // The conversion has to finish although nobody reads its messages: all 40 rows are in the
    // file.
    EXPECT_EQ(whole_records(read_file(dir.file("DATA.DBF"))), 40);
}

} // namespace
