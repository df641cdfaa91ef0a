// The conversion on channels of the test's own: how the database file is
// read and the text written, and what read and write failures give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "io/io.h"
#include "localfs/loc.h"
#include "spoolet.h"
#include "startup/start.h"

using namespace fx;

namespace {

// One database file served from memory; every request noted.
struct fake_files {
    std::string db;
    size_t db_pos = 0;
    std::vector<unsigned> asked; // lengths of the read requests
    bool read_after_end = false;
    bool at_end = false;
    int fail_read = 0;        // the n-th read fails with -35 (0: never)
    int fail_write = 0;       // the n-th write fails with -37
    bool zero_at_end = false; // the end gives 0 bytes instead of -36
    std::string text;
    std::vector<unsigned> written; // lengths of the write requests
};
fake_files* fake;

int16_t fake_read(io_object*, io_request_block* rb) {
    auto* count = static_cast<uint16_t*>(rb->arg2);
    fake->asked.push_back(*count);
    if (fake->at_end) fake->read_after_end = true;
    if (fake->fail_read && static_cast<int>(fake->asked.size()) == fake->fail_read)
        return E_READ_FAILED;
    size_t n = std::min<size_t>(*count, fake->db.size() - fake->db_pos);
    if (n == 0) {
        fake->at_end = true;
        if (!fake->zero_at_end) return E_EOF;
    }
    fake->db.copy(static_cast<char*>(rb->arg1), n, fake->db_pos);
    fake->db_pos += n;
    *count = static_cast<uint16_t>(n);
    io_complete(rb, 0);
    return 0;
}

int16_t fake_write(io_object*, io_request_block* rb) {
    auto n = *static_cast<uint16_t*>(rb->arg2);
    fake->written.push_back(n);
    if (fake->fail_write && static_cast<int>(fake->written.size()) == fake->fail_write)
        return E_DISK_FULL;
    fake->text.append(static_cast<const char*>(rb->arg1), n);
    io_complete(rb, 0);
    return 0;
}

int16_t fake_close(io_object* self, io_request_block* rb) {
    return io_default_handler(self, rb);
}

int16_t fake_handler(io_object* self, io_request_block* rb) {
    switch (rb->type) {
    case req_read:
        return fake_read(self, rb);
    case req_write:
        return fake_write(self, rb);
    default:
        return fake_close(self, rb);
    }
}

// Starts the library and converts f.db as the main sequence does.
void convert(fake_files& f, bool quote) {
    fake = &f;
    lib_start({&local_device});
    channel_alloc(&spool.input, sizeof(io_object), fake_handler);
    channel_alloc(&spool.output, sizeof(io_object), fake_handler);
    spool.opt.quote_flag = quote;
    spool.opt.quote_char = '"';
    spool.opt.delimiter = ',';
    spool.record_count = 0;
    spool.opt.label_name[0] = '\0';
    empty_output();
    walk_records();
    flush_output();
}

struct generated {
    std::string db;
    std::string plain;
    std::string quoted;
};

generated many_records(size_t size) {
    generated g{header_block(), "", ""};
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    while (g.db.size() < size) {
        std::vector<std::string> fields(1 + next() % 12);
        for (auto& f : fields)
            for (unsigned i = next() % 20; i > 0; --i)
                f += "ab\"c,"[next() % 5];
        g.db += data_record(fields);
        for (size_t i = 0; i < fields.size(); ++i) {
            g.plain += (i ? "," : "") + fields[i];
            std::string q;
            for (char c : fields[i])
                q += c == '"' ? "\"\"" : std::string(1, c);
            g.quoted += std::string(i ? "," : "") + "\"" + q + "\"";
        }
        g.plain += "\r\n";
        g.quoted += "\r\n";
    }
    return g;
}

// Reads ask for the whole free part of the buffer (a record is at most
// 242 bytes here); writes carry full buffers but for the last.
TEST(spoolet_buffers, whole_buffer_reads_and_writes) {
    generated g = many_records(400000);
    for (bool quote : {false, true}) {
        auto r = run_in_child([&] {
            fake_files f;
            f.db = g.db;
            convert(f, quote);
            const std::string& want = quote ? g.quoted : g.plain;
            unsigned min_ask = 65535, small_writes = 0, big_writes = 0;
            for (size_t i = 0; i + 1 < f.asked.size(); ++i)
                min_ask = std::min(min_ask, f.asked[i]);
            for (size_t i = 0; i + 1 < f.written.size(); ++i) {
                if (f.written[i] < SPOOL_BUFFER_SIZE - 255) ++small_writes;
                if (f.written[i] > SPOOL_BUFFER_SIZE) ++big_writes;
            }
            std::printf(
                "reads %zu min %u after_end %d writes %zu small %u big %u text %d count %u\n",
                f.asked.size(), min_ask, f.read_after_end, f.written.size(), small_writes,
                big_writes, f.text == want, spool.record_count);
        });
        size_t text_size = (quote ? g.quoted : g.plain).size();
        size_t records = 0;
        for (char c : g.plain)
            records += c == '\n';
        unsigned max_reads = static_cast<unsigned>(g.db.size() / (SPOOL_BUFFER_SIZE - 300) + 2);
        unsigned reads = 0, min_ask = 0, writes = 0, small = 9, big = 9, after_end = 9, text = 0,
                 count = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(),
                              "reads %u min %u after_end %u writes %u small %u big %u "
                              "text %u count %u",
                              &reads, &min_ask, &after_end, &writes, &small, &big, &text, &count),
                  8)
            << r.out;
        EXPECT_LE(reads, max_reads) << r.out;
        EXPECT_GE(min_ask, SPOOL_BUFFER_SIZE - 300u) << r.out;
        EXPECT_EQ(after_end, 0u);
        EXPECT_LE(writes, text_size / (SPOOL_BUFFER_SIZE - 255) + 1) << r.out;
        EXPECT_EQ(small, 0u) << r.out;
        EXPECT_EQ(big, 0u) << r.out;
        EXPECT_EQ(text, 1u) << "quote " << quote;
        EXPECT_EQ(count, records % 65536);
        EXPECT_EQ(r.status, 0);
    }
}

// The sizes of the writes that the buffer rules give for these records:
// without quotes a field's bytes stay together (what is buffered goes out
// first when they do not fit), with quotes the text goes out as if byte by
// byte (only a full buffer goes out); single bytes wait for a full buffer.
std::vector<unsigned> expected_writes(const std::vector<std::vector<std::string>>& records,
                                      bool quote) {
    std::vector<unsigned> writes;
    unsigned pos = 0;
    auto put = [&](size_t n) {
        if (n > SPOOL_BUFFER_SIZE - pos) {
            writes.push_back(pos);
            pos = 0;
        }
        pos += static_cast<unsigned>(n);
    };
    for (const auto& fields : records) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) put(1);
            if (!quote) {
                put(fields[i].size());
                continue;
            }
            put(1);
            for (char c : fields[i]) {
                if (c == '"') put(1);
                put(1);
            }
            put(1);
        }
        put(1);
        put(1);
    }
    writes.push_back(pos);
    return writes;
}

// Fields of every length up to 255, so that lines of up to 4 KB meet the
// end of the buffer at every offset; the write sizes are pinned exactly.
TEST(spoolet_buffers, write_sizes_follow_the_buffer_rules) {
    std::vector<std::vector<std::string>> records;
    std::string db = header_block();
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    while (db.size() < 600000) {
        std::vector<std::string> fields(1 + next() % 16);
        for (auto& f : fields)
            for (unsigned n = next() % 256; n > 0; --n)
                f += "ab\",x"[next() % 5];
        db += data_record(fields);
        records.push_back(fields);
    }
    for (bool quote : {false, true}) {
        auto r = run_in_child([&] {
            fake_files f;
            f.db = db;
            convert(f, quote);
            for (unsigned n : f.written)
                std::printf("%u ", n);
        });
        std::string want;
        for (unsigned n : expected_writes(records, quote))
            want += std::to_string(n) + " ";
        EXPECT_EQ(r.out, want) << "quote " << quote;
        EXPECT_EQ(r.status, 0);
    }
}

// The final flush writes even when nothing is buffered.
TEST(spoolet_buffers, header_only_one_empty_write) {
    auto r = run_in_child([] {
        fake_files f;
        f.db = header_block();
        convert(f, false);
        std::printf("reads %zu writes %zu first %u\n", f.asked.size(), f.written.size(),
                    f.written.empty() ? 9999 : f.written[0]);
    });
    EXPECT_EQ(r.out, "reads 2 writes 1 first 0\n");
}

// A channel that answers the end with 0 bytes instead of -36 ends the walk
// like the end of the file, whether it comes between records or inside one.
TEST(spoolet_buffers, zero_byte_read_is_the_end) {
    for (const std::string& rest : {data_record({"a"}), data_record({"a"}) + word(1, 4) + "x"}) {
        auto r = run_in_child([&] {
            fake_files f;
            f.db = header_block() + rest;
            f.zero_at_end = true;
            convert(f, false);
            std::printf("reads %zu text %s", f.asked.size(), f.text.c_str());
        });
        if (rest.size() == 4) {
            EXPECT_EQ(r.out, "reads 2 text a\r\n");
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.out, failure("Unexpected end of input file"));
            EXPECT_EQ(r.status, 3);
        }
    }
}

struct failing_case {
    const char* name;
    int fail_read;
    int fail_write;
    std::string out;
};
void PrintTo(const failing_case& c, std::ostream* os) {
    *os << c.name;
}

const failing_case failing_cases[] = {
    {"first_read", 1, 0, failure("Reading input file", "Read from file failed")},
    {"later_read", 3, 0, failure("Reading input file", "Read from file failed")},
    {"first_write", 0, 1, failure("Writing output file", "Disk full")},
    {"later_write", 0, 4, failure("Writing output file", "Disk full")},
};

class failing : public testing::TestWithParam<failing_case> {};

TEST_P(failing, ends_with_status_3) {
    const auto& c = GetParam();
    generated g = many_records(100000);
    auto r = run_in_child([&] {
        fake_files f;
        f.db = g.db;
        f.fail_read = c.fail_read;
        f.fail_write = c.fail_write;
        convert(f, false);
    });
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 3);
}

INSTANTIATE_TEST_SUITE_P(spoolet, failing, testing::ValuesIn(failing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
