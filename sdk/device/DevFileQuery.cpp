/*
 * Builds the JSON text of two kinds of device file search and reads one item of an answer back
 * into a file record. Both builders fill an inner object with the time span, channels, stream
 * types and file kind, then hand it to PrintRoot, which wraps, prints and frees it. The parser
 * takes size, times and name from the item and derives channel and stream type from the name's
 * text. No state is kept between calls, so results live only in the caller's objects.
 */
#include "sdk/device/DevFileQuery.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XStrings.h"

namespace {

// The numbers 10 to 14 give the same letters as 0 to 4; FileKind tells recordings and pictures
// apart. An unlisted number gives an empty text.
const char* EventText(int t) {
    switch (t) {
        case 0:
        case 10:
            return "*";
        case 1:
        case 11:
            return "A";
        case 2:
        case 12:
            return "M";
        case 3:
        case 13:
            return "R";
        case 4:
        case 14:
            return "H";
        case 5:
            return "K";
        default:
            return "";
    }
}

// The "Event" of a query by file type: a mask of kinds when the high byte
// is 0xFF (R, M, A, H in that order), else one kind by its number; 15 (the
// index pictures) asks for every kind.
std::string EventLetters(int t) {
    // For example, 0xFF06 has bits 0x04 and 0x02 set and gives "MA", while a plain 2 gives "M".
    if ((t & 0xFF00) != 0xFF00) return t == 15 ? "*" : EventText(t);
    std::string letters;
    if (t & 0x08) letters += 'R';
    if (t & 0x04) letters += 'M';
    if (t & 0x02) letters += 'A';
    if (t & 0x10) letters += 'H';
    return letters;
}

// The "Type" of a query by file type: recordings below 10, pictures from 10
// on, 15 the index pictures; a mask asks for recordings.
const char* FileKind(int t) {
    // The mask test has to come first: 0xFF06 is far above 10 and would otherwise count as
    // pictures.
    if ((t & 0xFF00) == 0xFF00) return "h264";
    if (t == 15) return "idximg";
    return t < 10 ? "h264" : "jpg";
}

// Adds the "BeginTime" and "EndTime" members of a query.
void AddTimeSpan(cJSON* obj, const int b[6], const int e[6]) {
    // ParseFileQueryItem reads times in this same layout. cJSON copies the strings it is given, so
    // the temporaries may go right after each call.
    constexpr const char* kTime = "%4d-%02d-%02d %02d:%02d:%02d";
    cJSON_AddStringToObject(obj, "BeginTime", StrFormat(kTime, b[0], b[1], b[2], b[3], b[4], b[5]).c_str());
    cJSON_AddStringToObject(obj, "EndTime", StrFormat(kTime, e[0], e[1], e[2], e[3], e[4], e[5]).c_str());
}

void AddHex(cJSON* obj, const char* key, int value) {
    // The value is shown as unsigned with at least eight digits, so 1 becomes 0x00000001 and -1
    // becomes 0xffffffff.
    cJSON_AddStringToObject(obj, key, StrFormat("0x%08x", static_cast<unsigned>(value)).c_str());
}

// Takes over inner: it becomes part of root and is freed with it, so callers must not delete or
// use it afterwards. The text is printed into out before that, and the returned pointer is good
// only while out lives unchanged.
const char* PrintRoot(SZString& out, cJSON* inner) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", "OPFileQuery");
    cJSON_AddItemToObject(root, "OPFileQuery", inner);
    out = JsonPrintStr(root, "");
    cJSON_Delete(root);
    return out.c_str();
}

}  // namespace

const char* BuildFileQueryJson(SZString& out, const D264_AVI_FINDINFO* find) {
    if (!find) {
        out = "";
        return out.c_str();
    }
    cJSON* inner = cJSON_CreateObject();
    const SDateTimeFields& b = find->startTime;
    const SDateTimeFields& e = find->endTime;
    // The two searches use different time structures, so each copies its fields into plain arrays
    // that AddTimeSpan can share.
    const int begin[6] = {b.dwYear, b.dwMonth, b.dwDay, b.dwHour, b.dwMinute, b.dwSecond};
    const int end[6] = {e.dwYear, e.dwMonth, e.dwDay, e.dwHour, e.dwMinute, e.dwSecond};
    AddTimeSpan(inner, begin, end);
    cJSON_AddNumberToObject(inner, "Channel", find->nChannelN0);
    cJSON_AddStringToObject(inner, "DriverTypeMask", "0x0000FFFF");
    AddHex(inner, "StreamType", find->StreamType);

    cJSON_AddStringToObject(inner, "Event", EventLetters(find->nFileType).c_str());
    cJSON_AddStringToObject(inner, "Type", FileKind(find->nFileType));
    return PrintRoot(out, inner);
}

const char* BuildFileQueryByTimeJson(SZString& out, const SDK_SearchByTime* find) {
    if (!find) {
        out = "";
        return out.c_str();
    }
    cJSON* inner = cJSON_CreateObject();
    const SDK_SYSTEM_TIME& b = find->stBeginTime;
    const SDK_SYSTEM_TIME& e = find->stEndTime;
    const int begin[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
    const int end[6] = {e.year, e.month, e.day, e.hour, e.minute, e.second};
    AddTimeSpan(inner, begin, end);
    cJSON_AddNumberToObject(inner, "HighChannel", find->HighChannel);
    cJSON_AddNumberToObject(inner, "LowChannel", find->LowChannel);
    AddHex(inner, "HighStreamType", find->HighStreamType);
    AddHex(inner, "LowStreamType", find->LowStreamType);
    cJSON_AddNumberToObject(inner, "Sync", find->Sync);
    cJSON_AddStringToObject(inner, "Type", find->nFileType < 10 ? "h264" : "jpg");
    cJSON_AddStringToObject(inner, "Event", EventText(find->nFileType));
    return PrintRoot(out, inner);
}

int ParseFileQueryItem(const cJSON* item, D264_AVI_FILE_DATA* out) {
    if (!item || !out) return 0;
    unsigned size = 0;
    // The length is sent as hex text: "0x00000400" gives 1024. If it is missing or in another
    // form, out->size keeps its earlier value.
    if (sscanf(JsonGetStr(item, "FileLength", "").c_str(), "0x%x", &size) == 1) {
        out->size = static_cast<int>(size);
    }
    SDK_SYSTEM_TIME* times[2] = {&out->stBeginTime, &out->stEndTime};
    const char* keys[2] = {"BeginTime", "EndTime"};
    for (int i = 0; i < 2; ++i) {
        SDK_SYSTEM_TIME* t = times[i];
        // Fields that cannot be read keep what the caller had in them, so a record that is reused
        // can show old times.
        sscanf(JsonGetStr(item, keys[i], "").c_str(), "%4d-%02d-%02d %02d:%02d:%02d", &t->year, &t->month,
               &t->day, &t->hour, &t->minute, &t->second);
    }
    SZString name = JsonGetStr(item, "FileName", "");
    snprintf(out->sFileName, sizeof(out->sFileName), "%s", name.c_str());

    char disk = 0;
    int no = 0, y = 0, mo = 0, d = 0, chn = 0;
    // All six values must match. "/idea0/2024-03-05/002" gives channel 2 in the path and so ch 1.
    // A name in another form gives ch 0, the same as the first channel.
    if (sscanf(out->sFileName, "/ide%c%d/%04d-%02d-%02d/%03d", &disk, &no, &y, &mo, &d, &chn) == 6) {
        out->ch = chn - 1;  // the path counts channels from 1
    } else {
        out->ch = 0;
    }
    // The digit right after the first "](" is the stream type, so a name with "](1)" gives 1.
    // Reading st[2] stays inside the text, as it is at worst the terminator. Without a 0 or 1
    // there, StreamType is left alone.
    const char* st = strstr(out->sFileName, "](");
    if (st && (st[2] == '0' || st[2] == '1')) out->StreamType = st[2] - '0';
    return 1;
}
