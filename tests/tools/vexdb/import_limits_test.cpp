// vexdb import at the record's limit: a row stops as soon as its fields can
// no longer fit one record of 4094 bytes, so that endless and huge inputs
// end in little memory, and the message names the line, the field and its
// size so far.
#include <gtest/gtest.h>

#include "stream_run.h"
#include "support/expected.h"

namespace {

using names = std::vector<std::string>;

// A record of 4094 bytes holds one field of 4063 bytes: a first piece of
// 255 and its length byte, fourteen further pieces of 254 and two bytes
// each, and a last piece of 252.
constexpr size_t MOST_IN_ONE_FIELD = 4063;
// What a run may take beyond vexdb's start-up: its buffers (a megabyte
// for reading, one for writing) and one row.
constexpr long WORKING_KB = 4 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
// Clang tells of the sanitizer through __has_feature. It is called inside this branch because a
// compiler that lacks it could not parse the call in an #if condition.
constexpr bool SANITIZED = __has_feature(address_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

// Builds the message for a row stopped while it is still being read. The size is what the field
// had reached when it stopped fitting, not its full length, which is why an endless field has a
// fixed expected size.
std::string no_fit(const std::string& where, size_t field, size_t size, bool quoted = false) {
    return "vexdb: " + where + ": field " + std::to_string(field) + " has " + std::to_string(size) +
           " bytes so far" + (quoted ? " in the quote opened here" : "") +
           ": the row no longer fits a record of 4094 bytes\n";
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// One input text and its outcome: either the fields of the single record written, or the message
// of the refusal.
struct fit_case {
    const char* name;
    std::vector<std::string> options;
    std::string text;
    std::vector<std::string> fields; // the record written; empty: refused with err
    std::string err;
};

TEST(VexdbImportLimits, RowsUpToTheRecordFitAndOneByteMoreStops) {
    const std::string x = std::string(MOST_IN_ONE_FIELD, 'x');
    // Two bytes in UTF-8 but one, 82, in code page 850. The same text therefore fits 4063 times
    // after conversion, but with --raw only 2031 times, which is 4062 bytes and leaves room for
    // one x.
    const std::string e_acute = "\xC3\xA9";
    // Every field costs at least a length byte, even an empty one. After 4063 bytes an empty
    // second field no longer fits, while after 4062 it does. In the quoted case the field a takes
    // 2 bytes, so 4061 more fit and the stop comes at 4062. The UTF-16 row is 2100 bytes as read,
    // and passes 4094 at 4200 after conversion, so its message gives the full size.
    const fit_case cases[] = {
        {"one full field", {}, x + "\n", {x}, ""},
        {"a byte more", {}, x + "x\n", {}, no_fit("in.csv:1", 1, MOST_IN_ONE_FIELD + 1)},
        {"accents count one byte each",
         {},
         repeat(e_acute, MOST_IN_ONE_FIELD) + "\n",
         {std::string(MOST_IN_ONE_FIELD, '\x82')},
         ""},
        {"one accent more",
         {},
         repeat(e_acute, MOST_IN_ONE_FIELD + 1) + "\n",
         {},
         no_fit("in.csv:1", 1, MOST_IN_ONE_FIELD + 1)},
        {"raw: accents count two bytes each",
         {"--raw"},
         repeat(e_acute, MOST_IN_ONE_FIELD / 2) + "x\n",
         {repeat(e_acute, MOST_IN_ONE_FIELD / 2) + "x"},
         ""},
        {"raw: a byte more",
         {"--raw"},
         repeat(e_acute, MOST_IN_ONE_FIELD / 2 + 1) + "\n",
         {},
         no_fit("in.csv:1", 1, MOST_IN_ONE_FIELD + 1)},
        {"a last empty field is stored too: a byte more",
         {},
         x + ",\n",
         {},
         no_fit("in.csv:1", 2, 0)},
        {"a last empty field that fits", {}, x.substr(1) + ",\n", {x.substr(1), ""}, ""},
        {"at the end of the text", {}, x + ",", {}, no_fit("in.csv:1", 2, 0)},
        {"an empty field before the last is", {}, x + ",,\n", {}, no_fit("in.csv:1", 2, 0)},
        {"in a quoted field, on the line of its quote",
         {},
         "a,\"" + std::string(MOST_IN_ONE_FIELD, '\n') + "\"\n",
         {},
         no_fit("in.csv:1", 2, MOST_IN_ONE_FIELD - 1, true)},
        {"counted after the conversion: UTF-16 takes two bytes a character",
         {"--encoding", "UTF-16LE"},
         "ok\n" + std::string(2100, 'y') + "\n",
         {},
         "vexdb: in.csv:2: field 1 has 4200 bytes: the row takes more than 4094 bytes as a "
         "record\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexdb_dir d;
        d.put("in.csv", c.text);
        // With -q a successful run prints nothing, so the same comparison of the error output
        // serves both outcomes.
        std::vector<std::string> args = {"import", "-q", "--no-header", "-o", "out.dbf"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("in.csv");
        child_result r = d.vexdb(args);
        EXPECT_EQ(r.err, c.err);
        // No accepted case has an empty list of fields, so an empty list can stand for a refusal.
        // Then the input must be alone in the folder, with no out.dbf beside it.
        if (c.fields.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(d.listing(), (names{"in.csv"}));
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(hex(d.get("out.dbf")), hex(header_block() + data_record(c.fields)));
        }
    }
}

struct stream_case {
    const char* name;
    std::vector<std::string> args;
    stream_input in;
    std::string err;
};

// Each stream is endless, or longer than vexdb may keep: the run ends with
// the row that cannot fit, in little memory, and leaves nothing behind.
TEST(VexdbImportLimits, EndlessAndHugeStreamsEndInLittleMemory) {
    // A stream is a start, a piece to repeat, how often, and an end; a count of 0 repeats without
    // end. In the open quote, start takes 6 bytes of the record, so 4057 fit and 4058 is reported.
    // With endless delimiters a takes 2 bytes and each empty field 1, so field 4093 fills the
    // record and field 4094 is refused. With --check the header line counts as a row, and one row
    // can have two problems.
    const stream_case cases[] = {
        {"zero bytes without end",
         {"import", "--no-header", "-o", "out.dbf", "-"},
         {"", std::string(1, '\0'), 0, ""},
         no_fit("(standard input):1", 1, MOST_IN_ONE_FIELD + 1)},
        {"a quote never closed",
         {"import", "-o", "out.dbf", "-"},
         {"h\nstart,\"", "another line\n", 0, ""},
         no_fit("(standard input):2", 2, MOST_IN_ONE_FIELD - 5, true)},
        {"delimiters without end",
         {"import", "--no-header", "-o", "out.dbf", "-"},
         {"a", ",", 0, ""},
         no_fit("(standard input):1", 4094, 0)},
        {"a field of 50 MB, checked: the rows after it are read",
         {"import", "--check", "-"},
         {"h\n", "y", 50u << 20, "\nok\n\"last\n\""},
         no_fit("(standard input):2", 1, MOST_IN_ONE_FIELD + 1) +
             "vexdb: (standard input): 4 rows checked, 1 problem\n"},
        {"a quote open for 50 MB, checked",
         {"import", "--check", "-"},
         {"h\nok\n\"", "text\r\n", 10u << 20, ""},
         no_fit("(standard input):3", 1, MOST_IN_ONE_FIELD + 1, true) +
             "vexdb: (standard input):3: the quote opened here is never closed\n"
             "vexdb: (standard input): 3 rows checked, 2 problems\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexdb_dir d;
        stream_result r = run_streamed(d, c.args, c.in);
        EXPECT_EQ(r.status, 1) << "142 is a run that did not end";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(d.listing(), names{});
        // A negative peak means that nothing was measured. That fails the test instead of passing
        // it unnoticed, and the comparisons below, which would then mean nothing, are left out for
        // this case.
        if (r.peak_kb < 0 || startup_peak_kb() < 0) {
            ADD_FAILURE() << "needs /usr/bin/time to measure the memory";
            continue;
        }
        // The limit is relative to a start-up measured on the same machine, so it holds with a
        // sanitizer too. Keeping the 50 MB field in memory would exceed the 4 MB allowed many
        // times over.
        EXPECT_LT(r.peak_kb, startup_peak_kb() + WORKING_KB)
            << "of which start-up " << startup_peak_kb() << " KB";
        if (!SANITIZED) { // the sanitizers' own memory comes on top
            EXPECT_LT(r.peak_kb, 8 * 1024) << "of which start-up " << startup_peak_kb() << " KB";
        }
    }
}

TEST(VexdbImportLimits, ALabelsFileIsReadOnlyAsFarAsLabelsCanFit) {
    const stream_case cases[] = {
        {"a line without end",
         {"import", "--labels", "labels", "-o", "out.dbf", "in.csv"},
         {"", "L", 0, ""},
         "vexdb: labels:1: label 1 is longer than 255 bytes\n"},
        {"blank lines without end",
         {"import", "--labels", "labels", "-o", "out.dbf", "in.csv"},
         {"", "\r\n", 0, ""},
         "vexdb: labels:1: the labels take more than 4092 bytes\n"},
        {"labels without end",
         {"import", "--labels", "labels", "-o", "out.dbf", "in.csv"},
         {"", "name\r", 0, ""},
         "vexdb: labels:1: the labels take more than 4092 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexdb_dir d;
        // A valid input, so that the labels file is the one possible cause of the failure.
        d.put("in.csv", "a,b\n");
        // The last argument names the path in the folder through which vexdb reads the stream.
        // That entry is still there afterwards, so the listing below expects it next to in.csv.
        stream_result r = run_streamed(d, c.args, c.in, "labels");
        EXPECT_EQ(r.status, 1) << "142 is a run that did not end";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(d.listing(), (names{"in.csv", "labels"}));
        // Without a measurement this check is passed over, as the test before already fails for
        // it.
        if (r.peak_kb >= 0 && startup_peak_kb() >= 0) {
            EXPECT_LT(r.peak_kb, startup_peak_kb() + WORKING_KB);
        }
    }
}

} // namespace
