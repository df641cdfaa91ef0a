// Rows as delimited text, quoted the way Python's csv.writer quotes them.
#pragma once
#include "file_io.h"
#include "row_sink.h"

struct csv_style {
    char delimiter = ',';
    bool crlf = false;  // lines end with CR LF instead of LF
    bool header = true; // the labels as the first row
};

class csv_writer : public row_sink {
  public:
    csv_writer(byte_writer& out, std::string name, csv_style style);
    outcome start(const std::vector<std::string>& labels) override;
    outcome row(const std::vector<std::string>& fields, size_t count) override;
    outcome finish() override;

  private:
    void put_field(const std::string& f, bool only);
    // f between quotes, its quotes doubled; with check, only when it holds
    // a byte that needs them.
    void put_quoted_field(const std::string& f, bool check);
    byte_writer& out_;
    std::string name_;
    csv_style style_;
    bool special_[256] = {};
};
