/*
 * Classifies device id texts by length and character set, and maps device kinds, login types,
 * configuration names and device types through fixed tables. GetDevAddrType combines the three
 * text tests, and its result is what GetDevConnKind expects as the address type. The tables are
 * constant and no function keeps state, so there is no call order to follow. Unknown input falls
 * back to a default value instead of raising an error.
 */
#include "sdk/device/DevAddr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/net/DevPtl.h"
#include "sdk/runtime/XStrings.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

int IsIPAddress(const char* text) {
    if (!text) return 0;
    const size_t len = strlen(text);
    // The length is tested before blanks are trimmed, so an address of 15 characters with one
    // blank around it is refused.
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
        // The limit of three digits also keeps v at 999 or less, so it cannot overflow. An empty
        // part, as in "1..2.3", ends here.
        if (n == 0 || n > 3) return 0;
        int v = 0;
        for (const char* c = p; c < q; ++c) {
            if (*c < '0' || *c > '9') return 0;
            v = v * 10 + (*c - '0');
        }
        // A single "0" is a valid part, while "01" and "00" are not.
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

// The tests cannot overlap, as an address has 7 to 15 characters, a serial 16 and a long id 20.
// Anything else, such as a host name, a null or a serial with upper-case letters, counts as
// DEV_ADDR_IP.
int GetDevAddrType(const char* text) {
    if (IsDevSerialNumber(text)) return DEV_ADDR_SERIAL;
    if (IsIPAddress(text)) return DEV_ADDR_IP;
    if (IsDevLongID(text)) return DEV_ADDR_LONGID;
    return DEV_ADDR_IP;
}

int GetDevConnKind(int deviceKind, int addressType) {
    // The address type is tested first, so a 20-character id gives 6 whatever the device kind.
    if (addressType == DEV_ADDR_LONGID) return 6;
    if (deviceKind == 1 || deviceKind == 2 || deviceKind == 3 || deviceKind == 12) return 1;
    if (deviceKind < 0 || deviceKind > 12) return 1;
    return 0;
}

const char* LoginTypeName(int index) {
    static const char* const kNames[] = {"DVRIP-Web",     "",
                                         "DVRIP-Upgrade", "D264_AVI_LOGIN_TYPE_PCCLIENT",
                                         "DVRIP-Mobile",  "DVRIP-Calderwyn",
                                         "DVRIP-Zv417",   "DVRIP-MirVasko"};
    // The bound has to match the number of names in the table above.
    return (index >= 0 && index < 8) ? kNames[index] : "DVRIP-Mobile";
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
            // A listed name ends the search even when its id is 0: reading "ModifyPassword" gives
            // 0, not the general DEVPTL_CONFIG_GET_REQ.
            if (strcmp(e.name, name) == 0) return forWrite ? e.write : e.read;
        }
    }
    return forWrite ? DEVPTL_CONFIG_SET_REQ : DEVPTL_CONFIG_GET_REQ;
}

// The bound 6 in DeviceTypeName and GetDeviceTypeIndex has to follow this table. Names must stay
// at three characters to fit kDeviceTypeNameSize with the terminator.
static const char* const kDeviceTypeNames[] = {"DVR", "NVS", "IPC", "HVR", "IVR", "MVR"};

const char* DeviceTypeName(int index) {
    return (index >= 0 && index < 6) ? kDeviceTypeNames[index] : "DVR";
}

char* GetDeviceTypeName(int index, char* out) {
    if (out) StrCopyN(out, DeviceTypeName(index), kDeviceTypeNameSize);
    return out;
}

int GetDeviceTypeIndex(const char* name, int def) {
    if (!name) return def;
    for (int i = 0; i < 6; ++i) {
        if (strcmp(kDeviceTypeNames[i], name) == 0) return i;
    }
    return def;
}
