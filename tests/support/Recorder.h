// Recording message objects and result sinks: what an SDK object sent to a
// test, with waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"
#include "support/Wait.h"

namespace support {

// One message as a recorder or sink saw it.
struct SGot {
    int hWnd = 0;  // the receiver handle (result sinks only)
    int id = 0;
    int sender = 0;
    int target = 0;
    int param1 = 0;
    int param2 = 0;
    int param3 = 0;
    int seq = 0;
    int64_t param64 = 0;
    bool hasObject = false;       // a payload of any kind came with it
    bool pDataIsPayload = false;  // pData pointed at the XData payload's bytes
    std::string body;             // bytes of an XData payload
    std::string text;             // szStr
    uint64_t at = 0;              // SDK clock when it was recorded

    static SGot Of(const XMSG* m, int hWnd = 0) {
        SGot g;
        g.hWnd = hWnd;
        g.id = m->id;
        g.sender = m->sender;
        g.target = m->target;
        g.param1 = m->param1;
        g.param2 = m->param2;
        g.param3 = m->param3;
        g.seq = m->seq;
        g.param64 = m->param64;
        g.hasObject = m->pObject != nullptr;
        g.text = m->szStr;
        g.at = XClock::NowMs();
        if (const XData* d = m->Data()) {
            g.body.assign(d->m_pBuf, d->m_nLen);
            g.pDataIsPayload = m->pData == d->m_pBuf;
        }
        return g;
    }
};

// A list of what came, with waits on it.
class SGotList {
public:
    // An Add still running on another thread (the waiter woke at its push)
    // finishes before the list goes: it notifies under the lock.
    ~SGotList() { std::lock_guard<std::mutex> l(m_mu); }

    void Add(SGot g) {
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_got.push_back(std::move(g));
            m_cv.notify_all();
        }
        Signal::Get().Notify();
    }
    // Waits (real ms) for an entry matching |pred|; the first such entry goes to |out|.
    bool WaitFor(const std::function<bool(const SGot&)>& pred, SGot* out = nullptr, int ms = 15000) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (auto& g : m_got)
                if (pred(g)) {
                    if (out) *out = g;
                    return true;
                }
            return false;
        });
    }
    // Waits (real ms) until |pred| holds for everything recorded so far.
    bool WaitAll(const std::function<bool(const std::vector<SGot>&)>& pred, int ms = 15000) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(m_got); });
    }
    bool WaitId(int id, SGot* out = nullptr, int ms = 15000) {
        return WaitFor([id](const SGot& g) { return g.id == id; }, out, ms);
    }
    bool WaitIdSeq(int id, int seq, SGot* out = nullptr, int ms = 15000) {
        return WaitFor([id, seq](const SGot& g) { return g.id == id && g.seq == seq; }, out, ms);
    }
    bool WaitCount(size_t n, int ms = 15000) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_got.size() >= n; });
    }
    // Runs |fn| on everything recorded so far, under the list's lock (no copy).
    void Visit(const std::function<void(const std::vector<SGot>&)>& fn) {
        std::lock_guard<std::mutex> l(m_mu);
        fn(m_got);
    }
    std::vector<SGot> Got() {
        std::lock_guard<std::mutex> l(m_mu);
        return m_got;
    }
    int Count(int id) {
        std::lock_guard<std::mutex> l(m_mu);
        int n = 0;
        for (auto& g : m_got) n += g.id == id;
        return n;
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(m_mu);
        return m_got.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m_mu);
        m_got.clear();
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<SGot> m_got;
};

// A message object that records every message it handles. |m_hook| runs
// inside the handler first (it may answer, post or count).
class CRecorder : public CMSGObject, public SGotList {
public:
    explicit CRecorder(CRunDriver* pDriver = nullptr) : CMSGObject(pDriver) {}
    explicit CRecorder(int hUser, CRunDriver* pDriver = nullptr) : CMSGObject(hUser, pDriver) {}

    int OnMsg(XMSG* m) override {
        if (m_hook) m_hook(m);
        Add(SGot::Of(m));
        return CMSGObject::OnMsg(m);
    }

    std::function<void(XMSG*)> m_hook;
};

// Installs itself as the runtime's result sink (PostMsgToWnd) for its
// lifetime and records every result; the message is released at once.
class ResultSink : public SGotList {
public:
    ResultSink() {
        SetPostMsgToWndSink([this](int hWnd, XMSG* m) {
            if (m_hook) m_hook(hWnd, m);
            Add(SGot::Of(m, hWnd));
            m->Release();
            return 0;
        });
    }
    ~ResultSink() { SetPostMsgToWndSink(nullptr); }
    ResultSink(const ResultSink&) = delete;
    ResultSink& operator=(const ResultSink&) = delete;

    // Runs before the result is recorded, with the message still alive.
    std::function<void(int, XMSG*)> m_hook;
};

}  // namespace support
