// Small helpers of the device object's request handlers: the log tag, fixed
// text fields of answer records and the firmware-upgrade object's handle.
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

}  // namespace devreq
