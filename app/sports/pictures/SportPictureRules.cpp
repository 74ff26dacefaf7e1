/*
 * Turns records, dates and names into the JSON request texts of the picture gallery, and turns the
 * camera's parsed answers back into days, times and records. Nothing here sends a request or
 * touches a file: each function works from its arguments alone and keeps no state between calls.
 * Request texts are printed through one formatter, and the group requests share a single template.
 * The reading side takes already parsed values and falls back to empty text or zero where a piece
 * is absent. Local file names come from camera paths by replacing characters, and a name that
 * cannot name a file gives nullopt, which callers must check.
 */
#include "app/sports/pictures/SportPictureRules.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/files/DownloadAndSearch.h"
#include "app/shell/common/XValue.h"
#include "platform/Views.h"

namespace SportPictureRules {

namespace {

// The JSON string body of a text (what goes between its quotes): the
// camera's names are written through the JSON writer, so that a quote or a
// backslash in one cannot end the string early.
std::string Escaped(const std::string& text) {
    // The printer returns the text with its surrounding quotes, and the last step cuts these off.
    // When creation or printing fails, the fallback of two bare quotes goes through the same cut
    // and yields an empty string. Both frees accept null.
    cJSON* s = cJSON_CreateString(text.c_str());
    char* p = s ? cJSON_PrintUnformatted(s) : nullptr;
    std::string out = p ? p : "\"\"";
    cJSON_free(p);
    cJSON_Delete(s);
    return out.size() >= 2 ? out.substr(1, out.size() - 2) : std::string();
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Measuring consumes an argument list, so the first pass runs on a copy and leaves ap intact
    // for the second pass, which does the writing.
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size passed counts the terminator, which lands on the string's own closing NUL. A
    // negative n, meaning a formatting error, leaves the result empty.
    if (n > 0) vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

// "2016-05-09 8:5:3": the date with two-digit month and day, the clock unpadded.
std::string GroupTime(const SDK_SYSTEM_TIME& date, int hour, int minute, int second) {
    return Format("%d-%s-%s %d:%d:%d", date.year, TwoDigits(date.month).c_str(), TwoDigits(date.day).c_str(),
                  hour, minute, second);
}

// The name is printed twice, as the value of "Name" and as the key of the body, so the two always
// agree. Only the path is escaped; name, begin and end must already be fit for a JSON string.
std::string GroupRequest(const char* name, const std::string& begin, const std::string& end,
                         const std::string& path) {
    return Format(
        "{ \"Name\" : \"%s\", \"%s\" : { \"BeginTime\" : \"%s\", \"Channel\":0, \"EndTime\" : \"%s\", "
        "\"Event\" : \"*\", \"FileNum\":2000, \"FileType\" : \"jpg\", \"SearchPath\" : \"%s\", "
        "\"StreamType\":\"0x00000002\" },\"SessionID\" : \"0x00000001\" }",
        name, name, begin.c_str(), end.c_str(), Escaped(path).c_str());
}

}  // namespace

// The first match wins, so a name holding both "[K]" and "[B]" gives 1 and is not treated as a
// group.
int CaptureTypeOfName(const std::string& fileName) {
    if (fileName.find("[K]") != std::string::npos) return 1;
    if (fileName.find("[B]") != std::string::npos) return 2;
    if (fileName.find("[L]") != std::string::npos) return 3;
    return 0;
}

// For example, "/a/b.jpg" becomes "~a~b.jpg", a single path component. An embedded NUL is refused
// because a C path call would end the name there.
std::optional<std::string> LocalNameOf(const std::string& cameraPath) {
    std::string name = cameraPath;
    std::replace(name.begin(), name.end(), '/', '~');
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

// The suffix follows the whole name, extension included: "/a/b.jpg" gives "~a~b.jpgPress.jpg",
// which keeps it apart from the DetailPath of the same picture.
std::optional<std::string> ThumbnailPath(const std::string& folder, const std::string& cameraPath) {
    auto name = LocalNameOf(cameraPath);
    if (!name) return std::nullopt;
    return folder + "/" + *name + "Press.jpg";
}

std::optional<std::string> DetailPath(const std::string& folder, const std::string& cameraPath) {
    auto name = LocalNameOf(cameraPath);
    if (!name) return std::nullopt;
    return folder + "/" + *name;
}

// The bound keeps the read inside the array even when the field has no NUL; the last byte is never
// taken as text.
std::string FieldName(const char (&field)[108]) {
    return std::string(field, strnlen(field, sizeof field - 1));
}

std::string TwoDigits(int v) {
    return v <= 9 ? Format("0%d", v) : Format("%d", v);
}

std::string DayCountJson(int year, int month, int day) {
    return Format(
        "{ \"Name\" : \"SearchFileNum\", \"SearchFileNum\" : { \"Event\" : \"*\", \"FileType\" : \"jpg\", "
        "\"SearchPath\" : \"\", \"BeginTime\" : \"%d-%d-%d 00:00:00\", \"EndTime\" : \"%d-%d-%d 23:59:59\" "
        "},\"SessionID\" : \"0x00000001\" }",
        year, month, day, year, month, day);
}

std::string CalendarJson(int year) {
    return Format(
        "{\"Name\":\"OPSCalendar\",\"SessionID\":\"0x00000001\",\"OPSCalendar\":{\"Year\":%d,\"Month\":0,"
        "\"Event\":\"*\",\"Rev\":\"\",\"FileType\":\"jpg\"}}",
        year);
}

std::string GroupCountJson(const RecordInfo& g) {
    const SDK_SYSTEM_TIME& b = g.timeBegin;
    const SDK_SYSTEM_TIME& e = g.timeEnd;
    return GroupRequest("SearchFileNum", GroupTime(b, b.hour, b.minute, b.second),
                        GroupTime(e, e.hour, e.minute, e.second), g.fileName);
}

// Only the clock of from is used; the date stays that of the group's begin. To get the next page a
// caller moves the clock forward, while the end stays fixed at the last second of the group's end
// day.
std::string GroupQueryJson(const RecordInfo& g, const SDK_SYSTEM_TIME& from) {
    return GroupRequest("OPFileQuery", GroupTime(g.timeBegin, from.hour, from.minute, from.second),
                        GroupTime(g.timeEnd, 23, 59, 59), g.fileName);
}

std::string CompressPicJson(const std::string& fileName) {
    return PictureFiles::ThumbnailRequest(fileName);
}

std::string RemoveEntryJson(const std::string& fileName, int streamType, int isDirectory) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "StrmType", streamType);
    cJSON_AddNumberToObject(o, "IsDir", isDirectory);
    cJSON_AddStringToObject(o, "FileName", fileName.c_str());
    char* p = cJSON_PrintUnformatted(o);
    std::string out = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(o);
    return out;
}

// Entries go in verbatim, so each must already be a complete JSON object, as RemoveEntryJson makes
// it. The list is appended outside the formatter, and the count comes from the same vector, so the
// two match.
std::string RemoveJson(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
    return Format("{\"Name\":\"OPRemoveFile\",\"OPRemoveFile\":{\"FileNum\":%d,\"FileNameList\":[",
                  static_cast<int>(entries.size())) +
           list + "]}}";
}

// The position in the array is the month, and entries past the twelfth are ignored. For example, a
// fifth mask of 0x101 has bits 0 and 8 set and gives May 1 and May 9; the days are gathered oldest
// first, so the final reversal puts May 9 ahead.
std::vector<MonthDay> DaysOfMasks(const platform::PValue* maskList) {
    std::vector<MonthDay> out;
    if (!maskList || maskList->type() != platform::PValue::Type::Array) return out;
    const auto& months = maskList->AsArray();
    for (size_t i = 0; i < months.size() && i < 12; i++) {
        // Unsigned, so that the bit tests do not depend on the sign of the value read.
        const uint32_t mask = static_cast<uint32_t>(XValue::IntOf(months[i]));
        for (int bit = 0; bit < 31; bit++)
            if (mask & (1u << bit)) out.push_back({static_cast<int>(i) + 1, bit + 1});
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// All six date and clock fields are overwritten, so pieces missing from the text become 0 rather
// than keeping the value in templ.
SDK_SYSTEM_TIME TimeOfText(const std::string& text, const SDK_SYSTEM_TIME& templ) {
    SDK_SYSTEM_TIME t = templ;
    int v[6] = {};
    // Pieces split at "-", " " and ":", each by its leading number.
    size_t pos = 0;
    for (int i = 0; i < 6 && pos <= text.size(); i++) {
        // The separator depends on the piece: "-" ends year and month, a space ends the day, ":"
        // ends hour and minute. "2016-05-09 8:5:3" thus reads as 2016, 5, 9, 8, 5, 3.
        const size_t next = text.find_first_of(i < 2 ? "-" : i == 2 ? " " : ":", pos);
        const std::string piece =
            text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        v[i] = atoi(piece.c_str());
        if (next == std::string::npos) break;
        // After a trailing separator pos equals the text's length, which the loop condition still
        // admits; the piece is then empty and reads as 0.
        pos = next + 1;
    }
    t.year = v[0];
    t.month = v[1];
    t.day = v[2];
    t.hour = v[3];
    t.minute = v[4];
    t.second = v[5];
    return t;
}

RecordInfo RecordOfItem(const platform::PValue& item) {
    RecordInfo r;
    r.channelNo = 0;
    r.fileType = 10;
    const platform::PValue name = XValue::GetStrValue(&item, "FileName");
    r.fileName = name.type() == platform::PValue::Type::String ? name.Bytes() : std::string();
    r.fileSize = XValue::GetIntValue(&item, "FileLength");
    const platform::PValue length = XValue::GetStrValue(&item, "FileLength");
    if (length.type() == platform::PValue::Type::String) {
        // A length sent as hexadecimal text replaces the integer reading: "0x1F4" gives 500. Text
        // without the 0x prefix leaves the earlier value in place.
        unsigned v = 0;
        if (sscanf(length.Bytes().c_str(), "0x%x", &v) == 1) r.fileSize = static_cast<int>(v);
    }
    auto text = [&](const char* key) {
        const platform::PValue v = XValue::GetStrValue(&item, key);
        return v.type() == platform::PValue::Type::String ? v.Bytes() : std::string();
    };
    r.timeBegin = TimeOfText(text("BeginTime"), r.timeBegin);
    r.timeEnd = TimeOfText(text("EndTime"), r.timeEnd);
    return r;
}

std::optional<std::string> SavedNameOf(const std::string& fileName) {
    // Without a slash rfind returns npos, and adding 1 wraps to 0, so the whole name is kept.
    const std::string base = fileName.substr(fileName.rfind('/') + 1);
    const std::vector<std::string> chars = platform::CodePoints(base);
    std::string name;
    // The length is counted in characters, not bytes, so the pieces never split a multi-byte
    // character. The highest index read below is 31, so 32 characters is the least that makes the
    // pieces valid.
    if (chars.size() < 32) {
        name = base;
    } else {
        auto piece = [&](size_t from, size_t n) {
            std::string s;
            for (size_t i = from; i < from + n; i++) s += chars[i];
            return s;
        };
        name = piece(9, 10) + " " + piece(24, 2) + "_" + piece(27, 2) + "_" + piece(30, 2) + " 38.jpg";
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    return name;
}

}  // namespace SportPictureRules
