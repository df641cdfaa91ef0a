// spoolet's record walk and text output: database bytes in, text bytes
// (and a label file) out. Every input is also walked by a small model of
// the file layout, and the program must agree with it: the same lines for
// the same records, the same failure at the same place, the same labels.
// Input: flags (1 quote every field, 2 write a label file), the quote
// character, the delimiter, then the database file.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "fuzz_support.h"
#include "runtime/str.h"
#include "spoolet.h"

namespace {

constexpr const char* LABEL_FILE = "L.LAB";
const std::string CREATING = "Creating label file C:\\L.LAB\r\n";

std::string failure(const char* step) {
    return std::string("\r\n") + step + " failed\r\nProgram terminated abnormally\r\n";
}

struct outcome {
    std::string text;    // the lines of every record walked
    std::string console; // what the walk prints, failure included
    std::string labels;  // the label file at the end
    bool label_file = false;
    bool fails = false;
    uint16_t records = 0;
};

struct options {
    bool quote;
    bool labels;
    uint8_t quote_char;
    uint8_t delimiter;
};

void add_line(outcome& o, const options& opt, const uint8_t* rec, size_t len) {
    size_t at = 0;
    bool first = true;
    while (at < len) {
        if (!first) o.text += static_cast<char>(opt.delimiter);
        first = false;
        size_t n = rec[at++];
        if (n > len - at) n = len - at; // never past the record
        if (opt.quote) o.text += static_cast<char>(opt.quote_char);
        for (size_t i = 0; i < n; ++i) {
            if (opt.quote && rec[at + i] == opt.quote_char)
                o.text += static_cast<char>(opt.quote_char);
            o.text += static_cast<char>(rec[at + i]);
        }
        if (opt.quote) o.text += static_cast<char>(opt.quote_char);
        at += n;
    }
    o.text += "\r\n";
}

// The first labels sub-record of a descriptive record, if any; a label or
// sub-record that claims more than is left gets what is left.
void add_labels(outcome& o, const uint8_t* rec, size_t len) {
    size_t at = 0;
    while (len - at >= 2) {
        unsigned word = rec[at] | rec[at + 1] << 8;
        at += 2;
        size_t sub_len = word & 0x0FFF;
        size_t sub_end = sub_len > len - at ? len : at + sub_len;
        if ((word >> 12) != 4) {
            at = sub_end;
            continue;
        }
        o.console += CREATING;
        o.label_file = true;
        o.labels.clear();
        while (at < sub_end) {
            size_t n = rec[at++];
            bool cut = n > sub_end - at;
            if (cut) n = sub_end - at;
            o.labels.append(reinterpret_cast<const char*>(rec + at), n);
            o.labels += "\r\n";
            if (cut) break;
            at += n;
        }
        return;
    }
}

outcome model(const uint8_t* db, size_t size, const options& opt) {
    outcome o;
    auto fail = [&](const char* step) {
        o.console += failure(step);
        o.fails = true;
        return o;
    };
    if (size < DBF_HEADER_SIZE || std::memcmp(db, dbf_header_block.data(), DBF_HEADER_SIZE) != 0)
        return fail("Input file is not a valid DATA .DBF file");
    size_t pos = DBF_HEADER_SIZE;
    while (pos < size) {
        if (size - pos < 2) return fail("Unexpected end of input file");
        unsigned word = db[pos] | db[pos + 1] << 8;
        pos += 2;
        size_t len = word & 0x0FFF;
        if (size - pos < len) return fail("Unexpected end of input file");
        unsigned type = word >> 12;
        if (type == 1) {
            ++o.records;
            add_line(o, opt, db + pos, len);
        } else if (type == 3 && opt.labels) {
            add_labels(o, db + pos, len);
        }
        pos += len;
    }
    return o;
}

std::string text;
std::vector<uint16_t> write_sizes;
memory_channel input, output;
bool completed;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_start_library(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const options opt{(data[0] & 1) != 0, (data[0] & 2) != 0, data[1], data[2]};
    // Reads may bring fewer bytes than asked: bits 2-7 of the first byte
    // choose how many each read gives at most (0: the whole buffer).
    static constexpr size_t chunks[] = {
        SPOOL_BUFFER_SIZE, 1, 2, 3, 55, 56, 57, 100, 255, 4095, 4097};
    const size_t chunk = chunks[(data[0] >> 2) % (sizeof chunks / sizeof chunks[0])];
    const uint8_t* db = data + 3;
    const size_t db_size = size - 3;
    const outcome want = model(db, db_size, opt);

    fuzz_remove_temp(LABEL_FILE);
    fuzz_take_console();
    text.clear();
    write_sizes.clear();
    spool.opt.quote_flag = opt.quote;
    spool.opt.quote_char = opt.quote_char;
    spool.opt.delimiter = opt.delimiter;
    spool.record_count = 0;
    str_copy(spool.opt.label_name, sizeof spool.opt.label_name, opt.labels ? "LOC::C:\\L.LAB" : "");
    spool.input =
        memory_source(&input, db, static_cast<uint32_t>(db_size), static_cast<uint16_t>(chunk));
    spool.output = memory_text_sink(&output, &text, &write_sizes);
    empty_output();
    completed = false;
    if (setjmp(*fuzz_exit_point()) == 0) {
        walk_records();
        flush_output();
        completed = true;
    }

    const std::string console = fuzz_take_console();
    if (console != want.console) __builtin_trap();
    if (completed == want.fails) __builtin_trap();
    for (uint16_t n : write_sizes)
        if (n > SPOOL_BUFFER_SIZE) __builtin_trap();
    if (completed) {
        if (text != want.text) __builtin_trap();
        if (spool.record_count != want.records) __builtin_trap();
    } else {
        if (fuzz_exit_status() != 3) __builtin_trap();
        // What was flushed stays; at most one buffer's worth is lost.
        if (text.size() > want.text.size() || want.text.compare(0, text.size(), text) != 0)
            __builtin_trap();
        if (text.size() + SPOOL_BUFFER_SIZE < want.text.size()) __builtin_trap();
    }
    bool label_exists = ::access(fuzz_temp_path(LABEL_FILE).c_str(), F_OK) == 0;
    if (label_exists != want.label_file) __builtin_trap();
    if (label_exists && fuzz_read_temp(LABEL_FILE) != want.labels) __builtin_trap();
    return 0;
}
