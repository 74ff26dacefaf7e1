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

#include "sdk/net/DevPtlIds.h"
#include "sdk/runtime/XMSG.h"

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
