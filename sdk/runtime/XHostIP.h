// Host names to IPv4 address texts, with a bounded wait and a process-wide
// cache.
//
// A look-up that the cache cannot answer runs on a thread of its own while
// the caller polls for the answer until its time-out; a look-up that outlives
// the time-out still finishes and fills the cache. Cache entries live 60,000
// seconds (SDK clock) from their creation; updating an address does not renew
// an entry. Address buffers hold 64 bytes.
#pragma once

#include <ctime>

#include "sdk/runtime/XMSG.h"

struct SDNSBuffer {
    SZString strIP;
    SZString strHost;
    time_t nTime;  // creation, SDK clock seconds
};

// Meeting point of one waiting caller and one resolver thread; each holds a
// reference.
class CGetHostNameParam : public IReferable {
public:
    explicit CGetHostNameParam(const char* host);

    // Stores the answer code, and the address when the code is 0.
    void SetIPResult(int code, const char* ip);
    // The answer code (-10000 while none has come); copies the address into
    // |out| only when the code is 0.
    int GetIPResult(char* out);
    const char* GetHost() const { return m_szHost; }

    static constexpr int kNoAnswer = -10000;

private:
    int m_nResult = kNoAnswer;
    char m_szHost[128];
    char m_szIP[64] = "";
    CLock m_lock;
};

// Copies |def| ("" for null) into |out|, then ResolveHostIP. |out| keeps the
// default unless an address is resolved.
int GetHostIP(const char* host, char* out, const char* def, int timeoutMs);
// 0 when |out| now holds an address (from the cache, a dotted IPv4 literal
// in canonical form, or the resolver); -100 for a null argument; -2 when no
// address came within the time-out (at least one 5 ms step), or the SDK's
// shut-down ended the wait.
int ResolveHostIP(char* out, const char* host, int timeoutMs);

// Stores or updates the cache entry of |host|.
void AddDNSCache(const char* host, const char* ip);
// 0 and the address in |out| for a fresh entry; -1 otherwise. Stale entries
// met on the way are dropped.
int LookupDNSCache(const char* host, char* out);
// Asks the system resolver (IPv4, blocking): 0 with the address in |out|
// (and in the cache); -1 for a null host, a failed look-up or no result; -2
// when the results hold no IPv4 address.
int ResolveByNet(const char* host, char* out);
