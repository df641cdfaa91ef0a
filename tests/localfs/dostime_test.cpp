// Time values, day numbers and date-time fields at their edges.
#include <gtest/gtest.h>

#include "localfs/dostime.h"

namespace {

// Pins the calendar arithmetic between three forms of one moment: seconds since 1970, a day number
// since 1900 with the seconds of that day, and separate date and time fields. Years count from
// 1900, months and days from zero, so 100, 1, 28 is 29 February 2000. Conversions pass through the
// day pair in both directions. A refusal comes back as the return value and leaves the output as
// it was. The tables sit on leap days, year ends and the first values past a range.
TEST(DosTime, LeapYearsAndLeapDays) {
    struct {
        uint16_t year;
        uint16_t leap;
        // Counts the leap days of earlier years and leaves out the year's own: 80 gives 19, for
        // 1904 to 1976. Year 201 stays at 49 like year 200, because 2100 adds none.
        uint16_t before;
    } cases[] = {
        {0, 0, 0}, // 1900: not a leap year
        {1, 0, 0},    {4, 1, 0},    {5, 0, 1},    {70, 0, 17}, {80, 1, 19}, {100, 1, 24}, // 2000
        {101, 0, 25}, {200, 0, 49}, // 2100: not a leap year
        {201, 0, 49}, {204, 1, 49}, {255, 0, 62},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
        EXPECT_EQ(leap_days_before(c.year), c.before) << c.year;
    }
}

TEST(DosTime, DaysInMonth) {
    EXPECT_EQ(days_in_month(100, 1), 29);
    EXPECT_EQ(days_in_month(0, 1), 28);
    EXPECT_EQ(days_in_month(200, 1), 28);
    EXPECT_EQ(days_in_month(70, 0), 31);
    EXPECT_EQ(days_in_month(70, 10), 30);
    EXPECT_EQ(days_in_month(70, 11), 31);
    // Months run from 0 to 11, so 12 is the first one refused. The length and the error share one
    // return value, which is why a negative number is compared here.
    EXPECT_EQ(days_in_month(70, 12), -2);
    EXPECT_EQ(days_in_month(70, 0xFFFF), -2);
}

TEST(DosTime, TimeToDays) {
    // Day 25567 is 1 January 1970: 70 years of 365 days and 17 leap days. 951825600 is 11016 whole
    // days and 43200 seconds more, hence noon of day 36583.
    struct {
        uint32_t time;
        uint32_t day, seconds;
    } cases[] = {
        {0, 25567, 0},
        {86399, 25567, 86399},
        {86400, 25568, 0},
        {951825600, 36583, 43200},
        {4294967295u, 75277, 23295},
    };
    for (const auto& c : cases) {
        day_pair p{};
        time_to_days(c.time, &p);
        EXPECT_EQ(p.day, c.day) << c.time;
        EXPECT_EQ(p.seconds, c.seconds) << c.time;
    }
}

TEST(DosTime, DaysToTimeRangeChecks) {
    // The accepted days start at 25567 and end at second 23295 of day 75277, where the 32-bit time
    // is full. One second later gives -6, and the last second of the day before the start gives
    // -5.
    struct {
        uint32_t day, seconds;
        err_t result;
        uint32_t time;
    } cases[] = {
        {25567, 0, 0, 0},
        {36583, 43200, 0, 951825600},
        {75277, 23295, 0, 4294967295u},
        {75277, 23296, -6, 0},
        {75278, 0, -6, 0},
        {25566, 86399, -5, 0},
        {0, 0, -5, 0},
        {25567, 86400, -2, 0},
        {80000, 86400, -2, 0}, // the seconds are checked first
    };
    for (const auto& c : cases) {
        day_pair p{c.day, c.seconds};
        uint32_t t = 12345;
        EXPECT_EQ(days_to_time(&p, &t), c.result) << c.day << " " << c.seconds;
        EXPECT_EQ(t, c.result == 0 ? c.time : 12345u) << "output untouched on failure";
    }
}

struct fields_case {
    uint32_t day, seconds;
    date_fields f;
};

TEST(DosTime, DaysToFields) {
    // Day 36583 less the 36524 days before 2000 leaves day 59 of the year. January takes 31 of
    // them, and the remaining 28 is 29 February counted from zero. The day of the year reaches 365
    // in a leap year, so it needs more than eight bits.
    fields_case cases[] = {
        {25567, 0, {70, 0, 0, 0, 0, 0, 0}},
        {0, 0, {0, 0, 0, 0, 0, 0, 0}},
        {58, 0, {0, 1, 27, 0, 0, 0, 58}},    // 1900-02-28
        {59, 0, {0, 2, 0, 0, 0, 0, 59}},     // 1900-03-01: no 29th of February
        {364, 0, {0, 11, 30, 0, 0, 0, 364}}, // 1900-12-31
        {365, 0, {1, 0, 0, 0, 0, 0, 0}},     // 1901-01-01
        {36583, 43200, {100, 1, 28, 12, 0, 0, 59}},
        {36889, 86399, {100, 11, 30, 23, 59, 59, 365}},
        {36890, 0, {101, 0, 0, 0, 0, 0, 0}},
        {29219, 3661, {80, 0, 0, 1, 1, 1, 0}},   // 1980-01-01 01:01:01
        {93136, 0, {254, 11, 30, 0, 0, 0, 364}}, // 2154-12-31
        {93501, 0, {255, 11, 30, 0, 0, 0, 364}}, // 2155-12-31
    };
    for (const auto& c : cases) {
        day_pair p{c.day, c.seconds};
        date_fields f{};
        ASSERT_EQ(days_to_fields(&p, &f), 0) << c.day;
        EXPECT_EQ(f.year, c.f.year) << c.day;
        EXPECT_EQ(f.month, c.f.month) << c.day;
        EXPECT_EQ(f.day, c.f.day) << c.day;
        EXPECT_EQ(f.hour, c.f.hour) << c.day;
        EXPECT_EQ(f.minute, c.f.minute) << c.day;
        EXPECT_EQ(f.second, c.f.second) << c.day;
        EXPECT_EQ(f.day_of_year, c.f.day_of_year) << c.day;
    }
}

TEST(DosTime, DaysToFieldsFailuresLeaveOutputAlone) {
    // Four times 0x40000000 is 2^32, so a 32-bit product with four would turn this day into zero
    // and pass it off as a valid date.
    struct {
        uint32_t day, seconds;
        err_t result;
    } cases[] = {
        {93502, 0, -6},       // 2156-01-01
        {0xFFFFFFFFu, 0, -6}, // no wrap of the day count into a small year
        {0x40000000u, 0, -6},
        {25567, 86400, -2},
    };
    for (const auto& c : cases) {
        day_pair p{c.day, c.seconds};
        date_fields f{1, 2, 3, 4, 5, 6, 7};
        EXPECT_EQ(days_to_fields(&p, &f), c.result) << c.day;
        EXPECT_EQ(f.year, 1);
        EXPECT_EQ(f.day_of_year, 7);
    }
}

TEST(DosTime, FieldsToDays) {
    struct {
        date_fields f;
        err_t result;
        uint32_t day, seconds;
    } cases[] = {
        {{80, 0, 0, 0, 0, 0, 0}, 0, 29219, 0},
        {{100, 1, 28, 12, 0, 0, 0}, 0, 36583, 43200},
        {{100, 11, 30, 23, 59, 59, 0}, 0, 36889, 86399},
        {{70, 0, 0, 0, 0, 0, 200}, 0, 25567, 0}, // day of the year is not read
        {{0, 1, 28, 0, 0, 0, 0}, -2, 0, 0},      // 1900-02-29
        {{200, 1, 28, 0, 0, 0, 0}, -2, 0, 0},    // 2100-02-29
        {{70, 12, 0, 0, 0, 0, 0}, -2, 0, 0},
        {{70, 3, 30, 0, 0, 0, 0}, -2, 0, 0}, // April 31st
        {{70, 0, 0, 24, 0, 0, 0}, -2, 0, 0},
        {{70, 0, 0, 0, 60, 0, 0}, -2, 0, 0},
        {{70, 0, 0, 0, 0, 60, 0}, -2, 0, 0},
    };
    for (const auto& c : cases) {
        // The marker values show that a refused date stores neither half of the pair.
        day_pair p{111, 222};
        EXPECT_EQ(fields_to_days(&c.f, &p), c.result) << int(c.f.year) << "/" << int(c.f.month);
        if (c.result == 0) {
            EXPECT_EQ(p.day, c.day);
            EXPECT_EQ(p.seconds, c.seconds);
        } else {
            EXPECT_EQ(p.day, 111u);
            EXPECT_EQ(p.seconds, 222u);
        }
    }
}

TEST(DosTime, FieldsAndTimeValuesRoundTrip) {
    // 1980-01-01 gives 315532800, and every value comes back through the fields.
    date_fields f{80, 0, 0, 0, 0, 0, 0};
    day_pair p{};
    ASSERT_EQ(fields_to_days(&f, &p), 0);
    uint32_t t = 0;
    ASSERT_EQ(days_to_time(&p, &t), 0);
    EXPECT_EQ(t, 315532800u);
    // The values include the last second of 28 February 1972, noon and the last second of 29
    // February 2000, the largest signed 32-bit number, the start of 2100 and the largest unsigned
    // one.
    for (uint32_t v :
         {0u, 1u, 68169599u, 951825600u, 951868799u, 2147483647u, 4102444800u, 4294967295u}) {
        time_to_days(v, &p);
        ASSERT_EQ(days_to_fields(&p, &f), 0) << v;
        day_pair back{};
        ASSERT_EQ(fields_to_days(&f, &back), 0) << v;
        uint32_t again = 0;
        ASSERT_EQ(days_to_time(&back, &again), 0) << v;
        EXPECT_EQ(again, v);
    }
}

} // namespace
