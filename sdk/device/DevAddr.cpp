#include "sdk/device/DevAddr.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/net/DevPtl.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLog.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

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

// Adds the "BeginTime" and "EndTime" members of a query.
void AddTimeSpan(cJSON* obj, const int b[6], const int e[6]) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%4d-%02d-%02d %02d:%02d:%02d", b[0], b[1], b[2], b[3], b[4], b[5]);
    cJSON_AddStringToObject(obj, "BeginTime", buf);
    snprintf(buf, sizeof(buf), "%4d-%02d-%02d %02d:%02d:%02d", e[0], e[1], e[2], e[3], e[4], e[5]);
    cJSON_AddStringToObject(obj, "EndTime", buf);
}

void AddHex(cJSON* obj, const char* key, int value) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%08x", static_cast<unsigned>(value));
    cJSON_AddStringToObject(obj, key, buf);
}

time_t LocalToSeconds(int y, int mo, int d, int h, int mi, int s, int isdst) {
    struct tm tmv {};
    tmv.tm_year = y - 1900;
    tmv.tm_mon = mo - 1;
    tmv.tm_mday = d;
    tmv.tm_hour = h;
    tmv.tm_min = mi;
    tmv.tm_sec = s;
    tmv.tm_isdst = isdst;
    return mktime(&tmv);
}

const char* PrintRoot(SZString& out, cJSON* inner) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", "OPFileQuery");
    cJSON_AddItemToObject(root, "OPFileQuery", inner);
    out = JsonPrintStr(root, "");
    cJSON_Delete(root);
    return out.c_str();
}

}  // namespace

int IsIPAddress(const char* text) {
    if (!text) return 0;
    const size_t len = strlen(text);
    if (len < 7 || len > 15) return 0;
    const char* b = text;
    const char* e = text + len;
    while (b < e && IsBlank(*b)) ++b;
    while (e > b && IsBlank(e[-1])) --e;

    int parts = 0;
    const char* p = b;
    for (;;) {
        const char* q = p;
        while (q < e && *q != '.') ++q;
        const size_t n = static_cast<size_t>(q - p);
        if (n == 0 || n > 3) return 0;
        int v = 0;
        for (const char* c = p; c < q; ++c) {
            if (*c < '0' || *c > '9') return 0;
            v = v * 10 + (*c - '0');
        }
        if (n > 1 && *p == '0') return 0;
        if (v > 255) return 0;
        if (++parts > 4) return 0;
        if (q == e) break;
        p = q + 1;  // past the dot; an empty last part fails above
    }
    return parts == 4 ? 1 : 0;
}

int IsDevSerialNumber(const char* text) {
    if (!text || strlen(text) != 16) return 0;
    for (int i = 0; i < 16; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return 1;
}

int IsDevLongID(const char* text) {
    if (!text || strlen(text) != 20) return 0;
    for (int i = 0; i < 20; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
    }
    return 1;
}

int GetDevAddrType(const char* text) {
    if (IsDevSerialNumber(text)) return DEV_ADDR_SERIAL;
    if (IsIPAddress(text)) return DEV_ADDR_IP;
    if (IsDevLongID(text)) return DEV_ADDR_LONGID;
    return DEV_ADDR_IP;
}

int GetDevConnKind(int deviceKind, int addressType) {
    if (addressType == DEV_ADDR_LONGID) return 6;
    if (deviceKind == 1 || deviceKind == 2 || deviceKind == 3 || deviceKind == 12) return 1;
    if (deviceKind < 0 || deviceKind > 12) return 1;
    return 0;
}

char* GetLoginTypeName(char* out, int index) {
    static const char* const kNames[] = {"DVRIP-Web",     "",
                                         "DVRIP-Upgrade", "D264_AVI_LOGIN_TYPE_PCCLIENT",
                                         "DVRIP-Mobile",  "DVRIP-Calderwyn",
                                         "DVRIP-Zv417",   "DVRIP-MirVasko"};
    if (!out) return out;
    const char* name = (index >= 0 && index < 8) ? kNames[index] : "DVRIP-Mobile";
    strcpy(out, name);
    return out;
}

int GetConfigMsgId(const char* name, int forWrite) {
    struct SConfigId {
        const char* name;
        int read;
        int write;
    };
    static const SConfigId kIds[] = {
        {"SystemInfo", DEVPTL_SYSINFO_REQ, 0},
        {"StorageInfo", DEVPTL_SYSINFO_REQ, 0},
        {"EncodeCapability", DEVPTL_ABILITY_GET_REQ, 0},
        {"SupportExtRecord", DEVPTL_ABILITY_GET_REQ, 0},
        {"SystemFunction", DEVPTL_ABILITY_GET_REQ, 0},
        {"Users", DEVPTL_USERS_REQ, 0},
        {"ChannelTitle", DEVPTL_CHANNEL_TITLE_GET_REQ, DEVPTL_FILE_QUERY_REQ},
        {"ModifyPassword", 0, DEVPTL_MODIFY_PASSWORD_REQ},
        {"OPTimeSettingNoRTC", 0, DEVPTL_TIME_SETTING_NO_RTC_REQ},
        {"OPStorageManager", 0, DEVPTL_DISK_MANAGER_REQ},
        {"AuthorityList", DEVPTL_AUTHORITY_LIST_REQ, 0},
        {"OPTimeSetting", 0, DEVPTL_SYS_MANAGER_REQ},
        {"OPDefaultConfig", 0, DEVPTL_SYS_MANAGER_REQ},
        {"OPBackupQuery", 0, DEVPTL_BACKUP_QUERY_REQ},
    };
    if (name) {
        for (const SConfigId& e : kIds) {
            if (strcmp(e.name, name) == 0) return forWrite ? e.write : e.read;
        }
    }
    return forWrite ? DEVPTL_CONFIG_SET_REQ : DEVPTL_CONFIG_GET_REQ;
}

static const char* const kDeviceTypeNames[] = {"DVR", "NVS", "IPC", "HVR", "IVR", "MVR"};

char* GetDeviceTypeName(int index, char* out) {
    if (!out) return out;
    strcpy(out, (index >= 0 && index < 6) ? kDeviceTypeNames[index] : "DVR");
    return out;
}

int GetDeviceTypeIndex(const char* name, int def) {
    if (!name) return def;
    for (int i = 0; i < 6; ++i) {
        if (strcmp(kDeviceTypeNames[i], name) == 0) return i;
    }
    return def;
}

const char* BuildFileQueryJson(SZString& out, const D264_AVI_FINDINFO* find) {
    if (!find) {
        out = "";
        return out.c_str();
    }
    cJSON* inner = cJSON_CreateObject();
    const SDateTimeFields& b = find->startTime;
    const SDateTimeFields& e = find->endTime;
    const int begin[6] = {b.dwYear, b.dwMonth, b.dwDay, b.dwHour, b.dwMinute, b.dwSecond};
    const int end[6] = {e.dwYear, e.dwMonth, e.dwDay, e.dwHour, e.dwMinute, e.dwSecond};
    AddTimeSpan(inner, begin, end);
    cJSON_AddNumberToObject(inner, "Channel", find->nChannelN0);
    cJSON_AddStringToObject(inner, "DriverTypeMask", "0x0000FFFF");
    AddHex(inner, "StreamType", find->StreamType);

    const int t = find->nFileType;
    std::string event;
    const char* type = "h264";
    if ((t & 0xFF00) == 0xFF00) {
        if (t & 0x08) event += "R";
        if (t & 0x04) event += "M";
        if (t & 0x02) event += "A";
        if (t & 0x10) event += "H";
    } else if (t == 15) {
        type = "idximg";
        event = "*";
    } else {
        type = t < 10 ? "h264" : "jpg";
        event = EventText(t);
    }
    cJSON_AddStringToObject(inner, "Event", event.c_str());
    cJSON_AddStringToObject(inner, "Type", type);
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
    if (sscanf(JsonGetStr(item, "FileLength", "").c_str(), "0x%x", &size) == 1) {
        out->size = static_cast<int>(size);
    }
    SDK_SYSTEM_TIME* times[2] = {&out->stBeginTime, &out->stEndTime};
    const char* keys[2] = {"BeginTime", "EndTime"};
    for (int i = 0; i < 2; ++i) {
        SDK_SYSTEM_TIME* t = times[i];
        sscanf(JsonGetStr(item, keys[i], "").c_str(), "%4d-%02d-%02d %02d:%02d:%02d", &t->year, &t->month,
               &t->day, &t->hour, &t->minute, &t->second);
    }
    SZString name = JsonGetStr(item, "FileName", "");
    snprintf(out->sFileName, sizeof(out->sFileName), "%s", name.c_str());

    char disk = 0;
    int no = 0, y = 0, mo = 0, d = 0, chn = 0;
    if (sscanf(out->sFileName, "/ide%c%d/%04d-%02d-%02d/%03d", &disk, &no, &y, &mo, &d, &chn) == 6) {
        out->ch = chn - 1;  // the path counts channels from 1
    } else {
        out->ch = 0;
    }
    const char* st = strstr(out->sFileName, "](");
    if (st && (st[2] == '0' || st[2] == '1')) out->StreamType = st[2] - '0';
    return 1;
}

int ListDirFiles(const char* folder, std::list<SZString>& out, const char* suffix) {
    DIR* dir = folder ? opendir(folder) : nullptr;
    if (!dir) {
        XTrace("error opendir %s!!!\n", folder ? folder : "");
        return 0;
    }
    while (struct dirent* ent = readdir(dir)) {
        if (ent->d_name[0] == '.') continue;
        std::string full = std::string(folder) + ent->d_name;
        struct stat st {};
        if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (suffix) {
            const size_t n = strlen(ent->d_name), m = strlen(suffix);
            if (n < m || strcmp(ent->d_name + n - m, suffix) != 0) continue;
        }
        out.push_back(SZString(full.c_str()));
    }
    closedir(dir);
    return static_cast<int>(out.size());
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
    return LocalToSeconds(in->dwYear, in->dwMonth, in->dwDay, in->dwHour, in->dwMinute, in->dwSecond, 0);
}

time_t SystemTimeToSeconds(const SDK_SYSTEM_TIME* in) {
    if (!in) return 0;
    return LocalToSeconds(in->year, in->month, in->day, in->hour, in->minute, in->second, 0);
}

time_t TimeTextToSeconds(const char* text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!text) return 0;
    sscanf(text, "%4d-%02d-%02d %02d:%02d:%02d", &y, &mo, &d, &h, &mi, &s);
    return LocalToSeconds(y, mo, d, h, mi, s, -1);
}
