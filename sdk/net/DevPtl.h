// Device protocol framing: the 20-byte packet header, the JSON command
// builders and the parser of received packets.
//
// Every packet is a little-endian header (0xFF, version 1, two reserved bytes,
// session id, sequence, channel byte, end-mark byte, 16-bit message id, body
// length) followed by the body: JSON text with a terminating NUL (counted in
// the length) for commands and answers, raw bytes for media, talk audio,
// firmware blocks and serial data. A device answers request id N with N + 1.
//
// Builders and the parser keep no state. Builders return a new XData (count 0)
// holding header and body, or null when their input is missing.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/runtime/XMSG.h"

// Device-protocol message ids (header bytes 14-15). A device answers request
// N with N + 1; data and notices that are not answers have ids of their own.
enum EDevPtlMsgId {
    DEVPTL_LOGIN_REQ = 1000,
    DEVPTL_LOGIN_RSP = 1001,
    DEVPTL_KEEPALIVE_REQ = 1006,
    DEVPTL_KEEPALIVE_RSP = 1007,
    DEVPTL_SYSINFO_REQ = 1020,  // "SystemInfo", "StorageInfo"
    DEVPTL_SYSINFO_RSP = 1021,
    DEVPTL_CONFIG_SET_REQ = 1040,  // configurations without an id of their own
    DEVPTL_CONFIG_SET_RSP = 1041,
    DEVPTL_CONFIG_GET_REQ = 1042,
    DEVPTL_CONFIG_GET_RSP = 1043,
    DEVPTL_CHANNEL_TITLE_GET_REQ = 1048,
    DEVPTL_CHANNEL_TITLE_GET_RSP = 1049,
    DEVPTL_ABILITY_GET_REQ = 1360,  // "EncodeCapability", "SupportExtRecord", "SystemFunction"
    DEVPTL_ABILITY_GET_RSP = 1361,
    DEVPTL_PTZ_REQ = 1400,
    DEVPTL_PTZ_RSP = 1401,
    DEVPTL_MONITOR_REQ = 1410,  // "OPMonitor" on the logged-in link
    DEVPTL_MONITOR_RSP = 1411,
    DEVPTL_MONITOR_DATA = 1412,
    DEVPTL_MONITOR_CLAIM_REQ = 1413,  // claims a media link for live video
    DEVPTL_MONITOR_CLAIM_RSP = 1414,
    DEVPTL_PLAY_REQ = 1420,  // "OPPlayBack": playback and download
    DEVPTL_PLAY_RSP = 1421,
    DEVPTL_PLAY_DATA = 1422,
    DEVPTL_PLAY_EOF = 1423,
    DEVPTL_PLAY_CLAIM_REQ = 1424,
    DEVPTL_PLAY_CLAIM_RSP = 1425,
    DEVPTL_DOWNLOAD_DATA = 1426,
    DEVPTL_TALK_REQ = 1430,  // "OPTalk"
    DEVPTL_TALK_RSP = 1431,
    DEVPTL_TALK_CU_PU_DATA = 1432,  // talk audio to the device
    DEVPTL_TALK_PU_CU_DATA = 1433,  // talk audio from the device
    DEVPTL_TALK_CLAIM_REQ = 1434,
    DEVPTL_TALK_CLAIM_RSP = 1435,
    DEVPTL_FILE_QUERY_REQ = 1440,  // "OPFileQuery"; also the "ChannelTitle" write
    DEVPTL_FILE_QUERY_RSP = 1441,
    DEVPTL_FILE_QUERY_BY_TIME_REQ = 1444,
    DEVPTL_FILE_QUERY_BY_TIME_RSP = 1445,
    DEVPTL_CALENDAR_REQ = 1446,  // "OPSCalendar": the days of a month with files
    DEVPTL_CALENDAR_RSP = 1447,
    DEVPTL_COMPRESS_PIC_REQ = 1448,  // "OPCompressPic"
    DEVPTL_COMPRESS_PIC_RSP = 1449,
    DEVPTL_SYS_MANAGER_REQ = 1450,  // "OPTimeSetting", "OPDefaultConfig"
    DEVPTL_SYS_MANAGER_RSP = 1451,
    DEVPTL_TIME_QUERY_REQ = 1452,  // "OPTimeQuery"
    DEVPTL_TIME_QUERY_RSP = 1453,
    DEVPTL_DISK_MANAGER_REQ = 1460,  // "OPStorageManager"
    DEVPTL_DISK_MANAGER_RSP = 1461,
    DEVPTL_AUTHORITY_LIST_REQ = 1470,
    DEVPTL_USERS_REQ = 1472,
    DEVPTL_MODIFY_PASSWORD_REQ = 1488,
    DEVPTL_GUARD_REQ = 1500,
    DEVPTL_GUARD_RSP = 1501,
    DEVPTL_UNGUARD_REQ = 1502,
    DEVPTL_UNGUARD_RSP = 1503,
    DEVPTL_ALARM_REPORT = 1504,
    DEVPTL_UPGRADE_REQ = 1520,  // "OPSystemUpgrade"
    DEVPTL_UPGRADE_RSP = 1521,
    DEVPTL_UPGRADE_DATA = 1522,  // one firmware block
    DEVPTL_UPGRADE_DATA_RSP = 1523,
    DEVPTL_UPGRADE_PROGRESS = 1524,
    DEVPTL_IP_SEARCH_REQ = 1530,  // the LAN search
    DEVPTL_IP_SEARCH_RSP = 1531,
    DEVPTL_SNAP_REQ = 1560,  // "OPSNAP"
    DEVPTL_SNAP_RSP = 1561,
    DEVPTL_TRANS_DATA_REQ = 1572,  // serial bytes, flag 0
    DEVPTL_TRANS_DATA_RSP = 1573,
    DEVPTL_TRANS_DATA_FLAG_REQ = 1576,  // serial bytes, flag set
    DEVPTL_TRANS_DATA_FLAG_RSP = 1577,
    DEVPTL_TRANS_REQ = 1578,  // "OPTrans": open or close the serial channel
    DEVPTL_TRANS_RSP = 1579,
    DEVPTL_TRANS_IN_PORT1 = 1580,  // serial data from the device, port 1
    DEVPTL_TRANS_IN_PORT0 = 1582,  // serial data from the device, port 0
    DEVPTL_TIME_SETTING_NO_RTC_REQ = 1590,
    DEVPTL_TUPDATA_START_REQ = 1610,  // "OPTUpData"
    DEVPTL_TUPDATA_START_RSP = 1611,
    DEVPTL_TUPDATA_STOP_REQ = 1612,
    DEVPTL_TUPDATA_STOP_RSP = 1613,
    DEVPTL_TUPDATA_0 = 1614,  // uploaded data of kinds 0-5
    DEVPTL_TUPDATA_1 = 1616,
    DEVPTL_TUPDATA_2 = 1618,
    DEVPTL_TUPDATA_3 = 1620,
    DEVPTL_TUPDATA_4 = 2022,
    DEVPTL_TUPDATA_5 = 2024,
    DEVPTL_TUPDATA_5B = 2050,
    DEVPTL_VERSION_LIST_REQ = 2000,  // "OPVersionList"
    DEVPTL_VERSION_LIST_RSP = 2001,
    DEVPTL_REQ_VERSION_REQ = 2002,  // "OPReqVersion"
    DEVPTL_REQ_VERSION_RSP = 2003,
    DEVPTL_UPGRADE_ASK_REQ = 2004,  // "OPReqVersion" or "OPStartUpgradeReq" without the flag
    DEVPTL_UPGRADE_ASK_RSP = 2005,
    DEVPTL_UPGRADE_REPORT = 2006,
    DEVPTL_VERSION_REQ = 2016,  // "OPVersionReq"
    DEVPTL_VERSION_RSP = 2017,
    DEVPTL_START_UPGRADE_REQ = 2018,  // "OPStartUpgradeReq"
    DEVPTL_START_UPGRADE_RSP = 2019,
    DEVPTL_BACKUP_QUERY_REQ = 2030,  // "OPBackupQuery"
    DEVPTL_BACKUP_QUERY_RSP = 2031,
};

namespace ZIreRUV {

constexpr int kDevPtlHeadSize = 20;
// Longest packet the links accept (header included).
constexpr int kDevPtlMaxPacket = 65536;

// The header as it stands on the wire (little-endian integers).
#pragma pack(push, 1)
struct SDevPtlHead {
    uint8_t headFlag;   // 0xFF
    uint8_t version;    // 1
    uint8_t reserved1;  // 0 in every command
    uint8_t reserved2;
    uint32_t sessionId;
    uint32_t sequence;
    uint8_t channel;
    uint8_t endMark;
    uint16_t msgId;
    uint32_t bodyLen;
};
#pragma pack(pop)
static_assert(sizeof(SDevPtlHead) == 20);

// Payload of net command 11001.
struct SNetLoginInfo {
    char szUserName[64];
    char szPassword[64];
    char szLoginType[64];  // "" logs in as "DVRIP-Web"
};
static_assert(sizeof(SNetLoginInfo) == 192);

// Media kinds and actions of SMediaControlInfo.
enum { MEDIA_MONITOR = 0, MEDIA_PLAYBACK = 1, MEDIA_DOWNLOAD = 2, MEDIA_TALK = 3, MEDIA_DSS = 4 };
enum {
    MEDIA_ACT_STOP = 0,
    MEDIA_ACT_START = 1,
    MEDIA_ACT_CLAIM = 2,
    MEDIA_ACT_PAUSE = 3,
    MEDIA_ACT_CONTINUE = 4,
    MEDIA_ACT_FAST = 5,
    MEDIA_ACT_SLOW = 6,
    MEDIA_ACT_LOCATE = 7
};

// Payload of net command 11004.
struct SMediaControlInfo {
    int nMediaType;  // MEDIA_*
    int nAction;     // MEDIA_ACT_*
    int nChannel;
    int nStreamType;  // 0 "Main", 1 "Extra1", 2 "Third"; anything else counts as 1
    int nByTime;      // non-zero: playback by time, else by file name
    int nReserved;
    char szFileName[128];
    int64_t nStartTime;  // seconds since 1970
    int64_t nEndTime;
    char szDssText[64];  // DSS authorisation code (DSS live media)
};
static_assert(sizeof(SMediaControlInfo) == 232);

// Payload of net command 11017.
struct SPTZControlInfo {
    int nCommand;  // 1-15
    int nChannel;
    int nStep;
    int nStart;  // 1 while the movement is to run, 0 to stop it
};
static_assert(sizeof(SPTZControlInfo) == 16);

// Payload of net command 11011.
struct SUpgradeControlInfo {
    int nMode;  // 0 system upgrade, 1 version request, 2 start-upgrade request
    char szFileName[260];
    int64_t nVersionDate;  // seconds since 1970
    int nLength;
    char szUUID[64];
    char szDevID[32];
    bool bManual;
    char reserved[3];
};
static_assert(sizeof(SUpgradeControlInfo) == 376);

// Payload of net commands 11018 and 11022.
struct STransControlInfo {
    uint8_t bStop;  // non-zero: stop
    uint8_t reserved[3];
    int nType;      // serial port (11022) or uploaded-data type (11018)
    int nReceiver;  // receiver value kept by the session
};
static_assert(sizeof(STransControlInfo) == 12);

// ---- packet maker and parser ----

// Builds one packet. With |fixup| set and a body that parses as JSON, the
// "SessionID" member is replaced by "0x%010x" of |sessionId| as the last
// member (never for the login, id 1000) and the tree is printed again; then
// *|bodyLen| becomes the printed length plus its NUL. Otherwise the body goes
// out as given with *|bodyLen| bytes (a negative length counts as 0).
// |msgId| -1 is written as 0xFFFF. Bytes 2 and 3 come from |reserved| (low
// byte first).
XData* MakeDevPtlPacket(int msgId, uint32_t sessionId, const char* body, int* bodyLen, int fixup,
                        uint32_t seq, uint8_t byte12 = 0, uint8_t byte13 = 0, uint16_t reserved = 0);

inline int DevPtlHeadSize() {
    return kDevPtlHeadSize;
}

// Rounds a received sequence to the nearest multiple of 8.
inline int RoundDevPtlSeq(uint32_t seq) {
    return int((seq + 4) & ~7u);
}

// Length of the packet that starts at |data|: 0 while fewer than 20 bytes
// are there or the packet is incomplete, -1 when the first byte is not 0xFF,
// else 20 + body length. A header announcing more than kDevPtlMaxPacket
// bytes gives its length (above the limit) at once, so callers can drop it.
// Optionally yields the rounded sequence, the header size and the body length.
int ParseDevPtlHead(const uint8_t* data, int avail, int* seq = nullptr, int* headSize = nullptr,
                    int* bodyLen = nullptr);

// Parses one complete packet. Yields the rounded sequence, copies the body
// into |body| (at most |bodyCap| bytes) with its length, and maps the
// device message id to the answer id, result, sub-kind and auxiliary value
// (outs that are null are not asked for; *result, *subKind and *aux keep
// their value where the packet does not set them). Returns the body length,
// 0 when fewer than 20 bytes (or less than the whole packet) are given or
// the caller asked for nothing it can give, -1 when the first byte is not 0xFF.
int ParseDevPtlPacket(const uint8_t* data, int avail, int* seq, int* aux, uint8_t* body, int bodyCap,
                      int* bodyLen, int* answerId, int* result, int* subKind);

// Device Ret -> net-layer result (100 -> 0 success; unknown -> -1).
int DevPtlRetToError(int ret);

// Protocol variants: only variant 0 (this protocol) exists. For any other
// variant the header check reports no complete packet.
int DevPtlParseHead(int variant, const uint8_t* data, int avail, int* seq = nullptr, int* headSize = nullptr,
                    int* bodyLen = nullptr);
int DevPtlParsePacket(int variant, const uint8_t* data, int avail, int* seq, int* aux, uint8_t* body,
                      int bodyCap, int* bodyLen, int* answerId, int* result, int* subKind);
inline bool DevPtlVariantKnown(int variant) {
    return variant == 0;
}

// ---- builders ----

XData* MakeLoginPacket(uint32_t seq, uint32_t sessionId, const SNetLoginInfo* info);
XData* MakeKeepAlivePacket(uint32_t seq, uint32_t sessionId);
XData* MakeMediaControlPacket(uint32_t seq, uint32_t sessionId, const SMediaControlInfo* info);
XData* MakeAlarmGuardPacket(uint32_t seq, uint32_t sessionId);
XData* MakeAlarmUnguardPacket(uint32_t seq, uint32_t sessionId);
XData* MakeTalkDataPacket(uint32_t seq, uint32_t sessionId, int mediaType, int channel, const void* data,
                          int len);
XData* MakePTZControlPacket(uint32_t seq, uint32_t sessionId, const SPTZControlInfo* info);
XData* MakeSystemUpgradePacket(uint32_t seq, uint32_t sessionId, bool start);
XData* MakeUpgradeDataPacket(uint32_t blockNo, uint32_t sessionId, const void* data, int len, bool last);
XData* MakeReqVersionPacket(uint32_t seq, uint32_t sessionId, const SUpgradeControlInfo* info, int flag);
XData* MakeStartUpgradeReqPacket(uint32_t seq, uint32_t sessionId, const SUpgradeControlInfo* info, int flag);
XData* MakeSnapPacket(uint32_t seq, uint32_t sessionId, int channel);
XData* MakeTUpDataPacket(uint32_t seq, uint32_t sessionId, const STransControlInfo* info);
XData* MakeTransPacket(uint32_t seq, uint32_t sessionId, const STransControlInfo* info);
XData* MakeTransDataPacket(uint32_t seq, uint32_t sessionId, int flag, const void* data, int len);

// Customer login mode (set once at network start): 1 hashes
// "<customer word>_<password>" instead of the password. The word is
// SDeploySettings::devLoginCustomerWord.
void SetDevPtlCustomerMode(int mode);
int GetDevPtlCustomerMode();

// ---- logging ----

// A device-protocol body as it may be logged: JSON with every secret member
// written as "***"; a body that is not JSON as a byte count.
std::string DevPtlLogText(const char* body, int len);

}  // namespace ZIreRUV
