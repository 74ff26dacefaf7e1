// The one-minute slots of a played day and how the three kinds of search
// answer become them: the device's records of a day (by file), the device's
// minute map (by time) and the cloud's segments. Also the search and play
// records the playback screen sends. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/playback/FileRecords.h"
#include "sdk/api/KivRecords.h"

// One minute of the day: kind of recording (0 none, 1 regular, 2 and 3
// alarm, 4 and 5 manual), start and end second of the day.
struct VIDEO_CONTENT {
    int32_t type;
    int32_t start;
    int32_t end;
};
static_assert(sizeof(VIDEO_CONTENT) == 12);

namespace RecordSlots {

constexpr int kSlotsPerDay = 1440;
constexpr int kSecondsPerDay = 86400;
// The minute map answered by a by-time search: a 4-byte head, then per
// channel a 4-byte head and 720 bytes of minute codes.
constexpr size_t kDayMapSize = 23172;
constexpr size_t kDayMapChannelBytes = 724;
constexpr size_t kDayMapMinuteBytes = 720;
// A cloud segment of the day search answer: begin, end, kind, unused.
constexpr size_t kCloudItemSize = 16;

// 1440 empty slots, minute n covering 60n to 60n + 60.
std::vector<VIDEO_CONTENT> EmptyDay();

// The kind a record's file name gives: "[R]" 1, else "[H]" 4, else "[A]" 2,
// else "[M]" 3, else 5.
int KindOfFileName(const std::string& name);
// Seconds of the day of a device time (hour, minute and second only; a
// device's out-of-range fields give out-of-range seconds, never an overflow).
int64_t SecondOfDay(const SDK_SYSTEM_TIME& t);
// The slots of a by-file answer: minute n takes the kind of the first record
// that overlaps it (begin <= 60n + 60 and end >= 60n).
std::vector<VIDEO_CONTENT> SlotsFromRecords(const std::vector<RecordInfo>& records);
// The records of a by-file answer: |count| records of 200 bytes, read as far
// as |len| holds whole records.
std::vector<RecordInfo> RecordsFromFileData(const void* data, size_t len, int count);

// A minute code of the minute map as a slot kind: 0-5 give 0, 1, 2, 3, 1, 4;
// any other code 1.
int DayMapKind(int code);
// The slots of |channel| in a minute map of |len| bytes; a channel whose
// minutes lie outside the map (below 0, 32 or more, or a short map) gives
// empty slots.
std::vector<VIDEO_CONTENT> SlotsFromDayMap(const void* data, size_t len, int channel);

// The slots of a cloud answer of |count| items (read as far as |len| holds
// whole items) for the day beginning at |midnight|: kind 1 gives 4, other
// kinds 1; each item marks the minutes t / 60 for t from its begin in steps
// of 60 s while t lies before its end, within the day.
std::vector<VIDEO_CONTENT> SlotsFromCloud(const void* data, size_t len, int count, time_t midnight);

// The index of the last slot with a recording, or -1.
int LastRecordedSlot(const std::vector<VIDEO_CONTENT>& slots);

// The by-time search record of a day of |channel|.
SDK_SearchByTime DaySearchRecord(int channel, int year, int month, int day);
// The by-file search record of a day of |channel| (file type 0).
D264_AVI_FINDINFO DayFindRecord(int channel, int year, int month, int day);

// Local midnight of a day in the C library's conversion (the daylight flag
// found for that day).
time_t LocalMidnight(int year, int month, int day);
// Local midnight of a day converted from the current local time with its
// date and time replaced: the daylight flag of |now| applies.
time_t MidnightWithFlagOf(time_t now, int year, int month, int day);

// "HH:MM:SS" of a second (two digits each).
std::string SecondString(int second);

// The year, month and day of a "yyyy-MM-dd…" text (the calendar's answer);
// false when the text is shorter or its fields are not numbers.
bool ParseDayText(const std::string& text, int* year, int* month, int* day);

}  // namespace RecordSlots
