// The rules of the record download list: kind letters and stream tags of
// device file names, the rows made from a device's file search answer, the
// texts of a row, the download record of a row and the removal command of a
// sports camera. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/files/RecordInfo.h"
#include "sdk/runtime/XTime.h"

namespace RecordRules {

inline constexpr size_t kRecordSize = sizeof(D264_AVI_FILE_DATA);           // 200
inline constexpr size_t kNameSize = sizeof(D264_AVI_FILE_DATA::sFileName);  // 108

// Capture kind of a sports-camera picture: "[K]" 1, else "[B]" 2, else "[L]" 3, else 0.
int CapTypeOfName(const std::string& name);
// The text after the first "[" up to the next "]" or "[" or the end; "" when
// the name holds no "[".
std::string VideoTypeOfName(const std::string& name);
// The stream of a sports-camera name: the text after the first "(" up to
// the next ")" or "(" or the end; "" or "0" give 0, any other text 1. A name
// without "(" gives 0.
int StreamTypeOfName(const std::string& name);
// The kind code of a letter text: "H" 0, "M" 1, "A" 2, "R" 3; |current| for others.
int VTypeOf(const std::string& videoType, int current);
// The translation key of a row's kind label.
const char* KindKey(const RecordInfoDownload& r, bool sportsCamera);

// The rows of a file search answer: |count| records of 200 bytes, read as
// far as |len| holds whole records; the names are read within their 108
// bytes. Records of size 0 are kept.
std::vector<std::shared_ptr<RecordInfoDownload>> FromFileData(const void* data, size_t len, int count,
                                                              bool sportsCamera);
// One second after the latest end time of |rows| (times that name no moment
// are skipped), as the start of a further search.
SDateTimeFields NextSearchStart(const std::vector<std::shared_ptr<RecordInfoDownload>>& rows);

// The download record of a row: channel, size, name (at most 108 bytes with
// its zero; a longer name is cut at a character boundary), both times.
D264_AVI_FILE_DATA FileDataOf(const RecordInfoDownload& r);

// "%02d:%02d:%02dPress.jpg" of a start time: the thumbnail's file name.
std::string ThumbnailName(const ZV_SYSTEM_TIME& begin);
// "%.1fM" of the size in kilobytes over 1024.
std::string SizeText(int64_t kilobytes);
// The two time labels: the date "YYYY-MM-DD" and "hh:mm~hh:mm".
std::pair<std::string, std::string> TimeLabels(const ZV_SYSTEM_TIME& begin, const ZV_SYSTEM_TIME& end);
// "%2.0f%%" of a fraction 0-1.
std::string PercentText(double fraction);
// "yyyy-MM-dd" of a date.
std::string DayText(int year, int month, int day);
// The date of a "yyyy-MM-dd" text; false when it is none.
bool ParseDay(const std::string& text, int* year, int* month, int* day);

// One file item of the removal command; the name is written as a JSON
// string (ordinary names give the bytes as they are).
std::string addDeleteFileWithName(const std::string& name, int streamType, int isDirectory,
                                  const std::string& before);
// The "OPRemoveFile" command text of |count| items.
std::string RemoveFileCommand(int count, const std::string& items);
// The "Ret" of a device answer text; 0 when missing or not JSON.
int AnswerRet(const char* json);

}  // namespace RecordRules
