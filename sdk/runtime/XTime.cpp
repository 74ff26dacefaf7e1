/*
 * Converts between seconds since the epoch and local calendar fields, and prints such times as
 * text. The conversions to seconds meet in one helper around mktime, so the same local fields give
 * the same result whichever struct or text they come from. The other direction goes through
 * localtime_r, which fills a caller-owned struct instead of a shared static one. Both directions
 * depend on the time zone of the process.
 */
#include "sdk/runtime/XTime.h"

#include <cstdio>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XStrings.h"

namespace {

// Seconds since the epoch of a local date and time; the system decides
// whether daylight saving applies to it.
time_t LocalToSeconds(int y, int mo, int d, int h, int mi, int s) {
    struct tm tmv {};
    // The tm struct counts years from 1900 and months from 0, so March 2024 is stored as 124 and
    // 2.
    tmv.tm_year = y - 1900;
    tmv.tm_mon = mo - 1;
    tmv.tm_mday = d;
    tmv.tm_hour = h;
    tmv.tm_min = mi;
    tmv.tm_sec = s;
    tmv.tm_isdst = -1;
    // mktime normalizes fields out of range, so month 13 becomes January of the next year; it
    // returns -1 when the time cannot be represented.
    return mktime(&tmv);
}

}  // namespace

time_t MakeTime(const SDateTime* pTime) {
    if (!pTime) return 0;
    return LocalToSeconds(pTime->nYear, pTime->nMonth, pTime->nDay, pTime->nHour, pTime->nMinute,
                          pTime->nSecond);
}

time_t MakeTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    SDateTime dt{nYear, nMonth, nDay, nHour, nMinute, nSecond};
    return MakeTime(&dt);
}

int ToDateTime(time_t t, SDateTime* pTime) {
    if (!pTime) return 0;
    tm lt{};
    localtime_r(&t, &lt);
    *pTime = SDateTime{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
    return 0;
}

char* FormatTime(time_t t, char* pBuf, const char* format) {
    if (!pBuf) return pBuf;
    SDateTime dt;
    ToDateTime(t, &dt);
    // The callers' formats print the leading fields only; all six are passed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    sprintf(pBuf, format ? format : "%04d-%02d-%02d %02d:%02d:%02d", dt.nYear, dt.nMonth, dt.nDay, dt.nHour,
            dt.nMinute, dt.nSecond);
#pragma GCC diagnostic pop
    return pBuf;
}

char* GetTimeString(char* pBuf, uint64_t nMs) {
    if (!pBuf) return pBuf;
    // Zero stands for now, so the epoch itself cannot be printed.
    if (nMs == 0) nMs = XClock::WallMs();
    // The division drops the milliseconds, which the remainder below brings back: 5123 gives
    // second 5 and the suffix 123.
    time_t secs = static_cast<time_t>(nMs / 1000);
    SDateTime dt;
    ToDateTime(secs, &dt);
    char tmp[80];
    snprintf(tmp, sizeof tmp, "%04d-%02d-%02d %02d:%02d:%02d-%03d", dt.nYear, dt.nMonth, dt.nDay, dt.nHour,
             dt.nMinute, dt.nSecond, static_cast<int>(nMs % 1000));
    // With a four-digit year the text has 23 characters, which with the terminator fills the 24.
    StrCopyN(pBuf, tmp, 24);
    return pBuf;
}

char* FormatDate(time_t t, char* buf, const char* format) {
    struct tm tmv {};
    localtime_r(&t, &tmv);
    snprintf(buf, 64, format ? format : "%04d-%02d-%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
    return buf;
}

void SecondsToDateTime(time_t t, SDateTimeFields* out) {
    if (!out) return;
    struct tm tmv {};
    localtime_r(&t, &tmv);
    out->dwYear = tmv.tm_year + 1900;
    out->dwMonth = tmv.tm_mon + 1;
    out->dwDay = tmv.tm_mday;
    out->dwHour = tmv.tm_hour;
    out->dwMinute = tmv.tm_min;
    out->dwSecond = tmv.tm_sec;
}

time_t DateTimeToSeconds(const SDateTimeFields* in) {
    if (!in) return 0;
    return LocalToSeconds(in->dwYear, in->dwMonth, in->dwDay, in->dwHour, in->dwMinute, in->dwSecond);
}

time_t SystemTimeToSeconds(const SDK_SYSTEM_TIME* in) {
    if (!in) return 0;
    return LocalToSeconds(in->year, in->month, in->day, in->hour, in->minute, in->second);
}

time_t TimeTextToSeconds(const char* text) {
    // Fields that sscanf does not reach stay 0, so "2024-03-05" alone means midnight of that day.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!text) return 0;
    sscanf(text, "%4d-%02d-%02d %02d:%02d:%02d", &y, &mo, &d, &h, &mi, &s);
    return LocalToSeconds(y, mo, d, h, mi, s);
}
