// What the vexdb fuzz targets share: the commands run in this process on
// files in a temporary folder, with vexdb's messages out of the way, and
// rows read back with vexdb's CSV reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.h"

// Call from LLVMFuzzerInitialize: makes the temporary folder (removed at
// exit) and has libFuzzer send standard error to /dev/null, keeping its
// own output and the sanitizers' reports (-close_fd_mask=2, unless the
// command line sets it).
void vexdb_fuzz_start(int* argc, char*** argv);
// Host path of a file in the temporary folder.
std::string vexdb_fuzz_path(const std::string& name);
void vexdb_fuzz_write(const std::string& name, std::string_view bytes);
std::string vexdb_fuzz_read(const std::string& name); // empty if missing
bool vexdb_fuzz_exists(const std::string& name);
void vexdb_fuzz_remove(const std::string& name);
// Runs "vexdb WORDS..." (WORDS[0] the command) and returns its status.
int vexdb_fuzz_run(const std::vector<std::string>& words);

// One row, or how reading stopped, as the reader reports it.
struct fuzz_csv_event {
    csv_reader::status status;
    std::vector<std::string> fields;
    std::vector<uint64_t> lines; // where each field starts
    uint64_t line = 0;           // the row's line; open_quote: the quote's
    csv_overflow overflow;       // too_long: where
    bool operator==(const fuzz_csv_event& o) const;
};
// Everything the reader gives for the source, up to the end or an open quote.
std::vector<fuzz_csv_event> fuzz_csv_events(byte_source& in, std::string_view delimiter,
                                            csv_limit limit);
// The rows of CSV text in memory, or false when it does not read to the
// end without fault.
bool fuzz_csv_rows(std::string_view text, std::string_view delimiter,
                   std::vector<std::vector<std::string>>& rows);
// True when the bytes are UTF-8 throughout (by the library's decoder).
bool fuzz_valid_utf8(std::string_view s);
