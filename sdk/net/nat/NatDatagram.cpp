/*
 * Writes and reads the library's datagrams, each beginning with a little-endian word that tells
 * its kind. Builders check buffer and size before writing and return the bytes written, or 0 on
 * refusal; parsers check length and word first and leave their outputs untouched when they return
 * false. Text travels in zero-padded fields through PutText and GetText, except in the register
 * request, whose text length varies. All functions work on the caller's buffers and keep no state.
 */
#include "sdk/net/nat/NatDatagram.h"

#include <cstring>

namespace NatDgram {

void PutText(uint8_t* field, size_t size, const char* text) {
    if (!field || size == 0) return;
    // Clearing the whole field first pads short text with zeros and terminates it; text longer
    // than size - 1 is cut. A null text leaves an empty field.
    memset(field, 0, size);
    if (!text) return;
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
}

void GetText(const uint8_t* field, size_t size, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    // The field need not contain a zero: the search stops at its end, and the terminator is added
    // in the output, which may cut the text further.
    size_t n = field ? strnlen(reinterpret_cast<const char*>(field), size) : 0;
    if (n > outSize - 1) n = outSize - 1;
    if (n) memcpy(out, field, n);
    out[n] = '\0';
}

size_t BuildWordOnly(uint8_t* buf, size_t size, uint32_t word) {
    if (!buf || size < 4) return 0;
    PutLE32(buf, word);
    return 4;
}

size_t BuildWanIpRsp(uint8_t* buf, size_t size, const char* ip, int port) {
    if (!buf || size < NAT_WANIP_RSP_LEN) return 0;
    PutLE32(buf, WANIP_RSP);
    PutText(buf + 4, NAT_IP_FIELD_LEN, ip);
    PutLE32(buf + 20, static_cast<uint32_t>(port));
    return NAT_WANIP_RSP_LEN;
}

bool ParseWanIpRsp(const uint8_t* p, size_t len, SWanIpRsp* out) {
    if (!out || len < NAT_WANIP_RSP_LEN || !IsWord(p, len, WANIP_RSP)) return false;
    GetText(p + 4, NAT_IP_FIELD_LEN, out->ip, sizeof out->ip);
    // The port occupies four bytes, but only the low 16 bits are kept.
    out->port = GetLE32(p + 20) & 0xFFFF;
    return true;
}

size_t BuildRegisterReq(uint8_t* buf, size_t size, const char* uuid, uint32_t timeStamp, int natType) {
    if (!buf) return 0;
    size_t l = uuid ? strnlen(uuid, NAT_UUID_FIELD_LEN - 1) : 0;
    // Four bytes of word, the text, its zero and two 4-byte numbers. For "abc" that makes 16: text
    // at 4, zero at 7, time stamp at 8 and NAT type at 12.
    size_t total = l + 13;
    if (size < total) return 0;
    PutLE32(buf, REGISTER_REQ);
    if (l) memcpy(buf + 4, uuid, l);
    buf[4 + l] = 0;
    PutLE32(buf + l + 5, timeStamp);
    PutLE32(buf + l + 9, static_cast<uint32_t>(natType));
    return total;
}

bool ParseRegisterReq(const uint8_t* p, size_t len, SRegisterReq* out) {
    if (!out || len < 13 || !IsWord(p, len, REGISTER_REQ)) return false;
    // The text length follows from the datagram's size: 16 bytes mean 3 characters. The byte after
    // them must be zero, otherwise the two numbers would be read from the wrong place.
    size_t l = len - 13;
    if (l > NAT_UUID_FIELD_LEN || p[4 + l] != 0) return false;
    GetText(p + 4, l, out->uuid, sizeof out->uuid);
    out->timeStamp = GetLE32(p + l + 5);
    out->natType = static_cast<int32_t>(GetLE32(p + l + 9));
    return true;
}

size_t BuildConnectReq(uint8_t* buf, size_t size, const SConnectReq& r, bool resend) {
    // The resend form is the same layout without the skip field at its end.
    size_t total = resend ? NAT_CONNECT_REQ_RESEND_LEN : NAT_CONNECT_REQ_LEN;
    if (!buf || size < total) return 0;
    // Bytes not covered by a field are sent as zeros instead of whatever the buffer held.
    memset(buf, 0, total);
    PutLE32(buf, CONNECT_REQ);
    PutLE32(buf + 4, static_cast<uint32_t>(r.serial));
    PutText(buf + 8, NAT_UUID_FIELD_LEN, r.uuid);
    // Limited to 96 bytes, so at most 95 characters of the destination are sent.
    PutText(buf + 108, 96, r.destUuid);  // bytes 204-207 hold the limit status
    PutLE32(buf + 204, static_cast<uint32_t>(r.limitStatus));
    PutText(buf + 208, NAT_IP_FIELD_LEN, r.wanIp);
    PutLE16(buf + 224, static_cast<uint16_t>(r.wanPort));
    PutLE16(buf + 226, static_cast<uint16_t>(r.localPort));
    PutText(buf + 228, NAT_UUID_FIELD_LEN, r.localIps);
    PutLE32(buf + 328, static_cast<uint32_t>(r.peerSerial));
    PutText(buf + 332, NAT_IP_FIELD_LEN, r.relayIp);
    PutLE32(buf + 348, static_cast<uint32_t>(r.relayPort));
    PutLE32(buf + 352, r.timeStamp);
    if (!resend) PutLE32(buf + 356, static_cast<uint32_t>(r.skip));
    return total;
}

bool ParseConnectReq(const uint8_t* p, size_t len, SConnectReq* out) {
    // The shorter resend length is enough to be accepted; the skip field is read only when the
    // datagram reaches the full length.
    if (!out || len < NAT_CONNECT_REQ_RESEND_LEN || !IsWord(p, len, CONNECT_REQ)) return false;
    out->serial = static_cast<int32_t>(GetLE32(p + 4));
    GetText(p + 8, NAT_UUID_FIELD_LEN, out->uuid, sizeof out->uuid);
    GetText(p + 108, 96, out->destUuid, sizeof out->destUuid);
    out->limitStatus = static_cast<int32_t>(GetLE32(p + 204));
    GetText(p + 208, NAT_IP_FIELD_LEN, out->wanIp, sizeof out->wanIp);
    out->wanPort = GetLE16(p + 224);
    out->localPort = GetLE16(p + 226);
    GetText(p + 228, NAT_UUID_FIELD_LEN, out->localIps, sizeof out->localIps);
    out->peerSerial = static_cast<int32_t>(GetLE32(p + 328));
    GetText(p + 332, NAT_IP_FIELD_LEN, out->relayIp, sizeof out->relayIp);
    out->relayPort = static_cast<int32_t>(GetLE32(p + 348));
    out->timeStamp = GetLE32(p + 352);
    out->hasSkip = len >= NAT_CONNECT_REQ_LEN;
    // A missing skip field reads as 0, so hasSkip is needed to tell it from a 0 that was sent.
    out->skip = out->hasSkip ? static_cast<int32_t>(GetLE32(p + 356)) : 0;
    return true;
}

size_t BuildConnectRsp(uint8_t* buf, size_t size, int serial, int result) {
    if (!buf || size < NAT_CONNECT_RSP_LEN) return 0;
    PutLE32(buf, CONNECT_RSP);
    PutLE32(buf + 4, static_cast<uint32_t>(serial));
    PutLE32(buf + 8, static_cast<uint32_t>(result));
    return NAT_CONNECT_RSP_LEN;
}

bool ParseConnectRsp(const uint8_t* p, size_t len, SConnectRsp* out) {
    if (!out || len < NAT_CONNECT_RSP_LEN || !IsWord(p, len, CONNECT_RSP)) return false;
    out->serial = static_cast<int32_t>(GetLE32(p + 4));
    out->result = static_cast<int32_t>(GetLE32(p + 8));
    return true;
}

size_t BuildServerList(uint8_t* buf, size_t size, uint32_t word, const char* const* addrs, int count) {
    if (!buf || count < 0 || (count > 0 && !addrs)) return 0;
    // An 8-byte head of word and count, then one fixed-size text field per server. A null entry in
    // addrs becomes an empty field.
    size_t total = 8 + static_cast<size_t>(count) * NAT_SERVER_TEXT_LEN;
    if (size < total) return 0;
    PutLE32(buf, word);
    PutLE32(buf + 4, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) PutText(buf + 8 + i * NAT_SERVER_TEXT_LEN, NAT_SERVER_TEXT_LEN, addrs[i]);
    return total;
}

bool ParseServerList(const uint8_t* p, size_t len, uint32_t word, SServerList* out) {
    if (!out || len < 8 || !IsWord(p, len, word)) return false;
    int32_t count = static_cast<int32_t>(GetLE32(p + 4));
    // Dividing the bytes present, rather than multiplying the received count, avoids overflow. A
    // negative count, or one larger than the datagram holds, rejects the whole list.
    if (count < 0 || static_cast<uint64_t>(count) > (len - 8) / NAT_SERVER_TEXT_LEN) return false;
    // A longer list is still accepted, but only its first NAT_MAX_SERVERS entries are stored.
    out->count = count < NAT_MAX_SERVERS ? count : NAT_MAX_SERVERS;
    for (int i = 0; i < out->count; ++i)
        GetText(p + 8 + i * NAT_SERVER_TEXT_LEN, NAT_SERVER_TEXT_LEN, out->addr[i], sizeof out->addr[i]);
    return true;
}

// The lenient counterpart of ParseServerList: a wrong count is corrected instead of refused. With
// a count of 5 and two entries present, ParseServerList returns false, while this reads the two if
// NAT_MAX_SERVERS allows; a negative count gives an empty list.
bool ReadServerList(const uint8_t* p, size_t len, uint32_t word, SServerList* out) {
    if (!out || len < 8 || !IsWord(p, len, word)) return false;
    int64_t count = static_cast<int32_t>(GetLE32(p + 4));
    const int64_t held = static_cast<int64_t>((len - 8) / NAT_SERVER_TEXT_LEN);
    if (count < 0) count = 0;
    if (count > held) count = held;
    if (count > NAT_MAX_SERVERS) count = NAT_MAX_SERVERS;
    out->count = static_cast<int>(count);
    for (int i = 0; i < out->count; ++i)
        GetText(p + 8 + i * NAT_SERVER_TEXT_LEN, NAT_SERVER_TEXT_LEN, out->addr[i], sizeof out->addr[i]);
    return true;
}

size_t BuildP2PData(uint8_t* buf, size_t size, const uint8_t* payload, size_t payloadLen) {
    // A null payload is accepted only with length 0, which builds a datagram of just the header.
    if (!buf || payloadLen > NAT_P2P_MAX_PAYLOAD || (payloadLen && !payload)) return 0;
    size_t total = NAT_P2P_HEADER_LEN + payloadLen;
    if (size < total) return 0;
    PutLE32(buf, P2P_DATA);
    PutLE16(buf + 4, 0);
    PutLE16(buf + 6, static_cast<uint16_t>(payloadLen));
    PutLE32(buf + 8, 0);
    if (payloadLen) memcpy(buf + NAT_P2P_HEADER_LEN, payload, payloadLen);
    return total;
}

// Returns a pointer into the datagram, not a copy, so it is valid only as long as the caller's
// buffer. The length comes from the datagram's size, not from the field at offset 6, and may be 0.
bool ParseP2PData(const uint8_t* p, size_t len, const uint8_t** payload, size_t* payloadLen) {
    if (!payload || !payloadLen || len < NAT_P2P_HEADER_LEN || !IsWord(p, len, P2P_DATA)) return false;
    *payload = p + NAT_P2P_HEADER_LEN;
    *payloadLen = len - NAT_P2P_HEADER_LEN;
    return true;
}

}  // namespace NatDgram
