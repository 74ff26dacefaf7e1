// The LAN-search cache: lookups by serial number, by MAC address on store.
#include "sdk/device/SearchCache.h"

#include <cstring>

#include "sdk/runtime/XErrors.h"

// Keeps the devices found by LAN searches in one list, with every access under m_mu. Store matches
// by MAC address and overwrites a known device in place, so a changed serial number adds no entry
// and only appended devices are reported back. It stamps the round even when no record was usable,
// and Lookup and Snapshot read that stamp. Entries do not expire by themselves: Lookup refuses an
// old one, while Snapshot copies it regardless of age.
std::vector<std::string> CSearchCache::Store(const SSearchDevInfo* records, int n, int64_t nowMs) {
    std::vector<std::string> seen;
    XMutexLock lock(&m_mu);
    for (int i = 0; records && i < n; ++i) {
        const SSearchDevInfo& rec = records[i];
        const std::string mac = DevFieldText(rec.MAC);
        if (mac.empty() || rec.TCPPort <= 0) continue;
        bool found = false;
        for (SSearchCacheEntry& entry : m_entries) {
            if (DevFieldText(entry.info.MAC) == mac) {
                entry.info = rec;
                entry.nTime = nowMs;
                found = true;
                break;
            }
        }
        if (found) continue;
        m_entries.push_back(SSearchCacheEntry{nowMs, rec});
        seen.push_back(DevFieldText(rec.SN));
    }
    m_nLastSearchTime = nowMs;
    return seen;
}

int CSearchCache::Lookup(const char* serial, int64_t nowMs, int64_t freshMs, SSearchDevInfo* out) {
    if (!serial) return EE_FAILED;
    XMutexLock lock(&m_mu);
    for (const SSearchCacheEntry& entry : m_entries) {
        if (DevFieldText(entry.info.SN) == serial) {
            if (nowMs - entry.nTime > freshMs) return EE_FAILED;
            if (out) *out = entry.info;
            return 0;
        }
    }
    // A serial that is absent after a round is a failure; before the first round the answer is
    // still open.
    return m_nLastSearchTime != 0 ? EE_FAILED : kNotSearchedYet;
}

bool CSearchCache::Remove(const char* serial) {
    if (!serial) return false;
    XMutexLock lock(&m_mu);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (DevFieldText(it->info.SN) == serial) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

void CSearchCache::Clear() {
    XMutexLock lock(&m_mu);
    // The round's stamp stays, so Lookup then fails rather than answering kNotSearchedYet.
    m_entries.clear();
}

int CSearchCache::Count() {
    XMutexLock lock(&m_mu);
    return static_cast<int>(m_entries.size());
}

XData* CSearchCache::Snapshot(int* count) {
    const int recSize = static_cast<int>(sizeof(SSearchDevInfo));
    XMutexLock lock(&m_mu);
    if (m_nLastSearchTime == 0 || m_entries.empty()) return nullptr;
    XData* buffer = new XData(nullptr, static_cast<int>(m_entries.size()) * recSize);
    int i = 0;
    for (const SSearchCacheEntry& entry : m_entries) {
        memcpy(buffer->m_pBuf + static_cast<size_t>(i) * recSize, &entry.info, recSize);
        ++i;
    }
    if (count) *count = i;
    return buffer;
}

int CSearchCache::SetNetType(int value, bool* searchNow) {
    XMutexLock lock(&m_mu);
    const int old = m_nNetType;
    m_nNetType = value;
    bool lan = true;
    // Kind 2 empties the cache; 0, 1, 4 and the initial -1, which has every bit set, keep it.
    if (value != 0 && !(value & 1) && !(value & 4)) {
        m_entries.clear();
        lan = false;
    }
    // Going from 2 to 1 asks for a search; from -1 or 0 it does not.
    if (searchNow) *searchNow = lan && old != 0 && !(old & 1) && !(old & 4);
    return old;
}
