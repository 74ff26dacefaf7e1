// Requests that a device object carries out for the function API, the media
// players, the download objects and the firmware-upgrade object: the payload
// and answer records and the talk frame builder (their message ids are in
// DeviceMsgIds.h).
//
// Payload records are message payloads and buffers handed to the screens;
// their layouts are interfaces and the sizes are checked at compile time.
#pragma once

#include <cstdint>

#include "sdk/device/DeviceMsgIds.h"
#include "sdk/device/DeviceRecords.h"

// Payload of 5128 and 5129 (5129: followed by nLength bytes of JSON text).
struct SDevConfigRequest {
    int nChannel;  // -1: none
    int nCommand;  // 0, not read
    int nLength;   // 5128: answer size (not read); 5129: length of the JSON text
    int nTimeout;  // ms
};
static_assert(sizeof(SDevConfigRequest) == 16);

// Payload of 5131 (followed by nLength bytes of data) and of 5133 (followed
// by nLength bytes of the JSON request text).
struct SDevCmdRequest {
    int nCmdId;    // device message id (1448 for pictures)
    int nSpare;    // -1, not read
    int nBinary;   // 5131: the data is binary; 5133: answer buffer size (not read)
    int nTimeout;  // ms
    int nLength;
};
static_assert(sizeof(SDevCmdRequest) == 20);

// Payload of 5109.
struct SDevAttrRequest {
    int nChannel;
    int nType;  // 4: SDeviceInfoRecord, 1: 276-byte block
    int nAnswerSize;
    int nTimeout;
};
static_assert(sizeof(SDevAttrRequest) == 16);

// Payload of 5105.
struct SDevPTZRequest {
    int nChannel;
    int nCommand;  // API command 0-13 (GetDevPTZCmd)
    int nStop;     // non-zero: stop the movement
    int nSpeed;
};
static_assert(sizeof(SDevPTZRequest) == 16);

// Payload of 4002.
struct SDevPlayRequest {
    int nChannel;
    int nStream;  // 0 main, 1 extra
};
static_assert(sizeof(SDevPlayRequest) == 8);

// Answer of attribute type 4 (5109), filled from the device's "SystemInfo".
// Texts are NUL-terminated only when shorter than their field.
struct SDeviceInfoRecord {
    char sSoftWareVersion[64];
    char sHardWareVersion[64];
    char sReserved1[64];
    SDK_SYSTEM_TIME tmBuildTime;
    char sSerialNumber[64];
    int nVideoInChanNum;  // at least 1
    int nVideoOutChanNum;
    int nAlarmInPortNum;
    int nAlarmOutPortNum;
    int iTalkInChannel;
    int iTalkOutChannel;
    int iExtraChannel;
    int iAudioInChannel;
    int iCombineSwitch;
    int iDigChannel;
    int uiDeviceRunTime;
    int deviceType;
    char sHardWare[64];
    char uUpdataTime[20];
    char sReserved2[396];
};
static_assert(sizeof(SDeviceInfoRecord) == 816);
constexpr int kDevAttrType1Size = 276;

// m_sysFunction: the device's abilities; only the cloud-upgrade flag is kept.
constexpr int kSysFunctionSize = 138;
constexpr int kSysFunctionCloudUpgrade = 132;

// m_upgradeFile: the newer firmware that the device offers in its version list.
struct SDevUpgradeFile {
    char szVersionName[128];
    char szVersionDate[12];
    int nLength;
};
static_assert(sizeof(SDevUpgradeFile) == 144);

// m_cloudUpgrade: the newer firmware named by the answer to a version request.
#pragma pack(push, 1)
struct SDevCloudUpgrade {
    char szSerialNo[20];
    char szDevID[32];
    char szFileName[128];
    char szDate[16];
    uint8_t bSet;
};
#pragma pack(pop)
static_assert(sizeof(SDevCloudUpgrade) == 197);

// Talk audio frame: 00 00 01 FA, codec 14 (G.711 A-law), sample-rate code 2,
// the A-law length (16-bit little-endian), then the A-law bytes.
constexpr int kTalkPcmBytes = 640;
constexpr int kTalkFrameHead = 8;
constexpr int kTalkFrameBytes = kTalkFrameHead + kTalkPcmBytes / 2;  // 328

// Encodes |pcmLen| bytes of 16-bit PCM behind the frame header into |out|
// (room for 8 + pcmLen / 2 bytes); returns the frame length.
int BuildTalkFrame(const void* pcm, int pcmLen, uint8_t* out);
