// Peer connection: construction, the way to an established connection (public
// address, connect requests, hole punching, relay registration and handshake)
// and destruction. The connected link, sleep and wake-up are in
// CPeerConnectLink.cpp.
#include "sdk/net/nat/CPeerConnect.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <string>

#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/NatRetry.h"
#include "sdk/net/nat/ezprint.h"

using namespace NatDgram;

namespace {

constexpr const char* kMod = "vaded";
// Serial numbers start at 1000 and grow by one per connection in the process: the first gets 1000,
// the next 1001. Replies from the server are matched against this number, so two live connections
// must not share one.
std::atomic<int> g_serialCounter{1000};

// Copies at most size - 1 bytes and ends the text with a zero, so a long source is cut: "abcdef"
// into a 4-byte field gives "abc". A null source gives an empty text. strnlen keeps the read
// within size - 1 bytes even when the source has no terminator in that range.
void CopyText(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

std::string AddrText(const sockaddr_in& a) {
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, t, sizeof t);
    return t;
}

// True when |addr| is one of the comma-separated entries of |list|.
bool InList(const char* list, const std::string& addr) {
    const char* p = list;
    while (p && *p) {
        const char* comma = strchr(p, ',');
        size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
        // The lengths must be equal before the bytes are compared. Otherwise an eight-character
        // address would match a nine-character entry that merely begins with it.
        if (n == addr.size() && strncmp(p, addr.c_str(), n) == 0) return true;
        p = comma ? comma + 1 : nullptr;
    }
    return false;
}

}  // namespace

// The test is symmetric, so both ends reach the same answer whichever of them is "local". Any
// other pair, (3, 3) for example, gives 0 and punching is tried first.
int NatSkipFlag(int localNatType, int destNatType) {
    if (localNatType == 0 && destNatType == 0) return 1;
    if ((localNatType == 0 && destNatType == 3) || (localNatType == 3 && destNatType == 0)) return 1;
    return 0;
}

CPeerConnect::CPeerConnect(int id, int type, const char* serverIp, int serverPort, const jx_nat_callbacks& cb,
                           int sliceSize)
    : CThread("NatConnect", 10, 0, 0),
      m_cb(cb),
      m_serverPort(serverPort),
      m_id(id),
      m_type(type),
      m_serial(g_serialCounter.fetch_add(1)),
      m_sliceSize(sliceSize) {
    CopyText(m_serverIp, sizeof m_serverIp, serverIp);
    MakeSockAddr(m_serverIp, m_serverPort, &m_serverAddr);
    // With the server-list port the interval for repeating a request becomes 0 in TickRequest and
    // TickWaitPeer; TickQueryWan does not look at this member.
    m_resend = serverPort != NAT_PORT_SERVER_LIST ? 1 : 0;
}

CPeerConnect::~CPeerConnect() {
    // The thread must end first, while the socket and the other members that ThreadProc uses still
    // exist.
    DestroyThread(1);
    // Polls every 50 ms until the other users have released the connection, and logs on every
    // tenth check, about twice a second. An AddRef without its Release keeps the destructor here
    // for good.
    for (int checks = 0;; ++checks) {
        int ref;
        {
            CGuard g(m_refLock);
            ref = m_ref;
        }
        if (ref <= 0) break;
        if (checks % 10 == 0)
            ezInfoL(kMod, "CPeerConnect::~CPeerConnect wait ref[%d] to be zero!connect[%d] type[%d]\n", ref,
                    m_id.load(), m_type);
        NatClock::SleepMs(50);
    }
    // The registration with the event thread is removed before the socket goes, so the thread is
    // not left waiting on a descriptor that has been closed.
    UnregisterEvents();
    delete m_sock;
    m_sock = nullptr;
    DropSides();
}

// Everything the new thread reads, from the UUIDs to the socket and the first state, is set before
// CreateThread. On failure the object is left in CLOSED_STATUS with its error code, and no
// disconnected callback comes from here, because FinishClosed is not called. A socket already
// created stays with the object until the destructor deletes it.
int CPeerConnect::Start(const char* ownUuid, const char* peerUuid, int skip) {
    {
        CGuard g(m_infoLock);
        CopyText(m_ownUuid, sizeof m_ownUuid, ownUuid);
        CopyText(m_peerUuid, sizeof m_peerUuid, peerUuid);
    }
    m_skip = skip;
    m_sock = new CUdpSender(0);
    if (!m_sock->IsInit()) {
        ezErrorL(kMod, "<ERROR>:create udpSender failed,exit ...\n");
        EZ_WHERE(kMod);
        EnterClosed(NAT_ERR_NO_WANIP);
        return -1;
    }
    if (NatGetLocalIpList(m_ownLocalList, sizeof m_ownLocalList) != 0) {
        ezErrorL(kMod, "<ERROR>:getMyLocalIPList failed,exit ...\n");
        EZ_WHERE(kMod);
        EnterClosed(NAT_ERR_NO_WANIP);
        return -1;
    }
    m_ownLocalPort = m_sock->GetLocalPort();
    GoTo(QUERY_WAN_STATUS);
    if (CreateThread() == 1) return 0;
    EnterClosed(NAT_ERR_NO_WANIP);
    return -1;
}

// For an answering connection this data has to be in place before TickRequest gets its reply,
// since the choice between punching and relay is made there. A requesting connection overwrites it
// in TickWaitPeer with what the peer sends.
void CPeerConnect::SetPeer(int serial, const char* wanIp, int wanPort, const char* localList, int localPort) {
    CGuard g(m_infoLock);
    m_peerSerial = serial;
    CopyText(m_peerWanIp, sizeof m_peerWanIp, wanIp);
    m_peerWanPort = wanPort;
    CopyText(m_peerLocalList, sizeof m_peerLocalList, localList);
    m_peerLocalPort = localPort;
}

void CPeerConnect::SetRelay(const char* ip, int port) {
    CGuard g(m_infoLock);
    CopyText(m_relayIp, sizeof m_relayIp, ip);
    m_relayPort = port;
}

void CPeerConnect::SetLimitStatus(int status) {
    m_limitStatus.store(status);
}

void CPeerConnect::ReRequest() {
    m_reRequest.store(1);
}

int CPeerConnect::Close() {
    // Cleared before the request is raised, so a thread that sees m_closeReq also sees that
    // sleeping is no longer an option.
    if (g_is_cache_enable.load() == 0) m_sleepCapable.store(0);
    m_closeReq.store(1);
    return 0;
}

int CPeerConnect::GetConnectType(int* out) {
    CGuard g(m_infoLock);
    // Relayed means that the confirmed address is the relay's own. Before any address is confirmed
    // the text is empty and the answer is 0, the same as for a direct link.
    if (m_confirmedIp[0] && strcmp(m_confirmedIp, m_relayIp) == 0) {
        if (out) *out = m_limitStatus.load();
        return 1;
    }
    return 0;
}

void CPeerConnect::AddRef() {
    CGuard g(m_refLock);
    ++m_ref;
}

void CPeerConnect::Release() {
    CGuard g(m_refLock);
    --m_ref;
}

int CPeerConnect::RefCount() {
    CGuard g(m_refLock);
    return m_ref;
}

void CPeerConnect::GetPeerUuid(char* out, size_t size) {
    CGuard g(m_infoLock);
    CopyText(out, size, m_peerUuid);
}

void CPeerConnect::GetPeerWan(char* ip, size_t size, int* port) {
    CGuard g(m_infoLock);
    CopyText(ip, size, m_peerWanIp);
    if (port) *port = m_peerWanPort;
}

// Address and port are read under the same lock under which SetConfirmed writes them, so a caller
// never gets one half of an old pair. A null |out| merely asks whether an address is confirmed.
bool CPeerConnect::GetConfirmed(sockaddr_in* out) {
    CGuard g(m_infoLock);
    if (!m_confirmedIp[0] || m_confirmedPort < 1) return false;
    if (out) *out = m_confirmed;
    return true;
}

// ---- the tick loop ----

void CPeerConnect::ThreadProc() {
    while (IsRunning()) {
        if (HandleRequests()) return;
        switch (m_state.load()) {
            case QUERY_WAN_STATUS:
                TickQueryWan();
                break;
            case REQUEST_STATUS:
                TickRequest();
                break;
            case WAIT_PEER_STATUS:
                TickWaitPeer();
                break;
            case PUNCH_STATUS:
                TickPunch();
                break;
            case PROXY_REGISTER_STATUS:
                TickProxyRegister();
                break;
            case PROXY_HANDSHAKE_STATUS:
                TickProxyHandshake();
                break;
            case CONNECTED_STATUS:
                TickConnected();
                break;
            case SLEEP_STATUS:
                TickSleep();
                break;
            default:
                break;
        }
        // Checked after the tick, so a state that closes the connection is finished in the same
        // pass, without another sleep.
        if (m_state.load() == CLOSED_STATUS) {
            FinishClosed();
            return;
        }
        // GoTo sets m_tick to 0, so a freshly entered state gets its first tick at once instead of
        // waiting out the pause of the previous one.
        if (m_tick != 0) NatClock::SleepMs(m_state.load() == CONNECTED_STATUS ? 200 : 45);
    }
}

void CPeerConnect::GoTo(int state) {
    m_state.store(state);
    m_tick = 0;
    m_round = 0;
}

void CPeerConnect::EnterClosed(int error) {
    // The error goes in before the state, so another thread that sees CLOSED_STATUS can already
    // read the matching code.
    m_error.store(error);
    GoTo(CLOSED_STATUS);
}

// |p| must already be length-checked: flags are read at offset 6 of a heartbeat or offset 110 of a
// probe answer, the places where SendHeartbeat and SendProbeRsp put them.
void CPeerConnect::ConnectedBy(const uint8_t* p, bool heartbeat, const sockaddr_in& from) {
    sockaddr_in confirmed{};
    if (!GetConfirmed(&confirmed) || !SameAddr(from, confirmed)) SetConfirmed(from);
    int flags = heartbeat ? GetLE16(p + 6) : GetLE16(p + 110);
    // Sleeping needs both ends: the peer must announce it and the local cache switch must be on.
    if ((flags & NAT_FLAG_SLEEP_CAPABLE) && g_is_cache_enable.load() == 1) m_sleepCapable.store(1);
    GoTo(CONNECTED_STATUS);
}

void CPeerConnect::FinishClosed() {
    UnregisterEvents();
    m_state.store(CLOSED_STATUS);
    // The exchange tests and clears the flag in one step, so one connected notification is
    // followed by at most one disconnected callback, and a link that was never announced ends
    // without any. The id is read now because it changes when a connection goes to sleep.
    if (m_notified.exchange(0) && m_cb.disconnected) m_cb.disconnected(m_id.load(), 1);
}

void CPeerConnect::TakeRelayPath() {
    bool have;
    {
        CGuard g(m_infoLock);
        have = m_relayIp[0] != '\0' && m_relayPort != 0;
    }
    // Both address and port are needed; without them there is no path left to try and the
    // connection closes with NAT_ERR_NO_RELAY.
    if (!have) {
        EnterClosed(NAT_ERR_NO_RELAY);
        return;
    }
    GoTo(PROXY_REGISTER_STATUS);
}

// ---- sockets and addresses ----

int CPeerConnect::RecvOne(uint8_t* buf, int size, sockaddr_in* from) {
    if (!m_sock) return -1;
    *from = sockaddr_in{};
    return m_sock->RecvFrom(buf, size, from);
}

bool CPeerConnect::SameAddr(const sockaddr_in& a, const sockaddr_in& b) const {
    // Both sides are in network byte order, so they compare directly without conversion.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool CPeerConnect::FromServer(const sockaddr_in& from) const {
    return SameAddr(from, m_serverAddr);
}

bool CPeerConnect::FromRelay(const sockaddr_in& from) {
    CGuard g(m_infoLock);
    // The address is compared as text, so m_relayIp must be in the plain dotted form that
    // inet_ntop writes. The port is converted because m_relayPort is in host order.
    return AddrText(from) == m_relayIp && ntohs(from.sin_port) == m_relayPort;
}

bool CPeerConnect::IsListedPeerAddr(const sockaddr_in& from) {
    CGuard g(m_infoLock);
    std::string ip = AddrText(from);
    int port = ntohs(from.sin_port);
    bool addrListed = ip == m_peerWanIp || InList(m_peerLocalList, ip);
    bool portListed = port == m_peerWanPort || port == m_peerLocalPort;
    // Address and port are checked independently: the peer's public address together with its
    // local port is accepted too, as is a local address with the public port.
    return addrListed && portListed;
}

// A probe or probe answer counts only when it carries the peer's UUID.
bool CPeerConnect::ProbeFromPeer(const uint8_t* p, int len) {
    if (len < NAT_P2P_PROBE_LEN) return false;
    char uuid[NAT_UUID_FIELD_LEN + 1];
    GetText(p + 8, NAT_UUID_FIELD_LEN, uuid, sizeof uuid);
    CGuard g(m_infoLock);
    // The empty text is refused explicitly; otherwise a probe with a blank UUID would match a
    // connection whose peer is not set yet.
    return uuid[0] != '\0' && strcmp(uuid, m_peerUuid) == 0;
}

void CPeerConnect::SetConfirmed(const sockaddr_in& a) {
    CGuard g(m_infoLock);
    m_confirmed = a;
    CopyText(m_confirmedIp, sizeof m_confirmedIp, AddrText(a).c_str());
    m_confirmedPort = ntohs(a.sin_port);
}

bool CPeerConnect::HasConfirmed() {
    return GetConfirmed(nullptr);
}

void CPeerConnect::SendTo(const void* data, int len, const sockaddr_in& to) {
    if (!m_sock || len <= 0) return;
    int n = m_sock->SendTo(data, len, to);
    // A failed send is only logged. The states on the way to a connection rely on their own
    // retries and time-outs rather than on this result.
    if (n <= 0)
        ezErrorL(kMod, "CPeerConnect[%d]: sendto %s:%d failed\n", m_id.load(), AddrText(to).c_str(),
                 ntohs(to.sin_port));
}

void CPeerConnect::SendToServer(const uint8_t* data, int len) {
    SendTo(data, len, m_serverAddr);
}

void CPeerConnect::SendLast() {
    // Repeats the stored bytes unchanged, so a repeated connect request still carries the time
    // stamp of its first sending.
    SendToServer(m_last, m_lastLen);
}

void CPeerConnect::SendWordToConfirmed(uint32_t word) {
    sockaddr_in to{};
    if (!GetConfirmed(&to)) return;
    uint8_t b[NAT_P2P_WORD_LEN];
    PutLE32(b, word);
    SendTo(b, sizeof b, to);
}

int CPeerConnect::Flags() const {
    return g_is_cache_enable.load() == 1 ? NAT_FLAG_SLEEP_CAPABLE : 0;
}

void CPeerConnect::SendProbe(const sockaddr_in& to, int counter) {
    uint8_t b[NAT_P2P_PROBE_LEN] = {};
    PutLE32(b, P2P_PROBE);
    PutLE32(b + 4, static_cast<uint32_t>(m_serial));
    {
        CGuard g(m_infoLock);
        PutText(b + 8, NAT_UUID_FIELD_LEN, m_ownUuid);
    }
    // The counter fills four bytes here, while the answer has room for its low 16 bits only.
    // Counter 5 travels as 05 00 00 00 and comes back as 05 00, followed by the two flag bytes.
    PutLE32(b + 108, static_cast<uint32_t>(counter));
    SendTo(b, sizeof b, to);
}

void CPeerConnect::SendProbeRsp(const sockaddr_in& to, const uint8_t* probe, int len) {
    uint8_t b[NAT_P2P_PROBE_LEN] = {};
    PutLE32(b, P2P_PROBE_RSP);
    PutLE32(b + 4, static_cast<uint32_t>(m_serial));
    {
        CGuard g(m_infoLock);
        PutText(b + 8, NAT_UUID_FIELD_LEN, m_ownUuid);
    }
    PutLE16(b + 108, len >= 110 ? GetLE16(probe + 108) : 0);
    PutLE16(b + 110, static_cast<uint16_t>(Flags()));
    SendTo(b, sizeof b, to);
}

void CPeerConnect::SendHeartbeat() {
    sockaddr_in to{};
    if (!GetConfirmed(&to)) return;
    uint8_t b[NAT_P2P_HEARTBEAT_LEN];
    PutLE32(b, P2P_HEARTBEAT);
    // The sequence is cut to 16 bits on the wire, so 65535 is followed by 0.
    PutLE16(b + 4, static_cast<uint16_t>(m_heartbeatSeq++));
    PutLE16(b + 6, static_cast<uint16_t>(Flags()));
    SendTo(b, sizeof b, to);
}

// Takes a consistent copy of the connection data under the lock and encodes it afterwards. Callers
// must not hold m_infoLock, since a CMutex cannot be entered twice by the same thread. The
// NatDgram:: prefix on the final call is needed because the plain name would find this member.
int CPeerConnect::BuildConnectReq(uint8_t* buf, size_t size, bool resend) {
    SConnectReq r{};
    {
        CGuard g(m_infoLock);
        r.serial = m_serial;
        CopyText(r.uuid, sizeof r.uuid, m_ownUuid);
        CopyText(r.destUuid, sizeof r.destUuid, m_peerUuid);
        CopyText(r.wanIp, sizeof r.wanIp, m_ownWanIp);
        r.wanPort = m_ownWanPort;
        r.localPort = m_ownLocalPort;
        CopyText(r.localIps, sizeof r.localIps, m_ownLocalList);
        r.peerSerial = m_peerSerial;
        CopyText(r.relayIp, sizeof r.relayIp, m_relayIp);
        r.relayPort = m_relayPort;
    }
    r.timeStamp = static_cast<uint32_t>(time(nullptr));
    r.skip = m_skip;
    return static_cast<int>(NatDgram::BuildConnectReq(buf, size, r, resend));
}

// ---- states on the way to a connection ----

void CPeerConnect::TickQueryWan() {
    static constexpr SNatRetry kRetry{39, 1, 10};
    switch (NatRetryStep(kRetry, m_tick, m_round)) {
        case ENatStep::kSend:
            m_lastLen = static_cast<int>(BuildWordOnly(m_last, sizeof m_last, WANIP_REQ));
            SendLast();
            return;
        case ENatStep::kGiveUp:
            EnterClosed(NAT_ERR_NO_WANIP);
            return;
        case ENatStep::kRoundOver:
            return;
        case ENatStep::kListen:
            break;
    }
    uint8_t buf[2048];
    sockaddr_in from;
    int n = RecvOne(buf, sizeof buf, &from);
    if (n > 0) {
        SWanIpRsp r{};
        // Any other datagram is dropped, and the state goes on listening until its time is up.
        if (FromServer(from) && ParseWanIpRsp(buf, static_cast<size_t>(n), &r)) {
            {
                CGuard g(m_infoLock);
                CopyText(m_ownWanIp, sizeof m_ownWanIp, r.ip);
                m_ownWanPort = r.port;
            }
            GoTo(REQUEST_STATUS);
        }
        return;
    }
    // Reached only in ticks in which nothing arrived, because a received datagram, useful or not,
    // returns above.
    if (NatResendDue(kRetry, m_tick)) SendLast();
}

void CPeerConnect::TickRequest() {
    const SNatRetry retry{69, 1, m_resend ? 10 : 0};
    switch (NatRetryStep(retry, m_tick, m_round)) {
        case ENatStep::kSend:
            m_lastLen = BuildConnectReq(m_last, sizeof m_last, false);
            SendLast();
            return;
        case ENatStep::kGiveUp:
            EnterClosed(NAT_ERR_NO_CONNECT_RSP);
            return;
        case ENatStep::kRoundOver:
            return;
        case ENatStep::kListen:
            break;
    }
    uint8_t buf[2048];
    sockaddr_in from;
    int n = RecvOne(buf, sizeof buf, &from);
    if (n > 0) {
        SConnectRsp r{};
        // The serial ties the reply to this connection, so a late reply meant for another one is
        // ignored.
        if (!FromServer(from) || !ParseConnectRsp(buf, static_cast<size_t>(n), &r) || r.serial != m_serial)
            return;
        // The requesting side does not know the peer's addresses yet and must wait for the peer's
        // own request. The answering side got them through SetPeer and chooses its path now,
        // without looking at the result field.
        if (m_type == TYPE_REQUESTING) {
            if (r.result == 1) {
                GoTo(WAIT_PEER_STATUS);
            } else {
                EnterClosed(NAT_ERR_UNREACHABLE);
            }
            return;
        }
        bool differ;
        {
            CGuard g(m_infoLock);
            differ = strcmp(m_ownWanIp, m_peerWanIp) != 0;
        }
        // The relay is taken directly only when punching is not expected to work and the public
        // addresses differ. With equal public addresses both ends are probably behind the same
        // NAT, where probes to the local addresses can still get through.
        if (m_skip == 1 && differ) {
            TakeRelayPath();
        } else {
            GoTo(PUNCH_STATUS);
        }
        return;
    }
    if (NatResendDue(retry, m_tick)) SendLast();
}

void CPeerConnect::TickWaitPeer() {
    // Only listens for the peer's request; the own request goes again now and then.
    const SNatRetry retry{99, 0, m_resend ? 20 : 0, false};
    // This state begins no rounds of its own, so any step other than listening means the waiting
    // time is over.
    if (NatRetryStep(retry, m_tick, m_round) != ENatStep::kListen) {
        EnterClosed(NAT_ERR_NO_PEER_REQUEST);
        return;
    }
    uint8_t buf[2048];
    sockaddr_in from;
    int n = RecvOne(buf, sizeof buf, &from);
    if (n > 0) {
        SConnectReq q{};
        // The forwarded request names the connection it answers in peerSerial, which must
        // therefore be the own serial; q.serial is the peer's number.
        if (!FromServer(from) || !ParseConnectReq(buf, static_cast<size_t>(n), &q) ||
            q.peerSerial != m_serial)
            return;
        bool differ;
        {
            CGuard g(m_infoLock);
            // The answer must come from the destination asked for.
            if (strcmp(q.uuid, m_peerUuid) != 0) return;
            m_peerSerial = q.serial;
            CopyText(m_peerWanIp, sizeof m_peerWanIp, q.wanIp);
            m_peerWanPort = q.wanPort;
            CopyText(m_peerLocalList, sizeof m_peerLocalList, q.localIps);
            m_peerLocalPort = q.localPort;
            // The relay from the request replaces one set earlier, even when it is empty. In that
            // case TakeRelayPath closes the connection instead of using the old relay.
            CopyText(m_relayIp, sizeof m_relayIp, q.relayIp);
            m_relayPort = q.relayPort;
            differ = strcmp(m_ownWanIp, m_peerWanIp) != 0;
        }
        m_limitStatus.store(q.limitStatus);
        // Decided after the guarded block has ended, because TakeRelayPath enters m_infoLock
        // itself. The condition is the same as in TickRequest, so both ends choose alike when they
        // have the same skip value.
        if (m_skip != 1 || !differ) {
            GoTo(PUNCH_STATUS);
        } else {
            TakeRelayPath();
        }
        return;
    }
    if (NatResendDue(retry, m_tick)) SendLast();
}

void CPeerConnect::TickPunch() {
    // The exchange consumes the flag, so several ReRequest calls between two ticks lead to one
    // datagram. The request is built in a local buffer and leaves m_last alone.
    if (m_reRequest.exchange(0)) {
        uint8_t req[NAT_CONNECT_REQ_LEN];
        int len = BuildConnectReq(req, sizeof req, true);
        SendToServer(req, len);
    }
    // A round of probes every 4 ticks, 21 rounds before the relay is tried.
    static constexpr SNatRetry kRetry{3, 21};
    switch (NatRetryStep(kRetry, m_tick, m_round)) {
        case ENatStep::kSend:
            // m_round counts the rounds already begun, so the first round passes counter 0, the
            // value for which SendPunchProbes also tries the local addresses.
            SendPunchProbes(m_round - 1);
            return;
        case ENatStep::kGiveUp:
            TakeRelayPath();
            return;
        case ENatStep::kRoundOver:
            return;
        case ENatStep::kListen:
            break;
    }
    uint8_t buf[2048];
    sockaddr_in from;
    int n = RecvOne(buf, sizeof buf, &from);
    if (n <= 0) return;
    uint32_t w = WordOf(buf, static_cast<size_t>(n));
    sockaddr_in confirmed{};
    bool hasConfirmed = GetConfirmed(&confirmed);
    // A heartbeat carries no UUID, so it is judged by where it comes from. A probe answer
    // identifies the peer by UUID and may come from an address nobody announced, as happens when a
    // NAT picks a new port for this destination.
    bool fromKnown = (hasConfirmed && SameAddr(from, confirmed)) || IsListedPeerAddr(from);
    bool heartbeat = w == P2P_HEARTBEAT && n == NAT_P2P_HEARTBEAT_LEN && fromKnown;
    bool probeRsp = w == P2P_PROBE_RSP && ProbeFromPeer(buf, n);
    if (heartbeat || probeRsp) {
        ConnectedBy(buf, heartbeat, from);
        return;
    }
    if (w == P2P_PROBE && ProbeFromPeer(buf, n)) {
        // The probe shows the port the peer's NAT really uses towards this socket. Once confirmed,
        // it replaces the announced public address as the target of later rounds.
        if (!IsListedPeerAddr(from)) SetConfirmed(from);
        SendProbeRsp(from, buf, n);
        // Answering helps only the peer to connect. The own probe sent straight back asks for the
        // answer this side needs, without waiting for the next round.
        SendProbe(from, m_round);
    }
}

void CPeerConnect::SendPunchProbes(int counter) {
    sockaddr_in to{};
    if (counter == 0) {
        std::string list;
        int localPort;
        {
            // The list is copied out because SendProbe enters m_infoLock again for the own UUID;
            // sending with the lock held would block the thread on itself.
            CGuard g(m_infoLock);
            list = m_peerLocalList;
            localPort = m_peerLocalPort;
        }
        size_t start = 0;
        // Walks the comma-separated entries; empty ones are skipped, so "a,,b," leads to two
        // attempts. Entries that do not convert to an address are passed over without ending the
        // round.
        while (start < list.size()) {
            size_t comma = list.find(',', start);
            std::string ip =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!ip.empty() && MakeSockAddr(ip.c_str(), localPort, &to) == 0) SendProbe(to, counter);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // An address already heard from takes precedence over the public one that the server reported.
    if (GetConfirmed(&to)) {
        SendProbe(to, counter);
    } else {
        bool ok;
        {
            CGuard g(m_infoLock);
            ok = MakeSockAddr(m_peerWanIp, m_peerWanPort, &to) == 0;
        }
        if (ok) SendProbe(to, counter);
    }
}

void CPeerConnect::TickProxyRegister() {
    // A registration every 20 ticks, four in all.
    static constexpr SNatRetry kRetry{19, 4};
    const ENatStep step = NatRetryStep(kRetry, m_tick, m_round);
    if (step == ENatStep::kSend) {
        // The message holds the command word, the own UUID at 4 and serial at 104, then the peer's
        // UUID at 108 and serial at 208, which ends at 212. Both pairs are sent so that the relay
        // can match the two ends.
        uint8_t b[NAT_PROXY_REGISTER_LEN] = {};
        PutLE32(b, PROXY_REGISTER_REQ);
        sockaddr_in relay{};
        {
            CGuard g(m_infoLock);
            PutText(b + 4, NAT_UUID_FIELD_LEN, m_ownUuid);
            PutLE32(b + 104, static_cast<uint32_t>(m_serial));
            PutText(b + 108, NAT_UUID_FIELD_LEN, m_peerUuid);
            PutLE32(b + 208, static_cast<uint32_t>(m_peerSerial));
            MakeSockAddr(m_relayIp, m_relayPort, &relay);
        }
        SendTo(b, sizeof b, relay);
        return;
    }
    if (step == ENatStep::kGiveUp) EnterClosed(NAT_ERR_RELAY_REGISTER);
    // Also ends the tick after giving up, since EnterClosed alone does not return from here.
    if (step != ENatStep::kListen) return;
    uint8_t buf[2048];
    sockaddr_in from;
    int n = RecvOne(buf, sizeof buf, &from);
    if (n <= 0 || !FromRelay(from)) return;
    uint32_t w = WordOf(buf, static_cast<size_t>(n));
    // A full relay is final: the connection closes at once instead of using up the remaining
    // registrations.
    if (w == PROXY_REGISTER_RSP_FULL) {
        m_relayFull.store(1);
        EnterClosed(NAT_ERR_RELAY_FULL);
    } else if (w == PROXY_REGISTER_RSP) {
        GoTo(PROXY_HANDSHAKE_STATUS);
    }
}

void CPeerConnect::TickProxyHandshake() {
    sockaddr_in relay{};
    {
        CGuard g(m_infoLock);
        MakeSockAddr(m_relayIp, m_relayPort, &relay);
    }
    // A probe through the relay every 10 ticks, eleven in all.
    static constexpr SNatRetry kRetry{9, 11};
    switch (NatRetryStep(kRetry, m_tick, m_round)) {
        case ENatStep::kSend:
            SendProbe(relay, m_round - 1);
            return;
        case ENatStep::kGiveUp:
            EnterClosed(NAT_ERR_RELAY_HANDSHAKE);
            return;
        case ENatStep::kRoundOver:
            return;
        case ENatStep::kListen:
            break;
    }
    uint8_t buf[2048];
    sockaddr_in from;
    int n = RecvOne(buf, sizeof buf, &from);
    if (n <= 0 || !FromRelay(from)) return;
    uint32_t w = WordOf(buf, static_cast<size_t>(n));
    // No address list is consulted here as in TickPunch, because FromRelay has already limited the
    // source to the relay.
    bool heartbeat = w == P2P_HEARTBEAT && n == NAT_P2P_HEARTBEAT_LEN;
    bool probeRsp = w == P2P_PROBE_RSP && ProbeFromPeer(buf, n);
    if (heartbeat || probeRsp) {
        // |from| is the relay, so it becomes the confirmed address: later traffic goes through it,
        // and GetConnectType reports the link as relayed.
        ConnectedBy(buf, heartbeat, from);
        return;
    }
    // The peer's probe is answered but does not establish the link on this side; that takes an
    // answer to the own probe or a heartbeat.
    if (w == P2P_PROBE && ProbeFromPeer(buf, n)) SendProbeRsp(from, buf, n);
}
