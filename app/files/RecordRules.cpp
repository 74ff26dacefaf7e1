/*
 * Turns the raw bytes of a device's file search into list rows, and rows back into what the device
 * and the screen need. FromFileData copies out each record and reads kind and stream from the
 * brackets in its name; FileDataOf goes the other way, from a row to a download record.
 * NextSearchStart uses the rows' end times to continue a search, while the other functions format
 * labels or build and read JSON. Nothing is kept between calls.
 */
#include "app/files/RecordRules.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"

namespace RecordRules {

namespace {

// The text after the first |open| up to the next |close| or |open| or the
// end; nullopt-like false when there is no |open|.
bool Between(const std::string& name, char open, char close, std::string* out) {
    // Stopping at a second |open| too keeps an unclosed bracket from swallowing the next one:
    // "[H[M]" gives "H".
    const size_t at = name.find(open);
    if (at == std::string::npos) return false;
    const size_t from = at + 1;
    const size_t to = name.find_first_of(std::string{close, open}, from);
    *out = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
    return true;
}

// The length of |s| cut to at most |max| bytes without splitting a UTF-8 sequence.
size_t CutAtCharacter(const std::string& s, size_t max) {
    if (s.size() <= max) return s.size();
    // Steps back while the first byte left out is a continuation byte (10xxxxxx). With max 107 and
    // a three-byte character starting at 106, byte 107 is a continuation, so n becomes 106 and the
    // whole character is dropped.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

int CapTypeOfName(const std::string& name) {
    if (name.find("[K]") != std::string::npos) return 1;
    if (name.find("[B]") != std::string::npos) return 2;
    if (name.find("[L]") != std::string::npos) return 3;
    return 0;
}

std::string VideoTypeOfName(const std::string& name) {
    std::string t;
    Between(name, '[', ']', &t);
    return t;
}

// The text is compared, not parsed, so "(00)" gives 1 while "(0)" and "()" give 0.
int StreamTypeOfName(const std::string& name) {
    std::string t;
    if (!Between(name, '(', ')', &t)) return 0;
    return t.empty() || t == "0" ? 0 : 1;
}

int VTypeOf(const std::string& videoType, int current) {
    if (videoType == "H") return 0;
    if (videoType == "M") return 1;
    if (videoType == "A") return 2;
    if (videoType == "R") return 3;
    return current;
}

const char* KindKey(const RecordInfoDownload& r, bool sportsCamera) {
    if (sportsCamera) return r.streemType == 1 ? TS_KEY("record_regular") : TS_KEY("original_video");
    switch (r.VType) {
        case 1:
            return TS_KEY("record_alarm");
        case 2:
            return TS_KEY("record_detect");
        case 3:
            return TS_KEY("record_regular");
        default:
            return TS_KEY("record_manual");
    }
}

std::vector<std::shared_ptr<RecordInfoDownload>> FromFileData(const void* data, size_t len, int count,
                                                              bool sportsCamera) {
    std::vector<std::shared_ptr<RecordInfoDownload>> rows;
    if (!data || count <= 0) return rows;
    // The smaller of the announced and the received count wins, so a short answer is not read past
    // its end: count 3 with 450 bytes gives min(3, 450 / 200) = 2 rows.
    const size_t n = std::min(static_cast<size_t>(count), len / kRecordSize);
    rows.reserve(n);
    const char* bytes = static_cast<const char*>(data);
    for (size_t i = 0; i < n; ++i) {
        D264_AVI_FILE_DATA f;
        // Copied rather than cast, because |data| need not be aligned for the struct.
        memcpy(&f, bytes + i * kRecordSize, kRecordSize);
        auto r = std::make_shared<RecordInfoDownload>();
        r->channelNo = 0;
        // A name that fills all its bytes has no closing zero, hence the bounded length.
        r->fileName.assign(f.sFileName, strnlen(f.sFileName, kNameSize));
        r->fileSize = f.size;
        r->timeBegin = f.stBeginTime;
        r->timeEnd = f.stEndTime;
        r->videoType = VideoTypeOfName(r->fileName);
        if (sportsCamera) r->streemType = StreamTypeOfName(r->fileName);
        rows.push_back(std::move(r));
    }
    return rows;
}

SDateTimeFields NextSearchStart(const std::vector<std::shared_ptr<RecordInfoDownload>>& rows) {
    time_t latest = 0;
    for (const auto& r : rows) {
        // Only times that name a moment; a device's nonsense is skipped.
        const ZV_SYSTEM_TIME& e = r->timeEnd;
        if (e.year < 1970 || e.year > 9999 || e.month < 1 || e.month > 12 || e.day < 1 || e.day > 31 ||
            e.hour < 0 || e.hour > 23 || e.minute < 0 || e.minute > 59 || e.second < 0 || e.second > 60)
            continue;
        latest = std::max(latest, SystemTimeToSeconds(&e));
    }
    SDateTimeFields out{};
    // The extra second moves the start past the latest end already listed. With no usable row
    // |latest| is still 0, so the start is one second after the epoch.
    SecondsToDateTime(latest + 1, &out);
    return out;
}

D264_AVI_FILE_DATA FileDataOf(const RecordInfoDownload& r) {
    D264_AVI_FILE_DATA f;
    // Zeroing first gives the name its closing zero, since at most 107 of its 108 bytes are filled
    // below.
    memset(&f, 0, sizeof f);
    f.ch = static_cast<int>(r.channelNo);
    f.size = static_cast<int>(r.fileSize);
    memcpy(f.sFileName, r.fileName.data(), CutAtCharacter(r.fileName, kNameSize - 1));
    f.stBeginTime = r.timeBegin;
    f.stEndTime = r.timeEnd;
    return f;
}

std::string ThumbnailName(const ZV_SYSTEM_TIME& b) {
    char s[64];
    snprintf(s, sizeof s, "%02d:%02d:%02dPress.jpg", b.hour, b.minute, b.second);
    return s;
}

std::string SizeText(int64_t kilobytes) {
    char s[64];
    snprintf(s, sizeof s, "%.1fM", static_cast<double>(kilobytes) / 1024);
    return s;
}

// The start text is split at its comma into day and time, then '_' becomes ':'. 2024-03-05 08:07
// to 09:15 goes through "2024-03-05,08_07" and "09_15" to "2024-03-05" and "08:07~09:15".
std::pair<std::string, std::string> TimeLabels(const ZV_SYSTEM_TIME& b, const ZV_SYSTEM_TIME& e) {
    char start[96], end[48];
    snprintf(start, sizeof start, "%04d-%02d-%02d,%02d_%02d", b.year, b.month, b.day, b.hour, b.minute);
    snprintf(end, sizeof end, "%02d_%02d", e.hour, e.minute);
    std::string whole = start;
    const size_t comma = whole.find(',');
    std::string first = whole.substr(0, comma);
    std::string second = (comma == std::string::npos ? std::string() : whole.substr(comma + 1)) + "~" + end;
    std::replace(first.begin(), first.end(), '_', ':');
    std::replace(second.begin(), second.end(), '_', ':');
    return {first, second};
}

// The width of 2 pads small values with a space: 0.05 gives " 5%", 1 gives "100%".
std::string PercentText(double fraction) {
    char s[32];
    snprintf(s, sizeof s, "%2.0f%%", fraction * 100);
    return s;
}

std::string DayText(int year, int month, int day) {
    char s[48];
    snprintf(s, sizeof s, "%04d-%02d-%02d", year, month, day);
    return s;
}

bool ParseDay(const std::string& text, int* year, int* month, int* day) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The %c must find nothing: "2024-3-005" has ten characters, but its last 5 is left over after
    // the day, so sscanf returns 4 and the text is refused. The outputs are written only on
    // success.
    if (text.size() != 10 || sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    *year = y;
    *month = m;
    *day = d;
    return true;
}

std::string addDeleteFileWithName(const std::string& name, int streamType, int isDirectory,
                                  const std::string& before) {
    // The device's name as a JSON string inside the fixed item template.
    cJSON* s = cJSON_CreateString(name.c_str());
    // cJSON escapes quotes and backslashes in the name. If it cannot allocate, an empty name keeps
    // the item well-formed.
    char* quoted = s ? cJSON_PrintUnformatted(s) : nullptr;
    std::string text = quoted ? quoted : "\"\"";
    cJSON_free(quoted);
    cJSON_Delete(s);
    char head[64];
    snprintf(head, sizeof head, "{\"StrmType\":%d,\"IsDir\":%d,\"FileName\":", streamType, isDirectory);
    const std::string item = head + text + "}";
    // Items are chained by passing each result as the next |before|; the comma goes in only
    // between items.
    return before.empty() ? item : before + "," + item;
}

// |count| is written as given, so it must match the items joined in |items|. An empty result means
// the command was too long to send.
std::string RemoveFileCommand(int count, const std::string& items) {
    constexpr size_t kLimit = 40960;
    char head[96];
    snprintf(head, sizeof head,
             "{\"Name\":\"OPRemoveFile\",\"OPRemoveFile\":{\"FileNum\":%d,\"FileNameList\":[", count);
    std::string text = head + items + "]}}";
    // The command's buffer holds 40960 bytes with the zero.
    if (text.size() >= kLimit) return "";
    return text;
}

int AnswerRet(const char* json) {
    if (!json) return 0;
    return XValue::GetIntValue(XValue::ToDictionary(json), "Ret");
}

}  // namespace RecordRules
