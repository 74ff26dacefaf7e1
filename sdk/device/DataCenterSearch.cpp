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
    // Serials of devices that showed up for the first time; told after the
    // cache's lock is released, which readers take under the handle-table
    // lock (attribute 8).
    const std::vector<std::string> seen = m_search.Store(records, n, static_cast<int64_t>(XClock::WallMs()));
    for (const std::string& serial : seen) {
        // PostMsgFront puts this ahead of messages already queued for the device. A serial without
        // a device object is skipped.
        if (int hDevice = GetDevice0(serial.c_str())) PostMsgFront(hDevice, new XMSG(-1, EMSG_DEV_ON_LAN));
    }
}

// Blocks the caller for up to about 3 seconds, looking every 50 ms, but only while the cache
// reports that no search has been made yet. Any other result, found or not, returns at once.
int CDataCenter::GetSearchDevInfo(const char* serial, SSearchDevInfo* out) {
    if (!serial) return EE_FAILED;
    const uint64_t start = XClock::NowMs();
    while (XClock::NowMs() - start < static_cast<uint64_t>(kFirstSearchWaitMs)) {
        const int ret = m_search.Lookup(serial, static_cast<int64_t>(XClock::WallMs()), kSearchFreshMs, out);
        if (ret != CSearchCache::kNotSearchedYet) return ret;
        XClock::SleepMs(50);
    }
    return EE_FAILED;
}

void CDataCenter::OnDeleteDevsSearch(const char* serial) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::OnDeleteDevsSearch[%s]\n", serial ? serial : "");
    m_search.Remove(serial);
}

int CDataCenter::GetSearchCacheCount() {
    return m_search.Count();
}

XMSG* CDataCenter::GetSearchByMsg(const XMSG* request) {
    const int recSize = static_cast<int>(sizeof(SSearchDevInfo));
    XData* buffer = nullptr;
    int param1 = 0;
    int param2 = 0;
    // A param1 of 0 asks for the cached records. Other values, or a cache that gives no snapshot,
    // lead to a live search that is passed param1.
    if (request->param1 == 0) {
        int count = 0;
        buffer = m_search.Snapshot(&count);
        param1 = count * recSize;
        param2 = count;
    }
    if (!buffer) {
        buffer = new XData(nullptr, kSearchAnswerRecords * recSize);
        int bytes = 0;
        const int ret =
            CDevice::SearchDevices(buffer->m_pBuf, kSearchAnswerRecords * recSize, &bytes, request->param1);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CDataCenter::GetSearchByMsg: SearchDevices() return [%d]\n", ret);
        if (ret == 1) {
            param1 = bytes;
            // Only whole records count, and the buffer has room for 64.
            param2 = bytes / recSize;
            // Live results also go into the cache, so later lookups find them and newly seen
            // devices get their message.
            if (param2 > 0) OnSearchDevs(reinterpret_cast<const SSearchDevInfo*>(buffer->m_pBuf), param2);
        } else {
            param1 = EE_FAILED;
        }
    }
    XMSG* answer =
        new XMSG(GetHandle(), request->id, param1, param2, 0, buffer->m_pBuf, nullptr, buffer, request->seq);
    // The answer leaves with one reference added here on behalf of the caller.
    answer->AddRef();
    return answer;
}
