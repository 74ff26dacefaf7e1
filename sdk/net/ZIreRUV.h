// Entry points of the network layer: start the layer, create a device session
// over a link of the requested kind, send a message or a device-protocol
// command to a net object, and destroy a net object. Every function may be
// called from any thread.
//
// A device object drives its session with the net commands below (posted
// with ZIreRUV_SendMsg / ZIreRUV_SendDevPtl, reply handle = its own handle).
// The session answers each command by posting the command message itself
// back to the reply handle, with the result in param1 (0 success, else a
// net-layer result or a device result index, see ZIreRUV::NET_ERR_*), param3
// = the request number ZIreRUV_SendMsg returned, seq and szStr unchanged.
#pragma once

#include <cstdint>

// What a device object asks for when it creates its session (72 bytes).
struct SNetConnectInfo {
    int nType;        // NET_CONNECT_*: 0 TCP, 1 peer-to-peer, 2 TCP with protocol variant 1, 3 relay
    char szAddr[64];  // IP address, host name or device serial number, NUL-terminated
    int nPort;        // used by TCP
};
static_assert(sizeof(SNetConnectInfo) == 72);

// Connect types of SNetConnectInfo.
enum {
    NET_CONNECT_TCP = 0,
    NET_CONNECT_P2P = 1,
    NET_CONNECT_TCP_V1 = 2,
    NET_CONNECT_RELAY = 3,
};

// Net commands between a device object and its session, and the session's
// notices. Payload records are those of sdk/net/DevPtl.h.
enum {
    // SNetLoginInfo; param2 time-out. Answer: param2 = old param1, param1 =
    // result (11 already logged in, 12 a login runs), object = login answer JSON.
    ECMD_LOGIN = 11001,
    // param2 time-out. Closes the link (nothing is sent to the device).
    ECMD_LOGOUT = 11002,
    // No payload: the reply handle receives EMSG_DEV_ON_DISCONNECT. Not answered.
    ECMD_SET_DISCONNECT_RECEIVER = 11003,
    // SMediaControlInfo; param1 = receiver of the media data (ECMD_MEDIA_DATA),
    // param2 time-out. Answer: param2 = old param1, param1 = result, object =
    // the record. A download stop is not answered.
    ECMD_MEDIA_CONTROL = 11004,
    // param1 = device message id, object = command body; pData not null asks
    // for the "SessionID" member. Answer: param2 = old param1, param1 =
    // result, object = the device's answer JSON.
    ECMD_DEV_PTL = 11005,
    // To the session: talk audio (param1 = media kind 3, object = audio), not
    // answered. From a media channel to its data receiver: one media packet,
    // param1 = channel, param2 = kind (0 live, 1 playback, 2 download, 3 talk),
    // param3 = -1 on the last packet of a playback or download, object = the
    // packet body, seq = the packet's rounded sequence.
    ECMD_MEDIA_DATA = 11006,
    // To the disconnect receiver: the link was lost; param1 = the close result.
    EMSG_DEV_ON_DISCONNECT = 11007,
    // Alarm guard on (param1 = alarm receiver) and off. Answer: param1 = result.
    ECMD_ALARM_GUARD = 11008,
    ECMD_ALARM_UNGUARD = 11009,
    // To the alarm receiver: one alarm report, object = its JSON; sender -1.
    EDEV_CMD_ALARM = 11010,
    // SUpgradeControlInfo, param1 = step (1 start, 0 abort). Answer: param1 = result.
    ECMD_UPGRADE_CONTROL = 11011,
    // To the upgrade progress receiver: param1 = result, param2 = kind (0 file
    // transfer, 1 device upgrading), param3 = progress (0-100).
    ECMD_UPGRADE_PROCESS = 11012,
    // param1 = channel. Answer: param2 = channel, param1 = result, object = answer.
    ECMD_SNAP = 11013,
    // Server endpoints: set-up and job (see the server endpoint entry points).
    ECMD_START_STARTSERVER = 11015,
    ECMD_SERVER_JOB = 11016,
    // SPTZControlInfo. Answer: param2 = old param1, param1 = result.
    ECMD_PTZ_CONTROL = 11017,
    // STransControlInfo (type = uploaded-data type, receiver value = tag).
    // Answer: param2 = old param1, param1 = result.
    ECMD_TUPDATA = 11018,
    // To an uploaded-data subscriber: param1 1, param2 = data type, object =
    // the data, target field = the subscriber's tag.
    EDEV_CMD_ON_TUPDATA = 11019,
    // Prepared packet (object produces its own number and bytes) and its answer.
    ECMD_PREPARED = 11020,
    ECMD_PREPARED_ANSWER = 11021,
    // STransControlInfo (type = serial port, receiver value = data receiver).
    // Answer: param2 = old param1, param1 = result.
    ECMD_TRANS_COM = 11022,
    // param1 = flag (1576 when non-zero, else 1572), object = serial bytes.
    ECMD_TRANS_COM_DATA = 11023,
    // To the serial-data receiver: param1 1, param2 = port (1 for 1580, 0 for
    // 1582), object = the data; sender -1.
    EDEV_CMD_ON_TRANSCOM_DATA = 11024,
};

// Attributes of a device session (GetObjIntAttr / SetObjIntAttr on its handle).
enum {
    ENET_ATTR_LOGIN_TIMEOUT = 0,      // login time-out in ms (set by the device object)
    ENET_ATTR_CMD_TIMEOUT = 1,        // used when a command gives less than 1000 ms
    ENET_ATTR_P2P_CONNECT_TYPE = 2,   // peer-to-peer link: 0 direct, 1 through the NAT service's relay
    ENET_ATTR_SESSION_ID = 3,         // session id of the logged-in session
    ENET_ATTR_CONNECT_TYPE = 100000,  // connect type of SNetConnectInfo (0-3)
    ENET_ATTR_ADDRESS = 100001,       // device address (string attribute)
    ENET_ATTR_PORT = 100002,
    ENET_ATTR_SESSION = 100003,        // session id again (read by media channels)
    ENET_ATTR_PROTOCOL = 100004,       // protocol variant; 0 for every device of this system
    ENET_ATTR_UPGRADE_SIZE = 100005,   // firmware file size
    ENET_ATTR_UPGRADE_READ = 100006,   // firmware bytes read so far
    ENET_ATTR_UPGRADE_BLOCK = 100007,  // next firmware block number
    ENET_ATTR_UPGRADING = 100008,      // 1 while a firmware upgrade runs
    ENET_ATTR_TALKING = 100009,        // 1 while talk runs
    ENET_ATTR_STREAM = 100010,         // media channel: stream index it plays
    ENET_ATTR_DSS_TEXT = 100011,       // DSS text given to DSS channels (string attribute)
};

// Starts the SDK runtime with 4 worker threads when it is not running yet and
// stores the customer mode for the login packet builder; 0.
int ZIreRUV_Init(int customerMode);

// Handle of a new device session for the connect record; -1 for a null
// record; 0 for an unknown type or when no link object could be made. It
// does not connect: the login (ECMD_LOGIN) does.
int ZIreRUV_CreateDevice(const SNetConnectInfo* info);

// Has the manager destroy the net object on a thread of its own; the
// result of the deferred destruction request.
int ZIreRUV_DestroyObject(int hObj);

// Posts {sender -1, target = hReply, id, param1, param2 (time-out ms),
// param3 = a new request number, seq, the payload copy, the name} to hTarget.
// A payload of size above 0 is copied as bytes; with size 0 a non-null
// payload is taken as a NUL-terminated text and copied with its NUL.
// Returns the request number, or the post's non-zero result (-1 for a handle
// that names no live object).
int ZIreRUV_SendMsg(int hTarget, int hReply, int msgId, int param1, int param2, const char* name,
                    const void* payload, int size, int seq);

// ZIreRUV_SendMsg with id ECMD_DEV_PTL, param1 = the device message id,
// param2 = the time-out and the command body as payload. A body given with
// a size above 0 is sent as it is; a text body (size 0) gets the session's
// "SessionID" member.
int ZIreRUV_SendDevPtl(int hTarget, int hReply, int devMsgId, const void* body, int size, int timeoutMs,
                       const char* name, int seq);

// Next request number of the layer: 1016, 1024 ... 10000, then 1008 again.
int ZIreRUV_NewSeq();
