/*
 * Carries a device's byte stream inside HTTP messages exchanged with the transport server. Connect
 * needs an auth code from the registered source, then starts a socket connect whose result comes
 * back through OnMsg. Send wraps each block in a POST of its own, and Recv strips the HTTP framing
 * again. Raw input gathers in m_httpBuf, while body bytes the caller had no room for wait in
 * m_strPending; both are emptied when a connection is made or closed.
 */
#include "sdk/net/NetRelay.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XLog.h"

namespace {
// Only the pointer is atomic. The object is not owned here and must outlive every Connect that has
// loaded it.
std::atomic<INetAuthCodeSource*> g_pAuthSource{nullptr};
}  // namespace

void SetNetAuthCodeSource(INetAuthCodeSource* source) {
    g_pAuthSource.store(source);
}

INetAuthCodeSource* NetAuthCodeSource() {
    return g_pAuthSource.load();
}

namespace ZIreRUV {

// The HTTP buffer has one byte beyond kHttpBufSize, so that a completely full buffer can still be
// ended with a zero.
CNetTransport::CNetTransport(const char* uuid, int port)
    : CNet(uuid, port), m_strDestUuid(m_strAddr), m_httpBuf(kHttpBufSize + 1) {
    OnSetIntAttr(NET_ATTR_LINK_KIND, NET_KIND_RELAY);
    SNetServerInfo info;
    GetServerRecord(NET_SERVER_TRANSPORT, &info);
    char src[160];
    // Client id, seconds and object handle run together: "abc", 1700000000 and 12 give
    // "abc170000000012". The handle separates links made within the same second.
    snprintf(src, sizeof src, "%s%ld%d", info.szClientId, static_cast<long>(time(nullptr)), m_hObject);
    m_strSrcUuid = src;
}

CNetTransport::~CNetTransport() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "NET-->%s\n", "~CNetTransport");
    Stop();
    if (m_nSocket >= 0) SKT_Close(&m_nSocket);
}

// m_check describes progress through the bytes in m_httpBuf, so the two must be cleared together;
// otherwise the next check would resume inside bytes that are gone.
void CNetTransport::ResetBuffers() {
    m_nHttpLen = 0;
    m_httpBuf[0] = 0;
    m_strPending.clear();
    m_check.Reset();
}

int CNetTransport::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    XTrace("CNetTransport::OnMsg[%d]\n", pMsg->id);
    if (pMsg->id != EMSG_SKT_CONNECT_RESULT) return CNet::OnMsg(pMsg);
    if (!TakesConnectResult(pMsg)) return 0;
    int result;
    if (pMsg->param1 >= 1) {
        // The older socket is closed before its handle is overwritten, as nothing else here would
        // close it later.
        if (m_nSocket >= 0 && m_nSocket != pMsg->param1) SKT_Close(&m_nSocket);
        m_nSocket = pMsg->param1;
        m_nState = STATE_CONNECTED;
        // Nothing of an earlier connection belongs to this one.
        ResetBuffers();
        result = NET_OK;
    } else {
        m_nState = STATE_FAILED;
        result = NET_ERR_CONNECT;
    }
    PostToUser(E_NET_ON_CONNECT, result, m_nSocket, 0, pMsg->seq);
    return 0;
}

// Returns NET_ERR_NO_AUTH at once, with no message to the user, when no code can be had. The -1 at
// the end means the attempt is under way and its outcome follows as EMSG_SKT_CONNECT_RESULT. The
// caller's time-out is not used; kConnectTimeoutMs applies.
int CNetTransport::Connect(int, int, int seq) {
    m_nState = STATE_CONNECTING;
    std::string code;
    INetAuthCodeSource* source = NetAuthCodeSource();
    if (!source || !source->GetDevAuthCode(m_strDestUuid.c_str(), NET_AUTH_TPS, &code) || code.empty()) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CNetTransport::Connect[%s] no AuthCode\n", m_strDestUuid.c_str());
        m_nState = STATE_IDLE;
        return NET_ERR_NO_AUTH;
    }
    m_strAuthCode = code.c_str();
    SNetServerInfo info;
    GetServerRecord(NET_SERVER_TRANSPORT, &info);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CNetTransport::Connect[%s][%s:%d][AuthCode:***]\n", m_strDestUuid.c_str(),
         info.szServerHost, info.nServerPort);
    SKT_ConnectAsyn(m_hObject, info.szServerHost, info.nServerPort, ++m_nConnectNo, seq, kConnectTimeoutMs);
    return -1;
}

// Buffered input is dropped even when no socket is open; the result is 0 only if a socket was
// closed.
int CNetTransport::Close() {
    CNet::Close();
    ResetBuffers();
    if (m_nSocket > 0) {
        SKT_Close(&m_nSocket);
        return 0;
    }
    return -1;
}

int CNetTransport::Send(const void* data, int len, int timeoutMs) {
    SNetServerInfo info;
    GetServerRecord(NET_SERVER_TRANSPORT, &info);
    CHttpProtocol http;
    http.SetMethod("POST");
    http.SetUrl("/PrivateData", info.szServerHost, info.nServerPort);
    char host[96];
    snprintf(host, sizeof host, "%s:%d", info.szServerHost, info.nServerPort);
    http.SetHeaderInt("CSeq", 1);
    http.SetHeader("Host", host);
    http.SetHeader("Connection", "Keep-Alive");
    http.SetHeader("Content-Encoding", "UTF-8");
    http.SetHeader("AuthCode", m_strAuthCode.c_str());
    http.SetHeader("DestUuid", m_strDestUuid.c_str());
    http.SetHeader("SrcUuid", m_strSrcUuid.c_str());
    if (http.SetBinaryContent(data, len) < 0) return -1;
    int n = 0;
    const char* request = http.BuildRequest(&n);
    // A text with a line break is refused rather than sent as extra headers.
    if (!request) return -1;
    // Success is reported in the caller's bytes, not those on the wire: 100 bytes sent as a
    // 350-byte request return 100.
    return SKT_Send(&m_nSocket, request, n, timeoutMs) == 0 ? len : -1;
}

int CNetTransport::TakePending(char* out, int size) {
    const int n = static_cast<int>(m_strPending.size()) < size ? static_cast<int>(m_strPending.size()) : size;
    if (n <= 0) return 0;
    memcpy(out, m_strPending.data(), static_cast<size_t>(n));
    m_strPending.erase(0, static_cast<size_t>(n));
    return n;
}

int CNetTransport::Recv(void* buf, int size, int) {
    if (!buf || size <= 0) return 0;
    auto* out = static_cast<char*>(buf);
    // Left-over bytes are older than anything in m_httpBuf and must go out first to keep the
    // stream in order.
    int copied = TakePending(out, size);
    if (copied == size) return copied;
    // The socket is watched edge-wise: a read that fills what was asked
    // for is followed by another, so that no bytes wait unseen.
    bool more = true;
    while (copied < size) {
        if (more) {
            more = false;
            const int room = kHttpBufSize - m_nHttpLen;
            if (room > 0) {
                const int want = room < kReadSize ? room : kReadSize;
                const int n = SKT_Recv(&m_nSocket, m_httpBuf.data() + m_nHttpLen, want, 0);
                if (n < 0) return -1;
                m_nHttpLen += n;
                m_httpBuf[m_nHttpLen] = 0;
                more = n == want;
            }
        }
        // One read may bring several messages, so they are taken one after another until the
        // caller's buffer is full or the next message is incomplete.
        while (copied < size && m_nHttpLen > 0) {
            int headerLen = 0, bodyLen = 0;
            // The check resumes where the last one stopped (a message trickled
            // in a byte at a time costs no more than one that comes whole).
            const int r =
                CHttpProtocol::CheckHttpPacket(m_httpBuf.data(), m_nHttpLen, &headerLen, &bodyLen, &m_check);
            if (r == 1 && bodyLen >= 0) {
                const char* data = m_httpBuf.data() + headerLen;
                int dataLen = bodyLen;
                std::string joined;
                if (m_check.chunked) {
                    // The device's bytes are the chunks' data, not their framing.
                    if (!CHttpProtocol::JoinChunks(data, bodyLen, &joined)) return -1;
                    data = joined.data();
                    dataLen = static_cast<int>(joined.size());
                }
                // The finished message's state must not carry over to the next one;
                // m_check.chunked has been used by now.
                m_check.Reset();
                const int take = dataLen < size - copied ? dataLen : size - copied;
                memcpy(out + copied, data, static_cast<size_t>(take));
                copied += take;
                // What the caller has no room for now comes with the next call.
                if (take < dataLen) m_strPending.assign(data + take, static_cast<size_t>(dataLen - take));
                // Counts the body as received, chunk framing included, not dataLen: a 120-byte
                // header and a 15-byte chunked body holding 5 data bytes use up 135.
                const int used = headerLen + bodyLen;
                m_nHttpLen -= used;
                memmove(m_httpBuf.data(), m_httpBuf.data() + used, static_cast<size_t>(m_nHttpLen));
                m_httpBuf[m_nHttpLen] = 0;
                continue;
            }
            if (r < 0 || bodyLen < 0 || m_nHttpLen >= kHttpBufSize) {
                // A header that does not end, or a message larger than the
                // buffer: the stream cannot be taken apart any more.
                XLog(XLOG_TRACE, 0, "SDK_LOG",
                     "CNetTransport::Recv[%s] relay stream unreadable[%d], link closed\n",
                     m_strDestUuid.c_str(), m_nHttpLen);
                return -1;
            }
            // The message is still incomplete. Its bytes and m_check stay as they are, and the
            // check goes on after the next read, in this call or a later one.
            break;
        }
        if (!more) break;
    }
    return copied;
}

}  // namespace ZIreRUV
