#include "jsonl_writer.h"

#include "json.h"

outcome jsonl_writer::start(const table_layout& layout) {
    keyed_ = layout.labelled;
    for (const auto& c : layout.columns) {
        names_.add(c.name);
        numeric_.push_back(c.type == column_type::integer || c.type == column_type::real);
    }
    return {};
}

outcome jsonl_writer::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    size_t count = fields.size();
    line_.clear();
    line_ += keyed_ ? '{' : '[';
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) line_ += ',';
        if (keyed_) {
            while (names_.size() <= i)
                names_.add("");
            append_json_string(line_, names_[i]);
            line_ += ':';
        }
        if (i < nulls.size() && nulls[i])
            line_ += "null";
        else if (i < numeric_.size() && numeric_[i])
            line_ += fields[i]; // in the shortest form, which JSON reads as it is
        else
            append_json_string(line_, fields[i]);
    }
    line_ += keyed_ ? "}\n" : "]\n";
    out_.put(line_);
    return {};
}
