// Delimited text as import's rows, split by the CSV reader: the text
// converted to UTF-8 from its encoding, the delimiter found (-d auto) or,
// without -d, the comma checked against the other candidates.
#pragma once
#include <memory>
#include <string>

#include "csv_reader.h"
#include "import_source.h"
#include "text_input.h"

struct csv_source_options {
    std::string path;
    std::string input_encoding; // empty: UTF-8 as it stands; "auto"; or a name iconv knows
    bool lossy = false;
    bool raw = false;             // the text is stored as bytes: a row's limit counts bytes
    std::string delimiter = ",";  // its UTF-8 form
    bool delimiter_given = false; // -d CHAR
    bool auto_delimiter = false;  // -d auto
    bool quiet = false;           // no report of what was detected
    bool header = true;           // the first row holds the labels
};

class csv_source : public import_source {
  public:
    explicit csv_source(csv_source_options o) : o_(std::move(o)) {}
    // Opens the text, reports what detection found (unless quiet) and
    // warns of a delimiter that splits the rows better than the comma.
    outcome open();
    status next(source_row& row, problem& fault) override;
    std::string name() const override { return shown_name(o_.path); }
    uint64_t offset() const override { return input_.offset(); }
    uint64_t size() const override { return input_.size(); }

  private:
    outcome settle_delimiter(std::string& delimiter);
    csv_source_options o_;
    text_input input_;
    std::unique_ptr<reader_source> bytes_;
    std::unique_ptr<csv_reader> reader_;
    csv_row row_;
    uint64_t rows_ = 0;
};
