// Small helpers of the device object's request handlers: payload access,
// message texts and the ways a result is handed back.
#pragma once

#include <cstring>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"

namespace devreq {

// Log module and tag of the device layer.
constexpr const char* kTag = "SDK_LOG";

// The request's payload when it is an XData.
inline XData* Payload(const XMSG* msg) {
    return msg ? dynamic_cast<XData*>(msg->pObject) : nullptr;
}

inline int PayloadLen(const XMSG* msg) {
    const XData* d = Payload(msg);
    return d ? static_cast<int>(d->m_nLen) : 0;
}

// Copies the leading record of the payload; false when the payload is
// missing or shorter than the record.
template <class T>
bool ReadRecord(const XMSG* msg, T* out) {
    const XData* d = Payload(msg);
    if (!d || d->m_nLen < sizeof(T)) return false;
    memcpy(out, d->m_pBuf, sizeof(T));
    return true;
}

// The bytes of the payload from |offset| on, at most |len| of them; "" when
// the payload holds fewer than offset + len bytes (a bad length is refused,
// never read past).
inline bool PayloadBytes(const XMSG* msg, size_t offset, int len, std::string* out) {
    const XData* d = Payload(msg);
    if (!d || len < 0 || d->m_nLen < offset || d->m_nLen - offset < static_cast<size_t>(len)) return false;
    out->assign(d->m_pBuf + offset, static_cast<size_t>(len));
    return true;
}

// A text sent as a device-protocol body: the bytes up to the first NUL.
inline std::string TextOf(const std::string& bytes) {
    return std::string(bytes.c_str());
}

inline void SetText(XMSG* msg, const char* text) {
    const char* s = text ? text : "";
    const size_t n = strlen(s);
    char* copy = new char[n + 1];
    memcpy(copy, s, n + 1);
    delete[] msg->szStr;
    msg->szStr = copy;
}

// Replaces the message's payload by |data| (one reference taken) and points
// pData at its bytes; null clears both.
inline void SetPayload(XMSG* msg, IReferable* data, void* bytes) {
    if (data) data->AddRef();
    if (msg->pObject) msg->pObject->Release();
    msg->pObject = data;
    msg->pData = bytes;
}

// Copies a text into a fixed field, at most |most| characters (the field
// size by default); NUL-terminated only when shorter than the field.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t most = N) {
    const char* s = text ? text : "";
    const size_t n = strnlen(s, most < N ? most : N);
    memcpy(field, s, n);
    if (n < N) memset(field + n, 0, N - n);
}

// Handle of the firmware-upgrade object, 0 when there is none.
inline int UpgradeObjHandle() {
    CDataCenter* dc = CDataCenter::Instance();
    return dc ? dc->GetUpgradeObj(0) : 0;
}

// Hands a message to a receiver through the result bridge (a new message
// with count 0 is freed when the bridge is done with it).
inline int ToWnd(int hWnd, XMSG* msg) {
    msg->AddRef();
    const int ret = PostMsgToWnd(hWnd, msg);
    msg->Release();
    return ret;
}

// Posts a new message to an SDK object; a refused post frees it.
inline int ToObj(int hObj, XMSG* msg) {
    msg->AddRef();
    const int ret = PostMsg(hObj, msg);
    msg->Release();
    return ret;
}

}  // namespace devreq
