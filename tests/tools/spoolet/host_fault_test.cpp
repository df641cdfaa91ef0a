// spoolet under failing host calls: each call of a conversion made to fail
// in turn, with the failure line, the status and the bytes left in the
// text file and the label file checked byte for byte.
#include <gtest/gtest.h>

#include "support/fault_run.h"

using namespace faults;

namespace {

const std::string DBF = header_block() + labels_record({"Name", "Tel"}) + data_record({"ab", "c"}) +
                        data_record({"x", "", "y"}) + data_record({"last"});
const std::string TEXT = "ab,c\r\nx,,y\r\nlast\r\n";
const std::string LABELS = "Name\r\nTel\r\n";

const std::string P = sign_on("spoolet") + converting("C:\\DATA.DBF", "C:\\DATA.TXT");
const std::string C = "Creating label file C:\\NAMES.LAB\r\n";
const std::string DONE = P + C + converted(3);

struct host_case {
    const char* plan;
    std::string out;
    std::optional<std::string> txt; // nothing: the file must not exist
    std::optional<std::string> lab;
    int status;
};

void check(const host_case& c, const temp_dir& dir, const child_result& r, const char* txt_name) {
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    auto txt = file_bytes(dir, txt_name);
    EXPECT_EQ(txt.has_value(), c.txt.has_value());
    if (txt && c.txt) {
        EXPECT_EQ(txt->size(), c.txt->size());
        EXPECT_TRUE(*txt == *c.txt);
    }
    EXPECT_EQ(file_bytes(dir, "NAMES.LAB"), c.lab);
    EXPECT_TRUE(fault_fired(r)) << r.err;
    EXPECT_FALSE(sanitizer_report(r)) << r.err;
}

// The host calls of the small conversion, in order: create the text file
// (open 1, create 1, fstat 1), open the database file (open 2, fstat 2,
// lseek 1 to the end, lseek 2 back), read it (read 1), create the label
// file (open 3, create 2, fstat 3, lseek 3 for the text layer), one write
// per label (writes 1 and 2), close it (close 1), close the database file
// (close 2), flush the text (write 3), close it (close 3).
TEST(spoolet_host_failures, each_call_of_the_conversion) {
    const std::vector<host_case> table = {
        // The text file.
        {"create:1:EACCES", P + failure("Creating output file", "Access to file denied"),
         std::nullopt, std::nullopt, 3},
        {"create:1:EMFILE", P + failure("Creating output file", "No system memory left"),
         std::nullopt, std::nullopt, 3},
        {"fstat:1:EIO", P + failure("Creating output file", "Read from file failed"), "",
         std::nullopt, 3},
        // The database file.
        {"open:2:ENOENT", P + failure("Opening input file", "File does not exist"), "",
         std::nullopt, 3},
        {"open:2:EACCES", P + failure("Opening input file", "Access to file denied"), "",
         std::nullopt, 3},
        {"lseek:1:EIO", P + panic_line(0x20, 0x002), "", std::nullopt, 3},
        {"lseek:2:EIO", P + panic_line(0x20, 0x001), "", std::nullopt, 3},
        {"read:1:EIO", P + failure("Reading input file", "Read from file failed"), "", std::nullopt,
         3},
        // A call that a signal interrupts before it did anything is made
        // again (the next call counted).
        {"read:1:EINTR", DONE, TEXT, LABELS, 0},
        {"create:1:EINTR", DONE, TEXT, LABELS, 0},
        {"create:2:EINTR", DONE, TEXT, LABELS, 0},
        {"read:1:EBADF", P + panic_line(0x20, 0x020), "", std::nullopt, 3},
        {"read:1:zero", P + failure("Input file is not a valid DATA .DBF file"), "", std::nullopt,
         3},
        // The label file.
        {"create:2:EACCES", P + C + failure("Creating label file", "Access to file denied"), "",
         std::nullopt, 3},
        {"create:2:ENOSPC", P + C + failure("Creating label file", "Disk full"), "", std::nullopt,
         3},
        {"lseek:3:EIO", P + C + panic_line(0x20, 0x001), "", "", 3},
        {"write:1:ENOSPC", P + C + failure("Writing label file"), "", "", 3},
        {"write:1:EIO", P + C + failure("Writing label file"), "", "", 3},
        // A short write is offered the rest again; out of room, the part
        // written is taken back.
        {"write:1:short", DONE, TEXT, LABELS, 0},
        {"write:1:short,write:2:ENOSPC", P + C + failure("Writing label file"), "", "", 3},
        {"write:1:short,write:2:EIO", P + C + failure("Writing label file"), "", "Nam", 3},
        {"write:2:ENOSPC", P + C + failure("Writing label file"), "", "Name\r\n", 3},
        {"write:2:short,write:3:EFBIG", P + C + failure("Writing label file"), "", "Name\r\n", 3},
        {"write:2:short,write:3:EIO", P + C + failure("Writing label file"), "", "Name\r\nTel", 3},
        {"write:1:EINTR", DONE, TEXT, LABELS, 0},
        {"close:1:EIO", DONE, TEXT, LABELS, 0},
        {"close:2:EIO", DONE, TEXT, LABELS, 0},
        // The text.
        {"write:3:ENOSPC", P + C + failure("Writing output file", "Disk full"), "", LABELS, 3},
        {"write:3:EDQUOT", P + C + failure("Writing output file", "Disk full"), "", LABELS, 3},
        {"write:3:EIO", P + C + failure("Writing output file", "Write to file failed"), "", LABELS,
         3},
        {"write:3:short", DONE, TEXT, LABELS, 0},
        {"write:3:EINTR", DONE, TEXT, LABELS, 0},
        {"write:3:short,write:4:ENOSPC", P + C + failure("Writing output file", "Disk full"), "",
         LABELS, 3},
        {"write:3:short,write:4:EIO",
         P + C + failure("Writing output file", "Write to file failed"), TEXT.substr(0, 9), LABELS,
         3},
        {"close:3:EIO", DONE, TEXT, LABELS, 0},
        {"atexit:1:EIO", panic_line(0x20, 0x040), std::nullopt, std::nullopt, 3},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.plan);
        temp_dir dir;
        write_file(dir.file("DATA.DBF"), DBF);
        auto r = run_faulty("spoolet", dir, c.plan, {"-Lnames", "data"});
        check(c, dir, r, "DATA.TXT");
    }
}

// 300 records of 100 empty fields: 30656 bytes of database, and with -Q
// lines of 301 bytes (90300 bytes of text). The first read holds 160
// records and 8 bytes of the 161st; the text goes out 16384 bytes at a time.
TEST(spoolet_host_failures, long_database_and_text) {
    std::string dbf = header_block();
    std::string text;
    std::string line;
    for (int i = 0; i < 100; ++i)
        line += i ? ",\"\"" : "\"\"";
    line += "\r\n";
    for (int i = 0; i < 300; ++i) {
        dbf += record(1, std::string(100, '\0'));
        text += line;
    }
    const std::string p = sign_on("spoolet") + converting("C:\\LONG.DBF", "C:\\LONG.TXT");
    const std::vector<host_case> table = {
        // The 160 lines of the first read fill two output buffers.
        {"read:2:EIO", p + failure("Reading input file", "Read from file failed"),
         text.substr(0, 32768), std::nullopt, 3},
        // Cut short behind the program's back: the second read brings 70
        // records and 4 bytes of the 231st; 230 lines flush four buffers.
        {"read:2:short,read:3:zero", p + failure("Unexpected end of input file"),
         text.substr(0, 65536), std::nullopt, 3},
        // A file that stays cut: every later read finds nothing.
        {"read:2:short,read:3+:zero", p + failure("Unexpected end of input file"),
         text.substr(0, 65536), std::nullopt, 3},
        {"write:2:ENOSPC", p + failure("Writing output file", "Disk full"), text.substr(0, 16384),
         std::nullopt, 3},
        {"write:3:short,write:4:ENOSPC", p + failure("Writing output file", "Disk full"),
         text.substr(0, 32768), std::nullopt, 3},
        {"write:3:short,write:4:EIO", p + failure("Writing output file", "Write to file failed"),
         text.substr(0, 32768 + 8192), std::nullopt, 3},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.plan);
        temp_dir dir;
        write_file(dir.file("LONG.DBF"), dbf);
        auto r = run_faulty("spoolet", dir, c.plan, {"-Q", "long"});
        check(c, dir, r, "LONG.TXT");
    }
}

// A read may bring fewer bytes than asked without the file having ended:
// the header block and every record must still be taken whole, however
// the bytes arrive. Here every read brings half of what the host had, so
// the first one holds 45 bytes of the small file's 56-byte header block,
// and in the long file records straddle refills that bring too little.
TEST(spoolet_host_failures, short_reads_of_a_valid_file) {
    std::string long_dbf = header_block();
    std::string long_text;
    for (int i = 0; i < 300; ++i) {
        long_dbf += data_record({std::string(90, 'a' + i % 26)});
        long_text += std::string(90, 'a' + i % 26) + "\r\n";
    }
    struct short_case {
        const char* name;
        std::string dbf;
        std::vector<std::string> args;
        std::string out;
        std::string txt;
    };
    const std::vector<short_case> table = {
        {"header block split", DBF, {"-Lnames", "data"}, DONE, TEXT},
        {"records split", long_dbf, {"data"}, P + converted(300), long_text},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("DATA.DBF"), c.dbf);
        auto r = run_faulty("spoolet", dir, "read:1+:short", c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(file_bytes(dir, "DATA.TXT") == c.txt);
        EXPECT_TRUE(fault_fired(r)) << r.err;
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
    }
}

// Every call of every kind made to fail in turn (see the quillet test of
// the same name): a normal end with both files whole, or a failure line
// or panic with each file a beginning of the whole one.
TEST(spoolet_host_failures, every_call_in_turn) {
    sweep_plans([](const std::string& plan) {
        SCOPED_TRACE(plan);
        temp_dir dir;
        write_file(dir.file("DATA.DBF"), DBF);
        auto r = run_faulty("spoolet", dir, plan, {"-Lnames", "data"});
        EXPECT_FALSE(sanitizer_report(r)) << r.err;
        if (!fault_fired(r)) {
            EXPECT_EQ(r.out, DONE);
            return false;
        }
        auto txt = file_bytes(dir, "DATA.TXT");
        auto lab = file_bytes(dir, "NAMES.LAB");
        if (r.status == 0) {
            EXPECT_EQ(r.out, DONE);
            EXPECT_EQ(txt, TEXT);
            EXPECT_EQ(lab, LABELS);
            return true;
        }
        EXPECT_TRUE(ended_with_failure(r, P)) << r.out;
        if (txt) {
            EXPECT_TRUE(is_prefix(*txt, TEXT)) << hex(*txt);
        }
        if (lab) {
            EXPECT_TRUE(is_prefix(*lab, LABELS)) << hex(*lab);
        }
        return true;
    });
}

} // namespace
