/*
 * Forwards calls from outside into the network layer's objects by handle. ZIreRUV_CreateDevice
 * builds a link, puts a session on top of it and returns the session's handle, to which
 * ZIreRUV_SendMsg and ZIreRUV_SendDevPtl then post commands. Each posted command gets a request
 * number from one counter shared by the process. The server endpoints are created on demand and
 * dropped by index.
 */
#include "sdk/net/ZIreRUV.h"

#include <cstring>

#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDevice.h"
#include "sdk/net/NetFactory.h"
#include "sdk/net/NetP2P.h"
#include "sdk/net/NetServer.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XObjTable.h"

namespace {

CLock& SeqLock() {
    // Never deleted, so a thread that still asks for a number while the process exits finds a live
    // lock.
    static CLock* lock = new CLock();
    return *lock;
}

int g_nLastSeq = 1008;

}  // namespace

int ZIreRUV_Init(int customerMode) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ZIreRUV Version Time[%s %s]\n", "Jul  5 2016", "13:25:12");
    InitXBase(4);
    ZIreRUV::SetDevPtlCustomerMode(customerMode);
    return 0;
}

int ZIreRUV_CreateDevice(const SNetConnectInfo* info) {
    if (!info) return -1;
    int variant = 0;
    const int kind = ZIreRUV::NetLinkKindOf(info->nType, &variant);
    if (kind < 0) return 0;
    // One byte longer than the field and zeroed, so an address that fills the whole field still
    // ends with a NUL.
    char addr[sizeof info->szAddr + 1] = {};
    memcpy(addr, info->szAddr, sizeof info->szAddr);
    ZIreRUV::CNet* net = ZIreRUV::CreateNet(kind, addr, info->nPort);
    if (!net) return 0;
    auto* session = new ZIreRUV::CNetDevice(net->GetHandle());
    // Through the attribute messages: they take effect before any command
    // posted after this call.
    session->SetStrAttr(ENET_ATTR_ADDRESS, addr);
    session->SetIntAttr(ENET_ATTR_PORT, info->nPort);
    session->SetIntAttr(ENET_ATTR_CONNECT_TYPE, info->nType);
    session->SetIntAttr(ENET_ATTR_PROTOCOL, variant);
    // The variant goes to the link as well as to the session, as both are separate objects with
    // attributes of their own.
    net->SetIntAttr(ENET_ATTR_PROTOCOL, variant);
    return session->GetHandle();
}

int ZIreRUV_DestroyObject(int hObj) {
    return PostDestroyObj(hObj);
}

int ZIreRUV_NewSeq() {
    CAutoLock lock(&SeqLock());
    int next = g_nLastSeq + 8;
    if (next > 10000) next = 1008;
    // The counter changes under the lock, so two threads do not get the same number; numbers
    // repeat only after the wrap, when 10000 is followed by 1008.
    g_nLastSeq = next;
    return next;
}

int ZIreRUV_SendMsg(int hTarget, int hReply, int msgId, int param1, int param2, const char* name,
                    const void* payload, int size, int seq) {
    XData* data = nullptr;
    if (size > 0 && payload) {
        data = new XData(payload, size);
    } else if (payload) {
        const char* text = static_cast<const char*>(payload);
        data = new XData(text, static_cast<int>(strlen(text)) + 1);
    }
    const int reqNo = ZIreRUV_NewSeq();
    void* pData = data ? data->m_pBuf : nullptr;
    // A device-protocol body given as bytes travels only in the XData object, with a null data
    // pointer. A text body has both, so the two forms can be told apart.
    if (msgId == ECMD_DEV_PTL && size > 0) pData = nullptr;
    const int ret =
        PostMsg(hTarget, new XMSG(-1, msgId, param1, param2, reqNo, pData, name, data, seq, hReply));
    if (ret == 0) return reqNo;
    return ret != 0 ? ret : -1;
}

int ZIreRUV_SendDevPtl(int hTarget, int hReply, int devMsgId, const void* body, int size, int timeoutMs,
                       const char* name, int seq) {
    return ZIreRUV_SendMsg(hTarget, hReply, ECMD_DEV_PTL, devMsgId, timeoutMs, name, body, size, seq);
}

// ---- server endpoints ----

int ZIreRUV_GetServer(int index) {
    return ZIreRUV::ServerHandle(index, [index]() -> ZIreRUV::CNetServer* {
        if (index == NET_SERVER_P2P) return new ZIreRUV::CNetServerP2P();
        return new ZIreRUV::CNetServerTransport();
    });
}

void ZIreRUV_DestroyServer(int index) {
    // The index is forgotten before the object is destroyed, so a later ZIreRUV_GetServer does not
    // return the dying handle. A handle of 0 means there is nothing to destroy.
    if (const int handle = ZIreRUV::DropServer(index)) PostDestroyObj(handle);
}

void ZIreRUV_SetPriorityDevice(const char* device) {
    // Dotted addresses and host names contain '.', IPv6 addresses contain ':'; such texts leave
    // the current priority as it is.
    if (!device || strchr(device, ':') || strchr(device, '.')) return;
    ZIreRUV::SetPriorityDevice(device);
}

void ZIreRUV_UnInit() {
    ZIreRUV_DestroyServer(NET_SERVER_P2P);
    ZIreRUV_DestroyServer(NET_SERVER_TRANSPORT);
}
