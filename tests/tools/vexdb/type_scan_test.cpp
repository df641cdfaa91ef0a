// The type rules: which values keep a column INTEGER or REAL (written
// exactly as the number is written back), which the user's types take, and
// dates through strptime directives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "type_scan.h"

namespace {

struct form_case {
    const char* value;
    // What integer_form and real_form should answer, each on its own: "7" passes both, since the
    // double 7 is written back as "7" too.
    bool integer, real;
};

TEST(VexdbTypes, ANumberKeepsItsTypeOnlyInTheFormItIsWrittenBack) {
    // A value passes when parsing it and writing it back gives the same text. "12.50" comes back
    // as "12.5" and fails. 9223372036854775807 has no double of its own and would come back ending
    // in 808, so it is an integer only. The shorter notation counts: 1000 beats 1e+03, but 1e+20
    // beats its 21 digits.
    const form_case cases[] = {
        {"0", true, true},
        {"7", true, true},
        {"-42", true, true},
        {"01220", false, false}, // a code, not a number
        {"00", false, false},
        {"+5", false, false},
        {"-0", false, false}, // read back as 0 by SQLite and JSON readers
        {"-0.0", false, false},
        {"9223372036854775807", true, false},
        // 2^63 is a double exactly, and std::to_chars writes it in full.
        {"-9223372036854775808", true, true},
        {"9223372036854775808", false, true},
        {"9223372036854775809", false, false},
        {"12.5", false, true},
        {"-0.25", false, true},
        {"0.1", false, true},
        {"12.50", false, false},
        {"1.100", false, false},
        {".5", false, false},
        {"1e3", false, false},
        {"1000", true, true},
        {"1e+20", false, true},
        {"100000000000000000000", false, false},
        {"12,50", false, false},
        {" 1", false, false},
        {"1 ", false, false},
        {"inf", false, false},
        {"nan", false, false},
        {"-", false, false},
        {"0x10", false, false},
        {"1.7976931348623157e+308", false, true},
        {"1e400", false, false},
        {"5e-324", false, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // The quotes make the empty value and the ones with a space at either end readable in a
        // failure.
        EXPECT_EQ(integer_form(c.value), c.integer) << "'" << c.value << "'";
        EXPECT_EQ(real_form(c.value), c.real) << "'" << c.value << "'";
    }
}

struct guess_case {
    // One column's values from top to bottom; the list may be empty.
    std::vector<std::string> values;
    column_type type;
};

TEST(VexdbTypes, AColumnIsOfTheTypeEveryValueAllows) {
    date_reader german("%d.%m.%Y");
    // One value can rule a type out for the whole column: "2.5" after "1" leaves real, and "01"
    // after "12.5" leaves only text. Empty values rule nothing out, yet a column with nothing else
    // is text, not integer.
    const guess_case cases[] = {
        {{"1", "2", "-3"}, column_type::integer},
        {{"1", "", "3"}, column_type::integer}, // empty values say nothing
        {{"1", "2.5"}, column_type::real},
        {{"12.5", "01"}, column_type::text},
        {{"1", "x"}, column_type::text},
        {{"", ""}, column_type::text},
        {{}, column_type::text},
        {{"31.12.1994", "01.02.2000"}, column_type::date},
        {{"31.12.1994", "31.02.2000"}, column_type::text}, // no 31 February
        {{"29.02.2000", ""}, column_type::date},
        {{"29.02.1900"}, column_type::text}, // 1900 was no leap year
        {{"1994-12-31"}, column_type::text},
    };
    for (const auto& c : cases) {
        // A guess gathers what it is offered, so each case needs a new one.
        type_guess g;
        for (const auto& v : c.values)
            g.offer(v, &german);
        std::string shown;
        for (const auto& v : c.values)
            shown += "'" + v + "' ";
        // Compared by name, so a failure prints the types as words.
        EXPECT_EQ(type_name(g.type()), type_name(c.type)) << shown;
    }
    // Without a date format nothing is a date; with one a number that
    // reads as a date is one.
    type_guess plain, compact;
    date_reader digits("%Y%m%d");
    // Both guesses see the same values and differ only in the reader: 19941231 is a well-formed
    // integer as well as a date, and the date wins where a format is given.
    for (const char* v : {"19941231", "20000101"}) {
        plain.offer(v, nullptr);
        compact.offer(v, &digits);
    }
    EXPECT_EQ(plain.type(), column_type::integer);
    EXPECT_EQ(compact.type(), column_type::date);
}

struct set_case {
    column_type type;
    const char* value;
    const char* form; // null: does not fit
};

TEST(VexdbTypes, AValueOfATypeTheUserSetIsBroughtIntoItsForm) {
    date_reader german("%d.%m.%Y");
    // More is accepted here than in a guess, because the user has chosen the type: "01220" loses
    // its zero and ".5" gains one. Still refused are a second sign, trailing text, a decimal comma
    // and numbers out of range, such as twenty nines for 64 bits. Dates come out as year, month
    // and day, padded: 1.2.1994 gives 1994-02-01.
    const set_case cases[] = {
        {column_type::integer, "01220", "1220"},
        {column_type::integer, "+5", "5"},
        {column_type::integer, "-007", "-7"},
        {column_type::integer, "+-5", nullptr},
        {column_type::integer, "+", nullptr},
        {column_type::integer, "1.0", nullptr},
        {column_type::integer, "99999999999999999999", nullptr},
        {column_type::integer, "12a", nullptr},
        {column_type::real, "12.50", "12.5"},
        {column_type::real, ".5", "0.5"},
        {column_type::real, "1e3", "1000"},
        {column_type::real, "+2.25", "2.25"},
        {column_type::real, "12,50", nullptr},
        {column_type::real, "inf", nullptr},
        {column_type::real, "1e999", nullptr},
        {column_type::date, "1.2.1994", "1994-02-01"},
        {column_type::date, "31.12.0099", "0099-12-31"},
        {column_type::date, "30.02.1994", nullptr},
        {column_type::date, "1994-02-01", nullptr},
        {column_type::date, "01.02.1994 x", nullptr},
        {column_type::text, " any thing ", " any thing "},
    };
    for (const auto& c : cases) {
        std::string out;
        // An empty result means success, with the converted value in out; otherwise the result is
        // the reason.
        std::string why = to_type_form(c.type, c.value, &german, out);
        if (c.form) {
            EXPECT_EQ(why, "") << c.value;
            EXPECT_EQ(out, c.form) << c.value;
        } else {
            // On failure only the reason is checked; out appears in the message merely to show
            // what a wrong success produced.
            EXPECT_NE(why, "") << c.value << " gave " << out;
        }
    }
    std::string out;
    // The reason leaves out the value itself but quotes the format, so the reader has to keep the
    // text it was made from.
    EXPECT_EQ(to_type_form(column_type::date, "x", &german, out),
              "is not a date in the form %d.%m.%Y");
    // A type other than date needs no reader, so null is allowed here.
    EXPECT_EQ(to_type_form(column_type::integer, "x", nullptr, out),
              "is not an integer of 64 bits");
}

TEST(VexdbTypes, ADateFormatHoldsDateDirectivesOnly) {
    EXPECT_EQ(date_reader::check_format("%d.%m.%Y"), "");
    // %F stands for %Y-%m-%d, so one directive can supply the whole date.
    EXPECT_EQ(date_reader::check_format("%F"), "");
    EXPECT_EQ(date_reader::check_format("%e %b %Y"), "");
    // The message names %H, the first directive that is not for a date; the ones before it are
    // accepted.
    EXPECT_EQ(date_reader::check_format("%Y-%m-%d %H:%M"),
              "the date format may hold only date directives, not %H");
    EXPECT_EQ(date_reader::check_format("%d.%m.%"), "the date format ends inside a directive");
    EXPECT_EQ(date_reader::check_format("dd.mm.yyyy"), "the date format holds no directive");
    std::string iso;
    // %e takes a day of one digit and %b a month's name, which strptime looks up in the current
    // locale; "Mar" is its form in the C locale.
    EXPECT_TRUE(date_reader("%e %b %Y").read("3 Mar 1994", iso));
    EXPECT_EQ(iso, "1994-03-03");
    // A format without a day, or without a year, reads no date.
    EXPECT_FALSE(date_reader("%m/%Y").read("03/1994", iso));
    // The text fits the format, but without a year there is no full date to give, so the read
    // fails instead of filling one in.
    EXPECT_FALSE(date_reader("%d.%m.").read("03.04.", iso));
    // strptime puts two-digit years from 69 to 99 in the 1900s, so 94 becomes 1994.
    EXPECT_TRUE(date_reader("%d.%m.%y").read("03.04.94", iso));
    EXPECT_EQ(iso, "1994-04-03");
}

} // namespace
