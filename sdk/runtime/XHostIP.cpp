#include "sdk/runtime/XHostIP.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <list>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"

namespace {

constexpr int kIPSize = 64;
constexpr time_t kCacheLifeSec = 60000;
constexpr int kPollMs = 5;

struct SDNSCache {
    CLock lock;
    std::list<SDNSBuffer> entries;
};

// Made at the first use and kept to the end of the process (resolver threads
// may still finish while statics go away).
SDNSCache& Cache() {
    static SDNSCache* c = new SDNSCache();
    return *c;
}

time_t NowSec() {
    return static_cast<time_t>(XClock::NowMs() / 1000);
}

void* ResolverThread(void* pArg) {
    CGetHostNameParam* param = static_cast<CGetHostNameParam*>(pArg);
    char ip[128] = "";
    int code = ResolveByNet(param->GetHost(), ip);
    param->SetIPResult(code, ip);
    param->Release();
    return nullptr;
}

}  // namespace

CGetHostNameParam::CGetHostNameParam(const char* host) {
    StrCopyN(m_szHost, host, sizeof m_szHost);
}

void CGetHostNameParam::SetIPResult(int code, const char* ip) {
    CAutoLock al(&m_lock);
    m_nResult = code;
    if (code == 0) StrCopyN(m_szIP, ip, sizeof m_szIP);
}

int CGetHostNameParam::GetIPResult(char* out) {
    CAutoLock al(&m_lock);
    if (m_nResult == 0 && out) StrCopyN(out, m_szIP, kIPSize);
    return m_nResult;
}

int GetHostIP(const char* host, char* out, const char* def, int timeoutMs) {
    if (out) StrCopyN(out, def ? def : "", kIPSize);
    return ResolveHostIP(out, host, timeoutMs);
}

int ResolveHostIP(char* out, const char* host, int timeoutMs) {
    if (!out || !host) return -100;
    if (LookupDNSCache(host, out) == 0) return 0;
    struct in_addr addr {};
    if (inet_aton(host, &addr)) {
        inet_ntop(AF_INET, &addr, out, kIPSize);
        return 0;
    }

    CGetHostNameParam* param = new CGetHostNameParam(host);
    param->AddRef();  // the caller's
    param->AddRef();  // the thread's
    uint64_t start = XClock::NowMs();
    // Joined here once it has answered; one still looking when the wait ends
    // (the system resolver cannot be interrupted) goes with |thread|, to the
    // SDK's counted threads, which join it once it has finished (the next
    // thread let go or started, KIV_UnInit, the exit of the process).
    XThread thread;
    if (!thread.CreateThread(ResolverThread, param, 0)) param->Release();
    int code;
    for (bool waited = false;; waited = true) {
        code = param->GetIPResult(out);
        if (code != CGetHostNameParam::kNoAnswer) break;
        if (waited && XClock::NowMs() - start >= static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs)) break;
        // The SDK shuts down: its waiter gives up (the look-up still fills the cache).
        if (CountedThreadsStopping()) break;
        XClock::SleepMs(kPollMs);
    }
    // Answered: the thread is past its look-up, a few instructions from its end.
    if (code != CGetHostNameParam::kNoAnswer) thread.Join();
    param->Release();
    return code == 0 ? 0 : -2;
}

void AddDNSCache(const char* host, const char* ip) {
    if (!host || !ip) return;
    SDNSCache& c = Cache();
    CAutoLock al(&c.lock);
    for (SDNSBuffer& e : c.entries)
        if (strcmp(e.strHost.c_str(), host) == 0) {
            e.strIP = ip;
            return;
        }
    c.entries.push_back(SDNSBuffer{ip, host, NowSec()});
}

int LookupDNSCache(const char* host, char* out) {
    if (!host || !out) return -1;
    SDNSCache& c = Cache();
    SZString ip;
    {
        CAutoLock al(&c.lock);
        time_t now = NowSec();
        bool found = false;
        for (auto it = c.entries.begin(); it != c.entries.end() && !found;) {
            if (now - it->nTime >= kCacheLifeSec) {
                it = c.entries.erase(it);
            } else if (strcmp(it->strHost.c_str(), host) == 0) {
                ip = it->strIP;
                found = true;
            } else {
                ++it;
            }
        }
        if (!found) return -1;
    }
    StrCopyN(out, ip.c_str(), kIPSize);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "DNS-->IP--Buffer[%s-->%s]\n", host, ip.c_str());
    return 0;
}

int ResolveByNet(const char* host, char* out) {
    if (!host || !out) return -1;
    struct addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -1;
    int ret = -2;
    for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) continue;
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(ai->ai_addr)->sin_addr, ip, sizeof ip);
        strcpy(out, ip);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "DNS-->IP From Net[%s-->%s]\n", host, ip);
        AddDNSCache(host, ip);
        ret = 0;
        break;
    }
    freeaddrinfo(res);
    return ret;
}
