// The conversion on memory channels: every character and storing rule,
// read in chunks of several sizes (the chunking must never change the
// result), and the failures with what they leave behind.
#include "localfs/loc.h"
#include "quillet.h"
#include "records.h"
#include "startup/start.h"
#include "support/child.h"
#include "support/memory_channel.h"
#include "text/console.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// The sink lives in shared memory so that the parent sees what the child
// wrote, even when the child ends through a failure.
struct shared_sink {
    // The channel sits next to the bytes, in the same shared block, because written() needs its
    // sink_length and that count is changed in the child.
    memory_channel channel;
    // One MiB leaves ample room: the largest output here, in WrapsAfter65535, is 65537 records of
    // 4 bytes, or 262148 bytes.
    uint8_t bytes[1 << 20];
};

// Owns one shared mapping for the length of a test. It has to be made before the child starts and
// to outlive it, since the child writes through s and the parent reads through it afterwards. s is
// null when the mapping failed, so callers check it before use.
struct sink_mapping {
    shared_sink* s;
    sink_mapping() {
        // MAP_SHARED is what lets the child's writes reach the parent; with a private mapping the
        // parent would keep its own untouched pages. Anonymous memory starts zeroed, so
        // sink_length is 0 until something is written.
        void* p = mmap(nullptr, sizeof(shared_sink), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, which is not a null pointer, so it is turned into
        // one here and a plain test of s is enough.
        s = static_cast<shared_sink*>(p == MAP_FAILED ? nullptr : p);
    }
    ~sink_mapping() {
        if (s) munmap(s, sizeof(shared_sink));
    }
    // Needs a mapping that succeeded. The string is built from a pointer and a length, so NUL
    // bytes, which stand for empty fields in a record, do not cut it short.
    std::string written() const {
        return std::string(reinterpret_cast<const char*>(s->bytes), s->channel.sink_length);
    }
};

// The options a case can vary. quote_char has an effect only with quote_flag set: the case "quote
// is data without -Q" stores the quotes like other bytes.
struct settings {
    bool quote_flag = false;
    uint8_t quote_char = '"';
    uint8_t delimiter = ',';
};

struct run_result {
    child_result child;
    std::string output;
};

// Converts text in a child and reports the records written, what was
// printed and how the child ended. extra runs after a normal end.
run_result convert(const std::string& text, settings st, uint16_t chunk, uint32_t fail_read = 0,
                   uint32_t fail_write = 0, err_t failure = 0,
                   void (*extra)(const memory_channel&, const memory_channel&) = nullptr) {
    // Lives in the parent until the end of the function, so the output can still be read after the
    // child has ended, whether normally or through a failure.
    sink_mapping map;
    if (!map.s) return {};
    run_result r;
    // The lambda runs in the child, so the changes it makes to quill stay there and one case
    // cannot pass its options or record count on to the next.
    r.child = run_in_child([&] {
        lib_start({&local_device});
        static memory_channel source;
        // The text is used in place and not copied here, so text has to stay alive for the whole
        // conversion. chunk limits what one read delivers, which decides where the input is cut
        // between refills.
        quill.input =
            memory_source(&source, text.data(), static_cast<uint32_t>(text.size()), chunk);
        quill.output = memory_sink(&map.s->channel, map.s->bytes, sizeof map.s->bytes);
        source.fail_read = fail_read;
        source.failure = failure;
        map.s->channel.fail_write = fail_write;
        map.s->channel.failure = failure;
        // No command line is parsed here, so the three options that the conversion depends on are
        // set by hand.
        quill.opt.quote_flag = st.quote_flag;
        quill.opt.quote_char = st.quote_char;
        quill.opt.delimiter = st.delimiter;
        convert_text();
        // Reached only when convert_text returns. A failing conversion ends the child inside it,
        // which is why the expected output of a failing case has no count line.
        print_line("count %u", quill.record_count);
        // Has to run in the child: source is a static of that process, and its counters are not
        // visible to the parent. What extra prints ends up in child.out after the count line.
        if (extra) extra(source, map.s->channel);
    });
    r.output = map.written();
    return r;
}

std::string count_line(unsigned n) {
    return "count " + std::to_string(n) + "\r\n";
}
// Short form that keeps the table readable: one data record holding these fields.
std::string rec(std::initializer_list<std::string> fields) {
    return data_record(fields);
}
std::string bytes(int n, char c = 'x') {
    return std::string(static_cast<size_t>(n), c);
}
std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}
// The number is that of the record in progress, counted from 1. Empty lines make no record and
// take no number, so in "empty lines not numbered" the long line is record 2 although it is the
// fifth line of the text.
std::string too_long(unsigned number) {
    return "Record " + std::to_string(number) +
           " would exceed the maximum record size of 4094\r\n" + failure("Conversion halted");
}
// Printed when a CR LF arrives while a quoted stretch is still open. Reaching the end of the input
// in that state is no error: "open at end of input" stores what it has and ends with status 0.
std::string open_quote(unsigned number) {
    return "Record " + std::to_string(number) + " is missing a closing quote\r\n" +
           failure("Conversion halted");
}

// A field of 4063 bytes fills a record to exactly 4094 bytes: 15 full
// pieces of 256 bytes and one of 254.
const std::string full_field = bytes(4063);

struct convert_case {
    const char* name;
    std::string text;
    settings st;
    // For a failing case these are the records completed before the failure. The record in
    // progress leaves nothing behind.
    std::string records; // database bytes written
    std::string out;     // standard output
    // 0 after a normal end, 3 after a failure line.
    int status;
};

const settings plain{};
const settings quoted{true, '"', ','};
// The quote test comes before the delimiter test, so with both set to a comma no field is ever
// split. In "a,b,c" the first comma opens a stretch and the second closes it, which leaves the
// single field abc.
const settings quote_is_delimiter{true, ',', ','};
const settings tabs{false, '"', '\t'};
// Zero is a delimiter like any other and does not mean that there is none.
const settings nul_delimiter{false, '"', 0};

// A field is stored in pieces, each behind a length byte. The first piece holds up to 255 bytes; a
// later one begins with the byte 0x14, which its length counts, so it holds up to 254. A field of
// 300 bytes becomes FF with 255 bytes, then 2E 14 with 45 bytes, as 0x2E is 46, or 1 + 45. The
// first case spells its bytes out in full, so the format is also checked without the record
// helpers.
std::vector<convert_case> cases() {
    // A delimiter ends a field, and an empty field after the last delimiter is dropped: "a," gives
    // one field, "," one empty field and ",," two. A CR is held back until the next byte shows
    // whether it belongs to a line end. A closing quote between CR and LF still makes a line end,
    // but the CR has by then opened a new piece, so "held CR, closing quote, LF" expects an empty
    // continuation piece, 01 14.
    return {
        {"two fields", "ab,c\r\n", plain, std::string("\x05\x10\x02\x61\x62\x01\x63", 7),
         count_line(1), 0},
        {"only line ends", "\r\n\r\n\r\n", plain, "", count_line(0), 0},
        {"last line without line end", "a\r\nb", plain, rec({"a"}) + rec({"b"}), count_line(2), 0},
        {"no extra record after final CR LF", "a\r\nb\r\n", plain, rec({"a"}) + rec({"b"}),
         count_line(2), 0},
        {"trailing delimiter dropped", "a,\r\n", plain, rec({"a"}), count_line(1), 0},
        {"one delimiter", ",\r\n", plain, record(1, std::string(1, '\0')), count_line(1), 0},
        {"two delimiters", ",,\r\n", plain, record(1, std::string(2, '\0')), count_line(1), 0},
        {"empty middle field", "a,,b\r\n", plain, rec({"a", "", "b"}), count_line(1), 0},
        {"lone CR is data", "a\rb\r\n", plain, rec({"a\rb"}), count_line(1), 0},
        {"lone LF is data", "a\nb\r\n", plain, rec({"a\nb"}), count_line(1), 0},
        {"LF CR is data", "a\n\rb", plain, rec({"a\n\rb"}), count_line(1), 0},
        {"CR before delimiter is data, LF after it too", "a\r,\nb\r\n", plain, rec({"a\r", "\nb"}),
         count_line(1), 0},
        {"CR CR LF keeps one CR", "a\r\r\n", plain, rec({"a\r"}), count_line(1), 0},
        {"LF line ends make one record", "a\nb\nc\n", plain, rec({"a\nb\nc\n"}), count_line(1), 0},
        {"LF line ends past the limit", bytes(2100, 'a') + "\n" + bytes(2100, 'b') + "\n", plain,
         "", too_long(1), 3},
        {"empty lines not numbered", "\r\nx\r\n\r\n\r\n" + bytes(4064) + "\r\n", plain, rec({"x"}),
         too_long(2), 3},
        {"more than 32 fields",
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
         "33,34\r\n",
         plain, rec({"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
                     "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24",
                     "25", "26", "27", "28", "29", "30", "31", "32", "33", "34"}),
         count_line(1), 0},
        {"tab delimiter", "a\tb,c\r\n", tabs, rec({"a", "b,c"}), count_line(1), 0},
        {"NUL delimiter", std::string("a\0b\r\n", 5), nul_delimiter, rec({"a", "b"}), count_line(1),
         0},
        {"quote is data without -Q", "\"a,b\"\r\n", plain, rec({"\"a", "b\""}), count_line(1), 0},
        {"bytes above 127 stored as they are", "\x82\xFF,\x01\r\n", plain,
         rec({"\x82\xFF", "\x01"}), count_line(1), 0},

        // Quotes.
        {"quoted delimiter", "\"a,b\",c\r\n", quoted, rec({"a,b", "c"}), count_line(1), 0},
        {"doubled quotes around hi", "\"\"\"hi\"\"\"\r\n", quoted, rec({"\"hi\""}), count_line(1),
         0},
        {"empty pair inside a field", "ab\"\"cd\r\n", quoted, rec({"abcd"}), count_line(1), 0},
        {"stretch opened mid field", "a\"b,c\"d\r\n", quoted, rec({"ab,cd"}), count_line(1), 0},
        {"doubled quote inside a stretch", "\"a\"\"b\"\r\n", quoted, rec({"a\"b"}), count_line(1),
         0},
        {"quoted empty field kept before delimiter", "\"\",x\r\n", quoted, rec({"", "x"}),
         count_line(1), 0},
        {"quoted empty last field dropped", "x,\"\"\r\n", quoted, rec({"x"}), count_line(1), 0},
        {"open at CR LF", "x\r\n\"ab\r\ny\r\n", quoted, rec({"x"}), open_quote(2), 3},
        {"open at CR LF on the first line", "\"a\r\n", quoted, "", open_quote(1), 3},
        {"open at end of input", "\"ab,c", quoted, rec({"ab,c"}), count_line(1), 0},
        {"closing quote as last byte", "\"ab\"", quoted, rec({"ab"}), count_line(1), 0},
        {"CR closed in a stretch, then LF", "\"a\r\"\nb\r\n", quoted, rec({"a"}) + rec({"b"}),
         count_line(2), 0},
        {"CR LF in stretch after a lone LF", "\"a\nb\"\r\n", quoted, rec({"a\nb"}), count_line(1),
         0},
        {"quote equal to delimiter never splits", "a,b,c\r\n", quote_is_delimiter, rec({"abc"}),
         count_line(1), 0},
        {"quote equal to delimiter, doubled", "a,,,b,\r\n", quote_is_delimiter, rec({"a,b"}),
         count_line(1), 0},

        // Pieces.
        {"255 bytes one piece", bytes(255) + "\r\n", plain, record(1, "\xFF" + bytes(255)),
         count_line(1), 0},
        {"256 bytes two pieces", bytes(255) + "y\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\x02\x14y"), count_line(1), 0},
        {"300 bytes", bytes(255) + bytes(45, 'z') + "\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\x2E\x14" + bytes(45, 'z')), count_line(1), 0},
        {"509 bytes end on a full piece", bytes(509) + "\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\xFF\x14" + bytes(254)), count_line(1), 0},
        {"510 bytes three pieces", bytes(510) + "\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\xFF\x14" + bytes(254) + "\x02\x14x"), count_line(1), 0},
        {"piece boundary then next field", bytes(256) + ",a\r\n", plain, rec({bytes(256), "a"}),
         count_line(1), 0},
        {"held CR then LF takes no room", bytes(255) + "\r\nb", plain,
         rec({bytes(255)}) + rec({"b"}), count_line(2), 0},
        {"held CR then data", bytes(255) + "\rx\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\x03\x14\rx"), count_line(1), 0},
        {"held CR at end of input", bytes(255) + "\r", plain,
         record(1, "\xFF" + bytes(255) + "\x02\x14\r"), count_line(1), 0},
        {"held CR then delimiter", bytes(255) + "\r,y\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\x02\x14\r" + "\x01y"), count_line(1), 0},
        {"held CR then CR LF", bytes(255) + "\r\r\n", plain,
         record(1, "\xFF" + bytes(255) + "\x02\x14\r"), count_line(1), 0},
        {"held CR, closing quote, LF", "\"" + bytes(255) + "\r\"\n", quoted,
         record(1, "\xFF" + bytes(255) + "\x01\x14"), count_line(1), 0},
        {"held CR in an open stretch at LF", "\"" + bytes(255) + "\r\n", quoted, "", open_quote(1),
         3},

        // The 4094-byte limit.
        {"4094 bytes with CR LF", full_field + "\r\nb\r\n", plain, rec({full_field}) + rec({"b"}),
         count_line(2), 0},
        {"4094 bytes at end of input", full_field, plain, rec({full_field}), count_line(1), 0},
        {"4094 bytes of one-byte fields",
         [] {
             // One "a" and 2046 times ",a" make 2047 fields. Each takes a length byte and one data
             // byte, so the record is exactly 2 * 2047 = 4094 bytes long.
             std::string s = "a";
             for (int i = 1; i < 2047; ++i)
                 s += ",a";
             return s + "\r\n";
         }(),
         plain,
         record(1,
                [] {
                    std::string d;
                    // The literal is split in two because "\x01a" would be read as the single
                    // escape 0x1A.
                    for (int i = 0; i < 2047; ++i)
                        d += "\x01"
                             "a";
                    return d;
                }()),
         count_line(1), 0},
        {"4095 bytes", bytes(4064) + "\r\n", plain, "", too_long(1), 3},
        {"4094 bytes then CR at end", full_field + "\r", plain, "", too_long(1), 3},
        {"4094 bytes then CR and data", full_field + "\rx\r\n", plain, "", too_long(1), 3},
        {"4094 bytes and a trailing delimiter", full_field + ",\r\n", plain, rec({full_field}),
         count_line(1), 0},
        {"4094 bytes and two delimiters", full_field + ",,\r\n", plain, "", too_long(1), 3},
        {"4094 bytes, delimiter and data", full_field + ",x\r\n", plain, "", too_long(1), 3},
        {"4093 bytes and an empty field", bytes(4062) + ",,\r\n", plain,
         record(1, field(bytes(4062)) + std::string(1, '\0')), count_line(1), 0},
        {"4092 bytes and two empty fields", bytes(4061) + ",,,\r\n", plain,
         record(1, field(bytes(4061)) + std::string(2, '\0')), count_line(1), 0},
        {"4093 bytes and two empty fields", bytes(4062) + ",,,\r\n", plain, "", too_long(1), 3},
        // A new piece needs its length byte, the continuation byte and the
        // byte itself: 4092 + 3 passes the limit, 4091 + 3 just fits.
        {"new piece passing the limit", repeat("a,", 1918) + bytes(256) + "\r\n", plain, "",
         too_long(1), 3},
        {"new piece ending on the limit", "," + repeat("a,", 1917) + bytes(256) + "\r\n", plain,
         record(1,
                std::string(1, '\0') + repeat(std::string("\x01") + "a", 1917) + field(bytes(256))),
         count_line(1), 0},
        {"earlier records stay", "a\r\nb\r\n" + bytes(5000), plain, rec({"a"}) + rec({"b"}),
         too_long(3), 3},

        {"empty input", "", plain, "", failure("Input file is empty"), 3},
    };
}

// The parameter is the chunk size handed to the source channel, so the whole table runs once for
// each size.
class Convert : public ::testing::TestWithParam<uint16_t> {};

TEST_P(Convert, EveryCase) {
    // The expected values do not depend on the chunk size. With chunks of 1 byte, a CR and its LF,
    // or the two halves of a doubled quote, always arrive in different reads, so the converter has
    // to carry its state across refills.
    for (const auto& c : cases()) {
        // All cases share one test body, so without the trace a failure would not show which case
        // it belongs to.
        SCOPED_TRACE(c.name);
        run_result r = convert(c.text, c.st, GetParam());
        EXPECT_EQ(r.child.status, c.status);
        EXPECT_EQ(r.child.out, c.out);
        // An empty difference means that the bytes match. The check is made for failing cases too,
        // since what they leave in the output is part of the rule.
        EXPECT_EQ(difference(r.output, c.records), "");
    }
}

// 0: as much as asked for (16384); the others cut every piece and quote
// decision across refills.
INSTANTIATE_TEST_SUITE_P(Chunks, Convert, ::testing::Values(0, 1, 2, 3, 255, 256, 4093));

TEST(ConvertReads, OneReadPerBufferAndOneWritePerRecord) {
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "abcdefgh,ij\r\n"; // 52000 bytes
    // extra is a plain function pointer, so the lambda cannot capture anything and gets both
    // channels as arguments. A chunk of 0 lets each read fill the whole buffer.
    run_result r =
        convert(text, plain, 0, 0, 0, 0, [](const memory_channel& in, const memory_channel& out) {
            // 16384 * 3 + 2848, then the read that finds the end.
            print_line("reads %lu writes %lu", fmt_long(in.reads), fmt_long(out.writes));
        });
    EXPECT_EQ(r.child.status, 0);
    EXPECT_EQ(r.child.out, count_line(4000) + "reads 5 writes 4000\r\n");
}

// A failure ends the conversion with status 3 and takes back none of the records already written.
TEST(ConvertFailures, ReadAndWriteErrorsKeepWhatWasWritten) {
    std::string text = "a\r\nb\r\nc\r\nd\r\n";
    struct failing {
        const char* name;
        // Both count calls from 1, and 0 means that no call fails.
        uint32_t fail_read, fail_write;
        err_t code;
        std::string records, out;
    } table[] = {
        {"second read fails", 2, 0, E_READ_FAILED, rec({"a"}) + rec({"b"}),
         failure("Reading input file", "Read from file failed")},
        {"first read fails", 1, 0, E_NOT_READY, "", failure("Reading input file", "Not ready")},
        {"third write fails", 0, 3, E_DISK_FULL, rec({"a"}) + rec({"b"}),
         failure("Writing output file", "Disk full")},
    };
    for (const auto& f : table) {
        SCOPED_TRACE(f.name);
        // Chunks of 6 bytes put exactly "a\r\nb\r\n" into the first read. Records a and b are
        // therefore complete when the second read fails, and nothing exists yet when the first one
        // does.
        run_result r = convert(text, plain, 6, f.fail_read, f.fail_write, f.code);
        EXPECT_EQ(r.child.status, 3);
        EXPECT_EQ(r.child.out, f.out);
        EXPECT_EQ(difference(r.output, f.records), "");
    }
}

TEST(ConvertReads, ReadOfNothingEndsTheInput) {
    // A channel that keeps delivering 0 bytes must not be asked for ever.
    sink_mapping map;
    // The lines below go through map.s, so the test has to stop here if there is no mapping.
    ASSERT_TRUE(map.s);
    child_result c = run_in_child([&] {
        lib_start({&local_device});
        static memory_channel source;
        static const char text[] = "a\r\nb";
        // The length 4 leaves out the terminating NUL, which would otherwise be converted as data.
        quill.input = memory_source(&source, text, 4, 0);
        // From then on the channel answers reads at the end with 0 bytes. If the converter did not
        // take that as the end of the input, the child would loop and the test would hang.
        source.zero_at_end = true;
        quill.output = memory_sink(&map.s->channel, map.s->bytes, sizeof map.s->bytes);
        quill.opt = tool_options{};
        quill.opt.delimiter = ',';
        convert_text();
        print_line("count %u", quill.record_count);
    });
    EXPECT_EQ(c.status, 0);
    // The b has no line end behind it and still counts as a record, just as at an ordinary end of
    // input.
    EXPECT_EQ(c.out, count_line(2));
    EXPECT_EQ(difference(map.written(), rec({"a"}) + rec({"b"})), "");
}

// The record count has 16 bits: 65537 records bring it past 65535 to 0 and then to 1. Only the
// printed number wraps; the records themselves are all written.
TEST(ConvertCount, WrapsAfter65535) {
    std::string text;
    for (int i = 0; i < 65537; ++i)
        text += "a\r\n";
    run_result r = convert(text, plain, 0);
    EXPECT_EQ(r.child.out, count_line(1));
    // Each record takes 4 bytes: two at its head, the length byte of the field and the "a".
    EXPECT_EQ(r.output.size(), 65537u * 4);
}

// write_record is called directly because the conversion does not get this far with such lengths:
// an empty line makes no record, and a record that grows too long is stopped earlier with a
// message of its own.
TEST(WriteRecord, RefusesEmptyAndOversizedRecords) {
    struct refused {
        uint16_t length;
        std::string out;
    } table[] = {
        {0, failure("Cannot write zero length records")},
        {4095, failure("Maximum record size of 4094 bytes exceeded")},
    };
    for (const auto& t : table) {
        sink_mapping map;
        ASSERT_TRUE(map.s);
        child_result c = run_in_child([&] {
            lib_start({&local_device});
            quill.output = memory_sink(&map.s->channel, map.s->bytes, sizeof map.s->bytes);
            // What rec_data holds does not matter, since both lengths are refused before anything
            // is written. 4095 is the first length past the limit. The call ends the child, which
            // gives status 3.
            write_record(rec_data, t.length);
        });
        EXPECT_EQ(c.status, 3);
        EXPECT_EQ(c.out, t.out);
        EXPECT_EQ(map.written(), "");
    }
}

} // namespace
