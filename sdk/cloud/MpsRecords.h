// The push-message client's message ids, its result code and the request
// records that the screens fill in (the client itself:
// sdk/cloud/MpsClientV2.h; the screens reach them through sdk/api).
#pragma once

#include <cstdint>

#include "sdk/account/AccountMsgIds.h"

enum {
    EMSG_MC_LinkDev = 6000,
    // 6001 EMSG_MC_UnlinkDev: sdk/account/AccountMsgIds.h (the account server sends it too)
    EMSG_MC_SearchAlarmInfo = 6003,
    EMSG_MC_SearchAlarmPic = 6004,
    EMSG_MC_INIT_INFO = 6011,
    // Handled exactly as 6000, 6001, 6003 and 6004.
    EMSG_MC_LinkDev_Inner = 4073,
    EMSG_MC_UnlinkDev_Inner = 4074,
    EMSG_MC_SearchAlarmInfo_Inner = 4076,
    EMSG_MC_SearchAlarmPic_Inner = 4077,
    // Stage messages of a picture download.
    EMSG_MC_PIC_TALKER = 4078,
};

// No PMS auth code for the device.
constexpr int EE_MC_NO_PMS_CODE = -201121;

// The 6011 record (328 bytes).
struct SMCInitInfo {
    char userName[64];
    char password[64];
    char pushToken[128];
    int32_t language;  // 1 English, 2 Chinese
    int32_t appType;   // 101
    char bundleId[64];
};
static_assert(sizeof(SMCInitInfo) == 328, "SMCInitInfo is 328 bytes");

struct SystemTime {
    int32_t year, month, day, wday, hour, minute, second, isdst;
};

// The 6003 record (212 bytes).
struct Xpms_Search_AlarmInfo_Req {
    char Uuid[100];
    SystemTime StarTime;
    SystemTime EndTime;
    int32_t Channel;    // logged only
    int32_t AlarmType;  // not read
    int32_t Number;     // alarms wanted
    int32_t Index;      // offset of the first
    char Res[32];
};
static_assert(sizeof(Xpms_Search_AlarmInfo_Req) == 212, "Xpms_Search_AlarmInfo_Req is 212 bytes");

// The 6004 record (104 bytes).
struct Xpms_Search_AlarmPic_Req {
    char ObjSn[64];
    uint64_t ID;
    char Res[32];  // not empty: the 176x144 thumbnail
};
static_assert(sizeof(Xpms_Search_AlarmPic_Req) == 104, "Xpms_Search_AlarmPic_Req is 104 bytes");
