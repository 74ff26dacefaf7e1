/*
 * Manages peer connections that are set up with the help of a NAT server. Init fetches the server
 * list, tests the NAT type and starts a manager thread, which registers this process under its
 * UUID, accepts incoming connect requests, re-keys connections whose id changed and deletes closed
 * ones. Connect, SafeSend and Close run on the callers' threads and find connections by id in
 * m_connects. m_mapLock guards that map, m_cfgLock guards the configuration, and a reference count
 * keeps a connection alive while a caller uses it.
 */
#include "sdk/net/nat/CConnectManager.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatQuerySocket.h"
#include "sdk/net/nat/NatStop.h"
#include "sdk/net/nat/NatTypeTest.h"
#include "sdk/net/nat/ezprint.h"

using namespace NatDgram;

// At 1, Connect first tries to wake a sleeping connection to the same device before it builds a
// new one.
std::atomic<int> g_is_cache_enable{1};
// While above 0, the manager thread checks for changed ids at every tick and lowers this by one,
// instead of checking at every 20th tick.
std::atomic<int> g_rekey_countdown{0};

namespace {

constexpr const char* kMod = "vaded";
constexpr int kServerListLimitMs = 6000;
constexpr uint64_t kServerListResendMs = 500;
constexpr int kConnectLimitMs = 20000;
constexpr int kReapEvery = 200;
constexpr int kReKeyEvery = 20;
// Length of one manager tick. The reaper's 200 ticks are thus about 10 seconds and the re-key
// check's 20 ticks about one second.
constexpr int kTickMs = 50;
constexpr int kReapMax = 256;
constexpr int kReRegisterS = 30;

// Cuts a text that is too long and ends |dst| with a NUL in every case but a null or zero-sized
// buffer; a null |src| gives an empty text.
void CopyText(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

int64_t NowS() {
    return static_cast<int64_t>(NatClock::NowMs() / 1000);
}

}  // namespace

CConnectManager& CConnectManager::Instance() {
    // Never deleted, so threads still running at process exit can go on using the manager.
    static CConnectManager* m = new CConnectManager;
    return *m;
}

CConnectManager::CConnectManager() : CThread("CNatManager", 10, 0, 0) {}

void CConnectManager::SetServerPorts(const SNatServerPorts& ports) {
    CGuard g(m_cfgLock);
    m_ports = ports;
}

SNatServerPorts CConnectManager::GetServerPorts() {
    CGuard g(m_cfgLock);
    return m_ports;
}

int CConnectManager::GetServerCount() {
    CGuard g(m_cfgLock);
    return m_serverCount;
}

void CConnectManager::GetOwnUuid(char* out, size_t size) {
    CGuard g(m_cfgLock);
    CopyText(out, size, m_ownUuid);
}

int CConnectManager::GetConnectCount() {
    CGuard g(m_mapLock);
    return static_cast<int>(m_connects.size());
}

int CConnectManager::GetRanduuid(char* buf, int size, int clientKind) {
    // The size must be exactly 100, the length of the UUID buffers in this code; another size is
    // refused and the buffer left untouched.
    if (!buf || size != 100) return -1;
    const char* kind = clientKind == 2 ? "PhoneClient" : clientKind == 1 ? "IEClient" : "DevClient";
    // Only the low 32 bits of the clock are used, and %04u sets a least width, not a limit. With
    // the clock at 123456 and random values 7 and 42, the text ends in 12345600070042.
    auto ms = static_cast<unsigned>(NatClock::NowMs() & 0xFFFFFFFFu);
    int n = snprintf(buf, static_cast<size_t>(size), "%s-%s-%04u%04u", "!zvnatuuid", kind, ms,
                     static_cast<unsigned>(rand() % 10000));
    if (n > 0 && n < size)
        snprintf(buf + n, static_cast<size_t>(size - n), "%04u", static_cast<unsigned>(rand() % 10000));
    return 0;
}

// ---- initialisation ----

int CConnectManager::Init(const char* serverIp, int port, const char* uuid, int localPort,
                          const jx_nat_callbacks* cb, int clientKind) {
    ezInfoL(kMod, "CConnectManager::Init()\n");
    // A second Init is refused until DeInit has cleared the flag. The flag is set again only near
    // the end, so other calls are turned away while the steps below run, which can take seconds.
    if (m_initFlag.load() == 1) return -1;
    if (!serverIp) return -2;
    int a = 0, b = 0, c = 0, d = 0;
    sockaddr_in probe{};
    // Both checks are needed: sscanf supplies the first number, which must not be 0 or 255, while
    // MakeSockAddr rejects texts that merely begin like an address.
    if (sscanf(serverIp, "%d.%d.%d.%d", &a, &b, &c, &d) != 4 || a == 0 || a == 255 ||
        MakeSockAddr(serverIp, 0, &probe) != 0)
        return -3;
    SNatServerPorts ports = GetServerPorts();
    // Either the list port or the registration port is accepted, but the value only passes this
    // check; later steps use the configured ports.
    if (port != ports.serverList && port != ports.reg) return -4;
    {
        CGuard g(m_cfgLock);
        CopyText(m_serverIp, sizeof m_serverIp, serverIp);
        m_regPort = ports.reg;
        MakeSockAddr(m_serverIp, m_regPort, &m_regAddr);
    }
    // A previous run of the manager thread ends before this one starts.
    StopThread(1);

    if (GetServerList(serverIp, kServerListLimitMs) != 0) {
        if (NatStopRequested()) return kStopped;
        ezErrorL(kMod, "CConnectManager failed =====GetServerList Timeout>>>\n");
        return -9;
    }
    // The list is copied out so that the NAT test, which waits on the network, runs without
    // holding m_cfgLock.
    std::vector<std::string> servers;
    {
        CGuard g(m_cfgLock);
        for (int i = 0; i < m_serverCount; ++i) servers.emplace_back(m_serverList[i]);
    }
    // The user stops: no NAT-type test (seconds of waits).
    if (NatStopRequested()) return kStopped;
    int natType;
    // The test needs at least two servers. With fewer, the type is stored as -2 and start-up goes
    // on.
    if (servers.size() < 2) {
        natType = -2;
        ezInfoL(kMod, "please check the nat_test server!\n");
    } else {
        std::vector<const char*> texts;
        for (const std::string& s : servers) texts.push_back(s.c_str());
        natType = NatTypeTest(serverIp, texts.data(), static_cast<int>(texts.size()), ports.reg, ports.test,
                              ports.testAnswer);
        static const char* const kNames[] = {"radovuza-NAT type:Symmetric", "radovuza-NAT type:Full cone",
                                             "radovuza-NAT type:Address-Restricted cone",
                                             "radovuza-NAT type:Port-Restricted cone"};
        if (natType >= 0 && natType <= 3)
            ezInfoL(kMod, "%s\n", kNames[natType]);
        else
            ezInfoL(kMod, "please check the nat_test server!\n");
    }
    // The user stopped during the test: no start on a guess.
    if (NatStopRequested()) return kStopped;
    m_natType.store(natType);

    // Without a UUID the process gets a random one and does not register, so it takes no incoming
    // requests and only connects out. The server status is set to 1 at once because no
    // registration answer will come to set it, and Connect requires it.
    if (!uuid || !*uuid) {
        char id[100];
        GetRanduuid(id, sizeof id, clientKind);
        {
            CGuard g(m_cfgLock);
            CopyText(m_ownUuid, sizeof m_ownUuid, id);
            m_localPort = localPort;
            m_cb = cb ? *cb : jx_nat_callbacks{};
        }
        m_serverStatus.store(1);
        m_initFlag.store(1);
        ezInfoL(kMod, "m_initFlag[%d], m_serverStatus[%d]   CConnectManager success\n", 1, 1);
        m_regState.store(REG_UNREGISTERED);
        CEventIOThread::Instance().SetContextSource(this);
        CreateThread();
        return 0;
    }
    // A given UUID leads to registration, which client kinds 1 and 2 may not do.
    if (clientKind == 1 || clientKind == 2) return -10;
    {
        CGuard g(m_cfgLock);
        CopyText(m_ownUuid, sizeof m_ownUuid, uuid);
        m_localPort = localPort;
        m_cb = cb ? *cb : jx_nat_callbacks{};
    }
    // Tick 0 makes the manager thread send the registration on its first round.
    m_regTick = 0;
    m_unanswered = 0;
    m_serverStatus.store(0);  // until the first registration answer
    m_regState.store(REG_REGISTERING);
    // A socket left from an earlier run is used again, and |localPort| then has no effect on it.
    if (!m_sock) {
        m_sock = new CUdpSender(localPort);
        if (!m_sock->IsInit()) {
            ezErrorL(kMod, "create udpSender failed,exit ...\n");
            EZ_WHERE(kMod);
            delete m_sock;
            m_sock = nullptr;
            return -1;
        }
    }
    // The event thread gets its source of connections before the manager thread can create one.
    CEventIOThread::Instance().SetContextSource(this);
    CreateThread();
    m_initFlag.store(1);
    return 0;
}

int CConnectManager::GetServerList(const char* ip, int limitMs) {
    std::unique_ptr<CUdpSender> sock = NatOpenQuerySocket();
    if (!sock) return -1;
    sockaddr_in to{};
    if (MakeSockAddr(ip, GetServerPorts().serverList, &to) != 0) return -1;
    uint8_t req[NAT_SEVLIST_REQ_LEN];
    BuildWordOnly(req, sizeof req, SEVLIST_REQ);
    int result = -1;
    uint8_t buf[2048];
    // The request goes out every half second until the limit; between sends
    // the socket is waited on, so an answer is read as it comes. The user's
    // stop request (its shut-down) ends the wait at once.
    const uint64_t start = NatClock::NowMs();
    const uint64_t end = start + static_cast<uint64_t>(limitMs > 0 ? limitMs : 0);
    uint64_t nextSend = start;
    while (result != 0) {
        const uint64_t now = NatClock::NowMs();
        if (now >= end) break;
        if (now >= nextSend) {
            sock->SendTo(req, sizeof req, to);
            // Adding to the planned time rather than to |now| keeps the sends on a fixed grid: 0,
            // 500 and so on to 5500 for a limit of 6000, at most 12 sends, since the limit is
            // tested first.
            nextSend += kServerListResendMs;
            continue;
        }
        // Waits until the next send or the limit, whichever is nearer. The difference cannot be
        // negative, as both times were found to lie after |now|.
        const int ready =
            NatWaitReadable(sock->GetSocket(), static_cast<int64_t>(std::min(nextSend, end) - now));
        if (ready < 0) {
            ezInfoL(kMod, "GetServerList: given up, the user stops\n");
            break;
        }
        if (ready == 0) continue;
        // Reads all datagrams that are waiting, so a foreign or malformed one does not hide a good
        // answer behind it.
        for (;;) {
            sockaddr_in from{};
            int n = sock->RecvFrom(buf, sizeof buf, &from);
            if (n <= 0) break;
            // Only the server asked may answer.
            if (from.sin_addr.s_addr != to.sin_addr.s_addr || from.sin_port != to.sin_port) continue;
            // The count is bounded by what the datagram holds.
            SServerList list;
            if (!ReadServerList(buf, static_cast<size_t>(n), SEVLIST_RSP, &list)) continue;
            CGuard g(m_cfgLock);
            for (int i = 0; i < list.count; ++i)
                CopyText(m_serverList[i], sizeof m_serverList[i], list.addr[i]);
            m_serverCount = list.count;
            result = 0;
            break;
        }
    }
    ezInfoL(kMod, "wait===SEVLIST_RSP result[%d]\n", result);
    return result;
}

// ---- manager thread ----

void CConnectManager::ThreadProc() {
    m_loop = 0;
    {
        std::lock_guard<std::mutex> g(m_wakeLock);
        m_wakeAsked = false;  // a wake meant for an earlier run
    }
    while (IsRunning()) {
        // Runs before the increment, so the first round already reaps, while ReKey below sees the
        // count after the increment. The skip calculation further down depends on this order.
        if (m_loop % kReapEvery == 0) Reap();
        ++m_loop;
        ReKey();
        TickRegistration();
        // Every tick reads the manager socket while a registration runs, and
        // re-keys while a connection has gone to sleep. Otherwise (a client
        // that does not register) only the re-key check every 20 ticks and
        // the reaper every 200 have work: the ticks between are passed over
        // in one wait, which a stop cuts short.
        int ticks = 1;
        const bool reads = m_sock && m_regState.load() != REG_UNREGISTERED;
        if (!reads && g_rekey_countdown.load() == 0) {
            // With m_loop at 1, |next| stops at 19, because the following round raises it to 20
            // and re-keys: 19 ticks pass in one wait. At 200 it stops at once, because the
            // following round must reap before its increment.
            int next = m_loop;  // the next tick's count before its increment
            while ((next + 1) % kReKeyEvery != 0 && next % kReapEvery != 0) ++next;
            ticks = next - m_loop + 1;
        }
        WaitTicks(ticks);
        // The ticks passed over are counted here, and the round's own increment adds the last one,
        // so the count stays in step with time.
        m_loop += ticks - 1;
    }
}

void CConnectManager::WaitTicks(int ticks) {
    std::unique_lock<std::mutex> l(m_wakeLock);
    // The predicate is tested under the lock before waiting, so a wake that came just earlier is
    // not lost, and a spurious wake-up does not end the wait.
    m_wake.wait_for(l, NatClock::ToReal(static_cast<int64_t>(ticks) * kTickMs),
                    [&] { return m_wakeAsked || !IsRunning(); });
    m_wakeAsked = false;
}

void CConnectManager::StopThread(int wait) {
    // The stop is requested before the wake, so the thread finds IsRunning() false when it leaves
    // its wait. With |wait| at 0 the thread may still be finishing when this returns.
    DestroyThread(0);
    {
        std::lock_guard<std::mutex> g(m_wakeLock);
        m_wakeAsked = true;
    }
    m_wake.notify_all();
    if (wait) DestroyThread(1);
}

void CConnectManager::Reap() {
    // Works in two steps: keys are collected under the lock and the objects deleted outside it. A
    // delete waits for other holders, and a holder may itself need m_mapLock, so deleting under
    // the lock could block both for good.
    std::vector<int> dead;
    {
        CGuard g(m_mapLock);
        for (const auto& [key, c] : m_connects) {
            if (c->GetState() == CLOSED_STATUS) dead.push_back(key);
            // At most 256 connections go in one pass; the rest wait for the next.
            if (dead.size() >= static_cast<size_t>(kReapMax)) break;
        }
    }
    for (int key : dead) {
        CPeerConnect* c = nullptr;
        {
            CGuard g(m_mapLock);
            auto it = m_connects.find(key);
            if (it == m_connects.end()) continue;
            c = it->second;
            // Once out of the map the connection can gain no new holders through GetConnect, so
            // the wait in the delete below can end.
            m_connects.erase(it);
        }
        delete c;  // waits until no holder is left
    }
}

void CConnectManager::ReKey() {
    int countdown = g_rekey_countdown.load();
    if (countdown > 0) {
        g_rekey_countdown.store(countdown - 1);
    } else if (m_loop % kReKeyEvery != 0) {
        return;
    }
    CGuard g(m_mapLock);
    // Looks for an entry whose key no longer equals the connection's id and moves it. The erase
    // invalidates the iterator, so the function returns after one move and further entries wait
    // for later calls.
    for (auto it = m_connects.begin(); it != m_connects.end(); ++it) {
        int id = it->second->GetId();
        if (it->first != id) {
            CPeerConnect* c = it->second;
            m_connects.erase(it);
            m_connects[id] = c;
            return;
        }
    }
}

void CConnectManager::TickRegistration() {
    int state = m_regState.load();
    // Leaves at once for a client without registration. Otherwise each call does one small step
    // and does not loop, so reaping and re-keying keep their turn.
    if (state == REG_UNREGISTERED || !m_sock) return;
    uint8_t buf[2048];
    sockaddr_in regAddr;
    {
        CGuard g(m_cfgLock);
        regAddr = m_regAddr;
    }
    if (state == REG_REGISTERING) {
        // Tick 0 sends one request, and the count then runs up to 600 before the next, about 30
        // seconds at 50 ms a tick.
        if (m_regTick == 0) {
            char uuid[100];
            GetOwnUuid(uuid, sizeof uuid);
            uint8_t req[NAT_UUID_FIELD_LEN + 13];
            size_t len = BuildRegisterReq(req, sizeof req, uuid, static_cast<uint32_t>(time(nullptr)),
                                          m_natType.load());
            m_sock->SendTo(req, static_cast<int>(len), regAddr);
            m_regTick = 1;
            return;
        }
        // The answer is awaited only during the first 99 ticks, about 5 seconds. An answer counts
        // only if it comes from the address and port the request went to.
        if (m_regTick < 100) {
            sockaddr_in from{};
            int n = m_sock->RecvFrom(buf, sizeof buf, &from);
            if (n > 0 && from.sin_addr.s_addr == regAddr.sin_addr.s_addr &&
                from.sin_port == regAddr.sin_port && IsWord(buf, static_cast<size_t>(n), REGISTER_RSP)) {
                m_regState.store(REG_REGISTERED);
                // This answer is what allows Connect in a process that registers.
                m_serverStatus.store(1);
                m_lastRegAnswerS = NowS();
                m_unanswered = 0;
                m_regTick = 0;
                return;
            }
        }
        ++m_regTick;
        if (m_regTick >= 600) {
            m_regTick = 0;
            // The test comes before the increment, so the status falls to 0 at the seventh
            // unanswered round in a row, after about three and a half minutes. Until then a lost
            // answer does not stop Connect.
            if (m_unanswered >= 6) m_serverStatus.store(0);
            ++m_unanswered;
        }
        return;
    }
    // Registered.
    ++m_regTick;
    // The registration is renewed 30 seconds after the last answer. The server status stays at 1
    // meanwhile, and the request goes out on the next tick.
    if (NowS() - m_lastRegAnswerS >= kReRegisterS) {
        m_regState.store(REG_REGISTERING);
        m_regTick = 0;
        return;
    }
    sockaddr_in from{};
    int n = m_sock->RecvFrom(buf, sizeof buf, &from);
    if (n <= 0) return;
    // Connect requests are taken from the registration server only.
    if (from.sin_addr.s_addr != regAddr.sin_addr.s_addr || from.sin_port != regAddr.sin_port) return;
    if (IsWord(buf, static_cast<size_t>(n), CONNECT_REQ)) OnIncomingConnectReq(buf, n);
}

void CConnectManager::OnIncomingConnectReq(const uint8_t* p, int len) {
    SConnectReq q{};
    if (!ParseConnectReq(p, static_cast<size_t>(len), &q)) return;
    char own[100];
    GetOwnUuid(own, sizeof own);
    // The destination field holds up to 95 characters of the UUID.
    if (strncmp(q.destUuid, own, sizeof q.destUuid - 1) != 0) return;
    {
        CGuard g(m_mapLock);
        // A repeated request from a peer already known by its outside address and port prods the
        // existing connection instead of creating a second one. Closed connections do not count,
        // so that peer can connect anew.
        for (const auto& [key, c] : m_connects) {
            char ip[32];
            int port = 0;
            c->GetPeerWan(ip, sizeof ip, &port);
            if (strcmp(ip, q.wanIp) == 0 && port == q.wanPort && c->GetState() != CLOSED_STATUS) {
                c->ReRequest();
                return;
            }
        }
    }
    ezInfoL(kMod, "==================>limit_status = %x\n", static_cast<unsigned>(q.limitStatus));
    char serverIp[32];
    jx_nat_callbacks cb;
    int regPort;
    {
        // Copied under the lock so that the connection is built from one consistent configuration
        // without holding m_cfgLock.
        CGuard g(m_cfgLock);
        CopyText(serverIp, sizeof serverIp, m_serverIp);
        cb = m_cb;
        regPort = m_regPort;
    }
    int id = m_nextId.fetch_add(1);
    auto* c = new CPeerConnect(id, CPeerConnect::TYPE_ANSWERING, serverIp, regPort, cb, m_sliceSize.load());
    c->SetPeer(q.serial, q.wanIp, q.wanPort, q.localIps, q.localPort);
    c->SetRelay(q.relayIp, q.relayPort);
    c->SetLimitStatus(q.limitStatus);
    AddConnect(id, c);
    // A connection that fails to start is only closed here. It is already in the map, and Reap
    // deletes it from there.
    if (c->Start(own, q.uuid, q.skip) != 0) c->Close();
}

void CConnectManager::AddConnect(int id, CPeerConnect* c) {
    CGuard g(m_mapLock);
    m_connects[id] = c;
}

// ---- connections ----

CPeerConnect* CConnectManager::GetConnect(int id) {
    CGuard g(m_mapLock);
    auto it = m_connects.find(id);
    // The key alone is not enough: a connection whose id has changed can still sit under its old
    // key, and the old id must no longer find it.
    if (it != m_connects.end() && it->second->GetId() == id) {
        // The reference is taken while m_mapLock is held, so Reap cannot remove and delete the
        // connection in between. The caller gives it back with Release.
        it->second->AddRef();
        return it->second;
    }
    // An id that changed (sleep) may not be re-keyed yet.
    for (const auto& [key, c] : m_connects) {
        if (c->GetId() == id) {
            c->AddRef();
            return c;
        }
    }
    return nullptr;
}

CEventContext* CConnectManager::AcquireContext(int id) {
    // Hands the event thread a counted connection, or null; ReleaseContext gives that reference
    // back.
    return GetConnect(id);
}

void CConnectManager::ReleaseContext(int, CEventContext* ctx) {
    if (ctx) static_cast<CPeerConnect*>(ctx)->Release();
}

CPeerConnect* CConnectManager::FindSleeping(const char* uuid) {
    CGuard g(m_mapLock);
    for (const auto& [key, c] : m_connects) {
        if (c->GetState() != SLEEP_STATUS) continue;
        char peer[100];
        c->GetPeerUuid(peer, sizeof peer);
        if (strcmp(peer, uuid) == 0) {
            // Found and counted under one lock, as in GetConnect; the caller must release it.
            c->AddRef();
            return c;
        }
    }
    return nullptr;
}

int CConnectManager::Connect(const char* destUuid) {
    // Held for the whole call, so connects run one after another and a second caller may wait for
    // all of the first one's attempt.
    CGuard lock(m_connectLock);
    if (m_initFlag.load() != 1 || m_serverStatus.load() != 1 || !destUuid || !*destUuid) return -1;
    if (g_is_cache_enable.load() == 1) {
        if (CPeerConnect* s = FindSleeping(destUuid)) {
            int rc = s->WakeUp();
            // Read after WakeUp because the id of a sleeping connection can change; the caller
            // must use the id returned here from now on.
            int id = s->GetId();
            s->Release();
            if (rc == 0) {
                ezInfoL(kMod, "=====wakeup success=======>\n");
                return id;
            }
            // A failed wake-up is not an error for the caller; a new connection is tried below.
            ezInfoL(kMod, "=====wakeup failed=======>\n");
        }
    }
    dev_natinfo info{};
    if (GetUUIDSvrAddr(destUuid, &info) != 0) {
        ezErrorL(kMod, "GetUUIDSvrAddr failed ==>>dest_uuid[%s]\n", destUuid);
        EZ_WHERE(kMod);
        return -8;
    }
    int skip = NatSkipFlag(m_natType.load(), info.natType);
    m_connectOption.load();  // read as the connection is set up; the decision does not depend on it
    char serverIp[INET_ADDRSTRLEN] = {};
    // The connection uses the server address and port looked up for this device, which need not be
    // the server given to Init.
    inet_ntop(AF_INET, &info.ip, serverIp, sizeof serverIp);
    char own[100];
    jx_nat_callbacks cb;
    {
        CGuard g(m_cfgLock);
        CopyText(own, sizeof own, m_ownUuid);
        cb = m_cb;
    }
    int id = m_nextId.fetch_add(1);
    auto* c =
        new CPeerConnect(id, CPeerConnect::TYPE_REQUESTING, serverIp, info.port, cb, m_sliceSize.load());
    // A reference for the waiting loop below. Without it Reap could delete the connection as soon
    // as it closed, while its state and error are still being read. Every way out of this function
    // from here on releases it.
    c->AddRef();
    // In the map from the start, so that the event thread finds the
    // connection as soon as it is connected.
    AddConnect(id, c);
    if (c->Start(own, destUuid, skip) != 0) {
        c->Close();
        c->Release();
        return -1;
    }
    uint64_t deadline = NatClock::NowMs() + kConnectLimitMs;
    // Looks at the state every 100 ms until it is connected, closed or out of time. The state is
    // read before the deadline is tested, so a connection that succeeds at the last moment still
    // counts.
    for (;;) {
        int state = c->GetState();
        if (state == CONNECTED_STATUS) {
            int cid = c->GetId();
            c->Release();
            return cid;
        }
        if (state == CLOSED_STATUS) {
            // The error is read before Close and Release, as the connection may be gone after
            // them. It is also this function's return value.
            int err = c->GetError();
            if (err == NAT_ERR_UNREACHABLE) EraseOfflineUUIDFromMap(destUuid);
            c->Close();
            c->Release();
            return err;
        }
        if (NatClock::NowMs() >= deadline) {
            // Returns -100 when the 20 seconds are over. Close leaves the connection to Reap,
            // which deletes it once its state is closed.
            c->Close();
            c->Release();
            return -100;
        }
        // The library is shutting down: the connect is given up at once.
        if (m_initFlag.load() != 1) {
            c->Close();
            c->Release();
            return -1;
        }
        NatClock::SleepMs(100);
    }
}

int CConnectManager::SafeSend(int id, const uint8_t* data, int len, int startFlag, int endFlag) {
    // Before Init and after DeInit this returns 0 without sending, while an unknown id gives -1.
    if (m_initFlag.load() != 1) return 0;
    CPeerConnect* c = GetConnect(id);
    if (!c) {
        ezErrorL(kMod, "SafeSend failed pConnect == NULL\n");
        return -1;
    }
    int rc = c->SafeUdpSend(data, len, startFlag, endFlag);
    // The send runs without m_mapLock, so a slow one does not hold up other connections; the
    // reference keeps this one alive meanwhile.
    c->Release();
    return rc;
}

int CConnectManager::Close(int id) {
    if (m_initFlag.load() != 1) return 0;
    CPeerConnect* c = GetConnect(id);
    if (!c) return -1;
    // Only closes the connection; the manager thread takes it out of the map and deletes it later.
    c->Close();
    c->Release();
    return 0;
}

int CConnectManager::GetConnectType(int id, int* out) {
    // Set before any check, so the caller reads 0 and not an old value when the call returns
    // early.
    if (out) *out = 0;
    if (m_initFlag.load() != 1) return 0;
    CPeerConnect* c = GetConnect(id);
    if (!c) {
        ezErrorL(kMod, "GetConnectType failed pConnect == NULL\n");
        return -1;
    }
    int rc = c->GetConnectType(out);
    c->Release();
    return rc;
}

int CConnectManager::GetServerStatus() {
    return m_initFlag.load() == 1 ? m_serverStatus.load() : -1;
}

int CConnectManager::DeInit() {
    if (m_initFlag.load() != 1) return -1;
    // Does not wait for the manager thread; the next Init does, before it starts a new one.
    StopThread(0);
    // Clearing the flag also makes a Connect in progress give up at its next look, within about
    // 100 ms.
    m_initFlag.store(0);
    return 0;
}
