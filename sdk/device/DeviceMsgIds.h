// The device layer's message ids and attribute keys: requests of the function
// API and the media objects to a device object and their answers, the
// device object's notices, the registry's messages and attributes, and the
// hotspot set-up's result. Ids only: the classes and payload records are in
// DeviceReq.h, DeviceV2.h, DataCenter.h and ConfigAPDev.h, which include
// this header; the screens see the ids through sdk/api/KivMsgIds.h. The
// device-list requests are in DevListMsgIds.h.
#pragma once

#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMediaSource.h"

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
// the requester) and the answers sent to them. The answers and notices of
// the media-source protocol keep its names (sdk/runtime/XMediaSource.h):
// 4019 EMSG_SOURCE_DATA_END (to the receiver of a replaced playback), 4020
// EMSG_SOURCE_BUFFER_STATE (param1 position, a decoder's buffer state;
// param2 player), 4048 EMSG_SOURCE_SEEK_POS (seek by position: not offered),
// 4049 EMSG_SOURCE_ON_SEEK_POS and 4051 EMSG_SOURCE_ON_SET_TIME (restart
// answer: param1 result, param2 2).
enum {
    EMSG_REAL_PLAY = 4002,          // payload SDevPlayRequest
    EMSG_STOP_REAL_PLAY = 4003,     //
    EMSG_PAUSE_REAL_PLAY = 4004,    // param2 pause flag
    EMSG_NET_FILE_PLAY = 4005,      // D264_AVI_FILE_DATA; param1 player, param2 receiver
    EMSG_NET_TIME_PLAY = 4006,      // D264_AVI_FINDINFO; param1 player, param2 receiver
    EMSG_STOP_FILE_PLAY = 4007,     // param2 channel, param3 stream
    EMSG_STOP_TIME_PLAY = 4008,     //
    EMSG_ON_MEDIA_START = 4022,     // start answer: param1 result
    EMSG_ON_MEDIA_STOP = 4023,      // stop answer
    EMSG_FILE_DWONLOAD = 4035,      // param1 channel, param2 0 by file / else by time
    EMSG_STOP_DOWNLOAD = 4036,      // param2 1 by time, 0 by file
    EMSG_UPGRADE_FILE = 4041,       // with the upgrade object: param1 state of the firmware file
    EMSG_PAUSE_PLAYBACK = 4045,     // param1 0 pause / else resume, param2 4008 by time, param3 stream
    EMSG_ON_PAUSE_PLAYBACK = 4046,  //
    EMSG_SET_PLAY_TIME = 4050,      // D264_AVI_FINDINFO; param1 player, param2 receiver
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

// String attribute holding the device's serial number.
constexpr int EDEV_ATTR_SERIAL = 10000;
// Object attribute with which the registry hands over a changed device record.
constexpr int EDEV_ATTR_DEVINFO = 5005;

// Notices of the device object. (It also sends the source protocol's
// EMSG_SOURCE_DATA_END, 4019: to a download object when the device was logged
// out, to the receiver of a playback that a newer playback of the same
// channel replaced.)
enum {
    EMSG_ON_PLAY_DISCONNECT = 5513,  // to a playback player: the device connection was lost
};

// Login and session requests and notices of the device object.
enum {
    EMSG_RECONNECT = 4034,             // reconnect cycle; param1 = attempt number (0 starts a cycle)
    EMSG_DEV_LOGIN_STATE = 4080,       // login state asked by an SDK object: param1 1 when logged in
    EMSG_DEV_ON_DISCONNECT_UI = 5103,  // to the upgrade and notice receivers: the device connection was lost
    EMSG_DEV_ON_RECONNECT = 5104,      // to the same: the device is connected again
    EMSG_ON_PLAY_RESTARTED = 5514,     // to a live player: param2 1, stream restarted after a reconnect
    EMSG_ON_UPLOAD_DATA = 5137,        // to an uploaded-data subscriber
    EMSG_ON_TRANS_COM_DATA = 5130,     // to the serial-data receiver
    // Own bound of a login the session never answered (param1 = login number).
    EMSG_DEV_LOGIN_GUARD = 4095,
};

// Messages of the registry.
enum {
    EMSG_BACK_SEARCH_TICK = 4028,       // periodic background LAN search (every 30 s)
    EMSG_BACK_SEARCH_NOW = 4029,        // one background LAN search
    EMSG_ON_SEARCH_DEVS = 4030,         // search records to store
    EMSG_ON_DEV_SYSINFO = 4032,         // a device read its "SystemInfo": string serial, object SDeviceDB
    EMSG_UPGRADE_AUTO_DOWNLOAD = 4039,  // to the upgrade object: param1 on/off
    EMSG_ON_DEV_STATUS = 4044,          // the status checker's answer
    EMSG_BACK_SEARCH_ENABLE = 4052,
    EMSG_BACK_SEARCH_DISABLE = 4053,
    EMSG_DEV_LOGIN_REQ = 4055,       // to a device object: log in
    EMSG_DEV_USER_RECONNECT = 4058,  // reconnect every device
    EMSG_DEL_DEV_SEARCH = 4064,      // a login to a searched address failed
    EMSG_DEV_ON_LAN = 4065,          // to a device object: the LAN search saw it
    EMSG_RELEASE_DEC_DRIVER = 4081,
    EMSG_RELEASE_DOWNLOAD_DEV = 4093,  // delayed release of a download device
    EMSG_ADD_DSS_DEV = 4094,
    EMSG_SYS_GET_DEV_STATE = 5009,
    // and EMSG_SYS_LOGOUT (sdk/device/DevListMsgIds.h)
    EMSG_DEV_SEARCH_DEVICE = 5126,
    EMSG_DEV_SET_WIFI_CFG = 5127,
    EMSG_SET_DATA_NOTICE = 5132,
    // Also handled: the server endpoints' ECMD_START_STARTSERVER (11015, only
    // logged) and ECMD_SERVER_JOB (11016, a device-state answer like 4044).
};

// Attribute keys of the registry (int: 5, 6, 7; string: 1, 2, 3, 4, 9, 10;
// GetAttr: 8).
enum {
    EKIV_ATTR_STR1 = 1,
    EKIV_ATTR_CONFIG_PATH = 2,
    EKIV_ATTR_UPDATE_FILE_PATH = 3,
    EKIV_ATTR_DEV_DB_TEXT = 4,
    EKIV_ATTR_AUTO_DOWNLOAD = 5,
    EKIV_ATTR_NOTICE_HANDLE = 6,
    EKIV_ATTR_SET_NET_TYPE = 7,
    EKIV_ATTR_DEV_LAN_IP = 8,
    EKIV_ATTR_TEMP_PATH = 9,
    EKIV_ATTR_SAVED_PSW_FILE = 10,
};

// Result message to the screen: param1 = 244 with the device's SSearchDevInfo
// as object, or the error. To the registry go EMSG_BACK_SEARCH_DISABLE (4053)
// at start, EMSG_BACK_SEARCH_ENABLE (4052) at stop and EMSG_ON_SEARCH_DEVS
// (4030) with the record of each device found.
constexpr int EMSG_DEV_AP_CONFIG = 5106;

// EE_OBJ_EXIST: a setup already runs.
constexpr int EE_AP_CONFIG_NOTHING = EE_TIMEOUT;  // nothing received before the deadline or the stop
constexpr int EE_AP_CONFIG_BAD_ANSWER = EE_RECV;  // answers came, none named a usable device
