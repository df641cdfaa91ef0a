// Time values (seconds since 1970-01-01 00:00:00 local time), day numbers
// (days since 1900-01-01 with the seconds in the day) and date-time fields.
#pragma once
#include "runtime/types.h"

struct day_pair {
    uint32_t day;     // days since 1900-01-01 (day 0)
    uint32_t seconds; // 0 to 86399
};

struct date_fields {
    uint8_t year;  // since 1900
    uint8_t month; // 0 to 11
    uint8_t day;   // 0 for the first
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t day_of_year; // 0 for January 1st
};

void time_to_days(uint32_t time, day_pair* out);
err_t days_to_time(const day_pair* in, uint32_t* out); // 0, E_BAD_ARGS, E_UNDERFLOW, E_OVERFLOW
err_t days_to_fields(const day_pair* in, date_fields* out); // 0, E_BAD_ARGS or E_OVERFLOW
err_t fields_to_days(const date_fields* in, day_pair* out); // 0 or E_BAD_ARGS
uint16_t is_leap_year(uint16_t year);                       // year since 1900
uint16_t leap_days_before(uint16_t year);
int16_t days_in_month(uint16_t year, uint16_t month); // E_BAD_ARGS for month >= 12
