/*
 * Runs one direct TCP link. Connect starts the connect on another thread and returns at once; its
 * outcome comes back to OnMsg as message 2, where a good socket is stored in m_nSocket for Send,
 * Recv and Close to use. OnMsg reports success and failure alike to the user as E_NET_ON_CONNECT.
 */
#include "sdk/net/NetTCP.h"

#include <cstdio>

#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XLog.h"

namespace ZIreRUV {

CNetTCP::CNetTCP(const char* addr, int port) : CNet(addr, port) {
    OnSetIntAttr(NET_ATTR_LINK_KIND, NET_KIND_TCP);
}

CNetTCP::~CNetTCP() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "NET-->%s\n", "~CNetTCP");
    Stop();
    EndWatch();
    if (m_nSocket >= 0) SKT_Close(&m_nSocket);
}

int CNetTCP::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    XTrace("CNetTCP::OnMsg[%d]\n", pMsg->id);
    if (pMsg->id != EMSG_SKT_CONNECT_RESULT) return CNet::OnMsg(pMsg);
    if (!TakesConnectResult(pMsg)) return 0;
    int result, param2;
    if (pMsg->param1 >= 1) {
        if (m_nSocket >= 0 && m_nSocket != pMsg->param1) {
            // A reconnect can succeed while an older socket is still held. Its watch ends before
            // the close, because the system may give a closed descriptor's number to a new socket.
            EndWatch();
            SKT_Close(&m_nSocket);
        }
        m_nSocket = pMsg->param1;
        m_nState = STATE_CONNECTED;
        result = NET_OK;
        param2 = m_nSocket;
    } else {
        m_nState = STATE_FAILED;
        result = NET_ERR_CONNECT;
        param2 = m_nSocket;
    }
    PostToUser(E_NET_ON_CONNECT, result, param2, 0, pMsg->seq);
    return 0;
}

int CNetTCP::Connect(int timeoutMs, int, int seq) {
    // The raised connect number comes back as param3 of message 2, which ties a result to its
    // attempt.
    return SKT_ConnectAsyn(m_hObject, m_strAddr.c_str(), m_nPort, ++m_nConnectNo, seq, timeoutMs);
}

int CNetTCP::Close() {
    CNet::Close();
    if (m_nSocket > 0) {
        SKT_Close(&m_nSocket);
        return 0;
    }
    return -1;
}

int CNetTCP::Send(const void* data, int len, int timeoutMs) {
    return SKT_Send(&m_nSocket, data, len, timeoutMs);
}

int CNetTCP::Recv(void* buf, int size, int timeoutMs) {
    return SKT_Recv(&m_nSocket, buf, size, timeoutMs);
}

}  // namespace ZIreRUV
