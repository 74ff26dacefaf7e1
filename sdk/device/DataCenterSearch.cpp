// The registry's LAN-search cache: records of devices that answered the LAN
// search, with their receive time, and the answers built from it.
#include <cstring>
#include <string>
#include <vector>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevSearch.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"

namespace {

constexpr int64_t kSearchFreshMs = 30999;
constexpr int kFirstSearchWaitMs = 3000;
constexpr int kSearchAnswerRecords = 64;

}  // namespace

void CDataCenter::OnSearchDevs(const SSearchDevInfo* records, int n) {
    std::vector<std::string> seen;  // serials of devices that showed up for the first time
    {
        CAutoLock lock(&m_lockSearch);
        const int64_t now = static_cast<int64_t>(XClock::WallMs());
        for (int i = 0; records && i < n; ++i) {
            const SSearchDevInfo& rec = records[i];
            const std::string mac = DevFieldText(rec.MAC);
            if (mac.empty() || rec.TCPPort <= 0) continue;
            bool found = false;
            for (SSearchCacheEntry& entry : m_lstSearch) {
                if (DevFieldText(entry.info.MAC) == mac) {
                    entry.info = rec;
                    entry.nTime = now;
                    found = true;
                    break;
                }
            }
            if (found) continue;
            m_lstSearch.push_back(SSearchCacheEntry{now, rec});
            seen.push_back(DevFieldText(rec.SN));
        }
        m_nLastSearchTime = now;
    }
    // Told after the search-cache lock is released: readers take that lock
    // while they hold the handle-table lock (attribute 8).
    for (const std::string& serial : seen) {
        if (int hDevice = GetDevice0(serial.c_str())) PostMsgFront(hDevice, new XMSG(-1, EMSG_DEV_ON_LAN));
    }
}

int CDataCenter::GetSearchDevInfo(const char* serial, SSearchDevInfo* out) {
    if (!serial) return EE_FAILED;
    const uint64_t start = XClock::NowMs();
    while (XClock::NowMs() - start < static_cast<uint64_t>(kFirstSearchWaitMs)) {
        {
            CAutoLock lock(&m_lockSearch);
            const int64_t now = static_cast<int64_t>(XClock::WallMs());
            for (const SSearchCacheEntry& entry : m_lstSearch) {
                if (DevFieldText(entry.info.SN) == serial) {
                    if (now - entry.nTime > kSearchFreshMs) return EE_FAILED;
                    if (out) *out = entry.info;
                    return 0;
                }
            }
            if (m_nLastSearchTime != 0) break;
        }
        XClock::SleepMs(50);
    }
    return EE_FAILED;
}

void CDataCenter::OnDeleteDevsSearch(const char* serial) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::OnDeleteDevsSearch[%s]\n", serial ? serial : "");
    if (!serial) return;
    CAutoLock lock(&m_lockSearch);
    for (auto it = m_lstSearch.begin(); it != m_lstSearch.end(); ++it) {
        if (DevFieldText(it->info.SN) == serial) {
            m_lstSearch.erase(it);
            return;
        }
    }
}

int CDataCenter::GetSearchCacheCount() {
    CAutoLock lock(&m_lockSearch);
    return static_cast<int>(m_lstSearch.size());
}

XMSG* CDataCenter::GetSearchByMsg(const XMSG* request) {
    const int recSize = static_cast<int>(sizeof(SSearchDevInfo));
    XData* buffer = nullptr;
    int param1 = 0;
    int param2 = 0;
    {
        CAutoLock lock(&m_lockSearch);
        if (request->param1 == 0 && m_nLastSearchTime != 0 && !m_lstSearch.empty()) {
            buffer = new XData(nullptr, static_cast<int>(m_lstSearch.size()) * recSize, 1);
            int i = 0;
            for (const SSearchCacheEntry& entry : m_lstSearch) {
                memcpy(buffer->m_pBuf + static_cast<size_t>(i) * recSize, &entry.info, recSize);
                ++i;
            }
            param1 = i * recSize;
            param2 = i;
        }
    }
    if (!buffer) {
        buffer = new XData(nullptr, kSearchAnswerRecords * recSize, 1);
        int bytes = 0;
        const int ret =
            CDevice::SearchDevices(buffer->m_pBuf, kSearchAnswerRecords * recSize, &bytes, request->param1);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::GetSearchByMsg: SearchDevices() return [%d]\n", ret);
        if (ret == 1) {
            param1 = bytes;
            param2 = bytes / recSize;
            if (param2 > 0) OnSearchDevs(reinterpret_cast<const SSearchDevInfo*>(buffer->m_pBuf), param2);
        } else {
            param1 = EE_FAILED;
        }
    }
    XMSG* answer =
        new XMSG(GetHandle(), request->id, param1, param2, 0, buffer->m_pBuf, nullptr, buffer, request->seq);
    answer->AddRef();
    return answer;
}
