/*
 * Builds HTTP requests with the fixed headers of several services, derives the time and token
 * texts that accompany them, and offers two small text helpers. Some builders start from a private
 * function that sets the common headers and then add a header or a target; the others set all of
 * theirs directly. Those with two output parameters finish the texts through MakeTimeToken, which
 * depends on the clock and on DeploySettings.
 */
#include "sdk/account/http/HttpBuilders.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMD5.h"
#include "sdk/runtime/XSettings.h"

// A const at namespace scope is private to its source file by default; the extern declaration in
// the included header is what lets other files link to it.
const char kHttpUserAgent[] = "Moblie APP";

namespace {

// A port of 0 stands for 80, so ("h", 0) gives "h:80"; a null host leaves the part before the
// colon empty.
std::string HostPort(const char* host, int port) {
    char buf[128];
    snprintf(buf, sizeof buf, "%s:%d", host ? host : "", port ? port : 80);
    return buf;
}

// Accept, Accept-Language, Connection, Cookie, Host host:port, User-Agent.
CHttpProtocol* NewWebRequest(const char* method, const char* host, int port) {
    CHttpProtocol* p = new CHttpProtocol();
    p->SetMethod(method);
    p->SetHeader("Accept", "*/*");
    p->SetHeader("Accept-Language", "zh-CN");
    p->SetHeader("Connection", "Keep-Alive");
    p->SetHeader("Cookie", "");
    p->SetHeader("Host", HostPort(host, port).c_str());
    p->SetHeader("User-Agent", kHttpUserAgent);
    return p;
}

// Unlike NewWebRequest, the Host header carries the bare host; the port goes only to SetUrl.
CHttpProtocol* NewAppApiRequest(const char* host, int port) {
    CHttpProtocol* p = new CHttpProtocol();
    p->SetMethod("POST");
    p->SetUrl("/api/app.php", host, port);
    p->SetHeader("Accept", "*/*");
    p->SetHeader("Cache-Control", "no-cache");
    p->SetHeader("Connection", "Keep-Alive");
    p->SetHeader("Content-Type", "application/x-www-form-urlencoded");
    p->SetHeader("Cookie", "");
    p->SetHeader("Host", host ? host : "");
    p->SetHeader("User-Agent", kHttpUserAgent);
    return p;
}

}  // namespace

CHttpProtocol* CreateAppApiRequest(const char* host, int port) {
    return NewAppApiRequest(host, port);
}

CHttpProtocol* CreateAppApiTokenRequest(const char* host, int port, SZString& time, SZString& token) {
    CHttpProtocol* p = NewAppApiRequest(host, port);
    p->SetHeader("Accept-Language", "zh-CN");
    MakeTimeToken(time, token);
    return p;
}

CHttpProtocol* CreateHttpGetRequest(const char* host, int port, SZString& time, SZString& token) {
    MakeTimeToken(time, token);
    return NewWebRequest("GET", host, port);
}

CHttpProtocol* CreateHttpPostRequest(const char* host, int port, SZString& time, SZString& token) {
    CHttpProtocol* p = NewWebRequest("POST", host, port);
    p->SetHeader("Cache-Control", "no-cache");
    MakeTimeToken(time, token);
    return p;
}

CHttpProtocol* CreateCssSigRequest(const char* host, int port, SZString& time, SZString& token) {
    CHttpProtocol* p = CreateHttpGetRequest(host, port, time, token);
    p->SetUrl("/sig", host, port);
    return p;
}

CHttpProtocol* CreateCssListRequest(const char* host, int port, SZString& time, SZString& token) {
    CHttpProtocol* p = CreateHttpGetRequest(host, port, time, token);
    p->SetUrl("/list", host, port);
    return p;
}

CHttpProtocol* CreateCloudGetRequest(const char* host, int port, SZString& time, SZString& token) {
    return CreateHttpGetRequest(host, port, time, token);
}

// Sends no Connection and no Cookie header, so replacing this code by NewWebRequest would change
// the request.
CHttpProtocol* CreateMiPostRequest(const char* host, int port, SZString& time, SZString& token) {
    CHttpProtocol* p = new CHttpProtocol();
    p->SetMethod("POST");
    p->SetHeader("Accept", "*/*");
    p->SetHeader("Accept-Language", "zh-CN");
    p->SetHeader("Host", HostPort(host, port).c_str());
    p->SetHeader("User-Agent", kHttpUserAgent);
    MakeTimeToken(time, token);
    return p;
}

CHttpProtocol* CreateAlarmCenterRequest(const char* host, int port, SZString& time, SZString& token) {
    // Host holds the name alone, cut to 63 characters; the port travels in a header of its own.
    char hostOnly[64];
    char target[128];
    snprintf(hostOnly, sizeof hostOnly, "%s", host ? host : "");
    snprintf(target, sizeof target, "http://%s:%d/", host ? host : "", port);
    CHttpProtocol* p = new CHttpProtocol();
    p->SetMethod("POST");
    p->SetUrl(target, host, port);
    p->SetHeader("Accept-Encoding", "identity");
    p->SetHeader("CSeq", "1");
    p->SetHeader("Host", hostOnly);
    p->SetHeaderInt("Port", port ? port : 80);
    MakeTimeToken(time, token);
    return p;
}

int MakeTimeTokenAt(long long seconds, SZString& time, SZString& token) {
    char t[32];
    snprintf(t, sizeof t, "%d", static_cast<int>(seconds));
    char d1[33];
    MD5String(d1, t, 0);
    const SDeploySettings& cfg = DeploySettings();
    size_t pos = cfg.timeTokenPos < 0 ? 0 : static_cast<size_t>(cfg.timeTokenPos);
    // The MD5 text has 32 digits and 12 are taken, so 20 is the last start that stays inside it. A
    // setting of 25 becomes 20 and takes digits 20 to 31; a negative one becomes 0.
    if (pos > 20) pos = 20;
    std::string src = cfg.timeTokenKey + std::string(d1 + pos, 12);
    char tok[33];
    MD5String(tok, src.c_str(), 0);
    // Returns exactly the text that was hashed. A token matches only the time text made with it,
    // so callers must use the two as a pair.
    time = t;
    token = tok;
    return 0;
}

int MakeTimeToken(SZString& time, SZString& token) {
    // Whole seconds, rounded down: 1700000000999 ms gives 1700000000.
    return MakeTimeTokenAt(static_cast<long long>(XClock::WallMs() / 1000), time, token);
}

// Takes the first match at any depth, and the colon must follow the closing quote directly. In
// {"sig":"ab","n":5} the key "sig" spans four characters up to the comma and gives ab; "n" runs to
// the brace and gives 5.
int GetJsonStrValue(const char* json, const char* key, SZString& value) {
    if (json == nullptr || key == nullptr) return -1;
    std::string pattern = std::string("\"") + key + "\":";
    const char* at = strstr(json, pattern.c_str());
    if (at == nullptr) return -1;
    const char* begin = at + pattern.size();
    const char* end = begin + strcspn(begin, ",}");
    size_t n = static_cast<size_t>(end - begin);
    // An empty or overlong value also returns 0, so the result alone does not tell that a text was
    // found.
    if (n == 0 || n > 41961) {
        value = "";
        return 0;
    }
    std::string v(begin, n);
    if (!v.empty() && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    value = v.c_str();
    return 0;
}

SZString& ReplaceAll(SZString& text, const char* searched, const char* replacement) {
    // An empty search text would match at every position and the loop would not end.
    if (searched == nullptr || *searched == '\0') return text;
    std::string s = text.c_str();
    std::string rep = replacement ? replacement : "";
    // A replacement that holds the searched text would be found again: go on
    // after it instead of from the start.
    bool fromStart = rep.find(searched) == std::string::npos;
    size_t n = strlen(searched);
    size_t pos = s.find(searched);
    while (pos != std::string::npos) {
        s.replace(pos, n, rep);
        // Starting over also catches matches formed by a replacement: removing "ab" from "aabb"
        // leaves "ab" and then nothing. When "a" becomes "aa", the search goes on behind the
        // inserted text, so "aba" ends as "aabaa" instead of growing forever.
        pos = s.find(searched, fromStart ? 0 : pos + rep.size());
    }
    text = s.c_str();
    return text;
}
