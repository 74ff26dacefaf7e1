// Message ids and result numbers of the network layer.
#pragma once

#include "sdk/runtime/XErrors.h"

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

// Link kinds (CreateNet, integer attribute 100000).
enum { NET_KIND_TCP = 0, NET_KIND_P2P = 1, NET_KIND_RELAY = 2 };

// Integer attribute keys of links and sessions.
enum { NET_ATTR_LINK_KIND = 100000, NET_ATTR_PROTOCOL = 100004 };

}  // namespace ZIreRUV
