#include "jsonl_writer.h"

#include "json.h"

outcome jsonl_writer::start(const table_layout& layout) {
    keyed_ = layout.labelled;
    for (const auto& c : layout.columns)
        names_.add(c.name);
    return {};
}

outcome jsonl_writer::row(std::span<const std::string_view> fields, std::span<const bool>) {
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
        append_json_string(line_, fields[i]);
    }
    line_ += keyed_ ? "}\n" : "]\n";
    out_.put(line_);
    return {};
}
