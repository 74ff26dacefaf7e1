// Framing of every NAT-traversal datagram and the datagrams exchanged with the
// NAT server.
//
// Word 0 (offset 0, little-endian) is the message id in the upper 16 bits and
// the message class in the lower 16 bits; a receiver always compares the whole
// word. Every other integer is little-endian; ports inside a message are plain
// integers; IPv4 addresses and UUIDs travel as NUL-padded text in fixed fields.
//
// Builders write into a caller's buffer and return the datagram length, or 0
// when the buffer is too small. Parsers check the length before they read a
// field, read texts only inside their field into NUL-terminated copies, and
// return false for a datagram that is too short or of another kind.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- message classes and words ----

constexpr uint16_t NAT_CLASS_NORMAL = 0x2012;  // ordinary messages
constexpr uint16_t NAT_CLASS_REFUSE = 0x2013;  // the relay's refusal
constexpr uint16_t NAT_CLASS_SLEEP = 0x2014;   // sleep / wake-up and the NAT-type test
constexpr uint16_t NAT_CLASS_UUID = 0x2015;    // the UUID server

constexpr uint32_t NatWord(uint16_t id, uint16_t cls) {
    return (static_cast<uint32_t>(id) << 16) | cls;
}
constexpr uint16_t NatMsgId(uint32_t word) {
    return static_cast<uint16_t>(word >> 16);
}
constexpr uint16_t NatMsgClass(uint32_t word) {
    return static_cast<uint16_t>(word & 0xFFFF);
}

// Server datagrams.
constexpr uint32_t WANIP_REQ = NatWord(1000, NAT_CLASS_NORMAL);     // 0x03E82012
constexpr uint32_t WANIP_RSP = NatWord(1001, NAT_CLASS_NORMAL);     // 0x03E92012
constexpr uint32_t REGISTER_REQ = NatWord(1002, NAT_CLASS_NORMAL);  // 0x03EA2012
constexpr uint32_t REGISTER_RSP = NatWord(1003, NAT_CLASS_NORMAL);  // 0x03EB2012
constexpr uint32_t CONNECT_REQ = NatWord(1004, NAT_CLASS_NORMAL);   // 0x03EC2012
constexpr uint32_t CONNECT_RSP = NatWord(1005, NAT_CLASS_NORMAL);   // 0x03ED2012
constexpr uint32_t SEVLIST_REQ = NatWord(1520, NAT_CLASS_NORMAL);   // 0x05F02012
constexpr uint32_t SEVLIST_RSP = NatWord(1521, NAT_CLASS_NORMAL);   // 0x05F12012

// Peer-to-peer datagrams.
constexpr uint32_t P2P_PROBE = NatWord(2000, NAT_CLASS_NORMAL);
constexpr uint32_t P2P_PROBE_RSP = NatWord(2001, NAT_CLASS_NORMAL);
constexpr uint32_t P2P_HEARTBEAT = NatWord(2002, NAT_CLASS_NORMAL);
constexpr uint32_t P2P_DATA = NatWord(2003, NAT_CLASS_NORMAL);
constexpr uint32_t P2P_BYE = NatWord(2004, NAT_CLASS_NORMAL);
constexpr uint32_t P2P_SLEEP = NatWord(2005, NAT_CLASS_SLEEP);
constexpr uint32_t P2P_WAKEUP = NatWord(2006, NAT_CLASS_SLEEP);
constexpr uint32_t P2P_WAKEUP_RSP = NatWord(2007, NAT_CLASS_SLEEP);
constexpr uint32_t PROXY_REGISTER_REQ = NatWord(3001, NAT_CLASS_NORMAL);
constexpr uint32_t PROXY_REGISTER_RSP = NatWord(3002, NAT_CLASS_NORMAL);       // accepted
constexpr uint32_t PROXY_REGISTER_RSP_FULL = NatWord(3002, NAT_CLASS_REFUSE);  // relay full

// NAT-type test datagrams.
constexpr uint32_t NATTEST_FULLCONE_REQ = NatWord(0x1120, NAT_CLASS_SLEEP);
constexpr uint32_t NATTEST_FULLCONE_RSP = NatWord(0x1121, NAT_CLASS_SLEEP);
constexpr uint32_t NATTEST_RESTRICT_REQ = NatWord(0x1122, NAT_CLASS_SLEEP);
constexpr uint32_t NATTEST_RESTRICT_RSP = NatWord(0x1123, NAT_CLASS_SLEEP);

// UUID server datagrams.
constexpr uint32_t UUID_QUERY_REQ = NatWord(0xB000, NAT_CLASS_UUID);
constexpr uint32_t UUID_QUERY_RSP = NatWord(0xB001, NAT_CLASS_UUID);

// Default server ports of the protocol (the caller may point them elsewhere).
constexpr int NAT_PORT_SERVER_LIST = 8000;
constexpr int NAT_PORT_REGISTER = 8765;
constexpr int NAT_PORT_UUID = 8777;
constexpr int NAT_PORT_TEST = 10001;
constexpr int NAT_PORT_TEST_ANSWER = 10002;

// ---- sizes ----

constexpr size_t NAT_WANIP_REQ_LEN = 4;
constexpr size_t NAT_WANIP_RSP_LEN = 24;  // at least
constexpr size_t NAT_REGISTER_RSP_LEN = 4;
constexpr size_t NAT_CONNECT_REQ_LEN = 360;
constexpr size_t NAT_CONNECT_REQ_RESEND_LEN = 356;  // without the skip flag
constexpr size_t NAT_CONNECT_RSP_LEN = 12;          // at least
constexpr size_t NAT_SEVLIST_REQ_LEN = 4;
constexpr size_t NAT_SERVER_TEXT_LEN = 20;  // one address text of a server list
constexpr int NAT_MAX_SERVERS = 32;
constexpr size_t NAT_UUID_FIELD_LEN = 100;
constexpr size_t NAT_IP_FIELD_LEN = 16;
constexpr size_t NAT_P2P_HEADER_LEN = 12;
constexpr size_t NAT_P2P_MAX_PAYLOAD = 1500;

// ---- little-endian fields and text fields ----

namespace NatDgram {

inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t GetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Writes |text| into a field of |size| bytes, NUL-padded; a longer text is cut
// so that the field always ends with a NUL.
void PutText(uint8_t* field, size_t size, const char* text);
// Copies the text of a field of |size| bytes (up to its first NUL) into |out|
// of |outSize| bytes, always NUL-terminated.
void GetText(const uint8_t* field, size_t size, char* out, size_t outSize);

// True when the datagram holds at least word 0 and word 0 equals |word|.
inline bool IsWord(const uint8_t* p, size_t len, uint32_t word) {
    return p && len >= 4 && GetLE32(p) == word;
}
// Word 0 of a datagram, or 0 when it is shorter than 4 bytes.
inline uint32_t WordOf(const uint8_t* p, size_t len) {
    return p && len >= 4 ? GetLE32(p) : 0;
}

// ---- server datagrams ----

// Datagrams made of word 0 only (WANIP_REQ, REGISTER_RSP, SEVLIST_REQ, ...).
size_t BuildWordOnly(uint8_t* buf, size_t size, uint32_t word);

// WANIP_RSP: offset 4, 16 bytes: public IPv4 address text; offset 20: public
// UDP port (only the low 16 bits are used). At least 24 bytes.
struct SWanIpRsp {
    char ip[NAT_IP_FIELD_LEN + 1];
    int port;
};
size_t BuildWanIpRsp(uint8_t* buf, size_t size, const char* ip, int port);
bool ParseWanIpRsp(const uint8_t* p, size_t len, SWanIpRsp* out);

// REGISTER_REQ: offset 4: the UUID with its NUL (L + 1 bytes), at L + 5 the
// time stamp (seconds since 1970), at L + 9 the NAT type. L + 13 bytes.
struct SRegisterReq {
    char uuid[NAT_UUID_FIELD_LEN + 1];
    uint32_t timeStamp;
    int natType;
};
size_t BuildRegisterReq(uint8_t* buf, size_t size, const char* uuid, uint32_t timeStamp, int natType);
bool ParseRegisterReq(const uint8_t* p, size_t len, SRegisterReq* out);

// CONNECT_REQ: 360 bytes, or 356 when re-sent (no skip flag).
struct SConnectReq {
    int serial;                             // 4: requester's connection serial
    char uuid[NAT_UUID_FIELD_LEN + 1];      // 8: requester's UUID
    char destUuid[NAT_UUID_FIELD_LEN + 1];  // 108: destination UUID (up to offset 204)
    int limitStatus;                        // 204: relay limit status (forwarded requests)
    char wanIp[NAT_IP_FIELD_LEN + 1];       // 208: requester's public address
    int wanPort;                            // 224 (16 bits)
    int localPort;                          // 226 (16 bits)
    char localIps[NAT_UUID_FIELD_LEN + 1];  // 228: comma-separated local addresses
    int peerSerial;                         // 328
    char relayIp[NAT_IP_FIELD_LEN + 1];     // 332
    int relayPort;                          // 348
    uint32_t timeStamp;                     // 352: seconds since 1970
    int skip;                               // 356: only in the 360-byte form
    bool hasSkip;                           // the datagram carried the skip flag
};
// The destination UUID is cut so that it never reaches the limit-status bytes.
size_t BuildConnectReq(uint8_t* buf, size_t size, const SConnectReq& req, bool resend);
bool ParseConnectReq(const uint8_t* p, size_t len, SConnectReq* out);

// CONNECT_RSP: offset 4 the serial it answers, offset 8 the result (1 =
// destination registered and reachable). At least 12 bytes.
struct SConnectRsp {
    int serial;
    int result;
};
size_t BuildConnectRsp(uint8_t* buf, size_t size, int serial, int result);
bool ParseConnectRsp(const uint8_t* p, size_t len, SConnectRsp* out);

// Server lists (SEVLIST_RSP, also NATTEST_FULLCONE_REQ): offset 4 the count,
// offset 8 that many 20-byte NUL-padded address texts; 8 + count * 20 bytes.
struct SServerList {
    int count;  // entries kept (at most 32)
    char addr[NAT_MAX_SERVERS][NAT_SERVER_TEXT_LEN + 1];
};
size_t BuildServerList(uint8_t* buf, size_t size, uint32_t word, const char* const* addrs, int count);
// False for a negative count or a count whose texts the datagram does not
// hold; a list of more than 32 keeps the first 32.
bool ParseServerList(const uint8_t* p, size_t len, uint32_t word, SServerList* out);
// A server list as the connection manager takes it: a negative count counts
// as 0, a count beyond what the datagram holds is cut to what it holds, and
// of more than 32 the first 32 are kept. False only for a datagram shorter
// than 8 bytes or of another word.
bool ReadServerList(const uint8_t* p, size_t len, uint32_t word, SServerList* out);

// ---- peer-to-peer data ----

// P2P_DATA: offset 4, 2 bytes 0; offset 6, 2 bytes payload length; offset 8,
// 4 bytes 0; offset 12 the payload (at most 1500 bytes).
size_t BuildP2PData(uint8_t* buf, size_t size, const uint8_t* payload, size_t payloadLen);
// The payload length comes from the datagram's length.
bool ParseP2PData(const uint8_t* p, size_t len, const uint8_t** payload, size_t* payloadLen);

}  // namespace NatDgram
