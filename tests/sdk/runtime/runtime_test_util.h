// Helpers for the runtime's tests: a process-wide signal that test objects
// notify, and message objects that record what they handle.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "sdk/runtime/XMSG.h"

namespace rt_test {

// Notified whenever a test object handles a message or dies, or a tracked
// payload is freed. Waits are bounded in real time.
class Signal {
public:
    static Signal& Get() {
        static Signal* s = new Signal;
        return *s;
    }
    void Notify() {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_nEvents;
        m_cond.notify_all();
    }
    // Waits until pred() holds, at most |ms| real milliseconds. The predicate
    // runs without the signal's lock, so it may take any lock of the runtime.
    // It is checked at every notification and, for conditions nothing
    // notifies (a message freed by a worker), every 2 ms.
    bool WaitFor(const std::function<bool()>& pred, int ms = 15000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                seen = m_nEvents;
            }
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return pred();
            std::unique_lock<std::mutex> lk(m_mutex);
            auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
            m_cond.wait_until(lk, until, [&] { return m_nEvents != seen; });
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    uint64_t m_nEvents = 0;
};

inline bool WaitFor(const std::function<bool()>& pred, int ms = 15000) {
    return Signal::Get().WaitFor(pred, ms);
}

// A payload that counts its own destruction.
class TrackedPayload : public IReferable {
public:
    static std::atomic<int64_t>& Live() {
        static std::atomic<int64_t> n{0};
        return n;
    }
    TrackedPayload() { Live().fetch_add(1); }
    ~TrackedPayload() override {
        Live().fetch_sub(1);
        Signal::Get().Notify();
    }
};

struct SHandled {
    int id, sender, param1, param2, param3, seq;
};

// Records every message it handles; optional hook runs inside the handler.
class CRecorder : public CMSGObject {
public:
    explicit CRecorder(int hUser = -1) : CMSGObject(hUser, nullptr, 0, 0) {}
    ~CRecorder() override {
        if (m_pDied) m_pDied->store(true);
        Signal::Get().Notify();
    }

    int OnMsg(XMSG* pMsg) override {
        int inside = m_nInside.fetch_add(1);
        if (inside != 0) m_bOverlap.store(true);
        if (m_hook) m_hook(pMsg);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_handled.push_back(
                SHandled{pMsg->id, pMsg->sender, pMsg->param1, pMsg->param2, pMsg->param3, pMsg->seq});
        }
        CMSGObject::OnMsg(pMsg);
        m_nInside.fetch_sub(1);
        m_nCount.fetch_add(1);
        Signal::Get().Notify();
        return 0;
    }

    void OnDestory(int64_t nParam) override {
        if (m_pDestroyParam) m_pDestroyParam->store(nParam);
    }

    std::vector<SHandled> Handled() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_handled;
    }
    int Count() const { return m_nCount.load(); }

    std::function<void(XMSG*)> m_hook;
    std::atomic<bool>* m_pDied = nullptr;
    std::atomic<bool> m_bOverlap{false};
    std::atomic<int64_t>* m_pDestroyParam = nullptr;

private:
    std::mutex m_mutex;
    std::vector<SHandled> m_handled;
    std::atomic<int> m_nCount{0};
    std::atomic<int> m_nInside{0};
};

inline void StartRuntime() {
    InitXBase(5);
}

// A recorder on the SDK pool that sets |died| when it is gone.
inline CRecorder* MakeRecorder(std::atomic<bool>& died) {
    CRecorder* r = new CRecorder;
    r->m_pDied = &died;
    return r;
}

// Destroys through the manager and waits until the object is gone.
inline bool DestroyAndWait(int h, std::atomic<bool>& died) {
    PostDestroyObj(h);
    return WaitFor([&] { return died.load(); });
}

}  // namespace rt_test
