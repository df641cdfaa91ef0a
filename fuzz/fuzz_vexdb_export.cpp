// vexdb export of arbitrary bytes as a database file, under every
// encoding the tests use: no crash, status 0 or 1, CSV and JSON Lines
// always UTF-8, CSV that reads back to its end, every JSON line a JSON
// object or array of strings.
// The rows the writers write from records taken whole are those of the
// records' fields, row for row.
// Input: byte 0 chooses the encoding (bits 0-2) and JSON Lines (bit 3),
// (bit 4) puts the header block before the bytes, and (bits 5-7) the
// number of labels the rows are padded to in the comparison of the
// writers; the rest is the database file.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <fcntl.h>
#include <memory>

#include "csv_writer.h"
#include "db_reader.h"
#include "dbf/dbf.h"
#include "jsonl_writer.h"
#include "record_text.h"
#include "vexdb_support.h"

namespace {

// "" stands for --raw, which copies bytes (CSV only).
const std::string ENCODINGS[] = {"CP850", "ISO-8859-1", "ASCII", "UTF-16LE",
                                 "UTF-8", "UCS-4",      "CP850", ""};

bool strings_only(const nlohmann::json& values) {
    for (const auto& v : values)
        if (!v.is_string()) return false;
    return true;
}

// The data records of the file at name written by a writer that takes
// them whole where it can and by one that takes their fields, padded to
// width fields; false when the two differ.
bool whole_records_agree(const std::string& name, const std::string& encoding, bool jsonl,
                         size_t width) {
    text_choice text;
    text.raw = encoding.empty();
    if (!text.raw) text.encoding = encoding;
    std::optional<high_bytes> high = db_text_decoder(text).high_bytes_form();
    if (!high) return true;
    unique_fd in(open(vexdb_fuzz_path(name).c_str(), O_RDONLY));
    unique_fd a(open(vexdb_fuzz_path("by_fields").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    unique_fd b(open(vexdb_fuzz_path("whole").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (in.get() < 0 || a.get() < 0 || b.get() < 0) return true;
    byte_reader bytes(in.get());
    db_reader records(bytes);
    if (!records.check_header()) return true;
    byte_writer out_a(a.get(), 1 << 12), out_b(b.get(), 1 << 12);
    auto make = [&](byte_writer& out) -> std::unique_ptr<row_sink> {
        if (jsonl) return std::make_unique<jsonl_writer>(out);
        return std::make_unique<csv_writer>(out, "out.csv", csv_style{});
    };
    std::unique_ptr<row_sink> by_fields = make(out_a), whole = make(out_b);
    table_layout layout;
    layout.labelled = width > 0;
    for (size_t i = 0; i < width; ++i)
        layout.columns.push_back({"c" + std::to_string(i), "c" + std::to_string(i)});
    by_fields->start(layout);
    whole->start(layout);
    record_text fields_a(text), fields_b(text);
    auto* writer = dynamic_cast<record_writer*>(whole.get());
    db_record r;
    while (records.next(r)) {
        if (r.type != rec_data || r.cut) continue;
        by_fields->row(fields_a.read(r, width));
        if (writer->put_record({r.data, r.readable_end, width, *high}) == record_writer::not_taken)
            whole->row(fields_b.read(r, width));
    }
    out_a.flush();
    out_b.flush();
    return vexdb_fuzz_read("by_fields") == vexdb_fuzz_read("whole");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vexdb_fuzz_start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string& encoding = ENCODINGS[data[0] & 7];
    const bool jsonl = (data[0] & 8) != 0 && !encoding.empty();
    std::string db(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 16) db.insert(0, reinterpret_cast<const char*>(dbf_header_block.data()), 56);
    vexdb_fuzz_write("in.dbf", db);
    if (!whole_records_agree("in.dbf", encoding, jsonl, data[0] >> 5)) __builtin_trap();
    vexdb_fuzz_remove("out");
    std::vector<std::string> words = {
        "export", "-q", "-f", jsonl ? "jsonl" : "csv", "-o", vexdb_fuzz_path("out")};
    if (encoding.empty())
        words.push_back("--raw");
    else
        words.insert(words.end(), {"--encoding", encoding});
    words.push_back(vexdb_fuzz_path("in.dbf"));
    int status = vexdb_fuzz_run(words);
    if (status != 0 && status != 1) __builtin_trap();
    bool valid =
        db.compare(0, 56, std::string(dbf_header_block.begin(), dbf_header_block.end())) == 0;
    if (vexdb_fuzz_exists("out") != valid) __builtin_trap();
    const std::string out = vexdb_fuzz_read("out");
    if (!encoding.empty() && !fuzz_valid_utf8(out)) __builtin_trap();
    if (!out.empty() && out.back() != '\n') __builtin_trap();
    if (!jsonl) {
        std::vector<std::vector<std::string>> rows;
        if (!fuzz_csv_rows(out, ",", rows)) __builtin_trap();
        return 0;
    }
    for (size_t from = 0; from < out.size();) {
        size_t end = out.find('\n', from);
        auto line = nlohmann::json::parse(out.begin() + static_cast<long>(from),
                                          out.begin() + static_cast<long>(end), nullptr, false);
        if (line.is_discarded() || !(line.is_object() || line.is_array()) || !strings_only(line))
            __builtin_trap();
        from = end + 1;
    }
    return 0;
}
