/*
 * Tests and converts field text by reading it with from_chars or strptime and writing it back in
 * one canonical form. Two strictness levels live side by side: the form tests demand that the text
 * equal what to_chars writes, so guessing a type loses nothing, while to_type_form accepts looser
 * spellings and rewrites them. type_census passes each row's fields to one type_guess per column,
 * whose flags can only fall from true to false, so the order of rows does not change the result.
 */
#include "type_scan.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace {

constexpr int NO_YEAR = -100000;

// s read whole as an int64_t.
bool read_int64(std::string_view s, int64_t& v) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    // Without the end test "12abc" would pass as 12; empty text and values beyond 64 bits fail
    // through ec.
    return r.ec == std::errc() && r.ptr == end;
}

// s read whole as a finite double.
bool read_double(std::string_view s, double& v) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v, std::chars_format::general);
    // from_chars also reads "inf" and "nan", hence the isfinite test.
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// The view points into buf and lasts only as long as the caller's array. 32 characters hold any
// int64_t (at most 20) and any shortest double (at most 24).
template <class T> std::string_view written(T v, char (&buf)[32]) {
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table; read checks the month before calling.
int days_in_month(int y, int m) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}

void put_digits(std::string& out, int v, int width) {
    char buf[32];
    std::string_view d = written(v, buf);
    out.append(static_cast<size_t>(width) > d.size() ? width - d.size() : 0, '0');
    out += d;
}

} // namespace

bool integer_form(std::string_view s) {
    int64_t v;
    char buf[32];
    return read_int64(s, v) && written(v, buf) == s;
}

bool real_form(std::string_view s) {
    double v;
    char buf[32];
    // -0 is left out: SQLite and JSON readers give it back as 0.
    return read_double(s, v) && !(v == 0 && std::signbit(v)) && written(v, buf) == s;
}

std::string date_reader::check_format(const std::string& format) {
    // Directives of the date alone; a time of day would be lost.
    constexpr std::string_view DATE_DIRECTIVES = "aAbBhCdeDFjmnty%Y";
    bool any = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // Steps over an E or O modifier, so "%Od" is judged by its d.
        if (++i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
        if (i >= format.size()) return "the date format ends inside a directive";
        if (DATE_DIRECTIVES.find(format[i]) == std::string_view::npos)
            return std::string("the date format may hold only date directives, not %") + format[i];
        any = true;
    }
    if (!any) return "the date format holds no directive";
    return "";
}

bool date_reader::read(std::string_view s, std::string& iso) const {
    // strptime needs a terminated string, which a view does not promise.
    std::string text(s);
    std::tm tm{};
    // Marks that tell whether the format set the year, month and day (no
    // directive reads a year this far back).
    tm.tm_year = NO_YEAR;
    tm.tm_mon = -1;
    tm.tm_mday = 0;
    const char* end = strptime(text.c_str(), format_.c_str(), &tm);
    if (end == nullptr || *end != '\0') return false;
    if (tm.tm_year == NO_YEAR || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1) return false;
    // tm_year counts from 1900, so years 1 to 9999 are -1899 to 8099.
    if (tm.tm_year > 9999 - 1900 || tm.tm_year < 1 - 1900) return false;
    int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    // strptime checks the day only against 31; this refuses 30 February 2024, a month of 29 days.
    if (tm.tm_mday > days_in_month(year, month)) return false;
    // Cleared only once every check has passed, so a refused value leaves iso as it was.
    iso.clear();
    put_digits(iso, year, 4);
    iso += '-';
    put_digits(iso, month, 2);
    iso += '-';
    put_digits(iso, tm.tm_mday, 2);
    return true;
}

std::string to_type_form(column_type t, std::string_view v, const date_reader* dates,
                         std::string& out) {
    char buf[32];
    // A sign of its own is taken by the user's types, not by from_chars.
    std::string_view unsigned_v = v.size() > 1 && v[0] == '+' && v[1] != '-' ? v.substr(1) : v;
    switch (t) {
    case column_type::text:
        out.assign(v);
        return "";
    case column_type::integer: {
        int64_t n;
        // "+007" loses its sign, reads as 7 and is written "7"; "+-5" keeps its plus and is
        // refused.
        if (!read_int64(unsigned_v, n)) return "is not an integer of 64 bits";
        out.assign(written(n, buf));
        return "";
    }
    case column_type::real: {
        double d;
        if (!read_double(unsigned_v, d)) return "is not a finite real number";
        out.assign(written(d, buf));
        return "";
    }
    case column_type::date:
        if (dates == nullptr || !dates->read(v, out))
            return "is not a date in the form " + (dates ? dates->format() : std::string());
        return "";
    }
    return "";
}

void type_guess::offer(std::string_view v, const date_reader* dates) {
    // Empty values fit every type and leave seen_ alone.
    if (v.empty()) return;
    seen_ = true;
    if (integer_) integer_ = integer_form(v);
    if (real_) real_ = real_form(v);
    if (date_) {
        std::string iso;
        date_ = dates != nullptr && dates->read(v, iso);
    }
}

column_type type_guess::type() const {
    // All flags start true, so without this a column of empty values would come out as a date.
    if (!seen_) return column_type::text;
    // The narrower type goes first: "20240131" under %Y%m%d is also an integer, and "12" is also a
    // real.
    if (date_) return column_type::date;
    if (integer_) return column_type::integer;
    if (real_) return column_type::real;
    return column_type::text;
}

void type_census::offer(std::span<const std::string_view> fields) {
    // Grows only: a shorter row leaves the columns past its end untouched.
    if (guesses_.size() < fields.size()) guesses_.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        guesses_[i].offer(fields[i], dates_);
}
