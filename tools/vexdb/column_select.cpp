/*
 * Turns the columns a user names, by label or by number, into places in a file's rows, and applies
 * that choice to a stream of rows. choose_columns does the resolving for both sinks: scan_sink
 * reads a table to learn its width and types and to test values against the types set, while
 * shaped_sink passes the chosen columns on to another sink in their typed form. Functions that
 * return a string report failure by its text and success by an empty one. In both sinks start must
 * come before row, since it prepares what row reads.
 */
#include "column_select.h"

#include "columns.h"
#include "outcome.h"

namespace {

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The column names of a file's columns: the labels made unique, field_N
// for blank ones and for the fields past the labels.
std::vector<std::string> names_of(const std::vector<std::string>& labels, size_t width) {
    column_names names;
    for (const auto& l : labels)
        names.add(l);
    // width_unknown is a marker and not a count, so it must never serve as the loop's bound; the
    // names then end with the labels.
    while (width != width_unknown && names.size() < width)
        names.add("");
    return names.all();
}

std::string listed(const std::vector<std::string>& names) {
    if (names.empty()) return "it has no labels; name columns by number";
    std::string s = "its columns: ";
    for (size_t i = 0; i < names.size(); ++i)
        s += (i ? ", " : "") + names[i];
    return s;
}

// The place of the column ref names, or the usage failure.
std::string find_column(const std::string& ref, const std::string& file,
                        const std::vector<std::string>& names, size_t width, size_t& at) {
    // Names are tried before numbers, so a column labelled "2" is found by that label even if it
    // stands in fifth place.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == ref) return at = i, "";
    // At most nine digits keeps the number within what stoul can return, so it cannot throw.
    // Numbers count from 1: "3" gives place 2, and "0" falls through to the last message. With the
    // width unknown, any number from 1 up is accepted.
    if (all_digits(ref) && ref.size() < 10) {
        size_t n = std::stoul(ref);
        if (n >= 1 && (width == width_unknown || n <= width)) return at = n - 1, "";
        if (n >= 1)
            return file + " has no column " + ref + " (its rows have " +
                   plural(width, "field", "fields") + ")";
    }
    return file + " has no column '" + ref + "' (" + listed(names) + ")";
}

// A value as a message shows it: quoted, cut after 60 bytes at a
// character's start.
std::string shown_value(std::string_view v) {
    if (v.size() <= 60) return "'" + std::string(v) + "'";
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills bytes
    // 59 and 60, the cut moves from 60 to 59 and the whole character is dropped. v[60] exists
    // because shorter values have returned above.
    size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + std::string(v.substr(0, cut)) + "...'";
}

std::string split_setting(const std::string& arg, const char* option, const char* form, size_t eq,
                          std::string& left, std::string& right) {
    // An '=' in first place means there is no column name. The right side may be empty, and left
    // and right are written only on success.
    if (eq == std::string::npos || eq == 0)
        return std::string(option) + " needs " + form + ", not '" + arg + "'";
    left = arg.substr(0, eq);
    right = arg.substr(eq + 1);
    return "";
}

} // namespace

// Empty entries are kept: "a,,b" gives three entries, and an empty list gives one empty entry. For
// the last entry substr clips the oversized length to the end of the string.
std::vector<std::string> split_column_list(const std::string& list) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t comma = list.find(',', from);
        out.push_back(list.substr(from, comma - from));
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

// Splits at the last '=', so a column name may hold one itself: "a=b=date" sets column "a=b" to
// date.
std::string parse_type_setting(const std::string& arg, std::pair<std::string, column_type>& out) {
    std::string type;
    std::string bad = split_setting(arg, "--type", "COLUMN=TYPE", arg.rfind('='), out.first, type);
    if (!bad.empty()) return bad;
    auto t = type_from_name(type);
    if (!t) return "unknown type '" + type + "' (text, integer, real or date)";
    out.second = *t;
    return "";
}

// Splits at the first '=', so here the new name may hold one: "a=b=c" renames a to "b=c".
std::string parse_rename(const std::string& arg, std::pair<std::string, std::string>& out) {
    return split_setting(arg, "--rename", "OLD=NEW", arg.find('='), out.first, out.second);
}

// Columns, renames and types are all looked up under the file's own names, so a new name given by
// a rename cannot be used to refer to a column. On failure out may be partly filled and must not
// be used.
std::string choose_columns(const column_request& r, const std::string& file,
                           const std::vector<std::string>& labels, size_t width,
                           column_choice& out) {
    std::vector<std::string> names = names_of(labels, width);
    out = column_choice{};
    // A rename gives even a file without labels a labelled result.
    out.labelled = !labels.empty() || !r.renames.empty();
    size_t count = width == width_unknown ? labels.size() : std::max(width, labels.size());
    std::vector<size_t> sources;
    for (const auto& ref : r.columns) {
        size_t at;
        std::string bad = find_column(ref, file, names, width, at);
        if (!bad.empty()) return bad;
        sources.push_back(at);
    }
    // Renames and types by the file's place of a column, the last word
    // for a column winning.
    std::vector<std::pair<size_t, const std::string*>> renamed;
    for (const auto& [old_name, new_name] : r.renames) {
        size_t at;
        std::string bad = find_column(old_name, file, names, width, at);
        if (!bad.empty()) return "--rename: " + bad;
        renamed.emplace_back(at, &new_name);
        count = std::max(count, at + 1); // a column named past the labels is one
    }
    for (const auto& [column, type] : r.types) {
        size_t at;
        std::string bad = find_column(column, file, names, width, at);
        if (!bad.empty()) return "--type: " + bad;
        // With the width unknown a number may point past the names. Type 7=date on a file with
        // three labels gives place 6, the name field_7 and a count of 7.
        out.set.push_back(
            {at, type, at < names.size() ? names[at] : "field_" + std::to_string(at + 1)});
        count = std::max(count, at + 1);
    }
    // False only when no columns were named and the width is unknown; shaped_sink::row then passes
    // on fields past the chosen ones.
    out.every = !r.columns.empty() || width != width_unknown;
    if (r.columns.empty())
        for (size_t i = 0; i < count; ++i)
            sources.push_back(i);
    for (size_t s : sources) {
        chosen_column c;
        c.source = s;
        c.label = s < labels.size() ? labels[s] : "";
        // Neither loop stops at a match, which is what makes the last setting for a column win.
        for (const auto& [at, new_name] : renamed)
            if (at == s) c.label = *new_name;
        for (const auto& t : out.set)
            if (t.source == s) c.set = t.type;
        out.columns.push_back(std::move(c));
    }
    return "";
}

table_layout chosen_layout(const column_choice& c, const type_census* census) {
    table_layout layout;
    layout.labelled = c.labelled;
    layout.complete = c.every;
    column_names names;
    for (const auto& col : c.columns) {
        column_info info;
        info.label = col.label;
        // A blank label keeps the name of its place in the file.
        info.name = names.add(col.label.find_first_not_of(" \t") == std::string::npos
                                  ? "field_" + std::to_string(col.source + 1)
                                  : col.label);
        // A type set by the user goes before the census, and with neither the column is text.
        info.type = col.set ? *col.set : census ? census->type(col.source) : column_type::text;
        layout.columns.push_back(std::move(info));
    }
    return layout;
}

size_t scan_sink::width() const {
    return std::max(census_.width(), labels_.size());
}

// Resolves the request against the labels alone, so a wrong column name fails before any row is
// read. labels_ is appended to, so start is meant to run once per object.
outcome scan_sink::start(const table_layout& layout) {
    for (const auto& c : layout.columns)
        labels_.push_back(c.label);
    column_choice choice;
    usage_ = choose_columns(request_, layout.source, labels_, width_unknown, choice);
    if (!usage_.empty()) return fail(layout.source, usage_);
    // Without -c every column is written, those past the labels too.
    for (const auto& t : choice.set) {
        // A type set on a column that -c leaves out is not checked, as its values are never
        // written.
        bool written = request_.columns.empty();
        for (const auto& c : choice.columns)
            written = written || c.source == t.source;
        if (written) checks_.push_back(t);
    }
    if (!rows_wanted_) {
        // Failing is how the sink ends the reading early; stopped_ tells this planned stop from a
        // real failure.
        stopped_ = true;
        return fail(layout.source, "(stopped after the labels)");
    }
    return {};
}

outcome scan_sink::row(std::span<const std::string_view> fields, std::span<const bool>) {
    census_.offer(fields);
    for (const auto& t : checks_) {
        // A field that is missing or empty has no form to test, so it passes under any type.
        if (t.source >= fields.size() || fields[t.source].empty()) continue;
        std::string why = to_type_form(t.type, fields[t.source], dates_, scratch_);
        if (!why.empty())
            return fail("", "column " + t.name + ": " + shown_value(fields[t.source]) + " " + why);
    }
    return {};
}

// Call this before start, which otherwise makes its own choice with the width unknown. The census
// is kept as a pointer and must live until start has read it.
void shaped_sink::set_choice(column_choice c, const type_census* census) {
    choice_ = std::move(c);
    census_ = census;
}

outcome shaped_sink::start(const table_layout& layout) {
    if (!choice_) {
        std::vector<std::string> labels;
        for (const auto& c : layout.columns)
            labels.push_back(c.label);
        choice_.emplace();
        usage_ = choose_columns(request_, layout.source, labels, width_unknown, *choice_);
        if (!usage_.empty()) return fail(layout.source, usage_);
    }
    layout_ = chosen_layout(*choice_, census_);
    layout_.table = layout.table;
    layout_.source = layout.source;
    // One buffer per column, sized before the rows come: views_ points into these strings while a
    // row is passed on.
    forms_.resize(layout_.columns.size());
    return out_.start(layout_);
}

outcome shaped_sink::put(size_t j, std::string_view v) {
    column_type t = j < layout_.columns.size() ? layout_.columns[j].type : column_type::text;
    // An empty value is null in a typed column, but in a text column only if the request asks for
    // it. row must have made room in nulls_ first.
    nulls_[j] = v.empty() && (t != column_type::text || request_.empty_null);
    if (t == column_type::text || v.empty()) {
        views_.push_back(v);
        return {};
    }
    // The converted text goes to the column's own buffer. One shared buffer would be overwritten
    // by the next column before out_ sees the row.
    std::string why = to_type_form(t, v, dates_, forms_[j]);
    if (!why.empty())
        return fail("", "column " + layout_.columns[j].name + ": " + shown_value(v) + " " + why);
    views_.emplace_back(forms_[j]);
    return {};
}

outcome shaped_sink::row(std::span<const std::string_view> fields, std::span<const bool>) {
    const auto& chosen = choice_->columns;
    // With three columns chosen, no full choice and a row of five fields, extra is 2 and all five
    // go out. A row of two still yields three values, the last one empty.
    size_t extra =
        choice_->every || fields.size() <= chosen.size() ? 0 : fields.size() - chosen.size();
    size_t count = chosen.size() + extra;
    if (count > nulls_room_) {
        // Old flags need not be kept, because put sets each one anew for every row. Doubling the
        // room makes regrowth rare.
        nulls_room_ = count * 2;
        nulls_.reset(new bool[nulls_room_]);
    }
    views_.clear();
    for (size_t j = 0; j < chosen.size(); ++j) {
        size_t s = chosen[j].source;
        if (auto e = put(j, s < fields.size() ? fields[s] : std::string_view(""))) return e;
    }
    // Without a full choice the identity is chosen, so the fields past
    // it follow in their places.
    for (size_t k = chosen.size(); k < count; ++k)
        if (auto e = put(k, fields[k])) return e;
    if (count > widest_) widest_ = count;
    // The span stops at count, since nulls_ may have more room than this row uses.
    return out_.row(views_, std::span<const bool>(nulls_.get(), count));
}
