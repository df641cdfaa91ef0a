// Time values, day numbers and date-time fields. No time zone is applied:
// every form counts local time, and leap seconds do not exist.
#include "localfs/dostime.h"

namespace {

constexpr uint32_t SECONDS_PER_DAY = 86400;
constexpr uint32_t DAY_1970 = 25567;     // 1970-01-01 counted from 1900-01-01
constexpr uint32_t LAST_DAY = 75277;     // 2106-02-07, where time values end
// The largest time value, 4294967295, is 49710 days of 86400 seconds plus 23295, and 25567 + 49710
// gives day 75277.
constexpr uint32_t LAST_SECONDS = 23296; // 06:28:16 on that day is one too many

const uint8_t month_lengths[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

} // namespace

uint16_t is_leap_year(uint16_t year) {
    // Years count from 1900, which is 300 modulo 400, so 100 (2000) passes as 400 % 400 while 0
    // and 200 (1900 and 2100) fail.
    uint32_t y = year;
    return y % 4 == 0 && (y % 100 != 0 || (y + 300) % 400 == 0) ? 1 : 0;
}

uint16_t leap_days_before(uint16_t year) {
    // The unsigned y - 1 below would wrap for year 0.
    if (year == 0) return 0;
    uint32_t y = year;
    // For 101 (2001) this is 25 - 1 + 1 = 25, the leap years 1904 to 2000.
    return static_cast<uint16_t>((y - 1) / 4 - (y - 1) / 100 + (y + 299) / 400);
}

int16_t days_in_month(uint16_t year, uint16_t month) {
    if (month >= 12) return E_BAD_ARGS;
    return month_lengths[is_leap_year(year)][month];
}

void time_to_days(uint32_t time, day_pair* out) {
    out->day = time / SECONDS_PER_DAY + DAY_1970;
    out->seconds = time % SECONDS_PER_DAY;
}

err_t days_to_time(const day_pair* in, uint32_t* out) {
    if (in->seconds >= SECONDS_PER_DAY) return E_BAD_ARGS;
    // Checked before the multiplication, whose 32-bit result would wrap past this point.
    if (in->day > LAST_DAY || (in->day == LAST_DAY && in->seconds >= LAST_SECONDS))
        return E_OVERFLOW;
    if (in->day < DAY_1970) return E_UNDERFLOW;
    *out = (in->day - DAY_1970) * SECONDS_PER_DAY + in->seconds;
    return 0;
}

err_t days_to_fields(const day_pair* in, date_fields* out) {
    if (in->seconds >= SECONDS_PER_DAY) return E_BAD_ARGS;
    uint32_t s = in->seconds;
    // Estimates the year from an average of 365.25 days. It can fall one short but not run ahead:
    // day 1460 gives 3, leaving d = 365, which the step below turns into day 0 of year 4.
    uint64_t y = (static_cast<uint64_t>(in->day) * 4) / 1461;
    if (y > 0xFFFF) return E_OVERFLOW; // far beyond 2155 already
    int64_t d = static_cast<int64_t>(in->day) - 365 * static_cast<int64_t>(y) -
                leap_days_before(static_cast<uint16_t>(y));
    int64_t year_length = 365 + is_leap_year(static_cast<uint16_t>(y));
    if (d >= year_length) {
        d -= year_length;
        y++;
    }
    if (y > 255) return E_OVERFLOW;
    const uint8_t* lengths = month_lengths[is_leap_year(static_cast<uint16_t>(y))];
    // Saved here because the month loop reduces d to the day within the month.
    uint16_t day_of_year = static_cast<uint16_t>(d);
    int month = 0;
    while (d >= lengths[month])
        d -= lengths[month++];
    out->year = static_cast<uint8_t>(y);
    out->month = static_cast<uint8_t>(month);
    out->day = static_cast<uint8_t>(d);
    out->hour = static_cast<uint8_t>(s / 3600);
    out->minute = static_cast<uint8_t>(s % 3600 / 60);
    out->second = static_cast<uint8_t>(s % 60);
    out->day_of_year = day_of_year;
    return 0;
}

err_t fields_to_days(const date_fields* in, day_pair* out) {
    // The month test comes first, so days_in_month returns a length here and not its error code.
    // Days count from 0, hence >=.
    if (in->month > 11 || in->day >= days_in_month(in->year, in->month) || in->hour > 23 ||
        in->minute > 59 || in->second > 59)
        return E_BAD_ARGS;
    // The input's day_of_year is not read; the day number comes from year, month and day alone.
    uint32_t day = 365u * in->year + leap_days_before(in->year);
    for (int m = 0; m < in->month; m++)
        day += month_lengths[is_leap_year(in->year)][m];
    out->day = day + in->day;
    out->seconds = in->hour * 3600u + in->minute * 60u + in->second;
    return 0;
}
