// spoolet against the limits of a real host, as a user meets them: a disk
// that fills, a file size limit, FIFOs and sockets for files, a database
// far too long for the program, a null device, and a reader of standard
// output that has gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_limits.h"

namespace {

const std::string SPOOLET = BIN_DIR "/spoolet";
const std::string P = sign_on("spoolet") + converting("C:\\DATA.DBF", "C:\\DATA.TXT");
constexpr int64_t GiB = int64_t{1} << 30;
// 3000 rows: 84000 bytes of text, written at most 16384 bytes at a time.
constexpr int ROWS = 3000;
constexpr size_t BUFFER = 16384;

// Writes end where the next piece of a line does not fit; with these rows
// of 28 bytes that is always at a line end (585 lines, 16380 bytes), so a
// file that holds only whole writes holds whole lines: how many, or -1.
int whole_lines(const std::string& text) {
    if (text.size() % limits::ROW_LINE != 0) return -1;
    const int n = static_cast<int>(text.size() / limits::ROW_LINE);
    return text == limits::rows_text(n) ? n : -1;
}

TEST(spoolet_host_limits, a_disk_that_fills_keeps_whole_writes) {
    temp_dir dir;
    limits::tiny_disk disk(dir.file("FULL"), "64k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs to be had here (needs root)";
    write_file(dir.file("DATA.DBF"), limits::rows_database(ROWS));
    auto r = limits::run_limited(SPOOLET, {"-O\\FULL\\DATA", "data"}, dir.path);
    EXPECT_EQ(r.out, sign_on("spoolet") + converting("C:\\DATA.DBF", "C:\\FULL\\DATA.TXT") +
                         failure("Writing output file", "Disk full"));
    EXPECT_EQ(r.status, 3);
    const std::string text = read_file(dir.file("FULL/DATA.TXT"));
    EXPECT_GT(whole_lines(text), 0) << "the file ends inside a write: " << text.size() << " bytes";
    EXPECT_GT(text.size(), 65536 - BUFFER);
}

TEST(spoolet_host_limits, a_file_size_limit_is_a_full_disk_not_a_signal) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), limits::rows_database(ROWS));
    auto r = limits::run_limited(SPOOLET, {"data"}, dir.path, 40000);
    EXPECT_EQ(r.out, P + failure("Writing output file", "Disk full"));
    EXPECT_EQ(r.status, 3) << "not 153, the end by SIGXFSZ";
    // Two writes fit below the limit; the third would cross it.
    const std::string text = read_file(dir.file("DATA.TXT"));
    EXPECT_GT(whole_lines(text), 0) << "the file ends inside a write: " << text.size() << " bytes";
    EXPECT_GT(text.size(), 2 * BUFFER - 2 * limits::ROW_LINE);
    EXPECT_LE(text.size(), 2 * BUFFER);
}

TEST(spoolet_host_limits, fifos_and_sockets_are_no_files) {
    const std::string C = "Creating label file C:\\NAMES.LAB\r\n";
    const std::vector<limits::special_case> cases = {
        {"input without a writer",
         "DATA.DBF",
         limits::special::fifo,
         {"data"},
         P + failure("Opening input file", "Invalid file")},
        {"input with a writer",
         "DATA.DBF",
         limits::special::fifo_with_writer,
         {"data"},
         P + failure("Opening input file", "Invalid file")},
        {"output",
         "DATA.TXT",
         limits::special::fifo,
         {"data"},
         P + failure("Creating output file", "Invalid file")},
        {"output someone reads",
         "DATA.TXT",
         limits::special::fifo_with_writer,
         {"data"},
         P + failure("Creating output file", "Invalid file")},
        {"label file",
         "NAMES.LAB",
         limits::special::fifo,
         {"-Lnames", "data"},
         P + C + failure("Creating label file", "Invalid file")},
        {"input socket",
         "DATA.DBF",
         limits::special::socket,
         {"data"},
         P + failure("Opening input file", "Invalid file")},
    };
    limits::expect_refused(SPOOLET, cases, [](const temp_dir& dir, const limits::special_case& c) {
        if (std::string(c.name) != "DATA.DBF")
            write_file(dir.file("DATA.DBF"), header_block() + labels_record({"Key", "Text"}) +
                                                 limits::rows_database(2).substr(56));
    });
}

TEST(spoolet_host_limits, databases_too_long_for_the_program_are_refused_at_open) {
    for (int64_t length : {3 * GiB, 5 * GiB}) {
        SCOPED_TRACE(length);
        temp_dir dir;
        write_file(dir.file("DATA.DBF"), limits::rows_database(2));
        // The header and records stay; the rest of the length is a hole.
        int fd = open(dir.file("DATA.DBF").c_str(), O_WRONLY);
        ASSERT_EQ(ftruncate(fd, length), 0);
        close(fd);
        auto r = limits::run_limited(SPOOLET, {"data"}, dir.path);
        EXPECT_EQ(r.out, P + failure("Opening input file", "Overflow"));
        EXPECT_EQ(r.status, 3);
    }
}

TEST(spoolet_host_limits, the_null_device_still_takes_the_output) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), limits::rows_database(5));
    limits::expect_null_device_takes(SPOOLET, "spoolet", dir, "C:\\DATA.DBF", 5);
}

TEST(spoolet_host_limits, the_standard_output_piped_on_takes_the_output) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), limits::rows_database(ROWS));
    limits::expect_piped_output_takes(SPOOLET, "spoolet", dir, "C:\\DATA.DBF", "OUT.TXT", ROWS);
}

TEST(spoolet_host_limits, a_reader_that_has_gone_ends_nothing) {
    temp_dir dir;
    write_file(dir.file("DATA.DBF"), limits::rows_database(40));
    limits::expect_own_statuses_unread(SPOOLET, dir, {"data"});
    EXPECT_EQ(whole_lines(read_file(dir.file("DATA.TXT"))), 40);
}

} // namespace
