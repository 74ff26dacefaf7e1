/*
 * Sends the account's device-list calls (list, add, change, delete, and a password request by
 * email) and turns the replies into SDK result codes. MiRequest builds the signed URL,
 * webreq::Talk sends it, and DecodeAndUnescape turns the Base64 body into JSON text. The server's
 * code is then mapped by MiServerResult, except in GetPassWordByEmail, which has its own table. A
 * successful list reply also yields the user id, which is given to the caller and kept
 * process-wide under g_userIdLock; the add, change and delete calls take a user id as an argument
 * and sign it.
 */
#include "sdk/account/DevListRequests.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/account/WebReqUtil.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTextCodec.h"

using ZVAccountAPI::SDevAuthCodeInfo;

namespace {

const char kTag[] = "SDK_LOG";

std::mutex g_userIdLock;
// Never destroyed: a request still running on a worker when the process ends
// reads it after static clean-up.
SZString& UserId() {
    static SZString* id = new SZString();
    return *id;
}

// A request to the device-list server with its absolute URL
// "http://host:port/webservice/<call>/<args>": the caller's arguments
// before the time, then the time and the signature of |toSign|, then the
// argument after them ("" ends the URL with '&').
CHttpProtocol* MiRequest(const char* call, const char* first, const std::string& toSign, const char* last) {
    SZString host;
    int port = 0;
    const SDeploySettings& cfg = DeploySettings();
    webreq::ServerAddr("MI_SERVER", cfg.deviceListServerHost, cfg.deviceListServerPort, &host, &port);
    SZString time, token;
    CHttpProtocol* req = CreateMiPostRequest(host.c_str(), port, time, token);
    // The signer cuts its text at 255 characters, as it does every text.
    SZString signature;
    // The signature and the time it returns come from one call and have to go into the URL
    // together.
    long long ms = Get_EncryptStr2(toSign.c_str(), signature);
    char url[256];
    // With call "c926", user "bob" and user id "42" the path reads
    // "/webservice/c926/bob&<ms>&<signature>&42".
    snprintf(url, sizeof url, "http://%s:%d/webservice/%s/%s&%lld&%s&%s", host.c_str(), port, call, first, ms,
             signature.c_str(), last);
    req->SetUrl(url, host.c_str(), port);
    return req;
}

// Decodes a reply body and unescapes it: true with the text, false when
// nothing decodes.
bool DecodeAndUnescape(const char* body, bool listReply, std::string* text) {
    // The decoded buffer is a new[] array owned here, so the early return and the normal path both
    // free it.
    std::unique_ptr<char[]> decoded(Base64DecodeStr(body));
    if (!decoded) return false;
    SZString s = decoded.get();
    if (listReply) {
        // A list sent as a JSON string holding an escaped array reads as the array.
        ReplaceAll(s, "\"[", "[");
        ReplaceAll(s, "]\"", "]");
    }
    ReplaceAll(s, "\\/", "/");
    ReplaceAll(s, "\\\"", "\"");
    *text = s.c_str();
    return true;
}

// Talks and decodes the reply: 0 with the unescaped text, -99993 for an
// empty reply, or the transport's code.
int TalkAndDecode(CHttpProtocol* req, int timeoutMs, std::string* text) {
    // A transport failure is passed on unchanged, and the body is not looked at.
    int r = webreq::Talk(req, timeoutMs);
    if (r != 0) return r;
    return DecodeAndUnescape(req->GetContent(), false, text) ? 0 : webreq::kEmptyReply;
}

std::string Str(const char* s) {
    // Constructing a std::string from a null pointer is undefined, so a null argument is sent and
    // signed as an empty text.
    return s ? s : "";
}

// A record's text field, which may fill its array without a NUL.
template <size_t N>
std::string Field(const char (&f)[N]) {
    // The bound N stops the scan at the end of the array, so a completely filled field yields all
    // its N characters.
    return std::string(f, strnlen(f, N));
}

void Copy(char* field, int size, const cJSON* obj, const char* key, const char* def) {
    StrCopyN(field, JsonGetStr(obj, key, def).c_str(), size);
}

// The add, change and delete calls.
int DeviceCall(const char* call, const char* user, const char* password, const char* userId,
               const std::vector<std::pair<const char*, std::string>>& parts, int timeoutMs) {
    // The signed text is user id, user, password, in this order and without separators. The
    // temporaries behind the c_str() pointers live until MiRequest has returned, and the holder
    // releases the request on each return path.
    CAutoRelease<CHttpProtocol> req(
        MiRequest(call, Str(user).c_str(), Str(userId) + Str(user) + Str(password), Str(userId).c_str()));
    for (const auto& p : parts) req->AddFormString(0, 0, p.first, p.second.c_str());
    std::string text;
    int r = TalkAndDecode(req.get(), timeoutMs, &text);
    if (r != 0) {
        XLog(XLOG_TRACE, 0, kTag, "[%s] failed[%d]\n", call, r);
        return r;
    }
    // From here on the server has answered, so its own code decides the result; a reply that was
    // talked and decoded can still be a failure.
    int result = MiServerResult(webreq::ReplyCode(text.c_str()));
    XLog(XLOG_TRACE, 0, kTag, "[%s][%s][%s][nRet = %d]\n", call, webreq::Masked(req->GetPath()).c_str(),
         webreq::Masked(text).c_str(), result);
    return result;
}

}  // namespace

SZString AccountUserId() {
    std::lock_guard<std::mutex> g(g_userIdLock);
    // The returned value is built before the guard is released, so a concurrent SetAccountUserId
    // cannot change it halfway.
    return UserId();
}

void SetAccountUserId(const char* userId) {
    std::lock_guard<std::mutex> g(g_userIdLock);
    UserId() = userId ? userId : "";
}

// Five codes mean success. Callers compare the result with 0 and otherwise pass it on, so a new
// success code has to be added to the first group.
int MiServerResult(int code) {
    switch (code) {
        case 10001:
        case 40002:
        case 103:
        case 106:
        case 108:
            return 0;
        case 101:
            return -213600;
        case 102:
            return -200004;
        case 104:
            return -213602;
        case 105:
            return -213603;
        case 107:
            return -213604;
        case 109:
            return -213605;
        case 111:
            return -213606;
        case 112:
            return -213607;
        case 113:
            return -213608;
        case 10002:
            return -213620;
        case 10003:
            return -213610;
        case 40001:
            return -213621;
        case 41001:
            return -200001;
        case 50000:
            return -213630;
        default:
            // Code 0 ends here too. Since ParseDevListReply reads a missing code as 0, a reply
            // without one counts as a failure, not as an empty list.
            return EE_FAILED;
    }
}

int GetDevList_ByUserName_Http(SAccountDevInfo* devices, SDevAuthCodeInfo* codes, int maxCount,
                               const char* user, const char* password, SZString& userId, int timeoutMs) {
    // The user id is not known before this call, so only user and password are signed and the URL
    // ends with '&'.
    CAutoRelease<CHttpProtocol> req(MiRequest("c928", Str(user).c_str(), Str(user) + Str(password), ""));
    XLog(XLOG_TRACE, 0, kTag, "GetDevList_ByUserName_Http[%s]\n", webreq::Masked(req->GetPath()).c_str());
    int r = webreq::Talk(req.get(), timeoutMs);
    if (r != 0) return r;
    return ParseDevListReply(req->GetContent(), devices, codes, maxCount, userId);
}

// Returns the number of records taken, or an error code. 0 is therefore a success without records,
// for instance when |maxCount| is 0.
int ParseDevListReply(const char* body, SAccountDevInfo* devices, SDevAuthCodeInfo* codes, int maxCount,
                      SZString& userId) {
    std::string text;
    if (!DecodeAndUnescape(body, true, &text)) return webreq::kEmptyReply;
    XLog(XLOG_TRACE, 0, kTag, "GetDevList_ByUserName_Http[%s]\n", webreq::Masked(text).c_str());

    cJSON* root = cJSON_Parse(text.c_str());
    int result = MiServerResult(JsonGetInt(root, "code", 0));
    if (result == 0) {
        userId = JsonGetStr(root, "USERID", "");
        // Kept before the records are read, so a successful reply with no devices still updates
        // the account's user id.
        SetAccountUserId(userId.c_str());
        const cJSON* data = cJSON_GetObjectItemCaseSensitive(root, "data");
        // Bounds the loop by the caller's arrays: 5 records with |maxCount| 3 give 3, and a
        // negative |maxCount| gives 0.
        int n = std::min(JsonArraySize(data), std::max(maxCount, 0));
        for (int i = 0; i < n; ++i) {
            const cJSON* item = JsonArrayItem(data, i);
            // Either array may be null to skip that half. When both are given, index i describes
            // the same device in each, and both need room for |maxCount| entries.
            if (devices != nullptr) {
                SAccountDevInfo& d = devices[i];
                Copy(d.ip, sizeof d.ip, item, "ip", "");
                Copy(d.name, sizeof d.name, item, "name", "");
                Copy(d.mac, sizeof d.mac, item, "mac", "");
                Copy(d.username, sizeof d.username, item, "username", "");
                Copy(d.password, sizeof d.password, item, "password", "");
                Copy(d.port, sizeof d.port, item, "port", "");
                Copy(d.type, sizeof d.type, item, "type", "0");
            }
            if (codes != nullptr) {
                SDevAuthCodeInfo& c = codes[i];
                Copy(c.alc, sizeof c.alc, item, "alc", "");
                Copy(c.css, sizeof c.css, item, "css", "");
                Copy(c.dss, sizeof c.dss, item, "dss", "");
                Copy(c.p2p, sizeof c.p2p, item, "p2p", "");
                Copy(c.pms, sizeof c.pms, item, "pms", "");
                Copy(c.tps, sizeof c.tps, item, "tps", "");
            }
        }
        // Replaces the 0 of MiServerResult by the count.
        result = n;
    }
    // The tree is freed last because |data| and |item| point into it; the fields have been copied
    // out by then.
    cJSON_Delete(root);
    return result;
}

int Add_Device_Http(const SAccountAddDevInfo* device, const char* user, const char* password,
                    const char* userId, int timeoutMs) {
    if (device == nullptr) return -1;
    const SAccountAddDevInfo& d = *device;
    // The form names differ from the record's: the serial goes out as dev.mac, the login name as
    // dev.username and the kind as dev.type.
    return DeviceCall("c925", user, password, userId,
                      {{"dev.mac", Field(d.serial)},
                       {"dev.username", Field(d.loginName)},
                       {"dev.name", Field(d.name)},
                       {"dev.password", Field(d.password)},
                       {"dev.type", Field(d.kind)}},
                      timeoutMs);
}

int ChangeDevInfo_Http(const SAccountDevInfo* device, const char* user, const char* password,
                       const char* userId, int timeoutMs) {
    if (device == nullptr) return -1;
    const SAccountDevInfo& d = *device;
    int r = DeviceCall("c927", user, password, userId,
                       {{"dev.mac", Field(d.mac)},
                        {"dev.username", Field(d.username)},
                        {"dev.name", Field(d.name)},
                        {"dev.password", Field(d.password)}},
                       timeoutMs);
    // Server code 10002 becomes -213620 in MiServerResult; for a change it is reported as -213612,
    // which tells it apart from the other calls.
    return r == -213620 ? -213612 : r;
}

int Delete_Dev_Http(const char* serial, const char* user, const char* password, const char* userId) {
    return DeviceCall("c926", user, password, userId, {{"dev.mac", Str(serial)}}, webreq::kTalkMs);
}

int GetPassWordByEmail(const char* email) {
    std::string e = Str(email);
    // The address serves three times: as the URL's first argument, as the whole signed text and as
    // the form field.
    CAutoRelease<CHttpProtocol> req(MiRequest("c932", e.c_str(), e, ""));
    req->AddFormString(0, 0, "user.username", e.c_str());
    std::string text;
    int r = TalkAndDecode(req.get(), webreq::kTalkMs, &text);
    if (r != 0) {
        XLog(XLOG_TRACE, 0, kTag, "GetPassWordByEmail failed[%d]\n", r);
        return r;
    }
    int code = webreq::ReplyCode(text.c_str());
    // This call has its own codes: 12 is success here, though MiServerResult would make it
    // EE_FAILED, and 41001 gives -213000 instead of -200001.
    int result = code == 12      ? 0
                 : code == 13    ? -213001
                 : code == 41001 ? -213000
                 : code == 50000 ? -213630
                                 : EE_FAILED;
    XLog(XLOG_TRACE, 0, kTag, "[c932][%s][%s][nRet = %d]\n", webreq::Masked(req->GetPath()).c_str(),
         webreq::Masked(text).c_str(), result);
    return result;
}
