// Small helpers of the device object's request handlers: the log tag, fixed
// text fields of answer records, answer texts, posting a new notice, the
// registry's notice receiver and the firmware-upgrade object's handle.
// Payloads, texts and posting go through XMSG's own helpers.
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

// Copies a text into a fixed field, at most |most| characters (the field
// size by default); NUL-terminated only when shorter than the field.
// The same for a field of |size| bytes inside a larger record.
inline void CopyField(char* field, size_t size, const char* text, size_t most) {
    const char* s = text ? text : "";
    const size_t n = strnlen(s, most < size ? most : size);
    memcpy(field, s, n);
    if (n < size) memset(field + n, 0, size - n);
}
inline void CopyField(char* field, size_t size, const char* text) {
    CopyField(field, size, text, size);
}
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t most = N) {
    CopyField(field, N, text, most);
}

// The answer's JSON text: the payload's bytes when there are any.
inline const char* AnswerText(const XMSG* msg) {
    const XData* d = msg->Data();
    return d && d->m_nLen > 0 ? d->m_pBuf : nullptr;
}

// A new message to an SDK object; a refused post releases it.
inline void PostNew(int hTarget, int sender, int id, int p1 = 0, int p2 = 0, int p3 = 0, int seq = 0,
                    const char* text = nullptr) {
    PostMsg(hTarget, new XMSG(sender, id, p1, p2, p3, nullptr, text, nullptr, seq));
}

// The registry's receiver of device notices, 0 when there is none.
inline int NoticeReceiver() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetIntAttr(EKIV_ATTR_NOTICE_HANDLE) : 0;
}

// Handle of the firmware-upgrade object, 0 when there is none.
inline int UpgradeObjHandle() {
    CDataCenter* dc = CDataCenter::Instance();
    return dc ? dc->GetUpgradeObj(0) : 0;
}

}  // namespace devreq
