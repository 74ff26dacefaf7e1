// How the account server object reads the texts of a request message: the
// message's own string, a string list (an XString, or the one inside an
// XRefObjS), and a text payload (an XData, or the one inside an XRefObjS);
// the web login's reply and the app-update test's records.
#pragma once

#include <string>
#include <vector>

#include "sdk/account/GetInfoManager.h"

#include "sdk/runtime/XMSG.h"

namespace server_payload {

// The string list of the message, or null.
inline XString* StringList(const XMSG* msg) {
    if (XString* s = msg->Payload<XString>()) return s;
    if (XRefObjS* objs = msg->Payload<XRefObjS>())
        for (IReferable* o : objs->m_pObjs)
            if (XString* s = dynamic_cast<XString*>(o)) return s;
    return nullptr;
}

// String n (1-based) of the list, or null when the list has none.
inline const char* StringAt(const XMSG* msg, int n) {
    XString* s = StringList(msg);
    if (s == nullptr || n < 1 || n > s->m_nCount || s->m_ppStr == nullptr) return nullptr;
    return s->m_ppStr[n - 1];
}

// String n, "" when absent.
inline const char* Str(const XMSG* msg, int n) {
    const char* s = StringAt(msg, n);
    return s ? s : "";
}

// The byte buffer of the message (its own or inside an XRefObjS), or null.
inline XData* DataOf(const XMSG* msg) {
    if (XData* d = msg->Data()) return d;
    if (XRefObjS* objs = msg->Payload<XRefObjS>())
        for (IReferable* o : objs->m_pObjs)
            if (XData* d = dynamic_cast<XData*>(o)) return d;
    return nullptr;
}

// The payload's text up to its first NUL, "" without a payload.
inline std::string PayloadText(const XMSG* msg) {
    XData* d = DataOf(msg);
    if (d == nullptr || d->m_pBuf == nullptr) return std::string();
    size_t n = 0;
    while (n < d->m_nLen && d->m_pBuf[n] != '\0') ++n;
    return std::string(d->m_pBuf, n);
}

// Size of one web-link slot of the web login's answer, and their number.
constexpr int kLinkSlot = 512;
constexpr int kLinkSlots = 4;

// The app-update test's records.
constexpr int kAppRecord = static_cast<int>(sizeof(SInfoAppUpdate));
constexpr int kPicRecord = static_cast<int>(sizeof(SInfoPicUpdate));

// The web login's reply as it is logged and searched: "\/" becomes "/",
// then "\"" becomes '"'.
std::string CleanReply(const char* text);

// Fills the four link slots of |buf| (kLinkSlots * kLinkSlot bytes, zeroed)
// from the cleaned reply: each slot the text from its prefix (settings) up
// to the next '"', cut to kLinkSlot - 1 bytes.
void FillLinks(const std::string& text, char* buf);

// The app-update test's records from the payload: one application record
// and param2 picture records (none for param2 < 1), their texts ended within
// their fields. False when the payload is shorter than that.
bool ReadUpdateRecords(const XMSG* msg, std::vector<char>* out);

}  // namespace server_payload
