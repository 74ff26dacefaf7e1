/*
 * Builds the JSON requests that subscribe to, unsubscribe from and query alarms, sends them over
 * HTTP and turns the answers into int results and JSON text. A public function fills the body of
 * an envelope, and Exchange prints it, sends it and hands back the raw reply. Subscribing and
 * unsubscribing share one path for the answer, while a query passes its reply to
 * ReadAlarmQueryReply, which calls MakeAlarmRecord per array element. Success takes both a
 * completed exchange and ErrorNum 200. Nothing is kept here between calls.
 */
#include "sdk/cloud/AlarmCenter.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XSettings.h"

namespace {

// Longest "Event" and "picSize" texts.
constexpr size_t kMaxEvent = 29;
constexpr size_t kMaxPicSize = 31;

// Deleting the root frees the whole tree, so only roots go into a JsonPtr; child pointers are
// borrowed and die with it.
struct JsonFree {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonFree>;

// The text comes from cJSON's allocator, so it is copied first and then given back through
// cJSON_free. A failed print gives an empty string.
std::string Print(const cJSON* root) {
    char* text = cJSON_Print(root);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

// The result points into the tree (or is |def|), so it must be used or copied before the root is
// deleted. A value of another type, such as a number, counts as absent.
const char* Str(const cJSON* obj, const char* key, const char* def) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : def;
}

// {"AlarmCenter":{"Header":{...},"Body":{}}}; *body receives the empty body.
JsonPtr Envelope(const char* messageType, cJSON** body) {
    // |body| stays owned by the returned root; callers add to it only while they hold that root.
    JsonPtr root(cJSON_CreateObject());
    cJSON* center = cJSON_AddObjectToObject(root.get(), "AlarmCenter");
    cJSON* header = cJSON_AddObjectToObject(center, "Header");
    cJSON_AddStringToObject(header, "Version", "1.0");
    cJSON_AddStringToObject(header, "TerminalType", "Camera");
    cJSON_AddStringToObject(header, "CSeq", "1");
    cJSON_AddStringToObject(header, "MessageType", messageType);
    *body = cJSON_AddObjectToObject(center, "Body");
    return root;
}

// One exchange: 0 with the reply's body in |reply|, -99993 without content,
// or the transport's code.
int Exchange(const char* host, int port, const cJSON* request, int timeoutMs, std::string* reply) {
    SZString time, token;
    std::unique_ptr<CHttpProtocol> req(CreateAlarmCenterRequest(host ? host : "", port, time, token));
    req->SetContent(Print(request).c_str());
    CSMPHttp http(4096000);
    const int r = http.HttpTalk(req.get(), timeoutMs);
    if (r != 0) return r;
    // An exchange that succeeds with an empty body is still a failure, so callers never parse an
    // empty reply; |reply| is written only on success.
    if (req->GetBody().empty()) return EE_NO_CONNECT;
    *reply = req->GetBody();
    return 0;
}

// -base - ErrorNum. An ErrorNum so far out of range that this would not be
// a negative int (a refusal read as success, or an overflow) gives -base.
int RefusalCode(int errorNum, int base) {
    // Widened first, since negating INT_MIN would overflow an int. With base 221000, ErrorNum 404
    // gives -221404; ErrorNum -300000 would give +79000, so the result is -221000 instead.
    const long long code = -static_cast<long long>(errorNum) - base;
    return code < 0 && code >= INT_MIN ? static_cast<int>(code) : -base;
}

std::string Cut(const std::string& s, size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}

}  // namespace

// The cJSON lookups accept null, so a failed parse or a missing level falls through to the number
// check and ends as EE_FAILED.
int AlarmCenterErrorNum(const cJSON* root) {
    const cJSON* header =
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "AlarmCenter"), "Header");
    const cJSON* num = cJSON_GetObjectItemCaseSensitive(header, "ErrorNum");
    if (!cJSON_IsNumber(num)) return EE_FAILED;
    return num->valueint;
}

namespace {

// Subscribe and unsubscribe: the exchange, "ErrorString" into |out|, the
// whole reply on success.
int Subscription(const char* host, int port, const cJSON* request, int base, SZString& out) {
    std::string reply;
    int r = Exchange(host, port, request, kAlarmSubscribeTimeoutMs, &reply);
    if (r != 0) return r;
    JsonPtr root(cJSON_Parse(reply.c_str()));
    const cJSON* header = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(root.get(), "AlarmCenter"), "Header");
    // Set before the result is checked, so a refusal leaves the server's text in |out|; success
    // overwrites it below. A failed exchange has already returned with |out| untouched.
    out = Str(header, "ErrorString", "");
    const int num = AlarmCenterErrorNum(root.get());
    if (num != 200) return RefusalCode(num, base);
    out = reply.c_str();
    return 0;
}

}  // namespace

int AS_AlarmSubscribe(const char* host, int port, const char* serial, const char* authCode,
                      const char* appToken, const char* appType, const char* appLanguage, SZString& out) {
    cJSON* body = nullptr;
    JsonPtr root = Envelope("MSG_ALARM_SUBSCRIBE_REQ", &body);
    cJSON_AddStringToObject(body, "SerialNumber", serial ? serial : "");
    cJSON_AddStringToObject(body, "AuthCode", authCode ? authCode : "");
    cJSON_AddStringToObject(body, "AppToken", appToken ? appToken : "");
    cJSON_AddStringToObject(body, "AppType", appType ? appType : "");
    cJSON_AddStringToObject(body, "AppLanguage", appLanguage ? appLanguage : "");
    return Subscription(host, port, root.get(), EE_ALARM_SUBSCRIBE_BASE, out);
}

int AS_AlarmUnSubscribe(const char* host, int port, const char* serial, const char* authCode,
                        const char* appToken, SZString& out) {
    cJSON* body = nullptr;
    JsonPtr root = Envelope("MSG_ALARM_UNSUBSCRIBE_REQ", &body);
    cJSON_AddStringToObject(body, "SerialNumber", serial ? serial : "");
    cJSON_AddStringToObject(body, "AuthCode", authCode ? authCode : "");
    cJSON_AddStringToObject(body, "AppToken", appToken ? appToken : "");
    return Subscription(host, port, root.get(), EE_ALARM_UNSUBSCRIBE_BASE, out);
}

int AS_AlarmSearchInfo_Cloud(const char* host, int port, const char* serial, const char* authCode, int offset,
                             int number, int* total, std::list<std::string>& records) {
    cJSON* body = nullptr;
    JsonPtr root = Envelope("MSG_ALARM_QUERY_REQ", &body);
    // Offset and count are sent as JSON strings. Sixteen bytes hold any 32-bit int (at most 11
    // characters and the NUL), and cJSON copies the text, so the buffer can be used twice.
    char num[16];
    cJSON_AddStringToObject(body, "SerialNumber", serial ? serial : "");
    cJSON_AddStringToObject(body, "AuthCode", authCode ? authCode : "");
    snprintf(num, sizeof num, "%d", offset);
    cJSON_AddStringToObject(body, "AlarmOffset", num);
    snprintf(num, sizeof num, "%d", number);
    cJSON_AddStringToObject(body, "AlarmNumber", num);

    std::string replyText;
    int r = Exchange(host, port, root.get(), kAlarmQueryTimeoutMs, &replyText);
    if (r != 0) return r;
    return ReadAlarmQueryReply(replyText, authCode, serial, total, records);
}

int ReadAlarmQueryReply(const std::string& replyText, const char* authCode, const char* serial, int* total,
                        std::list<std::string>& records) {
    JsonPtr reply(cJSON_ParseWithLength(replyText.data(), replyText.size()));
    const int errorNum = AlarmCenterErrorNum(reply.get());
    if (errorNum != 200) return RefusalCode(errorNum, EE_ALARM_UNSUBSCRIBE_BASE);
    // Cleared only once the reply is accepted, so a refusal keeps the caller's old list. A reply
    // accepted without a body therefore leaves an empty list and |total| as it was.
    records.clear();
    const cJSON* replyBody = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(reply.get(), "AlarmCenter"), "Body");
    if (!replyBody) return 0;
    if (total) {
        const cJSON* t = cJSON_GetObjectItemCaseSensitive(replyBody, "AlarmTotal");
        *total = cJSON_IsNumber(t) ? t->valueint : 0;
    }
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(replyBody, "AlarmArray");
    if (cJSON_IsArray(array)) {
        const cJSON* e = nullptr;
        cJSON_ArrayForEach(e, array) records.push_back(MakeAlarmRecord(e, authCode, serial));
    }
    return 0;
}

std::string MakeAlarmRecord(const cJSON* element, const char* authCode, const char* serial) {
    const std::string id = Str(element, "AlarmID", "0");
    const std::string msg = Str(element, "AlarmMsg", "");
    const std::string event = Str(element, "AlarmEvent", "invalid event");

    std::string name = event;
    std::string picSize = "0";
    // "AlarmEvent" may carry the picture size after its first colon, up to a blank or tab:
    // "motion:5 x" gives name "motion" and size "5". With no colon, or nothing after it, the size
    // stays "0".
    const size_t colon = event.find(':');
    if (colon != std::string::npos) {
        name = event.substr(0, colon);
        const size_t start = colon + 1;
        size_t end = start;
        while (end < event.size() && event[end] != ' ' && event[end] != '\t') ++end;
        if (end > start) picSize = Cut(event.substr(start, end - start), kMaxPicSize);
    }
    // Cut after the split, so the limit applies to the name alone and a long event text cannot
    // hide its colon.
    name = Cut(name, kMaxEvent);

    const SDeploySettings& cfg = DeploySettings();
    char pic[512];
    snprintf(pic, sizeof pic, "http://%s:%d/download/%s/%s/%s.jpg", cfg.alarmPicHost.c_str(),
             cfg.alarmPicPort, authCode ? authCode : "", serial ? serial : "", id.c_str());

    JsonPtr root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "ID", id.c_str());
    cJSON* info = cJSON_AddObjectToObject(root.get(), "AlarmInfo");
    cJSON_AddStringToObject(info, "Channel", Str(element, "Channel", "00"));
    cJSON_AddStringToObject(info, "Event", name.c_str());
    cJSON_AddStringToObject(info, "StartTime", Str(element, "AlarmTime", "0000-00-00 00:00:00"));
    cJSON_AddStringToObject(info, "Status", Str(element, "Status", "Start"));
    cJSON_AddStringToObject(info, "Pic", pic);
    if (!msg.empty()) cJSON_AddStringToObject(info, "ExtInfo", msg.c_str());
    cJSON_AddStringToObject(root.get(), "picSize", picSize.c_str());
    return Print(root.get());
}

std::string MaskAlarmRecord(const std::string& record) {
    // ".../download/<auth>/<serial>/<id>.jpg": the segment after "/download/".
    std::string out = record;
    const char kDir[] = "/download/";
    size_t pos = 0;
    while ((pos = out.find(kDir, pos)) != std::string::npos) {
        // sizeof counts the NUL, hence the -1: |start| is the first character after "/download/".
        // In "/download/abc/S1/7.jpg" the segment "abc" becomes "***".
        const size_t start = pos + sizeof kDir - 1;
        const size_t end = out.find('/', start);
        if (end == std::string::npos) break;
        out.replace(start, end - start, "***");
        // Resumes just past the three asterisks, so the search moves forward and finds further
        // addresses in the same text.
        pos = start + 3;
    }
    return out;
}
