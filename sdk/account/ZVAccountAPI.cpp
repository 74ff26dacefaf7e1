/*
 * Finds a device's auth codes, first in AuthCodeCache and otherwise through an HTTP exchange whose
 * reply fills a record that is then cached. The exchanges build their requests from the login
 * texts and server kept by SetLoginInfo, so that call has to come before any lookup that may miss.
 * Each exchange checks the transport result first, then decodes the reply, tests its "code" and
 * only then reads "data". OpenDevService uses the same parts and ends in the ordinary lookup. The
 * lookups take no lock themselves and rely on the one kept by the holder from Instance.
 */
#include "sdk/account/ZVAccountAPI.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/account/WebReqUtil.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTextCodec.h"

namespace ZVAccountAPI {

namespace {

const char kTag[] = "SDK_LOG";

// Threads blocked in Instance on the singleton's lock; the condition is told
// each time one of them gets in.
std::atomic<int> g_waiting{0};
std::mutex g_waitingLock;
std::condition_variable g_waitingDone;

// Success of a "c9xx" web-service call.
constexpr int kWebOk = 10001;
// The code read when a reply has none.
constexpr int kNoCode = EE_FAILED;  // a reply without "code"

// Owns the parsed tree, so each return path of a caller frees it. root is null when the text does
// not parse, which cJSON_Delete accepts. Copying is deleted because two owners would free the same
// tree twice.
struct JsonTree {
    explicit JsonTree(const char* text) : root(cJSON_Parse(text ? text : "")) {}
    ~JsonTree() { cJSON_Delete(root); }
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;
    cJSON* root;
};

// Passes 64 because the array has decayed to a pointer here and its size is lost; the fields of
// SDevAuthCodeInfo all have that size. The fallback for a missing key is "", so an old text in the
// field does not survive.
void CopyCode(char* field, const cJSON* obj, const char* key) {
    StrCopyN(field, JsonGetStr(obj, key, "").c_str(), 64);
}

// The six codes of an object "data" of a web-service reply.
void FillCodes(const cJSON* data, SDevAuthCodeInfo* codes) {
    CopyCode(codes->dss, data, "dss");
    CopyCode(codes->pms, data, "pms");
    CopyCode(codes->alc, data, "alc");
    CopyCode(codes->css, data, "css");
    CopyCode(codes->tps, data, "tps");
    CopyCode(codes->p2p, data, "p2p");
}

// Every field of a record handed in from outside ends within its 64 bytes.
void Terminate(SDevAuthCodeInfo* codes) {
    for (char* f : {codes->dss, codes->pms, codes->alc, codes->css, codes->tps, codes->p2p}) f[63] = '\0';
}

}  // namespace

XLockObject<IZVAccount> IZVAccount::Instance() {
    // Made once, also when several threads ask first at the same time; the
    // program keeps one reference to it from then on.
    static IZVAccount* s_instance = [] {
        IZVAccount* p = new IZVAccount();
        p->AddRef();
        return p;
    }();
    // Counted before the lock is tried, so a blocked thread already shows in Waiting. A thread
    // that gets the lock at once is counted for a moment too.
    g_waiting.fetch_add(1);
    XLockObject<IZVAccount> holder(s_instance);
    {
        // Lowered under g_waitingLock although the counter is atomic. Otherwise the last decrement
        // and its notification could fall between the check and the sleep in WaitUntilNoneWaiting,
        // which would then sleep until its time runs out.
        std::lock_guard<std::mutex> lock(g_waitingLock);
        g_waiting.fetch_sub(1);
    }
    g_waitingDone.notify_all();
    return holder;
}

int IZVAccount::Waiting() {
    return g_waiting.load();
}

bool IZVAccount::WaitUntilNoneWaiting(int64_t ms) {
    std::unique_lock<std::mutex> lock(g_waitingLock);
    return XClock::WaitFor(g_waitingDone, lock, ms, [] { return g_waiting.load() == 0; });
}

// Null texts become empty. AuthCodeCache is left alone, so codes fetched under the former login
// are still served until they are replaced, removed or cleared.
void IZVAccount::SetLoginInfo(const char* user, const char* password, const char* userId, const char* host,
                              int port) {
    m_strUser = user ? user : "";
    m_strPassword = password ? password : "";
    m_strUserId = userId ? userId : "";
    m_strHost = host ? host : "";
    m_nPort = port < 1 ? 80 : port;
}

// Returns a pointer into the record itself, valid only as long as the record. The p2p code has no
// server type and cannot be reached here.
const char* IZVAccount::CodeOf(SDevAuthCodeInfo* codes, int type) {
    switch (type) {
        case SERVER_TYPE_DSS:
            return codes->dss;
        case SERVER_TYPE_PMS:
            return codes->pms;
        case SERVER_TYPE_ALC:
            return codes->alc;
        case SERVER_TYPE_CSS:
            return codes->css;
        default:
            return codes->tps;
    }
}

// On a miss, fetches with the exchange chosen by m_nQueryMode and stores the whole record, not
// just the wanted code. SetValue drops the former record, so a pointer returned earlier for the
// same serial must not be used after another call that may fetch.
const char* IZVAccount::GetDevAuthCode(const char* serial, int type) {
    if (serial == nullptr) return nullptr;
    if (SDevAuthCodeInfo* cached = AuthCodeCache.GetItem(serial)) {
        const char* code = CodeOf(cached, type);
        // A six-character code such as "abc123" counts as missing and leads to a fetch; seven
        // characters are enough.
        if (strlen(code) > 6) return code;
    }
    SDevAuthCodeInfo fetched{};
    int r = m_nQueryMode == 1 ? DevAuthQuery(serial, &fetched) : QueryAuthCodeBySerial(serial, &fetched);
    if (r != 0) return nullptr;
    AuthCodeCache.SetValue(serial, &fetched);
    // The length test is not repeated: a short or empty fetched code is returned as it is, and the
    // next call for it goes to the network again. GetItem finds a record here because one was
    // stored just above.
    return CodeOf(AuthCodeCache.GetItem(serial), type);
}

int IZVAccount::SetAuthCode(const char* serial, const SDevAuthCodeInfo* codes) {
    if (codes == nullptr) return AuthCodeCache.SetValue(serial, nullptr);
    // Works on a copy because the caller's record is const. Without the closing NUL, strlen in
    // GetDevAuthCode could run past a full field.
    SDevAuthCodeInfo copy = *codes;
    Terminate(&copy);
    return AuthCodeCache.SetValue(serial, &copy);
}

int IZVAccount::RemoveAuthCode(const char* serial) {
    AuthCodeCache.Remove(serial);
    return 0;
}

void IZVAccount::ClearAuthCodes() {
    AuthCodeCache.Clear();
}

// Folds both success codes into 0 so that DevAuthQuery needs a single test; other values come back
// unchanged.
int IZVAccount::getErrorCode(int code) {
    XLog(XLOG_TRACE, 0, kTag, "code[%d]", code);
    int e = (code == 2000 || code == 4025) ? 0 : code;
    XLog(XLOG_TRACE, 0, kTag, "getErrorCode[%d]", e);
    return e;
}

// Compares the whole text, case included: a list such as "css,pms" matches no name and gives
// SERVER_TYPE_TPS.
int IZVAccount::ServerTypeByName(const char* name) {
    if (name == nullptr) return SERVER_TYPE_TPS;
    if (strcmp(name, "css") == 0) return SERVER_TYPE_CSS;
    if (strcmp(name, "alc") == 0) return SERVER_TYPE_ALC;
    if (strcmp(name, "pms") == 0) return SERVER_TYPE_PMS;
    if (strcmp(name, "dss") == 0) return SERVER_TYPE_DSS;
    return SERVER_TYPE_TPS;
}

CHttpProtocol* IZVAccount::CreateWebServiceRequest(const char* callCode) {
    // m_nPort is 0 only until SetLoginInfo has run, since that stores 80 for anything below 1.
    const int port = m_nPort ? m_nPort : 80;
    char hostPort[128];
    snprintf(hostPort, sizeof hostPort, "%s:%d", m_strHost.c_str(), port);
    CHttpProtocol* p = new CHttpProtocol();
    p->SetMethod("POST");
    p->SetHeader("Accept", "*/*");
    p->SetHeader("Host", hostPort);
    p->SetHeader("Connection", "Keep-Alive");
    p->SetHeader("Cookie", "");
    p->SetHeader("Accept-Language", "zh-CN");
    p->SetHeader("User-Agent", kHttpUserAgent);
    p->SetHeader("Cache-Control", "no-cache");

    // The password is signed, never sent.
    char toSign[256];
    snprintf(toSign, sizeof toSign, "%s%s%s", m_strUserId.c_str(), m_strUser.c_str(), m_strPassword.c_str());
    SZString signature;
    // The URL pairs the signature with the number returned by this same call, so the two must be
    // kept together.
    long long t = Get_EncryptStr2(toSign, signature);
    char url[256];
    snprintf(url, sizeof url, "http://%s:%d/webservice/%s/%s&%lld&%s&%s", m_strHost.c_str(), port,
             callCode ? callCode : "", m_strUser.c_str(), t, signature.c_str(), m_strUserId.c_str());
    p->SetUrl(url, m_strHost.c_str(), port);
    return p;
}

CHttpProtocol* IZVAccount::CreateRsRequest(const char* service, const char* version) {
    const int port = m_nPort ? m_nPort : 80;
    char hostPort[128];
    snprintf(hostPort, sizeof hostPort, "%s:%d", m_strHost.c_str(), port);
    CHttpProtocol* p = new CHttpProtocol();
    p->SetMethod("POST");
    p->SetHeader("Accept-Charset", "utf-8");
    p->SetHeader("Content-Type", "application/x-www-form-urlencoded");
    p->SetHeader("uuid", "");
    p->SetHeader("appKey", "");
    p->SetHeader("Cookie", "");
    p->SetHeader("User-Agent", kHttpUserAgent);
    p->SetHeader("Host", hostPort);
    p->SetHeader("Accept", "text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2");
    p->SetHeader("Connection", "Keep-Alive");

    SZString signature;
    // Sign fills the signature and returns the text placed before it in the path, so it has to run
    // before the path is formatted.
    const char* t = IZVEncrypt::Instance()->Sign(signature);
    char path[256];
    snprintf(path, sizeof path, "/%s/%s/%s/%s.rs", service ? service : "", version ? version : "", t,
             signature.c_str());
    XLog(XLOG_TRACE, 0, kTag, "GetHttpPtl[szUrl:%s]", webreq::Masked(path).c_str());
    p->SetUrl(path, m_strHost.c_str(), port);
    return p;
}

int IZVAccount::DevAuthQuery(const char* serial, SDevAuthCodeInfo* codes) {
    if (serial == nullptr || codes == nullptr) return -1;
    // Holds the new request until the function ends, so the early returns need no cleanup.
    CAutoRelease<CHttpProtocol> req(CreateRsRequest("acquery", "v1"));
    // A form body: the serial and the password are form-encoded; the user
    // name comes percent-encoded already.
    std::string body = "uuids=" + webreq::UriEncode(serial) + "&uname=" + m_strUser.c_str() +
                       "&upass=" + webreq::UriEncode(m_strPassword.c_str());
    req->SetContent(body.c_str());
    int r = webreq::Talk(req.get());
    if (r != 0) return r;

    std::string content = UrlDecode(req->GetContent());
    XLog(XLOG_TRACE, 0, kTag, "IZVAccount::DevAuthQuery[content:%s]", webreq::Masked(content).c_str());
    JsonTree json(content.c_str());
    int e = getErrorCode(JsonGetInt(json.root, "code", kNoCode));
    int result = 0;
    if (e != 0) {
        // Moves service codes into a range of their own: a reply code of 4001 becomes -604001.
        result = -600000 - e;
    } else {
        cJSON* data = cJSON_GetObjectItemCaseSensitive(json.root, "data");
        int n = JsonArraySize(data);
        // Each element overwrites the same record, so the last one stands. An empty array leaves
        // the record as the caller passed it and still gives 0; for GetDevAuthCode that is a
        // zeroed record, which is then cached. The alc text is not written here and keeps the
        // caller's value.
        for (int i = 0; i < n; ++i) {
            const cJSON* item = JsonArrayItem(data, i);
            CopyCode(codes->css, item, "css");
            CopyCode(codes->dss, item, "dss");
            CopyCode(codes->p2p, item, "p2p");
            CopyCode(codes->pms, item, "pms");
            CopyCode(codes->tps, item, "tps");
        }
    }
    XLog(XLOG_TRACE, 0, kTag, "IZVAccount::DevAuthQuery[nRet = %d]", result);
    return result;
}

int IZVAccount::QueryAuthCodeBySerial(const char* serial, SDevAuthCodeInfo* codes) {
    if (serial == nullptr || codes == nullptr) return -1;
    CAutoRelease<CHttpProtocol> req(CreateWebServiceRequest("c9311"));
    req->AddFormString(0, 0, "mac", serial);
    int r = webreq::Talk(req.get());
    if (r != 0) return r;

    std::string text;
    if (!webreq::DecodeReply(req.get(), &text)) return webreq::kEmptyReply;
    XLog(XLOG_TRACE, 0, kTag, "[c9311][sDevSn:%s][%s]\n", serial, webreq::Masked(text).c_str());
    JsonTree json(text.c_str());
    int code = JsonGetInt(json.root, "code", kNoCode);
    // A refusal leaves the caller's record untouched. By the header's formula, code 10023 gives
    // -23 - 214000 = -214023.
    if (code != kWebOk) return webreq::CodeResult(code, 214000);
    FillCodes(cJSON_GetObjectItemCaseSensitive(json.root, "data"), codes);
    return 0;
}

int IZVAccount::OpenDevService(const char* serial, const char* services, int flag) {
    if (serial == nullptr) return -1;
    const char* callCode = flag ? "c933" : "c934";
    CAutoRelease<CHttpProtocol> req(CreateWebServiceRequest(callCode));
    req->AddFormString(0, 0, "mac", serial);
    req->AddFormString(0, 0, "openStyle", services ? services : "");
    int r = webreq::Talk(req.get());
    if (r != 0) return r;

    std::string text;
    if (!webreq::DecodeReply(req.get(), &text)) return webreq::kEmptyReply;
    XLog(XLOG_TRACE, 0, kTag, "[%s][uuid:%s][%s][%s]\n", callCode, serial, services ? services : "",
         webreq::Masked(text).c_str());
    JsonTree json(text.c_str());
    // Any other code is not returned as an error: the cache stays as it is and the lookup below
    // decides, so a device with a long enough cached code still gives 0.
    if (JsonGetInt(json.root, "code", kNoCode) == kWebOk) {
        SDevAuthCodeInfo fetched{};
        FillCodes(cJSON_GetObjectItemCaseSensitive(json.root, "data"), &fetched);
        AuthCodeCache.SetValue(serial, &fetched);
    }
    // The serial was checked at the top, so null can only mean that the lookup's own fetch failed.
    return GetDevAuthCode(serial, ServerTypeByName(services)) != nullptr ? 0 : -2;
}

}  // namespace ZVAccountAPI
