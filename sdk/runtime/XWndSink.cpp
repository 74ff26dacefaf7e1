#include "sdk/runtime/XWndSink.h"

#include <memory>
#include <mutex>

namespace {

struct SinkState {
    std::mutex lock;
    std::shared_ptr<const PostMsgToWndFn> fn;
};

SinkState& Sink() {
    static SinkState* s = new SinkState;
    return *s;
}

}  // namespace

void SetPostMsgToWndSink(PostMsgToWndFn fn) {
    std::shared_ptr<const PostMsgToWndFn> p;
    if (fn) p = std::make_shared<const PostMsgToWndFn>(std::move(fn));
    std::lock_guard<std::mutex> g(Sink().lock);
    Sink().fn = std::move(p);
}

int PostMsgToWnd(int hWnd, XMSG* pMsg) {
    if (!pMsg) return -1;
    if (pMsg->AddRef() <= 0) return -1;
    std::shared_ptr<const PostMsgToWndFn> fn;
    {
        std::lock_guard<std::mutex> g(Sink().lock);
        fn = Sink().fn;
    }
    if (!fn) {
        pMsg->Release();
        return -1;
    }
    return (*fn)(hWnd, pMsg);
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
