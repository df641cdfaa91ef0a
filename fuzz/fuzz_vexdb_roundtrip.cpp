// vexdb import of fuzzed CSV text, then export of what it wrote: where the
// import succeeds (every character exists in CP850, every row fits its
// record), the rows come back as they went in; where it fails, nothing is
// left behind.
// Input: byte 0 chooses the delimiter (bits 0-2) and whether the first row
// gives the labels (bit 3); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vexdb_support.h"

namespace {

const std::string DELIMITERS[] = {",",        ";",        "\t",           "|",
                                  "\xC3\xA9", "\xC2\xA7", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};

using table = std::vector<std::vector<std::string>>;

// The rows export gives back for the rows import read: every field of
// every row, and with labels (the first row, blank ones too) every row
// padded to their number.
table expected_rows(table rows, bool header) {
    size_t labels = header && !rows.empty() ? rows[0].size() : 0;
    for (size_t i = header ? 1 : 0; i < rows.size(); ++i)
        if (rows[i].size() < labels) rows[i].resize(labels);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vexdb_fuzz_start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string& delimiter = DELIMITERS[data[0] & 7];
    const bool header = (data[0] & 8) != 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    vexdb_fuzz_write("in.csv", text);
    vexdb_fuzz_remove("in.dbf");
    vexdb_fuzz_remove("out.csv");
    std::vector<std::string> import = {"import",  "-q", "-d",
                                       delimiter, "-o", vexdb_fuzz_path("in.dbf")};
    if (!header) import.push_back("--no-header");
    import.push_back(vexdb_fuzz_path("in.csv"));
    int status = vexdb_fuzz_run(import);
    if (status != 0) {
        if (status != 1 || vexdb_fuzz_exists("in.dbf")) __builtin_trap();
        return 0;
    }
    table in, out;
    if (!fuzz_csv_rows(text, delimiter, in)) __builtin_trap(); // imported, so it reads
    if (vexdb_fuzz_run({"export", "-q", "-d", delimiter, "-o", vexdb_fuzz_path("out.csv"),
                        vexdb_fuzz_path("in.dbf")}) != 0)
        __builtin_trap();
    if (!fuzz_csv_rows(vexdb_fuzz_read("out.csv"), delimiter, out)) __builtin_trap();
    if (out != expected_rows(in, header)) __builtin_trap();
    return 0;
}
