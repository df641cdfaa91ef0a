/*
 * Writes each table to a byte_writer as script text for psql. start only works out the table's
 * name and columns. The first row, or finish when there were none, writes the statements up to
 * COPY; later rows follow as data until finish ends it and commits. The encoding line goes out
 * once per sink, ahead of the first table.
 */
#include "pg_script.h"

#include "sqlite_out.h"

namespace {
const pg_quote QUOTE = [](const std::string& name) { return quote_identifier(name); };
}

outcome pg_script::about_input(outcome p) const {
    if (p) p->file = source_;
    return p;
}

outcome pg_script::start(const table_layout& layout) {
    table_ = pg_name(layout.table);
    source_ = layout.source;
    columns_ = pg_columns();
    made_ = false;
    return about_input(pg_layout_columns(layout, columns_));
}

void pg_script::make_table(size_t width) {
    made_ = true;
    columns_.widen(width);
    std::string head;
    if (!encoding_set_) head = "SET client_encoding = 'UTF8';\n";
    encoding_set_ = true;
    head += "BEGIN;\n";
    if (replace_) head += "DROP TABLE IF EXISTS " + QUOTE(table_) + ";\n";
    head += pg_create_table(QUOTE, table_, columns_) + ";\n";
    head += pg_copy_in(QUOTE, table_, columns_) + ";\n";
    out_.put(head);
}

outcome pg_script::row(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    // Tested before make_table, so a first row refused for its width leaves no BEGIN in the
    // script.
    if (fields.size() > columns_.size())
        if (auto e = pg_check_width(fields.size())) return about_input(e);
    if (!made_) make_table(fields.size());
    // With 3 columns and a row of 5, the open COPY is ended, columns are added from had = 3 on,
    // and a new COPY names all 5.
    if (fields.size() > columns_.size()) {
        // Wider than the table: the columns are added between two COPYs.
        size_t had = columns_.size();
        columns_.widen(fields.size());
        out_.put("\\.\n" + pg_add_columns(QUOTE, table_, columns_, had) + ";\n" +
                 pg_copy_in(QUOTE, table_, columns_) + ";\n");
    }
    line_.clear();
    if (auto e = append_copy_row(line_, fields, nulls, columns_)) return about_input(e);
    out_.put(line_);
    return {};
}

outcome pg_script::finish() {
    // An input without rows still gets its table, and the end mark below has a COPY to close.
    if (!made_) make_table(0);
    out_.put("\\.\nCOMMIT;\n");
    return {};
}

std::unique_ptr<row_sink> pg_script_sink(byte_writer& out, const std::string&,
                                         const export_options& o) {
    return std::make_unique<pg_script>(out, o.replace);
}
