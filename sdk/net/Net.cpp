#include "sdk/net/Net.h"

#include <algorithm>
#include <cstring>

#include "sdk/net/DevPtl.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace ZIreRUV {

namespace {
constexpr int kPayloadSize = 131072;
constexpr int kPollMs = 4;  // how often a connected link looks for bytes
}  // namespace

// ---- the backlog of handed-on download data ----

void CLinkBacklog::Add(int64_t n) {
    const int64_t now = m_nBytes.fetch_add(n) + n;
    int64_t peak = m_nPeak.load();
    while (now > peak && !m_nPeak.compare_exchange_weak(peak, now)) {
    }
}

void CLinkBacklog::Done(int64_t n) {
    // The link marks itself paused before it looks at the bytes, and the
    // bytes fall before the mark is looked at here: one side always sees
    // the other, so a paused link is always woken.
    const int64_t now = m_nBytes.fetch_sub(n) - n;
    if (now <= kLowBytes && m_bPaused.exchange(false)) PostMsg(m_hLink, new XMSG(-1, E_NET_READ_AGAIN));
}

bool CLinkBacklog::Full() {
    m_bPaused.store(true);
    if (m_nBytes.load() > kHighBytes) return true;
    m_bPaused.store(false);
    return false;
}

CBackloggedData::CBackloggedData(const void* pSrc, int nLen, CLinkBacklog* backlog)
    : XData(pSrc, nLen), m_pBacklog(backlog) {
    m_pBacklog->Add(m_nLen);
}

CBackloggedData::~CBackloggedData() {
    m_pBacklog->Done(m_nLen);
}

// ---- the link ----

CNet::CNet(const char* addr, int port)
    : CMSGObject(nullptr),
      m_strAddr(addr),
      m_nPort(port),
      m_payload(kPayloadSize),
      m_recvBuf(kPayloadSize + 1) {}

CNet::~CNet() {
    Stop();
    m_nState = STATE_IDLE;
    m_nRecvLen = 0;
}

int64_t CNet::BacklogBytes() const {
    return m_pBacklog ? m_pBacklog->Bytes() : 0;
}

int64_t CNet::BacklogPeak() const {
    return m_pBacklog ? m_pBacklog->Peak() : 0;
}

int CNet::PostToUser(int id, int param1, int param2, int param3, int seq, IReferable* obj) {
    return PostMsg(m_hUser, new XMSG(m_hObject, id, param1, param2, param3, nullptr, "", obj, seq, 0));
}

void CNet::EndWatch() {
    if (m_nWatchedFd < 0) return;
    UnwatchFd();
    m_nWatchedFd = -1;
}

int CNet::Close() {
    // Subclasses close their link after this: the watch ends first.
    EndWatch();
    m_nState = STATE_IDLE;
    m_nRecvLen = 0;
    m_nSkipLen = 0;
    m_bDropPartial = false;
    return 0;
}

bool CNet::TakesConnectResult(XMSG* pMsg) {
    if (m_nState == STATE_CONNECTING && pMsg->param3 == m_nConnectNo) return true;
    // An attempt given up (the link was closed or connected anew since) ends
    // late: its socket must not replace the link's.
    XLog(XLOG_TRACE, 0, "SDK_LOG", "NET--> a connect given up ended [%d]\n", pMsg->param3);
    if (pMsg->param1 >= 1) SKT_Close(&pMsg->param1);
    return false;
}

int CNet::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case E_NET_CONNECT:
            // The requester becomes the user first, so the answer reaches it.
            m_hUser = pMsg->sender;
            // A link that says it is up with nothing under it connects anew.
            if (m_nState == STATE_CONNECTED && m_nSocket < 1) Close();
            if (m_nState == STATE_IDLE || m_nState == STATE_FAILED) {
                m_nState = STATE_CONNECTING;
                Connect(pMsg->param2, 0, pMsg->seq);
            } else if (m_nState == STATE_CONNECTED) {
                PostToUser(E_NET_ON_CONNECT, NET_ERR_ALREADY, m_nSocket, 0, pMsg->seq);
            }
            return 0;
        case E_NET_DISCONNECT: {
            int result = m_nSocket < 1 ? NET_ERR_NO_LINK : (Close() >= 0 ? NET_OK : NET_ERR_CLOSE);
            pMsg->param1 = result;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "E_NET_DISCONNECT OnMsg\n");
            PostToUser(E_NET_ON_DISCONNECT, result, 0, 0, pMsg->seq);
            m_nState = STATE_IDLE;
            return 0;
        }
        case E_NET_SEND: {
            XData* data = pMsg->Data();
            if (m_nSocket < 1) {
                pMsg->param1 = NET_ERR_NO_LINK;
            } else {
                int r = data ? Send(data->m_pBuf, int(data->m_nLen), pMsg->param2) : -1;
                if (r >= 0) return 0;
                pMsg->param1 = NET_ERR_SEND;
                // A send that took the descriptor with it lost the link: the
                // user hears of it before the failed request comes back.
                if (m_nSocket < 1 && m_nState == STATE_CONNECTED) LoseLink(NET_ERR_SEND);
            }
            pMsg->id = E_NET_ANSWER;
            PostMsg(pMsg->sender, pMsg);
            return 0;
        }
        case E_NET_RESET:
            // The packet being received is of no use any more: what came of
            // it is dropped, and the rest of it as it arrives, so the next
            // packet is read from its head. A head still incomplete is
            // dropped with its packet once it is whole.
            m_bDropPartial = m_nRecvLen > 0;
            if (m_bDropPartial && (DropPacketAt(0) > 0 || m_nRecvLen >= kDevPtlHeadSize)) {
                m_nRecvLen = 0;
                m_recvBuf[0] = 0;
                m_bDropPartial = false;
            }
            return 0;
        case E_NET_READ_AGAIN:
            // Its backlog drained: the read below runs again.
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

int CNet::OnRun() {
    const bool handled = CMSGObject::OnRun() == XRUN_WORKED;
    // A link is never idle: a polled one looks for bytes every few ms; one
    // driven by its socket is run when the socket turns readable or a
    // message comes (one without a socket gets its bytes as messages). After a message it runs again at once
    // for the next.
    const bool driven = ReadinessDriven();
    SetPollAt(handled ? 0 : driven ? UINT64_MAX : XClock::NowMs() + kPollMs);
    const int none = handled ? XRUN_WORKED : XRUN_STAY;
    if (m_nState != STATE_CONNECTED) return none;
    if (m_nSocket < 1) {
        // Whatever closed the descriptor, the link is gone.
        LoseLink(NET_ERR_LINK_LOST);
        return none;
    }
    const int fd = driven ? ReadFd() : -1;
    if (fd >= 0) {
        // A new socket (or the first one) is watched before it is read, so
        // bytes that come after the read below wake the link.
        if (fd != m_nWatchedFd) m_nWatchedFd = WatchFd(fd) == 0 ? fd : -1;
        // Without a watch it is polled like the others.
        if (m_nWatchedFd < 0 && !handled) SetPollAt(XClock::NowMs() + kPollMs);
    }
    // Too much download data handed on and not yet written: the socket is
    // left unread (the device waits) until the writer catches up and wakes
    // the link (E_NET_READ_AGAIN).
    if (m_pBacklog && m_pBacklog->Full()) return none;
    int n = Recv(m_recvBuf.data() + m_nRecvLen, m_nRecvCap - m_nRecvLen - 1, 0);
    if (n > 0) {
        m_nRecvLen += n;
        m_recvBuf[m_nRecvLen] = 0;
        SplitPackets();
        // Read again at once: the socket is watched edge-wise, so the link
        // reads until nothing is left.
        SetPollAt(0);
        return XRUN_WORKED;
    }
    if (n == 0) return none;
    LoseLink(NET_ERR_LINK_LOST);
    return none;
}

void CNet::LoseLink(int reason) {
    XSEQ_CHECK();
    Close();
    m_nState = STATE_IDLE;
    if (reason == NET_ERR_SEND)
        XLog(XLOG_TRACE, 0, "SDK_LOG", "E_NET_ON_DISCONNCET Send[%d]\n", m_hObject);
    else
        XLog(XLOG_TRACE, 0, "SDK_LOG", "E_NET_ON_DISCONNCET OnRun\n");
    PostToUser(E_NET_ON_DISCONNECT, reason, 0, 0, 0);
}

void CNet::SplitPackets() {
    XSEQ_CHECK();
    const int variant = GetIntAttr(ENET_ATTR_PROTOCOL);
    int off = 0;
    // The rest of a dropped packet goes as it arrives.
    if (m_nSkipLen > 0) {
        off = std::min(m_nSkipLen, m_nRecvLen);
        m_nSkipLen -= off;
    }
    if (m_bDropPartial) off += DropPacketAt(off);
    while (off < m_nRecvLen) {
        int len = DevPtlParseHead(variant, m_recvBuf.data() + off, m_nRecvLen - off);
        if (uint32_t(len) > uint32_t(kDevPtlMaxPacket)) {
            XLog(XLOG_TRACE, 0, "SDK_LOG",
                 "NetIPProtocol Errror11111111111111111111111111111111111111111[%d]\n", m_hObject);
            m_nRecvLen = 0;
            m_recvBuf[0] = 0;
            return;
        }
        if (len == 0) break;
        int seq = 0, aux = 0, bodyLen = 0, answerId = E_NET_ANSWER, result = 0, subKind = 0;
        int r = DevPtlParsePacket(variant, m_recvBuf.data() + off, len, &seq, &aux, m_payload.data(),
                                  kPayloadSize, &bodyLen, &answerId, &result, &subKind);
        if (r < 0) {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EEEEE_PTL00000000000\n");
        } else {
            XData* body = nullptr;
            if (bodyLen >= 1 && answerId == E_NET_MEDIA_DATA && subKind == MEDIA_DOWNLOAD) {
                if (!m_pBacklog) m_pBacklog.SetIReferable(new CLinkBacklog(m_hObject));
                body = new CBackloggedData(m_payload.data(), bodyLen, m_pBacklog.get());
            } else if (bodyLen >= 1) {
                body = new XData(m_payload.data(), bodyLen);
            }
            XMSG* msg = new XMSG(m_hObject, answerId, result, subKind, aux, body ? body->m_pBuf : nullptr, "",
                                 body, seq, 0);
            PostMsg(m_hUser, msg);
        }
        off += len;
    }
    if (off > 0) {
        m_nRecvLen -= off;
        if (m_nRecvLen > 0) memmove(m_recvBuf.data(), m_recvBuf.data() + off, size_t(m_nRecvLen));
        m_recvBuf[m_nRecvLen] = 0;
    }
}

int CNet::DropPacketAt(int off) {
    const int have = m_nRecvLen - off;
    if (have < kDevPtlHeadSize) return 0;
    m_bDropPartial = false;
    int seq = 0, headSize = 0, bodyLen = -1;
    DevPtlParseHead(GetIntAttr(ENET_ATTR_PROTOCOL), m_recvBuf.data() + off, have, &seq, &headSize, &bodyLen);
    // Not a head of ours: read on as it is.
    if (bodyLen < 0) return 0;
    const int64_t total = int64_t(headSize) + bodyLen;
    // A head that announces no packet of ours: nothing after it can be read.
    if (total > kDevPtlMaxPacket) return have;
    if (total <= have) return int(total);
    m_nSkipLen = int(total - have);
    return have;
}

}  // namespace ZIreRUV
