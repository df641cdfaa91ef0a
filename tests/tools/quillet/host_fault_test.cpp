// quillet under failing host calls: each call of a conversion made to fail
// in turn, with the failure line, the status and the bytes left in the
// database file checked byte for byte.
#include <gtest/gtest.h>

#include "support/fault_run.h"

using namespace faults;

namespace {

const std::string H = header_block();
// NAMES.LAB and DATA.TXT, and the records they give.
const std::string LABELS = "Name\r\nTel\r\n";
const std::string TEXT = "ab,c\r\nx,,y\r\nlast\r\n";
const std::string D = labels_record({"Name", "Tel"});
const std::string R1 = data_record({"ab", "c"});
const std::string R2 = data_record({"x", "", "y"});
const std::string R3 = data_record({"last"});
const std::string GOOD = H + D + R1 + R2 + R3;

const std::string P = sign_on("quillet") + converting("C:\\DATA.TXT", "C:\\DATA.DBF");
const std::string U = "Using labels from C:\\NAMES.LAB\r\n";
const std::string DONE = P + U + converted(3);

child_result run_small(const temp_dir& dir, const std::string& plan) {
    write_file(dir.file("NAMES.LAB"), LABELS);
    write_file(dir.file("DATA.TXT"), TEXT);
    return run_faulty("quillet", dir, plan, {"-Lnames", "data"});
}

struct host_case {
    const char* plan;
    std::string out;
    std::optional<std::string> dbf; // nothing: the file must not exist
    int status;
};

// The host calls of the small conversion, in order: create the output
// (open 1, create 1, fstat 1), write the header block (write 1), open the
// label file (open 2, fstat 2, lseek 1 to the end, lseek 2 back, lseek 3
// for the text layer), read it (read 1), close it (close 1), write the
// descriptive record (write 2), open the text file (open 3, fstat 3,
// lseek 4 and 5), read it (read 2), one write per record (writes 3 to 5),
// close input and output (close 2 and 3).
TEST(quillet_host_failures, each_call_of_the_conversion) {
    const std::vector<host_case> table = {
        {"", DONE, GOOD, 0},
        // Creating the database file.
        {"create:1:EACCES", P + failure("Creating output file", "Access to file denied"),
         std::nullopt, 3},
        {"create:1:EMFILE", P + failure("Creating output file", "No system memory left"),
         std::nullopt, 3},
        {"create:1:EIO", P + failure("Creating output file", "Write to file failed"), std::nullopt,
         3},
        {"create:1:EROFS", P + failure("Creating output file", "Access to file denied"),
         std::nullopt, 3},
        {"fstat:1:EIO", P + failure("Creating output file", "Read from file failed"), "", 3},
        // A call that a signal interrupts before it did anything is made
        // again (the next call counted).
        {"create:1:EINTR", DONE, GOOD, 0},
        {"write:1:EINTR", DONE, GOOD, 0},
        {"read:1:EINTR", DONE, GOOD, 0},
        {"write:4:EINTR", DONE, GOOD, 0},
        // The header block.
        {"write:1:ENOSPC", P + failure("Writing output file", "Disk full"), "", 3},
        {"write:1:EDQUOT", P + failure("Writing output file", "Disk full"), "", 3},
        {"write:1:EIO", P + failure("Writing output file", "Write to file failed"), "", 3},
        // A short write is offered the rest again; the host then says why it
        // stopped. Out of room, the part written is taken back.
        {"write:1:short", DONE, GOOD, 0},
        {"write:1:short,write:2:ENOSPC", P + failure("Writing output file", "Disk full"), "", 3},
        {"write:1:short,write:2:EFBIG", P + failure("Writing output file", "Disk full"), "", 3},
        {"write:1:short,write:2:EIO", P + failure("Writing output file", "Write to file failed"),
         H.substr(0, 28), 3},
        {"write:1:short,write:2:ENOSPC,ftruncate:1:EIO",
         P + failure("Writing output file", "Write to file failed"), H.substr(0, 28), 3},
        // The label file.
        {"open:2:ENOENT", P + U + failure("Opening label file", "File does not exist"), H, 3},
        {"open:2:EACCES", P + U + failure("Opening label file", "Access to file denied"), H, 3},
        {"fstat:2:EIO", P + U + failure("Opening label file", "Read from file failed"), H, 3},
        {"lseek:1:EIO", P + U + panic_line(0x20, 0x002), H, 3},
        {"lseek:2:EIO", P + U + panic_line(0x20, 0x001), H, 3},
        {"lseek:3:EIO", P + U + panic_line(0x20, 0x001), H, 3},
        {"read:1:EIO", P + U + failure("Reading label file", "Read from file failed"), H, 3},
        {"read:1:zero", P + U + failure("Label file contained no label records"), H, 3},
        {"read:1+:short", DONE, GOOD, 0},
        {"close:1:EIO", DONE, GOOD, 0},
        // The descriptive record.
        {"write:2:ENOSPC", P + U + failure("Writing output file", "Disk full"), H, 3},
        {"write:2:short,write:3:EDQUOT", P + U + failure("Writing output file", "Disk full"), H, 3},
        {"write:2:short,write:3:EIO",
         P + U + failure("Writing output file", "Write to file failed"), H + D.substr(0, 7), 3},
        // The text file.
        {"open:3:ENOENT", P + U + failure("Opening input file", "File does not exist"), H + D, 3},
        {"open:3:EACCES", P + U + failure("Opening input file", "Access to file denied"), H + D, 3},
        {"lseek:4:EIO", P + U + panic_line(0x20, 0x002), H + D, 3},
        {"lseek:5:EIO", P + U + panic_line(0x20, 0x001), H + D, 3},
        {"read:2:EIO", P + U + failure("Reading input file", "Read from file failed"), H + D, 3},
        {"read:2:EINTR", DONE, GOOD, 0},
        {"read:2:EBADF", P + U + panic_line(0x20, 0x020), H + D, 3},
        {"read:2:zero", P + U + failure("Input file is empty"), H + D, 3},
        {"read:2+:short", DONE, GOOD, 0},
        // A file cut short behind the program's back: what was read is
        // converted, the record in progress ends at the end of the input.
        {"read:2:short,read:3:zero", P + U + converted(2), H + D + R1 + data_record({"x", ""}), 0},
        {"read:2:short,read:3+:zero", P + U + converted(2), H + D + R1 + data_record({"x", ""}), 0},
        // The records.
        {"write:3:ENOSPC", P + U + failure("Writing output file", "Disk full"), H + D, 3},
        {"write:4:ENOSPC", P + U + failure("Writing output file", "Disk full"), H + D + R1, 3},
        {"write:4+:ENOSPC", P + U + failure("Writing output file", "Disk full"), H + D + R1, 3},
        {"write:5:EIO", P + U + failure("Writing output file", "Write to file failed"),
         H + D + R1 + R2, 3},
        {"write:4:short,write:5:ENOSPC", P + U + failure("Writing output file", "Disk full"),
         H + D + R1, 3},
        {"write:4:short,write:5:EIO",
         P + U + failure("Writing output file", "Write to file failed"),
         H + D + R1 + R2.substr(0, 4), 3},
        // Close results are not looked at.
        {"close:2:EIO", DONE, GOOD, 0},
        {"close:3:EIO", DONE, GOOD, 0},
        // Without an exit routine the library cannot start.
        {"atexit:1:EIO", panic_line(0x20, 0x040), std::nullopt, 3},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.plan);
        temp_dir dir;
        auto r = run_small(dir, c.plan);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(file_bytes(dir, "DATA.DBF"), c.dbf)
            << hex(file_bytes(dir, "DATA.DBF").value_or("-"));
        EXPECT_EQ(c.plan[0] != 0, fault_fired(r)) << r.err;
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
    }
}

// 2000 lines of ten bytes: the first read of 16384 bytes ends inside
// line 1639, so a failure of the second read leaves the 1638 records
// before it, and the record in progress is not written.
TEST(quillet_host_failures, second_chunk_of_a_long_text) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "abcdefgh\r\n";
    auto records = [](int n) {
        std::string s = header_block();
        for (int i = 0; i < n; ++i)
            s += data_record({"abcdefgh"});
        return s;
    };
    const std::string p = sign_on("quillet") + converting("C:\\LONG.TXT", "C:\\LONG.DBF");
    const std::vector<host_case> table = {
        {"read:2:EIO", p + failure("Reading input file", "Read from file failed"), records(1638),
         3},
        {"read:1+:short", p + converted(2000), records(2000), 0},
        {"write:1001:ENOSPC", p + failure("Writing output file", "Disk full"), records(999), 3},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.plan);
        temp_dir dir;
        write_file(dir.file("LONG.TXT"), text);
        auto r = run_faulty("quillet", dir, c.plan, {"long"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        auto dbf = file_bytes(dir, "LONG.DBF");
        ASSERT_TRUE(dbf.has_value());
        EXPECT_EQ(dbf->size(), c.dbf->size());
        EXPECT_TRUE(*dbf == *c.dbf);
        EXPECT_TRUE(fault_fired(r)) << r.err;
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
    }
}

// A label file of 1200 bytes takes two reads of the text layer (1024 bytes
// each): the second one failing ends the label step with the header block
// alone in the database file; reads of any size give the same labels.
TEST(quillet_host_failures, second_read_of_a_long_label_file) {
    std::string labels_text;
    std::vector<std::string> labels;
    for (int i = 0; i < 120; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "Label%02d", i % 100);
        labels.push_back(label);
        labels_text += std::string(label) + "\r\n";
    }
    const std::string p = sign_on("quillet") + converting("C:\\DATA.TXT", "C:\\DATA.DBF") +
                          "Using labels from C:\\MANY.LAB\r\n";
    const std::vector<host_case> table = {
        {"read:2:EIO", p + failure("Reading label file", "Read from file failed"), H, 3},
        {"read:1+:short", p + converted(1), H + labels_record(labels) + data_record({"a"}), 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.plan);
        temp_dir dir;
        write_file(dir.file("MANY.LAB"), labels_text);
        write_file(dir.file("DATA.TXT"), "a\r\n");
        auto r = run_faulty("quillet", dir, c.plan, {"-Lmany", "data"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(file_bytes(dir, "DATA.DBF"), c.dbf);
        EXPECT_TRUE(fault_fired(r)) << r.err;
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
    }
}

// Every call of every kind made to fail in turn, until the conversion no
// longer reaches a call of that number: the program either ends normally
// with the whole file, or prints a failure line or a panic and leaves a
// database file that is a beginning of the whole one.
TEST(quillet_host_failures, every_call_in_turn) {
    sweep_plans([](const std::string& plan) {
        SCOPED_TRACE(plan);
        temp_dir dir;
        auto r = run_small(dir, plan);
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
        if (!fault_fired(r)) {
            EXPECT_EQ(r.out, DONE);
            return false;
        }
        auto dbf = file_bytes(dir, "DATA.DBF");
        if (r.status == 0) {
            EXPECT_EQ(r.out, DONE);
            EXPECT_EQ(dbf, GOOD);
            return true;
        }
        EXPECT_TRUE(ended_with_failure(r, P)) << r.out;
        if (dbf) {
            EXPECT_TRUE(is_prefix(*dbf, GOOD)) << hex(*dbf);
        }
        return true;
    });
}

} // namespace
