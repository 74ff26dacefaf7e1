// Requests that a device object carries out for the function API, the media
// players, the download objects and the firmware-upgrade object: message ids,
// the payload and answer records, and the talk frame builder.
//
// Payload records are message payloads and buffers handed to the screens;
// their layouts are interfaces and the sizes are checked at compile time.
#pragma once

#include <cstdint>

#include "sdk/device/DeviceRecords.h"

// Requests of the function API to a device object (reply handle = the
// screen's receiver) and their results.
enum {
    EMSG_DEV_GET_CHN_NAME = 5100,       // result: channel titles
    EMSG_DEV_FIND_FILE = 5101,          // D264_AVI_FINDINFO; param2 most files, param3 time-out
    EMSG_DEV_FIND_FILE_BY_TIME = 5102,  // SDK_SearchByTime
    EMSG_DEV_PTZ_CONTROL = 5105,        // SDevPTZRequest
    EMSG_DEV_GET_ATTR = 5109,           // SDevAttrRequest; param3 attribute type
    EMSG_DEV_START_TALK = 5111,         // from the talk player
    EMSG_DEV_SEND_MEDIA_DATA = 5112,    // param1 640, 640 bytes of 16-bit PCM
    EMSG_DEV_STOP_TALK = 5113,          // param1 = the talk player
    EMSG_DEV_START_UPGRADE = 5119,
    EMSG_DEV_UPGRADE_PROGRESS = 5120,  // param1 step (1 download, 10 end), param2 position or code
    EMSG_DEV_OPTION = 5122,            // SDevOption and its data
    EMSG_DEV_CHECK_UPGRADE = 5125,
    EMSG_DEV_GET_CONFIG_JSON = 5128,  // text name; SDevConfigRequest
    EMSG_DEV_SET_CONFIG_JSON = 5129,  // text name; SDevConfigRequest and the JSON text
    EMSG_DEV_CMD_EN = 5131,           // text name; SDevCmdRequest and its data
    EMSG_DEV_SEARCH_PIC = 5133,       // text = local path; param2 queue limit; SDevCmdRequest
    EMSG_DEV_STOP_SEARCH_PIC = 5134,
    EMSG_DEV_START_UPLOAD_DATA = 5135,  // param1 kind of upload
    EMSG_DEV_OPTION_PTL = 5140,         // command-map id of the free device commands of 5122
};

// Internal requests of the media objects and the upgrade object (sender =
// the requester) and the answers sent to them.
enum {
    EMSG_REAL_PLAY = 4002,          // payload SDevPlayRequest
    EMSG_STOP_REAL_PLAY = 4003,     //
    EMSG_PAUSE_REAL_PLAY = 4004,    // param2 pause flag
    EMSG_NET_FILE_PLAY = 4005,      // D264_AVI_FILE_DATA; param1 player, param2 receiver
    EMSG_NET_TIME_PLAY = 4006,      // D264_AVI_FINDINFO; param1 player, param2 receiver
    EMSG_STOP_FILE_PLAY = 4007,     // param2 channel, param3 stream
    EMSG_STOP_TIME_PLAY = 4008,     //
    EMSG_ON_PLAY_REPLACED = 4019,   // to the receiver of a replaced playback
    EMSG_PLAY_POS = 4020,           // param1 position (a decoder's buffer state), param2 player
    EMSG_ON_MEDIA_START = 4022,     // start answer: param1 result
    EMSG_ON_MEDIA_STOP = 4023,      // stop answer
    EMSG_FILE_DWONLOAD = 4035,      // param1 channel, param2 0 by file / else by time
    EMSG_STOP_DOWNLOAD = 4036,      // param2 1 by time, 0 by file
    EMSG_UPGRADE_FILE = 4041,       // with the upgrade object: param1 state of the firmware file
    EMSG_PAUSE_PLAYBACK = 4045,     // param1 0 pause / else resume, param2 4008 by time, param3 stream
    EMSG_ON_PAUSE_PLAYBACK = 4046,  //
    EMSG_SEEK_PLAYBACK = 4048,      // seek by position: not offered
    EMSG_ON_SEEK_PLAYBACK = 4049,   //
    EMSG_SET_PLAY_TIME = 4050,      // D264_AVI_FINDINFO; param1 player, param2 receiver
    EMSG_ON_SET_PLAY_TIME = 4051,   // restart answer: param1 result, param2 2
    EMSG_SET_PLAY_SPEED = 5500,     // playback speed: not offered
    // A decoder's buffering mode (param1). The device object sends 6 to a
    // live player whose media comes through the DSS service; the player
    // passes it on to its decoder.
    EMSG_DEC_BUFFER_MODE = 4091,
    EMSG_ON_SET_PLAY_SPEED = 5519,  //
};

// Integer attribute of the device object: handle told of data arriving on
// the transparent serial channel.
constexpr int EDEV_ATTR_TRANSCOM_RECEIVER = 123780;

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

// The option record of the function API (5122), followed in the payload by
// nDataLen bytes of data. The device object reads the data that follows the
// record and the request's text, never the two pointers.
struct SDevOption {
    int hReceiver;
    int nType;  // 1, 3 snapshot, 5 open / 6 close / 8 write serial, 9 and 10 free commands
    int p1;
    int p2;
    int p3;
    int nSpare;
    const char* pText;
    void* pData;
    int nDataLen;
    int nSeq;
};
static_assert(sizeof(SDevOption) == 48);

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

// m_pSysFunction: the device's abilities; only the cloud-upgrade flag is kept.
constexpr int kSysFunctionSize = 138;
constexpr int kSysFunctionCloudUpgrade = 132;

// m_pUpgradeFile: the newer firmware that the device offers in its version list.
struct SDevUpgradeFile {
    char szVersionName[128];
    char szVersionDate[12];
    int nLength;
};
static_assert(sizeof(SDevUpgradeFile) == 144);

// m_pCloudUpgrade: the newer firmware named by the answer to a version request.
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
