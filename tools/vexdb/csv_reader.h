// Delimited UTF-8 text split into rows exactly as Python's csv.reader
// splits it with the default dialect, except that a quote still open at
// the end of the input is an error. Rows end at CR LF, LF or CR; quoted
// fields may hold delimiters, doubled quotes and line ends; blank lines
// give no row. A leading byte-order mark is skipped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"

struct csv_row {
    std::string bytes;           // the fields back to back
    std::vector<size_t> ends;    // where each field ends in bytes
    std::vector<uint64_t> lines; // the physical line each field starts on
    uint64_t line = 0;           // the physical line the row starts on
    size_t size() const { return ends.size(); }
    std::string_view field(size_t i) const {
        size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(from, ends[i] - from);
    }
    void clear() {
        bytes.clear();
        ends.clear();
        lines.clear();
    }
};

class csv_reader {
  public:
    csv_reader(byte_reader& in, char delimiter);
    enum class status { row, end, open_quote };
    status next(csv_row& row);
    uint64_t quote_line() const { return quote_line_; } // after open_quote: where it opened
  private:
    enum class state { start_record, start_field, in_field, in_quoted, quote_in_quoted, eat_crnl };
    void take(uint8_t c, csv_row& row);
    void end_of_line(csv_row& row);
    void save_field(csv_row& row);
    void copy_run(csv_row& row, const bool* stop);

    byte_reader& in_;
    char delim_;
    state s_ = state::start_record;
    uint64_t line_ = 1, field_line_ = 1, quote_line_ = 0;
    bool bom_checked_ = false;
    bool field_stop_[256] = {}, quoted_stop_[256] = {};
};
