// Local-time conversions agree with each other and with their inverses in
// both seasons of a zone with daylight saving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "sdk/runtime/XTime.h"

namespace {

// Central European time: UTC+1, UTC+2 from the last Sunday of March to the
// last Sunday of October (a POSIX rule, no zone files needed).
class ZoneWithDst : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_oldTz = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

struct SCase {
    const char* name;
    int y, mo, d, h, mi, s;
    int utcOffsetHours;
};

// Seconds of the same wall-clock fields read as UTC.
time_t AsUtc(const SCase& c) {
    struct tm t {};
    t.tm_year = c.y - 1900;
    t.tm_mon = c.mo - 1;
    t.tm_mday = c.d;
    t.tm_hour = c.h;
    t.tm_min = c.mi;
    t.tm_sec = c.s;
    return timegm(&t);
}

}  // namespace

TEST_F(ZoneWithDst, EveryConversionGivesTheSameSecondsInBothSeasons) {
    const SCase cases[] = {
        {"winter", 2024, 1, 15, 14, 30, 5, 1},
        {"summer", 2024, 7, 15, 14, 30, 5, 2},
        {"day after the spring change", 2024, 4, 1, 0, 0, 0, 2},
        {"day after the autumn change", 2024, 10, 28, 23, 59, 59, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const time_t expect = AsUtc(c) - c.utcOffsetHours * 3600;
        EXPECT_EQ(MakeTime(c.y, c.mo, c.d, c.h, c.mi, c.s), expect);
        const SDateTimeFields fields{c.y, c.mo, c.d, c.h, c.mi, c.s};
        EXPECT_EQ(DateTimeToSeconds(&fields), expect);
        const SDK_SYSTEM_TIME sys{c.y, c.mo, c.d, 0, c.h, c.mi, c.s, 0};
        EXPECT_EQ(SystemTimeToSeconds(&sys), expect);
        char text[32];
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(TimeTextToSeconds(text), expect);

        // And back: the same fields.
        SDateTimeFields back{};
        SecondsToDateTime(expect, &back);
        EXPECT_EQ(back.dwYear, c.y);
        EXPECT_EQ(back.dwMonth, c.mo);
        EXPECT_EQ(back.dwDay, c.d);
        EXPECT_EQ(back.dwHour, c.h);
        EXPECT_EQ(back.dwMinute, c.mi);
        EXPECT_EQ(back.dwSecond, c.s);
        SDateTime dt{};
        ToDateTime(expect, &dt);
        EXPECT_EQ(dt.nHour, c.h);
        EXPECT_EQ(dt.nDay, c.d);
    }
}

// A search that continues from the latest end it found (one second later)
// must start one second after that end, in summer as in winter.
TEST_F(ZoneWithDst, NextSecondRoundTripsThroughTheFields) {
    for (int month : {1, 7}) {
        SCOPED_TRACE(month);
        const SDateTimeFields end{2024, month, 10, 23, 59, 59};
        SDateTimeFields next{};
        SecondsToDateTime(DateTimeToSeconds(&end) + 1, &next);
        EXPECT_EQ(next.dwDay, 11);
        EXPECT_EQ(next.dwHour, 0);
        EXPECT_EQ(next.dwMinute, 0);
        EXPECT_EQ(next.dwSecond, 0);
    }
}
