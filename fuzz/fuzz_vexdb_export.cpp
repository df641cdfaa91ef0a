// vexdb export of arbitrary bytes as a database file, under every
// encoding the tests use: no crash, status 0 or 1, CSV and JSON Lines
// always UTF-8, CSV that reads back to its end, every JSON line a JSON
// object or array of strings.
// Input: byte 0 chooses the encoding (bits 0-2) and JSON Lines (bit 3),
// and (bit 4) puts the header block before the bytes; the rest is the
// database file.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbf/dbf.h"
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
