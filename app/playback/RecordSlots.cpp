/*
 * Converts search answers into a day of 1440 one-minute slots and builds the matching search
 * requests. Each converter starts from EmptyDay and overwrites only the type of the slots its data
 * covers, so bad or empty input still yields a full-length day. Raw buffers are read within the
 * length given, whatever count the answer claims. The rest converts between dates, seconds and
 * text.
 */
#include "app/playback/RecordSlots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace RecordSlots {

std::vector<VIDEO_CONTENT> EmptyDay() {
    std::vector<VIDEO_CONTENT> slots(kSlotsPerDay);
    for (int n = 0; n < kSlotsPerDay; ++n) slots[static_cast<size_t>(n)] = {0, 60 * n, 60 * n + 60};
    return slots;
}

int KindOfFileName(const std::string& name) {
    // The order of the tests decides for a name with several marks: one holding both "[R]" and
    // "[M]" gives 1.
    if (name.find("[R]") != std::string::npos) return 1;
    if (name.find("[H]") != std::string::npos) return 4;
    if (name.find("[A]") != std::string::npos) return 2;
    if (name.find("[M]") != std::string::npos) return 3;
    return 5;
}

int64_t SecondOfDay(const SDK_SYSTEM_TIME& t) {
    // Widened before multiplying, so that any int hour fits.
    return int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
}

std::vector<VIDEO_CONTENT> SlotsFromRecords(const std::vector<RecordInfo>& records) {
    std::vector<VIDEO_CONTENT> slots = EmptyDay();
    struct Span {
        int64_t begin, end;
        int kind;
    };
    // Names and times are worked out once per record here, not again for each of the 1440 slots
    // below.
    std::vector<Span> spans;
    spans.reserve(records.size());
    for (const RecordInfo& r : records)
        spans.push_back({SecondOfDay(r.timeBegin), SecondOfDay(r.timeEnd), KindOfFileName(r.fileName)});
    for (VIDEO_CONTENT& s : slots)
        for (const Span& sp : spans)
            if (sp.begin <= s.end && sp.end >= s.start) {
                s.type = sp.kind;
                break;
            }
    return slots;
}

std::vector<RecordInfo> RecordsFromFileData(const void* data, size_t len, int count) {
    std::vector<RecordInfo> out;
    if (!data || count <= 0) return out;
    const size_t whole = std::min(static_cast<size_t>(count), len / sizeof(D264_AVI_FILE_DATA));
    out.reserve(whole);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < whole; ++i) {
        // Copied out because the buffer need not be aligned for the struct.
        D264_AVI_FILE_DATA f;
        memcpy(&f, bytes + i * sizeof f, sizeof f);
        RecordInfo r;
        r.fileName = DevFieldText(f.sFileName);
        r.fileSize = f.size;
        r.timeBegin = f.stBeginTime;
        r.timeEnd = f.stEndTime;
        out.push_back(std::move(r));
    }
    return out;
}

int DayMapKind(int code) {
    switch (code) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 1;
        case 5:
            return 4;
        default:
            return 1;
    }
}

std::vector<VIDEO_CONTENT> SlotsFromDayMap(const void* data, size_t len, int channel) {
    std::vector<VIDEO_CONTENT> slots = EmptyDay();
    if (!data || channel < 0 || channel >= 32) return slots;
    // Skips the map's head and the channel's own head, 4 bytes each: channel 1 starts at 8 + 724 =
    // 732.
    const size_t offset = 8 + kDayMapChannelBytes * static_cast<size_t>(channel);
    if (offset + kDayMapMinuteBytes > len) return slots;
    const auto* map = static_cast<const uint8_t*>(data) + offset;
    for (size_t j = 0; j < kDayMapMinuteBytes; ++j) {
        // Each byte holds two minutes, the even one in the low four bits. A byte 0x21 at j = 300
        // gives slot 600 kind 1 and slot 601 kind 2.
        slots[2 * j].type = DayMapKind(map[j] & 0x0F);
        slots[2 * j + 1].type = DayMapKind(map[j] >> 4);
    }
    return slots;
}

std::vector<VIDEO_CONTENT> SlotsFromCloud(const void* data, size_t len, int count, time_t midnight) {
    std::vector<VIDEO_CONTENT> slots = EmptyDay();
    if (!data || count <= 0) return slots;
    const size_t whole = std::min(static_cast<size_t>(count), len / kCloudItemSize);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < whole; ++i) {
        int32_t item[4];
        memcpy(item, bytes + i * kCloudItemSize, sizeof item);
        const int kind = item[2] == 1 ? 4 : 1;
        // The span is held to the day before the minutes are walked, keeping
        // the steps' offset from its begin: a bogus end cannot make the walk
        // run for years.
        int64_t t = static_cast<int64_t>(item[0]) - midnight;
        const int64_t end = std::min<int64_t>(static_cast<int64_t>(item[1]) - midnight, kSecondsPerDay);
        // Moves an early begin forward in whole minutes to within 60 seconds before midnight: -90
        // becomes -30, which the division below counts as minute 0.
        if (t < 0) t += ((-t) / 60) * 60;
        // The end is exclusive: 90 to 150 marks minute 1 alone, while 90 to 151 also marks minute
        // 2. Where items overlap, the later one overwrites, unlike in SlotsFromRecords.
        for (; t < end; t += 60) {
            // Minutes counted toward zero, as the seconds of the day are.
            const int64_t minute = t / 60;
            if (minute < 0 || minute >= kSlotsPerDay) continue;
            slots[static_cast<size_t>(minute)].type = kind;
        }
    }
    return slots;
}

int LastRecordedSlot(const std::vector<VIDEO_CONTENT>& slots) {
    // The index is signed so that the countdown can pass 0 and end, also for an empty vector.
    for (int n = static_cast<int>(slots.size()) - 1; n >= 0; --n)
        if (slots[static_cast<size_t>(n)].type != 0) return n;
    return -1;
}

SDK_SearchByTime DaySearchRecord(int channel, int year, int month, int day) {
    SDK_SearchByTime r{};
    // The channel is one bit across two 32-bit masks: channel 35 sets bit 3 of HighChannel, the
    // value 8. A channel outside 0 to 63 leaves both masks zero. The shift is unsigned because bit
    // 31 would overflow an int.
    if (channel >= 32 && channel < 64)
        r.HighChannel = static_cast<int>(1u << (channel - 32));
    else if (channel >= 0 && channel < 32)
        r.LowChannel = static_cast<int>(1u << channel);
    r.nFileType = 0;
    r.stBeginTime = {year, month, day, 0, 0, 0, 0, 0};
    r.stEndTime = {year, month, day, 0, 23, 59, 59, 0};
    return r;
}

D264_AVI_FINDINFO DayFindRecord(int channel, int year, int month, int day) {
    D264_AVI_FINDINFO f{};
    f.nChannelN0 = channel;
    f.nFileType = 0;
    f.startTime = {year, month, day, 0, 0, 0};
    f.endTime = {year, month, day, 23, 59, 59};
    return f;
}

time_t LocalMidnight(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // A negative flag makes mktime work out daylight time for the date itself.
    t.tm_isdst = -1;
    return mktime(&t);
}

time_t MidnightWithFlagOf(time_t now, int year, int month, int day) {
    struct tm t {};
    // Fills tm_isdst from now, and nothing below changes it. When the day lies across a clock
    // change from now, the result can therefore differ from LocalMidnight.
    localtime_r(&now, &t);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 0;
    return mktime(&t);
}

std::string SecondString(int second) {
    char buf[32];
    // Hours do not wrap at a day: 3725 gives "01:02:05" and 86400 gives "24:00:00".
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", second / 3600, second % 3600 / 60, second % 60);
    return buf;
}

bool ParseDayText(const std::string& text, int* year, int* month, int* day) {
    // The length test comes first because substr throws when its start lies past the end. The
    // separators and the ranges of the numbers are not checked, and a failure may leave earlier
    // outputs already written.
    return text.size() >= 10 && sscanf(text.substr(0, 4).c_str(), "%d", year) == 1 &&
           sscanf(text.substr(5, 2).c_str(), "%d", month) == 1 &&
           sscanf(text.substr(8, 2).c_str(), "%d", day) == 1;
}

}  // namespace RecordSlots
