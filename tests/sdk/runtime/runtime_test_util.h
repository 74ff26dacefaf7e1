// What the runtime's own tests need beyond the shared kit (tests/support): a
// payload that counts its own destruction, and the kit's recorder extended to
// tell when it is gone, whether two of its handlers overlapped and what its
// destruction was given.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sdk/runtime/XMSG.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace rt_test {

using support::WaitUntil;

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
        support::Signal::Get().Notify();
    }
};

class CRecorder : public support::CRecorder {
public:
    explicit CRecorder(int hUser = -1) : support::CRecorder(hUser, nullptr) {}
    ~CRecorder() override {
        if (m_pDied) m_pDied->store(true);
        support::Signal::Get().Notify();
    }

    int OnMsg(XMSG* pMsg) override {
        if (m_nInside.fetch_add(1) != 0) m_bOverlap.store(true);
        support::CRecorder::OnMsg(pMsg);
        m_nInside.fetch_sub(1);
        m_nCount.fetch_add(1);
        support::Signal::Get().Notify();
        return 0;
    }

    void OnDestory(int64_t nParam) override {
        if (m_pDestroyParam) m_pDestroyParam->store(nParam);
    }

    // Messages whose handling has ended.
    int Count() const { return m_nCount.load(); }

    std::atomic<bool>* m_pDied = nullptr;
    std::atomic<bool> m_bOverlap{false};
    std::atomic<int64_t>* m_pDestroyParam = nullptr;

private:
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
    return WaitUntil([&] { return died.load(); });
}

}  // namespace rt_test
