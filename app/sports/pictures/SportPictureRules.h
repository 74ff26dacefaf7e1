// The sports camera picture screens' rules without screens: the JSON texts
// of the gallery's device commands, the reading of their answers (calendar
// masks, group pages), the capture kind of a camera file name, the local
// names of thumbnails and fetched pictures, and the name a picture is saved
// under. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/files/RecordInfo.h"
#include "platform/PList.h"

namespace SportPictureRules {

// Command ids of the gallery.
constexpr int kCalendarCmd = 2026;    // "OPSCalendar"
constexpr int kDayCountCmd = 3000;    // "SearchFileNum" of a day
constexpr int kGroupCountCmd = 3002;  // "SearchFileNum" of a group
constexpr int kGroupQueryCmd = 3004;  // "OPFileQuery" of a group
constexpr int kRemoveCmd = 3006;      // "OPRemoveFile"
constexpr int kPageFiles = 200;       // files of one picture-list page
constexpr int kCommandTimeoutMs = 5000;
constexpr int kFindTimeoutMs = 10000;

// Capture kinds of a camera file name: "[K]" 1, "[B]" 2, "[L]" 3, tested in
// that order; 0 for none.
int CaptureTypeOfName(const std::string& fileName);
// Kinds 2 and 3 are groups (folders on the camera).
inline bool IsGroup(int capType) {
    return capType == 2 || capType == 3;
}

// The file name of a camera path as a local name: "/" becomes "~"; nullopt
// when the result is empty, "." or "..", which cannot name a file.
std::optional<std::string> LocalNameOf(const std::string& cameraPath);
// Thumbnail path: <folder>/<local name>Press.jpg; nullopt as LocalNameOf.
std::optional<std::string> ThumbnailPath(const std::string& folder, const std::string& cameraPath);
// Fetched picture path: <folder>/<local name>; nullopt as LocalNameOf.
std::optional<std::string> DetailPath(const std::string& folder, const std::string& cameraPath);

// The camera file name of a 108-byte record field: at most 107 bytes, up to
// the first NUL.
std::string FieldName(const char (&field)[108]);

// "0%d" up to 9, else "%d".
std::string TwoDigits(int v);

// The day's file-count request (unpadded date, "2016-5-9 00:00:00").
std::string DayCountJson(int year, int month, int day);
// The calendar request of a year (month 0: the whole year).
std::string CalendarJson(int year);
// A group's file-count request, and one page of its pictures beginning at
// the clock |from| of the group's first day.
std::string GroupCountJson(const RecordInfo& group);
std::string GroupQueryJson(const RecordInfo& group, const SDK_SYSTEM_TIME& from);
// The thumbnail request of a camera file.
std::string CompressPicJson(const std::string& fileName);
// One entry of the delete list and the whole request (unbounded).
std::string RemoveEntryJson(const std::string& fileName, int streamType, int isDirectory);
std::string RemoveJson(const std::vector<std::string>& entries);

// The calendar answer's month masks (bit 0 is day 1) as days, newest first:
// {month, day} pairs.
struct MonthDay {
    int month = 0, day = 0;
};
std::vector<MonthDay> DaysOfMasks(const platform::PValue* maskList);

// A "Y-M-D h:m:s" text read into a time: the pieces by their integer value;
// weekday and daylight-saving flag from |templ|.
SDK_SYSTEM_TIME TimeOfText(const std::string& text, const SDK_SYSTEM_TIME& templ);

// A record of one "OPFileQuery" list item of a group page.
RecordInfo RecordOfItem(const platform::PValue& item);

// The name a fetched picture is saved under in the capture folder: four
// pieces of the file name (characters 9-18, 24-25, 27-28, 30-31) as
// "%@ %@_%@_%@ 38.jpg"; a name shorter than 32 characters keeps itself.
// nullopt when the name cannot name a file ("", ".", "..").
std::optional<std::string> SavedNameOf(const std::string& fileName);

}  // namespace SportPictureRules
