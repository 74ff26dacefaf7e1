// The NAT-traversal library's connection manager (module "vaded"): a
// process-wide singleton and thread "CNatManager". It asks the NAT server for
// the server list, has the local NAT type determined, keeps the library's own
// UUID, registers a device with the server and accepts the connect requests
// the server forwards to it, creates the peer connections and keeps them in a
// map by connection id, looks up on which server a UUID is registered (with a
// cache), and removes dead connections. The jx_nat_ functions are thin
// wrappers of its methods.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "sdk/net/nat/CEventIOThread.h"
#include "sdk/net/nat/CMutex.h"
#include "sdk/net/nat/CPeerConnect.h"
#include "sdk/net/nat/CThread.h"
#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/jx_nat.h"

// Ports of the NAT servers. The defaults are the protocol's; the network
// layer passes its configured values with CConnectManager::SetServerPorts.
struct SNatServerPorts {
    int serverList = NAT_PORT_SERVER_LIST;  // 8000
    int reg = NAT_PORT_REGISTER;            // 8765: registration and connect requests
    int uuid = NAT_PORT_UUID;               // 8777
    int test = NAT_PORT_TEST;               // 10001
    int testAnswer = NAT_PORT_TEST_ANSWER;  // 10002
};

// Where a UUID is registered (an entry of the UUID cache).
struct dev_natinfo {
    in_addr ip;  // server address, network order
    int port;
    int natType;
    int extra;  // kept, not interpreted
};

// An answer of the UUID server (UUID_QUERY_RSP): offset 4 the status (1: the
// UUID is registered), offset 8 the UUID (100 bytes); with status 1 also
// offset 108 the NAT server's address text (20 bytes), 128 its port, 132 the
// NAT type and 136 a further integer (140 bytes in all).
struct SUuidRsp {
    int status;  // 1 registered (and |server| and |info| filled); 0 not, or malformed
    char uuid[NAT_UUID_FIELD_LEN + 1];
    char server[21];
    dev_natinfo info;
};
// False when the datagram is no UUID answer (too short or another word).
bool ParseUuidRsp(const uint8_t* p, int n, SUuidRsp* out);

// Process-wide switch (initially 1): connects first try to wake a sleeping
// connection to the same UUID, sleep-capable links sleep instead of closing,
// and probe answers and heartbeats announce the capability.
extern std::atomic<int> g_is_cache_enable;
// Set to 10 by a connection that goes to sleep: the manager then re-keys its
// map every tick for a while.
extern std::atomic<int> g_rekey_countdown;

class CConnectManager : public CThread, public IEventContextSource {
public:
    enum { REG_UNREGISTERED = 0, REG_REGISTERING = 1, REG_REGISTERED = 2 };
    // Init's result when the user's stop request ended the set-up.
    static constexpr int kStopped = -11;

    static CConnectManager& Instance();

    // Ports of the servers; takes effect at the next Init.
    void SetServerPorts(const SNatServerPorts& ports);
    SNatServerPorts GetServerPorts();

    // 0 or a negative code: -1 already initialised or no manager socket, -2
    // no address, -3 invalid address, -4 port neither the server-list nor the
    // registration port, -9 no server list within 6 s, -10 a UUID given for
    // client kind 1 or 2, kStopped the user's stop request (NatStop.h) ended
    // the set-up.
    int Init(const char* serverIp, int port, const char* uuid, int localPort, const jx_nat_callbacks* cb,
             int clientKind);
    // Connection id, or 0 / a negative code (see jx_nat_connect).
    int Connect(const char* destUuid);
    int SafeSend(int id, const uint8_t* data, int len, int startFlag, int endFlag);
    int Close(int id);
    int GetConnectType(int id, int* out);
    int GetServerStatus();
    int DeInit();
    // The connection with a reference held for the caller (Release it), or null.
    CPeerConnect* GetConnect(int id);
    // 0; -1 when |size| is not 100.
    static int GetRanduuid(char* buf, int size, int clientKind);

    void SetOption(int v) { m_option.store(v); }
    void SetConnectOption(int v) { m_connectOption.store(v); }
    void SetMtu(int v) { m_sliceSize.store(v); }
    int GetNatType() const { return m_natType.load(); }
    int GetServerCount();
    void GetOwnUuid(char* out, size_t size);
    int IsInit() const { return m_initFlag.load(); }
    // Number of connections in the map.
    int GetConnectCount();

    // ---- UUID look-up (port 8777) ----
    // 0 with the entry (cached, else looked up with a 5-second limit and
    // cached); -1 when the look-up fails.
    int GetUUIDSvrAddr(const char* uuid, dev_natinfo* out);
    int GetSvrIPFromMap(const char* uuid, dev_natinfo* out);
    int EraseOfflineUUIDFromMap(const char* uuid);
    // 0 when the server answered that |uuid| is registered (entry filled);
    // -1 on time-out, any other answer or without a socket.
    int QueryUUIDSvr(dev_natinfo* out, const char* uuid, int limitSec);
    void AddUUIDToMap(const char* uuid, const dev_natinfo& info);
    int QueryUuidsOnline(int timeoutSec, jx_nat_uuid_list* list, jx_nat_online_cb cb, int user);
    int SetUuidsRegisterInfo(const jx_nat_register_info* info);

    // IEventContextSource: the event I/O thread finds connections by id.
    CEventContext* AcquireContext(int id) override;
    void ReleaseContext(int id, CEventContext* ctx) override;

    void ThreadProc() override;

private:
    CConnectManager();
    ~CConnectManager() override = default;

    int GetServerList(const char* ip, int limitMs);
    // Waits |ticks| manager ticks, or until StopThread wakes the thread.
    void WaitTicks(int ticks);
    // Clears the running flag and wakes the thread; with |wait| 1 waits until
    // it has ended.
    void StopThread(int wait);
    void Reap();
    void ReKey();
    void TickRegistration();
    void OnIncomingConnectReq(const uint8_t* p, int len);
    CPeerConnect* FindSleeping(const char* uuid);
    void AddConnect(int id, CPeerConnect* c);
    sockaddr_in UuidServerAddr();

    char m_serverIp[32] = {};
    int m_regPort = NAT_PORT_REGISTER;
    sockaddr_in m_regAddr{};
    char m_ownUuid[100] = {};
    int m_localPort = 0;
    jx_nat_callbacks m_cb{};
    std::atomic<int> m_option{0};
    CUdpSender* m_sock = nullptr;
    std::atomic<int> m_regState{REG_UNREGISTERED};
    int m_regTick = 0;
    std::map<int, CPeerConnect*> m_connects;
    CMutex m_mapLock;
    std::atomic<int> m_nextId{100};
    std::atomic<int> m_initFlag{0};
    std::atomic<int> m_serverStatus{0};
    int64_t m_lastRegAnswerS = 0;
    int m_unanswered = 0;
    std::atomic<int> m_sliceSize{1400};
    std::atomic<int> m_natType{-1};
    std::atomic<int> m_connectOption{0};
    CMutex m_connectLock;
    CMutex m_cacheLock;
    CMutex m_cfgLock;  // server list, ports, own UUID
    char m_serverList[NAT_MAX_SERVERS][NAT_SERVER_TEXT_LEN + 1] = {};
    int m_serverCount = 0;
    std::map<std::string, dev_natinfo> m_uuidCache;
    SNatServerPorts m_ports;
    int m_loop = 0;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_wakeAsked = false;  // under m_wakeLock
};
