// Noon of a local calendar day (noon: no daylight-saving change moves it to
// another day).
#pragma once

#include <ctime>

inline time_t LocalNoon(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}
