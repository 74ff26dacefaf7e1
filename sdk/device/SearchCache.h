// CSearchCache: the registry's LAN-search cache. Records of devices that
// answered the LAN search with their receive time, the time of the last
// completed search round and the phone's network kind (which empties the
// cache when the phone leaves the LAN).
//
// Thread-safe. Its lock is a leaf: it is taken by attribute calls through the
// registry's handle (attribute 8), so nothing is posted, logged or called out
// while it is held.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XThreadSafety.h"

// One LAN-search cache entry.
struct SSearchCacheEntry {
    int64_t nTime;  // wall-clock ms when received
    SSearchDevInfo info;
};

class CSearchCache {
public:
    // Result of Lookup when no search round has completed yet.
    static constexpr int kNotSearchedYet = 1;

    // Stores records received at |nowMs| (those without a MAC address or TCP
    // port are skipped) and marks a completed round; the serials of devices
    // that were not cached before.
    std::vector<std::string> Store(const SSearchDevInfo* records, int n, int64_t nowMs) XEXCLUDES(m_mu);
    // 0 and a copy of the serial's record when it is at most |freshMs| old at
    // |nowMs|; kNotSearchedYet when it is absent and no round has completed;
    // EE_FAILED otherwise.
    int Lookup(const char* serial, int64_t nowMs, int64_t freshMs, SSearchDevInfo* out) XEXCLUDES(m_mu);
    // Drops the serial's record; false when there was none.
    bool Remove(const char* serial) XEXCLUDES(m_mu);
    void Clear() XEXCLUDES(m_mu);
    int Count() XEXCLUDES(m_mu);
    // A buffer with every cached record and their count, or null when no
    // round has completed or the cache is empty.
    XData* Snapshot(int* count) XEXCLUDES(m_mu);

    // Sets the network kind (-1 until the first call) and returns the old
    // one; a kind without LAN empties the cache. |searchNow| says whether the
    // phone has just come back to a LAN.
    int SetNetType(int value, bool* searchNow) XEXCLUDES(m_mu);

private:
    XMutex m_mu;
    std::list<SSearchCacheEntry> m_entries XGUARDED_BY(m_mu);
    int64_t m_nLastSearchTime XGUARDED_BY(m_mu) = 0;  // wall-clock ms of the last round, 0 before
    int m_nNetType XGUARDED_BY(m_mu) = -1;
};
