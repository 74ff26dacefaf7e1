// CDeviceProbe: a device object whose private state the tests read and set
// on the object's own worker, between two of its messages, as the object's
// threading rule demands. Run posts a probe message and waits until the
// worker has run the given function; the accessors are for use inside it
// only (they check so in debug builds).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "sdk/device/DeviceV2.h"

class CDeviceProbe : public CDeviceV2 {
public:
    // Id of the probe message (no request of the system uses it).
    static constexpr int kProbeMsg = 9100;

    CDeviceProbe(const char* serial, int saveDevInfo) : CDeviceV2(serial, saveDevInfo) {}

    // Runs |fn| on the object's worker and waits until it has run; false
    // when it did not run within 20 s.
    bool Run(std::function<void(CDeviceProbe&)> fn) {
        int ticket;
        {
            std::lock_guard<std::mutex> g(m_probeMu);
            m_jobs.push_back(std::move(fn));
            ticket = ++m_posted;
        }
        PostMsg(GetHandle(), new XMSG(-1, kProbeMsg, ticket));
        std::unique_lock<std::mutex> lk(m_probeMu);
        return m_probeCv.wait_for(lk, std::chrono::seconds(20), [&] { return m_ran >= ticket; });
    }

    // ---- inside Run only ----
#define DEVICE_PROBE_FIELD(name, member) \
    auto& name() {                       \
        XSEQ_CHECK();                    \
        return member;                   \
    }
    DEVICE_PROBE_FIELD(hLogin, m_hLogin)
    DEVICE_PROBE_FIELD(bLogining, m_bLogining)
    DEVICE_PROBE_FIELD(nLoginResult, m_nLoginResult)
    DEVICE_PROBE_FIELD(nLoginTimeout, m_nLoginTimeout)
    DEVICE_PROBE_FIELD(nCmdTimeout, m_nCmdTimeout)
    DEVICE_PROBE_FIELD(hNetDevice, m_hNetDevice)
    DEVICE_PROBE_FIELD(bSaveDevInfo, m_bSaveDevInfo)
    DEVICE_PROBE_FIELD(pDevInfo, m_pDevInfo)
    DEVICE_PROBE_FIELD(nNetType, m_nNetType)
    DEVICE_PROBE_FIELD(nTalking, m_nTalking)
    DEVICE_PROBE_FIELD(nDevType, m_nDevType)
    DEVICE_PROBE_FIELD(strSessionID, m_strSessionID)
    DEVICE_PROBE_FIELD(lastConnect, m_lastConnect)
    DEVICE_PROBE_FIELD(systemInfo, m_systemInfo)
    DEVICE_PROBE_FIELD(hUpgradeUser, m_hUpgradeUser)
    DEVICE_PROBE_FIELD(mapMedia, m_mapMedia)
    DEVICE_PROBE_FIELD(mapPlayBack, m_mapPlayBack)
    DEVICE_PROBE_FIELD(mapDownload, m_mapDownload)
    DEVICE_PROBE_FIELD(mapCmd, m_mapCmd)
    DEVICE_PROBE_FIELD(listWaitMsg, m_listWaitMsg)
#undef DEVICE_PROBE_FIELD

    void Logout() {
        CDeviceV2::Logout();
    }
    int LoginDevice(int reason, int timeoutMs) {
        return CDeviceV2::LoginDevice(reason, timeoutMs);
    }
    void CheckUpgradeByObj(XMSG* msg) {
        CDeviceV2::CheckUpgradeByObj(msg);
    }

protected:
    int OnUserMsg(XMSG* msg, int autoLogin) override {
        if (msg->id != kProbeMsg) return CDeviceV2::OnUserMsg(msg, autoLogin);
        std::function<void(CDeviceProbe&)> fn;
        {
            std::lock_guard<std::mutex> g(m_probeMu);
            fn = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        fn(*this);
        std::lock_guard<std::mutex> g(m_probeMu);
        m_ran = msg->param1;
        m_probeCv.notify_all();
        return 0;
    }

private:
    std::mutex m_probeMu;
    std::condition_variable m_probeCv;
    std::deque<std::function<void(CDeviceProbe&)>> m_jobs;  // under m_probeMu
    int m_posted = 0;                                       // under m_probeMu
    int m_ran = 0;                                          // under m_probeMu
};
