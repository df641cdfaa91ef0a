// JSON Lines as import's rows: one JSON value per line, parsed by
// nlohmann/json. Objects give their values under the keys, the keys of the
// first object (and any key met later) naming the columns; with arrays
// (--no-header) the elements are the fields. A string is its text, a
// number its JSON text, true and false as written, null an empty field,
// an array or object its compact JSON text.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "import_source.h"
#include "text_input.h"

struct jsonl_source_options {
    std::string path;
    std::string input_encoding; // as for CSV
    bool lossy = false;
    bool objects = true; // false: an array per line
};

class jsonl_source : public import_source {
  public:
    explicit jsonl_source(jsonl_source_options o) : o_(std::move(o)) {}
    outcome open();
    status next(source_row& row, problem& fault) override;
    std::string name() const override { return shown_name(o_.path); }
    const std::vector<std::string>* column_names() const override {
        return o_.objects ? &names_ : nullptr;
    }
    bool names_may_grow() const override { return o_.objects; }
    uint64_t offset() const override { return input_.offset(); }
    uint64_t size() const override { return input_.size(); }

    // The value builder's side: a field of the current line.
    void key(const std::string& k);
    void field(std::string value);

  private:
    // The longest line read: the JSON text of a record's values and labels
    // (at most 4094 and 4092 bytes), with room for escapes and blanks, so
    // that memory stays bounded whatever the input.
    static constexpr size_t MAX_LINE = 1 << 20;
    bool read_line();
    jsonl_source_options o_;
    text_input input_;
    std::string line_;
    bool line_cut_ = false;
    uint64_t line_number_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::string, size_t> columns_;
    std::vector<std::string> values_;
    std::vector<bool> present_;
    std::vector<uint64_t> lines_;
    size_t count_ = 0;  // fields of the current line
    size_t column_ = 0; // where the next value of an object goes
};
