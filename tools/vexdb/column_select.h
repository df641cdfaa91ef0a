// Which columns an export writes, in what order, under which labels and of
// which types (-c/--columns, --rename, --type, --types auto, --empty-null),
// worked out against one file's labels, and the rows shaped to match.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "column_types.h"
#include "row_sink.h"
#include "type_scan.h"

// What the command line asks of the columns. Columns are named as the file
// names them (the column names of JSON and SQLite) or by 1-based number.
struct column_request {
    std::vector<std::string> columns;                         // -c: in order; empty: all
    std::vector<std::pair<std::string, std::string>> renames; // --rename OLD=NEW
    std::vector<std::pair<std::string, column_type>> types;   // --type COLUMN=TYPE
    bool auto_types = false;                                  // --types auto
    bool empty_null = false;                                  // --empty-null
    std::string date_format;                                  // --date-format; empty: none
    // True when anything is asked: the rows then pass through a shaped_sink.
    bool any() const { return !columns.empty() || !renames.empty() || typed() || empty_null; }
    // True when the input is read once first to find or check the types.
    bool typed() const { return auto_types || !types.empty(); }
};

// "a,b,3": the pieces between the commas.
std::vector<std::string> split_column_list(const std::string& list);
// "COLUMN=TYPE" and "OLD=NEW"; each returns the usage failure, or empty.
std::string parse_type_setting(const std::string& arg, std::pair<std::string, column_type>& out);
std::string parse_rename(const std::string& arg, std::pair<std::string, std::string>& out);

struct chosen_column {
    size_t source = 0;              // the field's place in the file's rows
    std::string label;              // the file's label, or the new one of --rename
    std::optional<column_type> set; // the type --type gave it
};

// A type the user set, where it was found.
struct set_type {
    size_t source = 0;
    column_type type = column_type::text;
    std::string name; // the column's name in the file
};

struct column_choice {
    std::vector<chosen_column> columns;
    // Every --type, also of a column past the labels that is not in
    // columns yet because the widest row is not known.
    std::vector<set_type> set;
    // True when columns are all a row gives (-c given, or the widest row
    // known); otherwise fields past them go on as text columns.
    bool every = false;
    bool labelled = false; // the file has labels, or --rename gave some
};

constexpr size_t width_unknown = static_cast<size_t>(-1);
// Works out r against a file's labels; width is the widest row when known.
// Returns the usage failure (a column the file does not have, listing
// those it has), or empty.
std::string choose_columns(const column_request& r, const std::string& file,
                           const std::vector<std::string>& labels, size_t width,
                           column_choice& out);

// The layout the sink is told for a choice: the types set by the user, the
// ones census guessed (with --types auto: census not null), text for the
// rest; unique column names from the labels.
table_layout chosen_layout(const column_choice& c, const type_census* census);

// The first read of a file: its labels, what the values of each column
// allow, and a failure at the first value that does not fit a type the
// user set. With rows_wanted false it stops at the first row.
class scan_sink : public row_sink {
  public:
    scan_sink(const column_request& r, const date_reader* dates, bool rows_wanted)
        : request_(r), dates_(dates), census_(dates), rows_wanted_(rows_wanted) {}
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override { return {}; }
    // After the read: whether it stopped on purpose, the usage failure met
    // at start (or empty), what was found.
    bool stopped() const { return stopped_; }
    const std::string& usage() const { return usage_; }
    const std::vector<std::string>& labels() const { return labels_; }
    const type_census& census() const { return census_; }
    size_t width() const;

  private:
    const column_request& request_;
    const date_reader* dates_;
    type_census census_;
    bool rows_wanted_, stopped_ = false;
    std::string usage_, scratch_;
    std::vector<std::string> labels_;
    std::vector<set_type> checks_; // the set types of the columns written
};

// Passes the chosen columns on to another sink, each value in its type's
// form and NULL where asked (an empty field of a typed column, of any
// column with --empty-null). Without a choice made before (after a first
// read), it makes one at start from the file's labels.
class shaped_sink : public row_sink {
  public:
    shaped_sink(row_sink& out, const column_request& r, const date_reader* dates)
        : out_(out), request_(r), dates_(dates) {}
    // The choice, and the guessed types when the types are automatic.
    void set_choice(column_choice c, const type_census* census);
    outcome start(const table_layout& layout) override;
    outcome row(std::span<const std::string_view> fields,
                std::span<const bool> nulls = {}) override;
    outcome finish() override { return out_.finish(); }
    bool needs_every_column() const override { return out_.needs_every_column(); }
    // The usage failure met at start, or empty.
    const std::string& usage() const { return usage_; }
    // The most columns a row was passed on with.
    size_t widest() const { return widest_; }
    const table_layout& layout() const { return layout_; }

  private:
    // views_[j] (and nulls_[j]) = value v of column j.
    outcome put(size_t j, std::string_view v);
    row_sink& out_;
    const column_request& request_;
    const date_reader* dates_;
    const type_census* census_ = nullptr;
    std::optional<column_choice> choice_;
    table_layout layout_;
    std::string usage_;
    std::vector<std::string> forms_; // converted values, one per column
    std::vector<std::string_view> views_;
    std::unique_ptr<bool[]> nulls_;
    size_t nulls_room_ = 0, widest_ = 0;
};
