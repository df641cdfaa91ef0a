// Values in the forms of the column types: which values a type takes
// without loss, a value brought into its type's form, and the type a
// column's values allow.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "column_types.h"

// True when s is a decimal integer within 64 bits written exactly as
// std::to_chars writes it back: no '+', no leading zeros, no "-0".
bool integer_form(std::string_view s);
// True when s is exactly the shortest form std::to_chars writes of a
// finite double other than -0 (which SQLite and JSON readers give back as
// 0): "12.5", "-0.25", "12"; not "12.50", ".5", "1e3".
bool real_form(std::string_view s);

// Dates read with strptime(3) directives and written in ISO 8601.
class date_reader {
  public:
    explicit date_reader(std::string format) : format_(std::move(format)) {}
    // Why the format cannot read dates (a directive of the time of day, or
    // none at all), or empty when it can.
    static std::string check_format(const std::string& format);
    // iso = the date as YYYY-MM-DD when all of s is a valid date of the
    // years 1 to 9999 in the format; false otherwise.
    bool read(std::string_view s, std::string& iso) const;
    const std::string& format() const { return format_; }

  private:
    std::string format_;
};

// out = v in the form of type t, for a column whose type the user set: an
// integer may have '+' and leading zeros, a real any form std::from_chars
// reads, a date the reader's format. Returns the reason when v does not
// fit ("is not an integer"), or empty. dates may be null unless t is date.
std::string to_type_form(column_type t, std::string_view v, const date_reader* dates,
                         std::string& out);

// The type the values of a column allow: a date when every non-empty value
// reads as one (when dates are asked for), else an integer, else a real,
// else text. A column with no non-empty value is text.
class type_guess {
  public:
    void offer(std::string_view v, const date_reader* dates);
    column_type type() const;

  private:
    bool seen_ = false, integer_ = true, real_ = true, date_ = true;
};

// The guesses for every column of a table, row by row.
class type_census {
  public:
    explicit type_census(const date_reader* dates) : dates_(dates) {}
    void offer(std::span<const std::string_view> fields);
    // The type column i allows (text beyond the widest row).
    column_type type(size_t i) const {
        return i < guesses_.size() ? guesses_[i].type() : column_type::text;
    }
    size_t width() const { return guesses_.size(); }

  private:
    const date_reader* dates_;
    std::vector<type_guess> guesses_;
};
