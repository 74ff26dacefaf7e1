#include "sdk/net/NetP2P.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "sdk/net/NetDefs.h"
#include "sdk/net/nat/NatStop.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XThread.h"
#include "sdk/runtime/XTime.h"

namespace ZIreRUV {

namespace {

// Connection id -> link handle, from a successful connect until the
// connection is closed.
CLock& MapLock() {
    static CLock* lock = new CLock();
    return *lock;
}
std::map<int, int>& ConnMap() {
    static auto* map = new std::map<int, int>();
    return *map;
}

// The connect gate: running connect loops and the priority device.
CLock& GateLock() {
    static CLock* lock = new CLock();
    return *lock;
}
int g_nConnecting = 0;  // under GateLock
SZString* g_pPriority;  // under GateLock
SZString& Priority() {
    if (!g_pPriority) g_pPriority = new SZString("");
    return *g_pPriority;
}

constexpr int kPassSleepMs = 4;
constexpr int kAliveCheckMs = 1000;
constexpr int kMtu = 1000;
constexpr int kSendRetryMs = 2;

int LinkOf(int id) {
    CAutoLock lock(&MapLock());
    auto it = ConnMap().find(id);
    return it == ConnMap().end() ? 0 : it->second;
}

// May the loop of |uuid| attempt a connect now?
bool MayConnect(const char* uuid) {
    if (jx_nat_get_server_status() != 1) return false;
    CAutoLock lock(&GateLock());
    if (g_nConnecting <= 1) return true;
    const char* priority = Priority().c_str();
    if (strcmp(uuid, priority) == 0) return true;
    return priority[0] == 0 && g_nConnecting < CNetZVP2P::kMaxConnects;
}

struct SConnectJob {
    int hLink;
    char uuid[64];
    int param;
    int limitMs;
    int attempt;
};

const char* Now(char* buf) {
    return GetTimeString(buf, 0);
}

int ConnectLoop(const SConnectJob& job) {
    char t[32];
    {
        CAutoLock lock(&GateLock());
        ++g_nConnecting;
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_connect[%s]000 Start[%s]\n", job.uuid, Now(t));
    int result = 0;
    int failures = 0;
    uint64_t first = 0;
    uint64_t lastCheck = XClock::NowMs();
    for (;;) {
        if (MayConnect(job.uuid)) {
            if (!first) first = XClock::NowMs();
            jx_nat_set_mtu(kMtu);
            XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_connect[%s]111 Start[%s]\n", job.uuid, Now(t));
            result = jx_nat_connect(job.uuid, 1);
            if (result > 0) {
                XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_connect[%s]111 Success[Time:%s][%d]\n", job.uuid,
                     Now(t), result);
                break;
            }
            XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_connect[%s]111 Error[Time:%s][%d]\n", job.uuid, Now(t),
                 result);
            ++failures;
        }
        if (failures > 2 && XClock::NowMs() - first > static_cast<uint64_t>(job.limitMs)) break;
        // The SDK is shutting down: no further attempt.
        if (CountedThreadsStopping()) break;
        if (XClock::NowMs() - lastCheck >= kAliveCheckMs) {
            lastCheck = XClock::NowMs();
            if (!IsObjValid(job.hLink)) break;
        }
        XClock::SleepMs(kPassSleepMs);
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_connect[%s]222 [Time:%s][Ret:%d]\n", job.uuid, Now(t), result);
    {
        CAutoLock lock(&GateLock());
        --g_nConnecting;
    }
    return result;
}

void* CloseThread(void* arg) {
    jx_nat_close(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
    return nullptr;
}

}  // namespace

void CloseP2PConn(int* id) {
    if (!id || *id == 0 || *id == -1) return;
    const int conn = *id;
    // Forgotten first: the disconnect the close may report finds no link.
    {
        CAutoLock lock(&MapLock());
        ConnMap().erase(conn);
    }
    jx_nat_close(conn);
    *id = -1;
}

void SetPriorityDevice(const char* uuid) {
    CAutoLock lock(&GateLock());
    Priority() = uuid ? uuid : "";
}

SZString GetPriorityDevice() {
    CAutoLock lock(&GateLock());
    return Priority();
}

// ---- link ----

CNetZVP2P::CNetZVP2P(const char* uuid, int port) : CNet(uuid, port) {
    OnSetIntAttr(NET_ATTR_LINK_KIND, NET_KIND_P2P);
}

CNetZVP2P::~CNetZVP2P() {
    UnRegisterObj(m_hObject);
    Stop();
    // A connection left open would keep its heartbeats running for nobody.
    CloseP2PConn(&m_nSocket);
    ClearPending();
}

void CNetZVP2P::ClearPending() {
    m_pending.clear();
    m_nPendingOffset = 0;
}

int CNetZVP2P::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    if (pMsg->id == EMSG_P2P_DATA)
        OnData(pMsg);
    else if (pMsg->id == EMSG_P2P_CONNECT_RESULT)
        OnConnectResult(pMsg);
    return CNet::OnMsg(pMsg);
}

int CNetZVP2P::Connect(int, int param, int seq) {
    SetDebugValue("DevceIP", m_strAddr.c_str());
    m_nState = STATE_CONNECTING;
    ++m_nConnectNo;
    m_nConnParam = param;
    m_nConnSeq = seq;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "SKT_ConnectAsyn ThreadConnect1\n");
    auto* job = new SConnectJob{m_hObject, {}, 0, kConnectLimitMs, m_nConnectNo};
    snprintf(job->uuid, sizeof job->uuid, "%s", m_strAddr.c_str());
    // Counted: the SDK's shut-down waits for connects still under way.
    if (!StartCountedThread(ThreadP2PConnect, job)) {
        delete job;
        m_nState = STATE_FAILED;
        PostToUser(E_NET_ON_CONNECT, NET_ERR_CONNECT, 0, 0, m_nConnSeq);
    }
    return 0;
}

void* CNetZVP2P::ThreadP2PConnect(void* arg) {
    auto* job = static_cast<SConnectJob*>(arg);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ThreadP2PConnect\n");
    int id = ConnectLoop(*job);
    int result;
    int type = 0;
    char text[256] = "";
    if (id >= 1) {
        const int r = jx_nat_get_connect_type(id, nullptr);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_get_connect_type end[%s][Ret:%d]\n", job->uuid, r);
        if (r >= 0) {
            type = r;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "%s----%s\n", job->uuid, r == 0 ? "P2P" : "P2P_AGNET");
            CAutoLock lock(&MapLock());
            ConnMap()[id] = job->hLink;
            result = NET_OK;
        } else {
            jx_nat_close(id);
            result = NET_ERR_P2P_TYPE;
        }
    } else {
        result = NET_ERR_CONNECT;
    }
    if (result != NET_OK) {
        char err[128] = "";
        jx_nat_get_last_error(err, sizeof err, 0);
        err[sizeof err - 1] = 0;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_get_last_error end[%s][Ret:%s]\n", job->uuid, err);
        snprintf(text, sizeof text, "jx_nat_connect[%s][Error=%d]\njx_nat_get_last_error[%s]", job->uuid, id,
                 err);
        type = 0;
    }
    const int posted = PostMsg(job->hLink, new XMSG(-1, EMSG_P2P_CONNECT_RESULT, result, id, type, nullptr,
                                                    text, nullptr, job->attempt));
    if (posted != 0 && id > 0) CloseP2PConn(&id);
    delete job;
    return nullptr;
}

void CNetZVP2P::OnConnectResult(XMSG* pMsg) {
    if (pMsg->seq != m_nConnectNo) {
        // The answer of an older attempt: its connection is not wanted.
        if (pMsg->param1 == NET_OK && pMsg->param2 > 0) {
            int id = pMsg->param2;
            CloseP2PConn(&id);
        }
        return;
    }
    if (pMsg->param1 == NET_OK) {
        if (m_nSocket > 0 && m_nSocket != pMsg->param2) CloseP2PConn(&m_nSocket);
        m_nSocket = pMsg->param2;
        m_nConnType = pMsg->param3;
        m_nState = STATE_CONNECTED;
    } else {
        m_nState = STATE_FAILED;
    }
    SetObjIntAttr(m_hUser, ENET_ATTR_P2P_CONNECT_TYPE, m_nConnType);
    PostMsg(m_hUser, new XMSG(m_hObject, E_NET_ON_CONNECT, pMsg->param1, m_nConnType, 0, nullptr, pMsg->szStr,
                              nullptr, m_nConnSeq));
}

void CNetZVP2P::OnData(XMSG* pMsg) {
    XData* data = pMsg->Data();
    if (!data || data->m_nLen > static_cast<unsigned>(kMaxBlock)) return;
    if (static_cast<int>(m_pending.size()) >= kMaxPending) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CNetZVP2P: %d blocks unread, block dropped\n", kMaxPending);
        return;
    }
    m_pending.emplace_back(data);
}

int CNetZVP2P::Close() {
    CNet::Close();
    CloseP2PConn(&m_nSocket);
    // Bytes of the closed connection must not reach a later one.
    ClearPending();
    return 0;
}

int CNetZVP2P::Send(const void* data, int len, int timeoutMs) {
    // A block the link cannot carry is refused; the connection stays.
    if (len >= kMaxSend || len <= 0) return -1;
    if (m_nSocket <= 0) return -1;
    const uint64_t start = XClock::NowMs();
    int r = -1;
    while (jx_nat_get_server_status() == 1) {
        r = jx_nat_send(m_nSocket, static_cast<const char*>(data), len, 1, 1);
        if (r != 0) break;
        // No room in the connection now: the block is not taken yet.
        r = -1;
        if (XClock::NowMs() - start >= static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0)) break;
        XClock::SleepMs(kSendRetryMs);
    }
    if (r > 0) return r;
    // The connection is gone, the library unusable, or the peer took nothing
    // for the whole time-out: nothing is left under the link, so it is
    // closed as the socket helpers close a TCP link whose send failed.
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CNetZVP2P::Send[%s] failed[%d], connection closed\n", m_strAddr.c_str(),
         r);
    CloseP2PConn(&m_nSocket);
    return -1;
}

int CNetZVP2P::Recv(void* buf, int size, int) {
    int copied = 0;
    auto* out = static_cast<char*>(buf);
    while (!m_pending.empty() && copied < size) {
        XData* front = m_pending.front().get();
        const int left = static_cast<int>(front->m_nLen) - m_nPendingOffset;
        const int n = left < size - copied ? left : size - copied;
        memcpy(out + copied, front->m_pBuf + m_nPendingOffset, static_cast<size_t>(n));
        copied += n;
        m_nPendingOffset += n;
        if (m_nPendingOffset == static_cast<int>(front->m_nLen)) {
            m_pending.pop_front();
            m_nPendingOffset = 0;
        }
    }
    return copied;
}

void CNetZVP2P::OnDisconnect(int id, int reason) {
    const int hLink = LinkOf(id);
    if (hLink) PostMsg(hLink, new XMSG(-1, E_NET_DISCONNECT, reason));
}

void CNetZVP2P::OnRecv(int id, const char* data, int len) {
    if (len > kMaxBlock) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CNetZVP2P::OnRecv len > MAX_P2P_REVC_BUFSIZE[%d]\n", len);
        return;
    }
    if (!data || len <= 0) return;
    const int hLink = LinkOf(id);
    auto* block = new XData(data, len);
    if (PostMsg(hLink, new XMSG(-1, EMSG_P2P_DATA, 0, 0, 0, block->m_pBuf, "", block)) == 0) return;
    // Nobody reads this connection any more. Not closed from the library's
    // own thread.
    {
        CAutoLock lock(&MapLock());
        ConnMap().erase(id);
    }
    XThread closer;
    closer.CreateThread(CloseThread, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
}

// ---- endpoint ----

namespace {

void OnConnected(int) {}

void OnOnline(const char* uuid, int online, int user) {
    PostMsg(user, new XMSG(-1, ECMD_SERVER_JOB, online, 0, 0, nullptr, uuid));
}

constexpr int kAddrText = 81;

}  // namespace

// Its set-up waits on the NAT servers for seconds (name query, server list,
// NAT type test) and retries without end while none answers: it runs on the
// blocking-request pool, never on the SDK's shared workers. It has no owner
// object: the server registry (ZIreRUV) makes and destroys it.
CNetServerP2P::CNetServerP2P() : CNetServer(GetBlockingDriver()) {
    OnSetIntAttr(NET_ATTR_LINK_KIND, NET_SERVER_P2P);
    // The library's set-up waits end when the SDK shuts down.
    NatSetStopSignal(CountedThreadsStopFd(), &CountedThreadsStopping);
}

CNetServerP2P::~CNetServerP2P() {
    StopJobs();
    jx_nat_deinit();
}

int CNetServerP2P::Init(const char* host, int port, int mode, const char* id) {
    // An empty host names no server (and resolves to nothing).
    if (!host || !host[0]) return -1;
    char addr[kAddrText] = "";
    if (DeploySettings().natServiceDomain == host) {
        const SDeploySettings s = DeploySettings();
        const char* text = s.natQueryText.c_str();
        if (QueryServerIP(s.natQueryServerAddr1.c_str(), s.natQueryServerPort, addr, text) != 1 &&
            QueryServerIP(s.natQueryServerAddr2.c_str(), s.natQueryServerPort, addr, text) != 1) {
            char resolved[kAddrText] = "";
            GetHostIP(host, resolved, s.natFallbackAddr.c_str(), 2000);
            if (CountedThreadsStopping()) return -1;
            if (QueryServerIP(resolved, s.natQueryServerPort, addr, text) != 1)
                snprintf(addr, sizeof addr, "%s", resolved);
        }
    }
    // The SDK shuts down: no further wait on a server.
    if (CountedThreadsStopping()) return -1;
    if (addr[0] == 0 || strlen(addr) > 15) {
        addr[0] = 0;
        if (GetHostIP(host, addr, "", 4000) != 0 || addr[0] == 0) return -1;
    }
    jx_nat_callbacks cb{};
    cb.connected = OnConnected;
    cb.disconnected = CNetZVP2P::OnDisconnect;
    cb.received = CNetZVP2P::OnRecv;
    const int ret = jx_nat_init(addr, port & 0xFFFF, id && id[0] ? id : nullptr, 0, &cb, mode);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "jx_nat_init[ip=%s],ret:%d\n", addr, ret);
    if (ret > 0) {
        jx_nat_set_connect_option(1);
        jx_nat_set_option(3);
        jx_nat_set_cache_enable(1);
    }
    return ret;
}

int CNetServerP2P::Job(int hReply, XData* data, int param) {
    if (!data) return -1;
    if (jx_nat_get_server_status() != 1) return 7;
    jx_nat_uuid_list list{};
    int count = 0;
    if (data->m_nLen >= 8) memcpy(&count, data->m_pBuf + 4, 4);
    // Only entries the job data really holds are read.
    const int held = static_cast<int>((data->m_nLen - (data->m_nLen >= 8 ? 8 : data->m_nLen)) / kQueryEntry);
    list.count = count;
    const int n = count < 0 ? 0 : (count < held ? count : held);
    for (int i = 0; i < n && i < JX_NAT_MAX_UUIDS; ++i) {
        const char* entry = data->m_pBuf + 8 + i * kQueryEntry;
        memcpy(list.uuid[i], entry, strnlen(entry, JX_NAT_UUID_TEXT));
    }
    if (n < count && count <= JX_NAT_MAX_UUIDS) list.count = n;
    return jx_nat_query_uuids_online(param != 0 ? 1 : 0, &list, OnOnline, hReply);
}

}  // namespace ZIreRUV
