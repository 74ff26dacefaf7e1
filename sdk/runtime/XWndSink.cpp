#include "sdk/runtime/XWndSink.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct Installed {
    explicit Installed(PostMsgToWndFn f) : fn(std::move(f)) {}
    const PostMsgToWndFn fn;
    int calls = 0;  // running now, under SinkState::lock
};

struct SinkState {
    std::mutex lock;
    std::condition_variable idle;
    std::shared_ptr<Installed> current;
};

SinkState& Sink() {
    static SinkState* s = new SinkState;
    return *s;
}

// Calls of a delivery function running on this thread.
thread_local int t_inSink = 0;

}  // namespace

void SetPostMsgToWndSink(PostMsgToWndFn fn) {
    std::shared_ptr<Installed> next = fn ? std::make_shared<Installed>(std::move(fn)) : nullptr;
    std::unique_lock<std::mutex> g(Sink().lock);
    const std::shared_ptr<Installed> old = std::exchange(Sink().current, std::move(next));
    // What the old function reaches may go once this returns: its running
    // calls end first. A call on this very thread (a function that replaces
    // itself) would wait for itself, so nothing is awaited there.
    if (old && t_inSink == 0) Sink().idle.wait(g, [&] { return old->calls == 0; });
}

int PostMsgToWnd(int hWnd, XMSG* pMsg) {
    if (!pMsg) return -1;
    if (pMsg->AddRef() <= 0) return -1;
    std::shared_ptr<Installed> sink;
    {
        std::lock_guard<std::mutex> g(Sink().lock);
        sink = Sink().current;
        if (sink) ++sink->calls;
    }
    if (!sink) {
        pMsg->Release();
        return -1;
    }
    ++t_inSink;
    const int r = sink->fn(hWnd, pMsg);
    --t_inSink;
    std::lock_guard<std::mutex> g(Sink().lock);
    if (--sink->calls == 0) Sink().idle.notify_all();
    return r;
}

int SendResultToWnd(int /*hSelf*/, int hWnd, int nId, int nParam1, int nParam2, int nParam3,
                    const char* szStr, const void* pData, int nDataLen, int nSeq) {
    XData* data = pData && nDataLen ? new XData(pData, nDataLen) : nullptr;
    CAutoRelease<XMSG> msg(
        new XMSG(-1, nId, nParam1, nParam2, nParam3, data ? data->m_pBuf : nullptr, szStr, data, nSeq, 0));
    return PostMsgToWnd(hWnd, msg.get());
}

int SendIntResultToWnd(int hWnd, int nId, int nSeq, int nParam1, int nParam2, int nParam3) {
    CAutoRelease<XMSG> msg(new XMSG(-1, nId, nParam1, nParam2, nParam3, nullptr, nullptr, nullptr, nSeq, 0));
    return PostMsgToWnd(hWnd, msg.get());
}
