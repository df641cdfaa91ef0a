// DOS date and time words: local time, years from 1980, seconds in steps
// of two. Host times outside 1980 to 2107 are held at the nearest end.
#include <ctime>

#include "localfs/dos_internal.h"

void dos_stamp_from_host(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        *date = (1 << 5) | 1; // 1980-01-01 00:00:00
        *time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

bool dos_stamp_to_host(uint16_t date, uint16_t time, time_t* t) {
    struct tm tm {};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1; // the host knows whether summer time applied then
    time_t r = mktime(&tm);
    if (r == static_cast<time_t>(-1)) return false;
    *t = r;
    return true;
}
