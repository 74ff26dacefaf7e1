// Peer connection once established: heartbeats, the reliable-UDP data path,
// events of the event I/O thread, closing, sleep and wake-up.
#include <arpa/inet.h>

#include <cstring>
#include <map>

#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/CPeerConnect.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/ezprint.h"

using namespace NatDgram;

namespace {
// Runs a link in two states, CONNECTED_STATUS and SLEEP_STATUS, each with its own tick function
// that does its set-up when m_tick is 0. While connected, OnEvent drains the socket and reports a
// bye, a sleep or a sign of life through atomic flags, which TickConnected turns into state
// changes. While asleep, the link is off the event thread and TickSleep reads the socket itself.
// Outgoing messages are queued by SafeUdpSend and leave later through SendPending; incoming slices
// are reassembled by RecvProcess. Close and wake-up failures are left as request flags for
// HandleRequests.
constexpr const char* kMod = "vaded";
constexpr int kSendBufSize = 90112;
// The room check works with 8192 bytes less than the real buffer, so a message it lets through
// should fit in PutData.
constexpr int kSendRoom = 81920;
constexpr int kHeartbeatTicks = 25;        // connected: every 5 s
constexpr int kSilentTicks = 150;          // connected: closed after 30 s without a sign of life
constexpr int kSleepHeartbeatTicks = 100;  // asleep: about every 4.5 s
constexpr int kSleepSilentTicks = 600;     // asleep: closed after about 27 s

std::atomic<CPeerConnect::CloseSaidByeHook> g_closeSaidBye{nullptr};
std::atomic<void*> g_closeSaidByeArg{nullptr};
}  // namespace

void CPeerConnect::SetCloseSaidByeHook(CloseSaidByeHook hook, void* arg) {
    // The argument goes in before the hook, so a closing link that loads the new hook finds its
    // argument already stored.
    g_closeSaidByeArg.store(arg);
    g_closeSaidBye.store(hook);
}

// Carries out requests that other methods leave in flags. A close request is looked at before
// m_abandon, and a sleep-capable link answers it by going to sleep. Returns true once FinishClosed
// has run, false while the link lives on, asleep or untouched.
bool CPeerConnect::HandleRequests() {
    if (m_closeReq.load() && m_sleepCapable.load()) {
        if (m_state.load() == CONNECTED_STATUS) {
            SendWordToConfirmed(P2P_SLEEP);
            // Says sleep five times in all, because a datagram can get lost. This blocks the
            // caller for 200 + 400 + 600 + 800 = 2000 ms.
            for (int waitMs : {200, 400, 600, 800}) {
                NatClock::SleepMs(waitMs);
                SendWordToConfirmed(P2P_SLEEP);
            }
            LeaveEventThread();
        }
        m_closeReq.store(0);
        if (m_state.load() != CLOSED_STATUS) {
            GoTo(SLEEP_STATUS);
        }
        return false;
    }
    if (m_closeReq.load()) {
        if (m_state.load() == CONNECTED_STATUS) {
            // Must be set before the bye goes out: OnEvent may receive the peer's answering bye at
            // once, and would otherwise take it for a close begun by the peer and reply again.
            m_closing.store(1);
            SendWordToConfirmed(P2P_BYE);
            if (CloseSaidByeHook hook = g_closeSaidBye.load()) hook(*this, g_closeSaidByeArg.load());
            LeaveEventThread();
        }
        m_closeReq.store(0);
        m_state.store(CLOSED_STATUS);
        FinishClosed();
        return true;
    }
    if (m_abandon.load()) {
        if (m_state.load() == SLEEP_STATUS) SendWordToConfirmed(P2P_BYE);
        m_abandon.store(0);
        m_state.store(CLOSED_STATUS);
        FinishClosed();
        return true;
    }
    return false;
}

void CPeerConnect::TickConnected() {
    // First tick of a connection. The callback runs before RegisterEvents, so the application
    // hears of the link before the event thread delivers data for it. m_notified is what WakeUp
    // waits for and what later entitles TickSleep to report the disconnect.
    if (m_tick == 0) {
        if (m_cb.connected) m_cb.connected(m_id.load());
        m_notified.store(1);
        RegisterEvents();
        m_peerClosed.store(0);
        m_peerAsleep.store(0);
        m_signOfLife.store(0);
        m_closing.store(0);
        m_lastLife = 0;
    }
    ++m_tick;
    if (m_tick % kHeartbeatTicks == 0) SendHeartbeat();
    // A bye wins over a sleep notice when both are pending; LeaveEventThread below clears the flag
    // left over.
    if (m_peerClosed.exchange(0)) {
        GoTo(CLOSED_STATUS);
    } else if (m_peerAsleep.exchange(0)) {
        GoTo(SLEEP_STATUS);
    } else {
        if (m_signOfLife.exchange(0)) m_lastLife = m_tick;
        if (m_lastLife > m_tick) m_lastLife = m_tick;
        // With the last sign of life seen at tick 40, the link closes at tick 190; with none at
        // all, at tick 150.
        if (m_tick - m_lastLife >= kSilentTicks) {
            ezInfoL(kMod, "CPeerConnect[%d]: no sign of life from the peer, closing\n", m_id.load());
            GoTo(CLOSED_STATUS);
        }
    }
    if (m_state.load() != CONNECTED_STATUS) LeaveEventThread();
}

void CPeerConnect::TickSleep() {
    if (m_tick == 0) {
        m_lastLife = 0;
        // The disconnect is reported once, and just for a link whose connection was reported. The
        // callback gets the old id, since the id changes right after it.
        if (m_notified.exchange(0)) {
            int old = m_id.load();
            if (m_cb.disconnected) m_cb.disconnected(old, 1);
            m_id.store(old + NAT_SLEEP_ID_STEP);
            g_rekey_countdown.store(10);
            // Queued slices and half-built messages do not survive sleep; the next connection
            // creates fresh helpers under the new id.
            DropSides();
            ezInfoL(kMod, "CPeerConnect[%d]: asleep, id now [%d]\n", old, m_id.load());
        }
    }
    ++m_tick;
    if (m_tick % kSleepHeartbeatTicks == 0) SendHeartbeat();
    uint8_t buf[4096];
    sockaddr_in from;
    sockaddr_in confirmed{};
    bool hasConfirmed = GetConfirmed(&confirmed);
    for (;;) {
        int n = RecvOne(buf, sizeof buf, &from);
        if (n <= 0) break;
        if (!hasConfirmed || !SameAddr(from, confirmed)) continue;  // only the peer's datagrams count
        uint32_t w = WordOf(buf, static_cast<size_t>(n));
        if (w == P2P_HEARTBEAT && n == NAT_P2P_HEARTBEAT_LEN) {
            m_lastLife = m_tick;
        } else if (w == P2P_DATA) {
            // Data means the peer still believes the link is connected, so it is told again. This
            // does not count as a sign of life; here a heartbeat of the exact length does.
            SendWordToConfirmed(P2P_SLEEP);
        } else if (w == P2P_WAKEUP) {
            SendWordToConfirmed(P2P_WAKEUP_RSP);
            GoTo(CONNECTED_STATUS);
            return;
        } else if (w == P2P_WAKEUP_RSP) {
            GoTo(CONNECTED_STATUS);
            return;
        } else if (w == P2P_BYE) {
            SendWordToConfirmed(P2P_BYE);
            m_state.store(CLOSED_STATUS);
            return;
        }
    }
    if (m_lastLife > m_tick) m_lastLife = m_tick;
    if (m_tick - m_lastLife >= kSleepSilentTicks) m_state.store(CLOSED_STATUS);
}

// Sends the wake-up and polls; the answer is received by TickSleep, so this must not run on the
// thread that ticks. It gives up after at most 100 + 100 + 200 + 300 + 400 + 500 = 1600 ms, and
// then leaves the closing to HandleRequests through m_abandon.
int CPeerConnect::WakeUp() {
    SendWordToConfirmed(P2P_WAKEUP);
    NatClock::SleepMs(100);
    for (int i = 1; i <= 5; ++i) {
        if (m_state.load() == CONNECTED_STATUS && m_notified.load()) return 0;
        SendWordToConfirmed(P2P_WAKEUP);
        NatClock::SleepMs(100 * i);
    }
    // The answer may have come during the last wait.
    if (m_state.load() == CONNECTED_STATUS && m_notified.load()) return 0;
    m_abandon.store(1);
    return -1;
}

// ---- event I/O thread ----

void CPeerConnect::RegisterEvents() {
    if (!m_sock) return;
    int id = m_id.load();
    CEventIOThread::Instance().AddEvent(id, m_sock->GetSocket());
    CEventIOThread::Instance().EnQueueTime(id, CEventIOThread::MIN_TIME_INTERVAL);
    // Remembers the id used here, because TickSleep changes m_id and the removal must name the
    // registered one. Zero stands for not registered, which makes a second UnregisterEvents
    // harmless.
    m_registeredId = id;
}

void CPeerConnect::LeaveEventThread() {
    // Unregistering comes first; otherwise a further event could set the flags again after they
    // were cleared.
    UnregisterEvents();
    m_peerClosed.store(0);
    m_peerAsleep.store(0);
    m_signOfLife.store(0);
}

void CPeerConnect::UnregisterEvents() {
    if (m_registeredId == 0) return;
    CEventIOThread::Instance().DelEvent(m_registeredId);
    CEventIOThread::Instance().DelTimer(m_registeredId);
    m_registeredId = 0;
}

int CPeerConnect::OnEvent(int type) {
    if (type == EVENT_READABLE && m_state.load() == CONNECTED_STATUS) {
        uint8_t buf[4096];
        sockaddr_in from;
        sockaddr_in confirmed{};
        bool hasConfirmed = GetConfirmed(&confirmed);
        for (;;) {
            int n = RecvOne(buf, sizeof buf, &from);
            if (n <= 0) break;
            uint32_t w = WordOf(buf, static_cast<size_t>(n));
            // Probes are handled ahead of the address check, so one from an address other than the
            // confirmed one still gets its answer if ProbeFromPeer accepts it.
            if (w == P2P_PROBE) {
                if (ProbeFromPeer(buf, n)) SendProbeRsp(from, buf, n);
                continue;
            }
            if (!hasConfirmed || !SameAddr(from, confirmed)) continue;  // only the peer's datagrams count
            if (w == P2P_HEARTBEAT) {
                if (n == NAT_P2P_HEARTBEAT_LEN) m_signOfLife.store(1);
            } else if (w == P2P_PROBE_RSP) {
                // late answer to a probe
            } else if (w == P2P_DATA) {
                RecvProcess(buf + NAT_P2P_HEADER_LEN, n - static_cast<int>(NAT_P2P_HEADER_LEN));
                m_signOfLife.store(1);
            } else if (w == P2P_BYE) {
                // Once our own close has said bye, the peer's is its answer.
                if (!m_peerClosed.load() && !m_closing.load()) {
                    SendWordToConfirmed(P2P_BYE);
                    m_peerClosed.store(1);
                }
            } else if (w == P2P_SLEEP) {
                // The peer repeats its sleep notice; the flag limits the answers to one until
                // TickConnected takes it.
                if (!m_peerAsleep.load()) {
                    SendWordToConfirmed(P2P_SLEEP);
                    m_peerAsleep.store(1);
                }
            } else if (w == P2P_WAKEUP) {
                // The link is already awake here, so the answer is repeated without a state
                // change, in case the earlier one was lost.
                SendWordToConfirmed(P2P_WAKEUP_RSP);
            } else {
                EZ_WHERE(kMod);
            }
        }
    }
    // Reached for other event types too, not just readable ones, so acks and due slices go out
    // even when nothing arrives.
    if (!m_peerClosed.load() && !m_peerAsleep.load()) SendPending();
    return 0;
}

void CPeerConnect::SendPending() {
    if (std::shared_ptr<UdpSafeRecvHelper> r = RecvSide(false)) {
        int len = 0;
        while (const uint8_t* ack = r->GetAck(&len)) Send(ack, len);
    }
    if (std::shared_ptr<CUdpSafeSendHelper> s = SendSide(false)) {
        std::map<const uint8_t*, int> due;
        s->GetSlices(due, NatClock::NowMs32());
        for (const auto& [p, len] : due) Send(p, len);
    }
}

std::shared_ptr<CUdpSafeSendHelper> CPeerConnect::SendSide(bool create) {
    CGuard g(m_sideLock);
    if (!m_sendSide && create) {
        m_sendSide = std::make_shared<CUdpSafeSendHelper>(m_id.load());
        m_sendSide->SetMTUSize(m_sliceSize);
        m_sendSide->SetBufSize(kSendBufSize);
        ezInfoL(kMod, "CPeerConnect[%d]: send buffer size [%d]\n", m_id.load(), m_sendSide->GetBufSize());
    }
    return m_sendSide;
}

std::shared_ptr<UdpSafeRecvHelper> CPeerConnect::RecvSide(bool create) {
    CGuard g(m_sideLock);
    if (!m_recvSide && create) m_recvSide = std::make_shared<UdpSafeRecvHelper>();
    return m_recvSide;
}

void CPeerConnect::DropSides() {
    // Declared before the guard, so they are destroyed after it: the helpers are released with
    // m_sideLock already free. A caller still holding a shared pointer keeps its helper alive.
    std::shared_ptr<CUdpSafeSendHelper> s;
    std::shared_ptr<UdpSafeRecvHelper> r;
    CGuard g(m_sideLock);
    s.swap(m_sendSide);
    r.swap(m_recvSide);
}

// ---- data ----

int CPeerConnect::Send(const uint8_t* data, int len) {
    if (m_state.load() != CONNECTED_STATUS) return -1;
    if (len < 0 || len > static_cast<int>(NAT_P2P_MAX_PAYLOAD)) {
        ezErrorL(kMod, "<ERROR>:len[%d] > 1500 failed...\n", len);
        return -1;
    }
    sockaddr_in to{};
    if (!GetConfirmed(&to) || !m_sock) return -1;
    uint8_t dg[NAT_P2P_HEADER_LEN + NAT_P2P_MAX_PAYLOAD];
    size_t n = BuildP2PData(dg, sizeof dg, data, static_cast<size_t>(len));
    if (n == 0) return -1;
    int ret = m_sock->SendTo(dg, static_cast<int>(n), to);
    if (ret <= 0) ezErrorL(kMod, "CPeerConnect::Send.........failed ret =%d\n", ret);
    return ret;
}

// Returns len when the message is queued, 0 when there is no room for now and the caller may
// retry, and -1 when it is refused or the link is being closed.
int CPeerConnect::SafeUdpSend(const uint8_t* data, int len, int startFlag, int endFlag) {
    int state = m_state.load();
    if (state != CONNECTED_STATUS) {
        ezErrorL(kMod, "<ERROR>: <m_curStatus[%d]!= CONNECTED_STATUS...\n", state);
        return -1;
    }
    if (len > ZVIP_MAX_MESSAGE) {
        ezErrorL(kMod, "<ERROR>:len[%d] > [%d] failed...\n", len, ZVIP_MAX_MESSAGE);
        return -1;
    }
    if (!data || len < 0) return -1;
    std::shared_ptr<CUdpSafeSendHelper> s = SendSide(true);
    int q = s->GetQueueSize();
    // Counts each queued slice as full size plus 12 bytes. With a slice size of 1000 and 80 slices
    // queued, 81920 - 80 * 1012 leaves 960, so 960 bytes are accepted and 961 give 0.
    if (kSendRoom - q * (m_sliceSize + 12) < len) return 0;
    int put = s->PutData(data, len, startFlag, endFlag);
    if (put == len) {
        CEventIOThread::Instance().TouchOnce(m_id.load());
        return len;
    }
    // The room check should have prevented this. A message cut short would
    // stall the peer's reassembly for good, so the link is closed.
    ezErrorL(kMod, ":BUG:BUG:BUG: Headlength= [%d]...\n", ZVIP_HEADER_LEN);
    ezErrorL(kMod, ":BUG:BUG:BUG: EmptySize = [%d]...\n", kSendRoom - q * (m_sliceSize + 12));
    ezErrorL(kMod, "<ERROR>:BUG:BUG:BUG: putSize[%d] != len[%d] failed...\n", put, len);
    ezErrorL(kMod, "<ERROR>:BUG:BUG:BUG: queueSize1[%d],queueSize1[%d],slicesize[%d] failed...\n", q,
             s->GetQueueSize(), m_sliceSize);
    // Cleared before the request is raised, or HandleRequests could take the sleep branch instead
    // of closing.
    m_sleepCapable.store(0);
    m_closeReq.store(1);
    return -1;
}

int CPeerConnect::RecvProcess(const uint8_t* data, int len) {
    int id = m_id.load();
    // Payload that is not a slice bypasses reassembly and goes to the application as it came.
    if (len < ZVIP_HEADER_LEN || !IsZvipSlice(data, len)) {
        if (m_cb.received) m_cb.received(id, reinterpret_cast<const char*>(data), len);
        return 0;
    }
    uint8_t flags = data[9];
    if (len == ZVIP_HEADER_LEN && (flags & ZVIP_FLAG_ACK)) {
        // An ack does not create a send side: without one, nothing is waiting to be acknowledged.
        std::shared_ptr<CUdpSafeSendHelper> s = SendSide(false);
        if (!s) {
            ezErrorL(kMod, "<ERROR>:RecvProcess m_pUdpSafeSendHelper=NULL");
            return -1;
        }
        s->OnAck(GetLE32(data + 4), data[8]);
        return 0;
    }
    if (flags & ZVIP_FLAG_DATA) {
        std::shared_ptr<UdpSafeRecvHelper> r = RecvSide(true);
        r->PutSlice(data, len);
        int mlen = 0;
        // One slice can complete several messages, so this loops until none is left. They are
        // taken out even when no callback is set.
        while (const uint8_t* msg = r->GetData(&mlen))
            if (m_cb.received) m_cb.received(id, reinterpret_cast<const char*>(msg), mlen);
        return 0;
    }
    ezErrorL(kMod, "<ERROR>:RecvProcess Invalid Date Head");
    return 0;
}
