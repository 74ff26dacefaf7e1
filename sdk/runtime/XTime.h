// Local time and dates: the SDK's one vocabulary of local-time conversions.
//
// Every conversion from a local date and time to seconds lets the system
// decide whether daylight saving applies to that date (as mktime does with
// tm_isdst = -1), so the conversions agree with each other and with their
// inverses (ToDateTime, SecondsToDateTime) in every season.
#pragma once

#include <cstdint>
#include <ctime>

// A local date and time.
struct SDateTime {
    int nYear;   // four digits
    int nMonth;  // 1 - 12
    int nDay;
    int nHour;
    int nMinute;
    int nSecond;
};

// The same six fields as the device records name them.
struct SDateTimeFields {
    int dwYear;
    int dwMonth;
    int dwDay;
    int dwHour;
    int dwMinute;
    int dwSecond;
};

// A device time; wday and isdst are not read by the conversions.
struct SDK_SYSTEM_TIME {
    int year;
    int month;  // 1-12
    int day;
    int wday;
    int hour;
    int minute;
    int second;
    int isdst;
};
static_assert(sizeof(SDK_SYSTEM_TIME) == 32);

// Seconds since the epoch of a local time.
time_t MakeTime(const SDateTime* pTime);
time_t MakeTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
int ToDateTime(time_t t, SDateTime* pTime);
// Prints year, month, day, hour, minute, second (ints, in that order) with |format|.
char* FormatTime(time_t t, char* pBuf, const char* format);
// "%04d-%02d-%02d %02d:%02d:%02d-%03d" of wall-clock ms (0: now); the buffer holds 24 characters.
char* GetTimeString(char* pBuf, uint64_t nMs = 0);
// Writes the local date of |t| with |format| (three ints: year, month 1-12,
// day; "%04d-%02d-%02d" when null) into |buf| (64 bytes); returns |buf|.
char* FormatDate(time_t t, char* buf, const char* format);

// Conversions of the device records' times.
void SecondsToDateTime(time_t t, SDateTimeFields* out);
time_t DateTimeToSeconds(const SDateTimeFields* in);
time_t SystemTimeToSeconds(const SDK_SYSTEM_TIME* in);
// "%4d-%02d-%02d %02d:%02d:%02d" (the time part may be missing); 0 for null.
time_t TimeTextToSeconds(const char* text);
