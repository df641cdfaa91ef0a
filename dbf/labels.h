// The labels sub-record: building the descriptive record that carries it,
// and finding and reading it again. Pure functions on bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"

// Header word of a labels sub-record holding length bytes of labels.
constexpr uint16_t dbf_labels_word(uint16_t length) {
    return dbf_word(rec_labels, length);
}

// Appends one label of at most 255 bytes (its length byte, then its bytes)
// at area[used], which the caller has made room for; returns the new used.
size_t dbf_put_label(std::span<uint8_t> area, size_t used, std::span<const uint8_t> label);

// How many labels of a label file stay: blank ones after the last non-blank
// label go; when every label is blank, all stay.
size_t dbf_labels_kept(std::span<const std::string_view> labels);

enum class dbf_labels_error { none, no_labels, label_too_long, labels_too_long };
struct dbf_labels_built {
    size_t size = 0; // bytes of the whole descriptive record, header word included
    dbf_labels_error error = dbf_labels_error::none;
    size_t label = 0; // with label_too_long: the index of the label
};

// The descriptive record with one labels sub-record holding every label,
// blank ones too, in out (at least DBF_MAX_RECORD + 2 bytes).
dbf_labels_built dbf_put_labels_record(std::span<const std::string_view> labels,
                                       std::span<uint8_t> out);

struct dbf_labels_found {
    bool found = false;
    bool cut = false;              // the sub-record announced more than its record holds
    std::span<const uint8_t> data; // the sub-record's labels, cut at the record's end
};

// The first labels sub-record in a descriptive record's data. A sub-record
// needs its whole header word inside the record.
dbf_labels_found dbf_find_labels(std::span<const uint8_t> descriptive);

// Walks the labels of a labels sub-record; a label that claims more than
// is left gives what is left and ends the walk.
class dbf_label_reader {
  public:
    explicit dbf_label_reader(std::span<const uint8_t> data) : data_(data) {}
    bool next(std::span<const uint8_t>& label, bool& cut); // false when used up
  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Every label of a labels sub-record; true when one of them was cut.
bool dbf_read_labels(std::span<const uint8_t> data, std::vector<std::string>& labels);
