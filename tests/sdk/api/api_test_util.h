// Helpers of the function API's tests: the platform's main loop on a manual
// clock as the SDK's main queue, and a receiver that records what the bridge
// delivers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"
#include "sdk/runtime/XMainQueue.h"
#include "support/TempDir.h"

namespace api_test {

// The main-queue hook onto the platform's main loop, as the application installs it.
inline MainQueueHook PlatformMainQueue() {
    return [](MainQueueJob job) { platform::RunLoop::Main().Post(std::move(job)); };
}

// A platform on a manual clock; the test thread is its main thread.
class PlatformScope {
public:
    PlatformScope() {
        clock_ = std::make_shared<platform::ManualClock>();
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = dir_.File("sandbox");
        o.bundlePath = dir_.File("bundle");
        o.globalThreads = 1;
        platform_ = std::make_unique<platform::Platform>(o);
    }
    ~PlatformScope() {
        // Nothing reaches the loop once it is gone; what is still queued is
        // dropped with the loop (and releases its message).
        SetMainQueueHook(nullptr);
        platform_.reset();
    }
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

    platform::ManualClock& Clock() { return *clock_; }
    // Runs the main loop until |pred| holds (real-time bound).
    bool RunUntil(const std::function<bool()>& pred, int ms = 15000) {
        return clock_->RunUntil(pred, std::chrono::milliseconds(ms));
    }
    void RunUntilIdle() { clock_->RunUntilIdle(); }

private:
    support::TempDir dir_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
};

// One delivered record, copied during the call.
struct SDelivered {
    int sender = 0;
    int id = 0;
    int param1 = 0;
    int param2 = 0;
    int param3 = 0;
    int seq = 0;
    std::string str;
    bool strNull = false;
    bool objectNull = true;
    bool objectIsPData = false;  // pObject == msg->pData
    std::string payload;         // bytes of the message's XData payload
    bool onMainThread = false;
    int64_t refsDuringCall = 0;
};

// Records every result; |onResult| runs inside the call after recording.
class CTestReceiver : public CKivResultReceiver {
public:
    explicit CTestReceiver(int tag = 0) : m_tag(tag) {}
    ~CTestReceiver() override = default;

    void OnKivSDKResult(SWndMsg* m) override {
        SDelivered d;
        d.sender = m->sender;
        d.id = m->id;
        d.param1 = m->param1;
        d.param2 = m->param2;
        d.param3 = m->param3;
        d.seq = m->seq;
        d.strNull = m->szStr == nullptr;
        if (m->szStr) d.str = m->szStr;
        d.objectNull = m->pObject == nullptr;
        d.objectIsPData = m->msg && m->pObject == m->msg->pData;
        if (m->msg)
            if (XData* data = m->msg->Data()) d.payload.assign(data->m_pBuf, data->m_nLen);
        d.onMainThread = platform::RunLoop::IsMainThread();
        d.refsDuringCall = m->msg ? m->msg->RefCount() : 0;
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_got.push_back(d);
        }
        if (onResult) onResult(m);
    }

    std::vector<SDelivered> Got() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_got;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_got.size();
    }
    int Tag() const { return m_tag; }

    std::function<void(SWndMsg*)> onResult;

private:
    int m_tag;
    std::mutex m_mu;
    std::vector<SDelivered> m_got;
};

// Unregisters a handle at the end of a scope (receivers must not die registered).
class WndScope {
public:
    explicit WndScope(int hWnd) : m_hWnd(hWnd) {}
    ~WndScope() { UnRegisterWnd(m_hWnd); }
    WndScope(const WndScope&) = delete;
    WndScope& operator=(const WndScope&) = delete;
    int get() const { return m_hWnd; }

private:
    int m_hWnd;
};

}  // namespace api_test
