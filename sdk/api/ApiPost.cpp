#include "sdk/api/ApiPost.h"

#include "sdk/runtime/XObjTable.h"

namespace {

// The bytes a request's data pointer names: those of an XData payload, or of
// an XRefObjS's first member when that is an XData.
void* PayloadBytes(IReferable* pPayload) {
    if (auto* data = dynamic_cast<XData*>(pPayload)) return data->m_pBuf;
    if (auto* objs = dynamic_cast<XRefObjS*>(pPayload))
        if (auto* first = dynamic_cast<XData*>(objs->m_pObjs[0])) return first->m_pBuf;
    return nullptr;
}

}  // namespace

XData* NewApiData(const void* pBytes, int nLen) {
    return new XData(pBytes, nLen);
}

XMSG* NewApiMsg(int hWnd, int nId, int nParam1, int nParam2, int nParam3, const char* szText,
                IReferable* pPayload, int nSeq) {
    return new XMSG(-1, nId, nParam1, nParam2, nParam3, PayloadBytes(pPayload), szText, pPayload, nSeq, hWnd);
}

int PostApiMsg(int hTarget, XMSG* pMsg, EApiPost where) {
    if (!pMsg) return -1;
    // The caller's reference while the message is handed on: the queue takes
    // one of its own, a refused post releases that one again.
    CAutoRelease<XMSG> held(pMsg);
    const int ret = where == API_POST_FRONT ? PostMsgFront(hTarget, pMsg) : PostMsg(hTarget, pMsg);
    return ret == 0 ? 0 : -1;
}
