// The vocabulary of the network layer: what a device object gives to and gets
// from its session (connect record, net commands and notices, session
// attributes), the messages between a session, its media channels and their
// links, the net-layer results, link kinds and server endpoints.
#pragma once

#include "sdk/runtime/XErrors.h"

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
    // From a media channel to its data receiver, once a start's stream has
    // been claimed and before its first packet: param1 = channel, param2 =
    // kind (as ECMD_MEDIA_DATA). Every packet the receiver got before it
    // belongs to an earlier stream (one a seek or a restart replaced).
    ECMD_MEDIA_BEGIN = 11026,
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

// Endpoint indexes of ZIreRUV_GetServer.
enum { NET_SERVER_P2P = 0, NET_SERVER_TRANSPORT = 1 };

namespace ZIreRUV {

// Messages between a session (or media channel) and its link object, and the
// answer ids the link gives to received device-protocol packets.
enum {
    E_NET_KEEPALIVE_TICK = 20000,  // session's own keep-alive timer
    E_NET_KEEPALIVE_ANSWER = 20002,
    E_NET_WAIT_SWEEP = 20003,  // 500 ms sweep of the waiting table
    E_NET_GUARD_ANSWER = 20005,
    E_NET_UNGUARD_ANSWER = 20007,
    E_NET_ALARM = 20009,
    E_NET_CONNECT = 20010,     // to a link: param2 time-out, seq
    E_NET_ON_CONNECT = 20011,  // from a link: param1 result, param2 descriptor
    E_NET_DISCONNECT = 20012,  // to a link
    E_NET_ON_DISCONNECT = 20013,
    E_NET_LOGIN_ANSWER = 20015,
    E_NET_LOGOUT_TIMEOUT = 20017,
    E_NET_MEDIA_CONTROL = 20018,
    E_NET_MEDIA_ANSWER = 20019,
    E_NET_MEDIA_DATA_SEND = 20020,
    E_NET_MEDIA_DATA = 20021,
    E_NET_SEND = 20022,    // to a link: pObject XData, param2 time-out
    E_NET_ANSWER = 20023,  // generic answer; also a failed send coming back
    E_NET_UPGRADE_ANSWER = 20025,
    E_NET_UPGRADE_BLOCK = 20026,
    E_NET_UPGRADE_PROGRESS = 20027,
    E_NET_PTZ_TIMEOUT = 20028,
    E_NET_RESET = 20029,  // to a link: drop buffered bytes
    E_NET_UPLOAD_DATA = 20030,
    E_NET_SERIAL_DATA = 20033,
    E_NET_READ_AGAIN = 20035,  // to a link that stopped reading: its backlog drained
};

// Net-layer results (param1).
enum {
    NET_OK = 0,
    NET_ERR_TIMEOUT = 1,              // no answer within the time-out
    NET_ERR_SEND = 2,                 // the link failed to send
    NET_ERR_LINK_LOST = 3,            // link lost while reading
    NET_ERR_FILE = 5,                 // the firmware file cannot be read
    NET_ERR_UPGRADING = 6,            // a firmware upgrade is already running
    NET_ERR_CONNECT = 9,              // connect or media link failed
    NET_ERR_ALREADY = 11,             // already logged in / connected
    NET_ERR_LOGIN_RUNNING = 12,       // a login is already running
    NET_ERR_PAYLOAD = 13,             // payload missing or of the wrong size
    NET_ERR_NO_PACKET = 14,           // no packet could be built
    NET_ERR_NOT_LOGIN = 15,           // the session is not logged in
    NET_ERR_CLOSE = 22,               // the link failed to close
    NET_ERR_NO_LINK = EE_NO_CONNECT,  // no open link
};

// Link kinds (CreateNet, NET_ATTR_LINK_KIND).
enum { NET_KIND_TCP = 0, NET_KIND_P2P = 1, NET_KIND_RELAY = 2 };

// Integer attribute of a link object: its kind (NET_KIND_*). Links also keep
// the protocol variant under ENET_ATTR_PROTOCOL.
enum { NET_ATTR_LINK_KIND = 100000 };

}  // namespace ZIreRUV
