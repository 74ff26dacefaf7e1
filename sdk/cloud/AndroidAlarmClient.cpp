#include "sdk/cloud/AndroidAlarmClient.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/cloud/AlarmCenter.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XWndSink.h"

namespace {

const char kTag[] = "SDK_LOG";

// Sends one alarm record to the receiver.
void DeliverAlarm(int hReceiver, const std::string& record, const char* serial) {
    const int len = static_cast<int>(record.size());
    XData* data = new XData(record.c_str(), len + 1);
    CAutoRelease<XMSG> msg(new XMSG(-1, EMSG_MC_ON_ALARM, len + 1, 0, 0, data->m_pBuf, serial, data, 0, 0));
    PostMsgToWnd(hReceiver, msg.get());
}

// One complete reply: its body as an alarm.
void OnReplyBody(const std::string& body, int hReceiver) {
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    if (!root) return;
    const cJSON* sn = cJSON_GetObjectItemCaseSensitive(root, "SerialNumber");
    const cJSON* code = cJSON_GetObjectItemCaseSensitive(root, "AuthCode");
    const char* serial = cJSON_IsString(sn) && sn->valuestring ? sn->valuestring : "";
    const char* auth = cJSON_IsString(code) && code->valuestring ? code->valuestring : "invalid authcode!";
    if (*serial) DeliverAlarm(hReceiver, MakeAlarmRecord(root, auth, serial), serial);
    cJSON_Delete(root);
}

}  // namespace

CAndroidAlarmClient::CAndroidAlarmClient(const char* pushToken, int hReceiver, const char* host, int port)
    : CMSGObject(nullptr),
      m_token(pushToken ? pushToken : ""),
      m_hReceiver(hReceiver),
      m_host(host ? host : ""),
      m_nPort(port) {
    m_buf[0] = 0;
}

CAndroidAlarmClient::~CAndroidAlarmClient() {
    XLog(XLOG_TRACE, 0, kTag, "~CAndroidAlarmClient\n");
    EndWatch();
    Close();
    int pending = m_nPendingSock.exchange(-1);
    if (pending >= 0) SKT_Close(&pending);
}

int CAndroidAlarmClient::PushMsg(XMSG* pMsg) {
    if (pMsg && pMsg->id == EMSG_SKT_CONNECT_RESULT && pMsg->param1 >= 0) {
        const int old = m_nPendingSock.exchange(pMsg->param1);
        if (old >= 0 && old != pMsg->param1) {
            int s = old;
            SKT_Close(&s);
        }
    }
    return CMSGObject::PushMsg(pMsg);
}

void CAndroidAlarmClient::EndWatch() {
    if (m_nWatchedFd < 0) return;
    UnwatchFd();
    m_nWatchedFd = -1;
}

void CAndroidAlarmClient::Close() {
    EndWatch();
    if (m_socket >= 0) SKT_Close(&m_socket);
    m_nFill = 0;
}

int CAndroidAlarmClient::OnRun() {
    XSEQ_CHECK();
    uint64_t now = XClock::NowMs();
    // 1. Connect when none is open or running and the last attempt is old
    // enough. A connect ends within its time-out, well before the next
    // attempt is due; one whose thread started late is still waited for, so
    // that two connections never race to subscribe.
    if (m_socket < 0 && !m_bConnecting && (!m_bTried || now - m_nLastConnect > kConnectEveryMs)) {
        m_bTried = true;
        m_bConnecting = true;
        m_nLastConnect = now;
        m_nLastAttemptSeen = now;
        ++m_nAttempts;
        SKT_ConnectAsyn(GetHandle(), m_host.c_str(), m_nPort, 0, 0, kConnectTimeoutMs);
    }
    // 2. Read. A socket the pool watches wakes the client when bytes come
    // (edge-wise: it is read until nothing is left); one it cannot watch is
    // read at most every 100 ms (at once while part of a reply is held).
    bool readMore = false;
    if (m_socket >= 0 && m_socket != m_nWatchedFd) m_nWatchedFd = WatchFd(m_socket) == 0 ? m_socket : -1;
    if (m_socket >= 0 && m_nWatchedFd == m_socket) {
        int reads = 0;
        while (m_socket >= 0 && ReadOnce(now) > 0)
            if (++reads == kReadsPerStep) {
                readMore = m_socket >= 0;
                break;
            }
    } else if (m_socket >= 0 && (m_nLastRead == 0 || now - m_nLastRead > kReadEveryMs)) {
        ReadOnce(now);
    }

    // 3. One queued message (the connection is looked at again before the next).
    if (RunQueuedMsgs(1)) return XRUN_WORKED;

    // 4. Never idle, but parked until the next read or connect is due.
    if (readMore) {
        SetPollAt(0);
    } else if (m_socket >= 0 && m_nWatchedFd == m_socket) {
        SetPollAt(m_nLastConnect + kResubscribeMs + 1);
    } else if (m_socket >= 0) {
        uint64_t due = m_nLastRead == 0 ? 0 : m_nLastRead + kReadEveryMs + 1;
        const uint64_t resubscribe = m_nLastConnect + kResubscribeMs + 1;
        if (due != 0 && resubscribe < due) due = resubscribe;
        SetPollAt(due);
    } else {
        SetPollAt(m_nLastConnect + kConnectEveryMs + 1);
    }
    return XRUN_STAY;
}

int CAndroidAlarmClient::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    if (pMsg->id != EMSG_SKT_CONNECT_RESULT) return CMSGObject::OnMsg(pMsg);
    m_bConnecting = false;
    int sock = pMsg->param1;
    if (sock < 0) return 0;
    // The socket is ours now (unless an older result replaced the note).
    int expected = sock;
    m_nPendingSock.compare_exchange_strong(expected, -1);
    OnConnected(sock);
    return 0;
}

void CAndroidAlarmClient::OnConnected(int sock) {
    Close();
    m_socket = sock;
    m_nFill = 0;
    memset(m_buf, 0, sizeof m_buf);
    m_nLastRead = 0;
    char request[512];
    const char kFormat[] = "GET /subscribe?token=%s HTTP/1.1\r\nHost: %s:%d\r\n\r\n";
    snprintf(request, sizeof request, kFormat, m_token.c_str(), m_host.c_str(),
             DeploySettings().alarmPollPort);
    char shown[512];
    snprintf(shown, sizeof shown, kFormat, m_token.c_str()[0] ? "***" : "", m_host.c_str(),
             DeploySettings().alarmPollPort);
    XLog(XLOG_TRACE, 0, kTag, "AndroidAlarmClient[msg:%s]\n", shown);
    SKT_Send(&m_socket, request, static_cast<int>(strlen(request)), 4);
}

int CAndroidAlarmClient::ReadOnce(uint64_t now) {
    m_nLastRead = now;
    if (m_nFill >= kBufferSize) m_nFill = 0;
    // A watched socket is only read when it has bytes: no wait.
    const int n = SKT_Recv(&m_socket, m_buf + m_nFill, kBufferSize - m_nFill, m_nWatchedFd >= 0 ? 0 : 1);
    if (n < 0) {
        EndWatch();
        m_socket = -1;
        m_nFill = 0;
    } else if (n > 0) {
        bool readAgain = false;
        m_nFill = ParseReplies(m_buf, m_nFill + n, m_hReceiver, &readAgain);
        if (readAgain) m_nLastRead = 0;
    }
    if (m_socket >= 0 && now - m_nLastConnect > kResubscribeMs) Close();
    return n;
}

int CAndroidAlarmClient::ParseReplies(char* buf, int fill, int hReceiver, bool* readAgain) {
    *readAgain = false;
    int off = 0;
    while (off < fill) {
        CHttpProtocol reply;
        int headerLen = 0, bodyLen = 0;
        const int r = reply.ParseResponse(buf + off, fill - off, &headerLen, &bodyLen);
        if (r == 1) {
            // The bytes on the wire (a chunked body is longer than its data).
            int h = 0, b = 0;
            int used = CHttpProtocol::CheckHttpPacket(buf + off, fill - off, &h, &b) == 1
                           ? h + b
                           : headerLen + bodyLen;
            if (used <= 0 || used > fill - off) return 0;
            OnReplyBody(reply.GetBody(), hReceiver);
            off += used;
            continue;
        }
        if (r < 0) return 0;
        if (fill - off < kMaxHeldPart) {
            *readAgain = true;
            break;
        }
        return 0;
    }
    const int rest = fill - off;
    if (off > 0 && rest > 0) memmove(buf, buf + off, static_cast<size_t>(rest));
    return rest;
}
