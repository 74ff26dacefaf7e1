// One peer-to-peer connection of the NAT-traversal library.
//
// A connection owns a UDP socket and a thread "NatConnect" that drives its
// state machine: learn the socket's public address from the NAT server,
// exchange connect requests with the peer through the server, punch a hole
// with probes (or register the pair with the relay when punching cannot
// work), then keep the link alive with heartbeats. While connected, the event
// I/O thread reads the socket and carries the reliable-UDP traffic; a link
// whose peer keeps sleeping connections is put to sleep instead of being
// closed and can be woken up by a later connect to the same peer.
//
// The manager creates a requesting connection (type 0) for a connect and an
// answering one (type 1) for a connect request the server forwards to a
// registered device.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "sdk/net/nat/CEventIOThread.h"
#include "sdk/net/nat/CMutex.h"
#include "sdk/net/nat/CThread.h"
#include "sdk/net/nat/CUdpSafeSendHelper.h"
#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/UdpSafeRecvHelper.h"
#include "sdk/net/nat/jx_nat.h"

// Peer-to-peer datagram lengths.
constexpr int NAT_P2P_PROBE_LEN = 112;
constexpr int NAT_P2P_HEARTBEAT_LEN = 8;
constexpr int NAT_P2P_WORD_LEN = 4;  // bye, sleep, wake-up and its answer
constexpr int NAT_PROXY_REGISTER_LEN = 212;
// Flag of probe answers and heartbeats: the sender keeps sleeping connections.
constexpr int NAT_FLAG_SLEEP_CAPABLE = 0x02;
// Added to a connection's id each time it goes to sleep.
constexpr int NAT_SLEEP_ID_STEP = 0x10000;

enum NatConnectState {
    QUERY_WAN_STATUS = 0,
    REQUEST_STATUS = 1,
    WAIT_PEER_STATUS = 2,
    PUNCH_STATUS = 3,
    PROXY_REGISTER_STATUS = 4,
    PROXY_HANDSHAKE_STATUS = 5,
    CONNECTED_STATUS = 6,
    CLOSED_STATUS = 7,
    SLEEP_STATUS = 8,
};

// Error codes of a closed connection (the API's last error is the code - 100).
enum NatConnectError {
    NAT_ERR_NO_WANIP = 0,
    NAT_ERR_UNREACHABLE = -1,
    NAT_ERR_NO_CONNECT_RSP = -2,
    NAT_ERR_NO_PEER_REQUEST = -3,
    NAT_ERR_NO_RELAY = -4,
    NAT_ERR_RELAY_FULL = -5,
    NAT_ERR_RELAY_REGISTER = -6,
    NAT_ERR_RELAY_HANDSHAKE = -7,
};

// 1 when hole punching is not expected to work between the two NAT types
// (0 Symmetric, 3 Port-Restricted cone): (0, 0), (0, 3) and (3, 0).
int NatSkipFlag(int localNatType, int destNatType);

class CPeerConnect : public CThread, public CEventContext {
public:
    enum { TYPE_REQUESTING = 0, TYPE_ANSWERING = 1 };

    CPeerConnect(int id, int type, const char* serverIp, int serverPort, const jx_nat_callbacks& cb,
                 int sliceSize);
    ~CPeerConnect() override;

    // Creates the socket (any port) and the local address list and starts the
    // thread. 0, or -1 when the socket or the address list cannot be had.
    int Start(const char* ownUuid, const char* peerUuid, int skip);
    void SetPeer(int serial, const char* wanIp, int wanPort, const char* localList, int localPort);
    void SetRelay(const char* ip, int port);
    void SetLimitStatus(int status);
    // Sends the own connect request once more (the peer asked again).
    void ReRequest();
    // Asks the connection to close, or to sleep when the peer keeps sleeping
    // connections and the cache switch is on. 0.
    int Close();

    // One P2P_DATA datagram to the confirmed address: sendto's result, or -1
    // when not connected or longer than 1500 bytes.
    int Send(const uint8_t* data, int len);
    // Queues a message of up to 40992 bytes: the length when taken, 0 when
    // there is no room now, -1 when not connected or too long.
    int SafeUdpSend(const uint8_t* data, int len, int startFlag, int endFlag);
    // Payload of a received P2P_DATA. 0, or -1 for an acknowledgement
    // without a send side.
    int RecvProcess(const uint8_t* data, int len);
    int OnEvent(int type) override;
    // Wakes a sleeping connection (caller's thread). 0 when it is connected
    // again, -1 when the peer did not answer (the connection then closes).
    int WakeUp();
    // 1 relayed (|out| = limit status), 0 direct (|out| untouched).
    int GetConnectType(int* out);

    void AddRef();
    void Release();
    int RefCount();

    int GetId() const { return m_id.load(); }
    int GetType() const { return m_type; }
    int GetState() const { return m_state.load(); }
    int GetError() const { return m_error.load(); }
    int GetSerial() const { return m_serial; }
    int IsConnectedNotified() const { return m_notified.load(); }
    // Copies of the peer's UUID and public address.
    void GetPeerUuid(char* out, size_t size);
    void GetPeerWan(char* ip, size_t size, int* port);
    // The confirmed peer address (where everything after punching goes).
    bool GetConfirmed(sockaddr_in* out);

    void ThreadProc() override;

    // Checks only: called on the connection's thread right after a close
    // has said P2P_BYE, while the event I/O thread still serves the link
    // (so that a check can put the peer's answer in that window). Null in
    // the product.
    using CloseSaidByeHook = void (*)(CPeerConnect& link, void* arg);
    static void SetCloseSaidByeHook(CloseSaidByeHook hook, void* arg);
    // The connection's socket (-1 when it has none), for the same checks.
    int SocketFd() const { return m_sock ? m_sock->GetSocket() : -1; }

private:
    // One tick per state.
    void TickQueryWan();
    void TickRequest();
    void TickWaitPeer();
    void TickPunch();
    void TickProxyRegister();
    void TickProxyHandshake();
    void TickConnected();
    void TickSleep();
    // Close and abandon requests at the start of a tick; true when the
    // thread is to end.
    bool HandleRequests();
    // Enters |state| at tick 0.
    void GoTo(int state);
    void EnterClosed(int error);
    // A heartbeat or probe answer from the peer: |from| becomes the confirmed
    // address and the link is established.
    void ConnectedBy(const uint8_t* p, bool heartbeat, const sockaddr_in& from);
    // Leaves the event I/O thread and forgets the flags it set.
    void LeaveEventThread();
    void FinishClosed();
    void TakeRelayPath();

    int RecvOne(uint8_t* buf, int size, sockaddr_in* from);
    bool FromServer(const sockaddr_in& from) const;
    bool FromRelay(const sockaddr_in& from);
    bool SameAddr(const sockaddr_in& a, const sockaddr_in& b) const;
    bool IsListedPeerAddr(const sockaddr_in& from);
    bool ProbeFromPeer(const uint8_t* p, int len);
    void SetConfirmed(const sockaddr_in& a);
    bool HasConfirmed();

    void SendTo(const void* data, int len, const sockaddr_in& to);
    void SendToServer(const uint8_t* data, int len);
    void SendLast();
    void SendWordToConfirmed(uint32_t word);
    void SendProbe(const sockaddr_in& to, int counter);
    // A punching round: probes to the peer's local addresses (first round
    // only) and to its confirmed or public address.
    void SendPunchProbes(int counter);
    void SendProbeRsp(const sockaddr_in& to, const uint8_t* probe, int len);
    void SendHeartbeat();
    int BuildConnectReq(uint8_t* buf, size_t size, bool resend);
    int Flags() const;

    void RegisterEvents();
    void UnregisterEvents();
    void SendPending();
    // The two sides of the reliable UDP; each user holds its own reference,
    // so that a side dropped at sleep stays valid for a call still using it.
    std::shared_ptr<CUdpSafeSendHelper> SendSide(bool create);
    std::shared_ptr<UdpSafeRecvHelper> RecvSide(bool create);
    // Drops both sides: a woken link starts with fresh ones (sequence 0), and
    // nothing of the old one is sent or delivered again.
    void DropSides();

    jx_nat_callbacks m_cb;
    char m_serverIp[32] = {};
    int m_serverPort;
    sockaddr_in m_serverAddr{};
    std::atomic<int> m_id;
    const int m_type;
    char m_ownUuid[100] = {};
    const int m_serial;
    char m_peerUuid[100] = {};
    int m_peerSerial = 0;
    char m_ownWanIp[17] = {};
    int m_ownWanPort = 0;
    char m_ownLocalList[101] = {};
    int m_ownLocalPort = 0;
    char m_peerWanIp[32] = {};
    int m_peerWanPort = 0;
    char m_peerLocalList[101] = {};
    int m_peerLocalPort = 0;
    char m_relayIp[32] = {};
    int m_relayPort = 0;
    char m_confirmedIp[32] = {};
    int m_confirmedPort = 0;
    sockaddr_in m_confirmed{};
    CMutex m_infoLock;  // the texts and addresses above

    CUdpSender* m_sock = nullptr;
    std::atomic<int> m_state{QUERY_WAN_STATUS};
    int m_tick = 0;   // ticks in the state (or in its current round)
    int m_round = 0;  // rounds of the state's retrying request begun (NatRetry.h)

    std::atomic<int> m_closeReq{0};
    int m_heartbeatSeq = 0;
    int m_lastLife = 0;

    int m_ref = 0;
    CMutex m_refLock;
    int m_sliceSize;

    std::shared_ptr<CUdpSafeSendHelper> m_sendSide;
    std::shared_ptr<UdpSafeRecvHelper> m_recvSide;
    CMutex m_sideLock;  // the two pointers above

    std::atomic<int> m_relayFull{0};
    std::atomic<int> m_notified{0};
    std::atomic<int> m_sleepCapable{0};
    std::atomic<int> m_abandon{0};
    std::atomic<int> m_error{0};
    int m_resend = 0;
    std::atomic<int> m_reRequest{0};
    std::atomic<int> m_peerClosed{0};
    // Set before a close of ours says P2P_BYE: the peer's BYE from then on
    // is its answer, not a close of its own, and is not answered again.
    std::atomic<int> m_closing{0};
    std::atomic<int> m_peerAsleep{0};
    std::atomic<int> m_signOfLife{0};
    int m_skip = 0;
    std::atomic<int> m_limitStatus{0};
    int m_registeredId = 0;  // id under which the event thread knows the socket (0: none)

    uint8_t m_last[512] = {};  // the datagram most recently built by the tick loop
    int m_lastLen = 0;
};
