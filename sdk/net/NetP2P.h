// Peer-to-peer link (CNetZVP2P, link kind 1) and the peer-to-peer server
// endpoint (CNetServerP2P, endpoint 0), both over the NAT-traversal library
// (sdk/net/nat/jx_nat.h).
//
// A link connects to one device by its UUID on a thread of its own. At most
// five connects run at once; the device the user is opening now (the priority
// device) goes first. The connect answer arrives at the link as message
// 54321; the link then answers its user with 20011 and sets the user's
// integer attribute 2 to the connection type (0 direct, 1 through the
// library's relay). Received blocks come from the library's callback as
// message 12345; a disconnect from the library becomes 20012.
//
// The endpoint finds the NAT server's address, starts the library with it
// and answers online queries of device lists (net command 11016).
#pragma once

#include <deque>

#include "sdk/net/Net.h"
#include "sdk/net/NetServer.h"

namespace ZIreRUV {

// Messages of the peer-to-peer link.
enum {
    // From the library's received callback: pObject = the block.
    EMSG_P2P_DATA = 12345,
    // From the connect thread: param1 result (0, 8, 9), param2 connection id,
    // param3 connection type, seq = the attempt number, szStr = error text.
    EMSG_P2P_CONNECT_RESULT = 54321,
};

// Connect answers of the peer-to-peer link (20011 param1).
enum { NET_ERR_P2P_TYPE = 8 };

class CNetZVP2P : public CNet {
public:
    CNetZVP2P(const char* uuid, int port);
    ~CNetZVP2P() override;

    int OnMsg(XMSG* pMsg) override;
    // Starts the connect thread; the caller's time-out is not used (the
    // thread keeps to kConnectLimitMs from its first attempt).
    int Connect(int timeoutMs, int param, int seq) override;
    int Close() override;
    // Blocks of kMaxSend bytes or more are refused (-1, the connection
    // stays). A library without room for the block now is asked again until
    // the time-out has passed. Any other failure (connection gone, library
    // not usable, no room within the time-out) closes the connection.
    int Send(const void* data, int len, int timeoutMs) override;
    // Hands over the received blocks that fit.
    int Recv(void* buf, int size, int timeoutMs) override;
    // Received blocks and the disconnect come as messages: nothing to poll.
    bool ReadinessDriven() const override { return true; }

    // Library callbacks (library threads; they only post messages).
    static void OnDisconnect(int id, int reason);
    static void OnRecv(int id, const char* data, int len);

    static constexpr int kMaxSend = 32768;
    static constexpr int kMaxBlock = 65536;
    static constexpr int kConnectLimitMs = 20000;
    static constexpr int kMaxConnects = 5;
    // Received blocks kept while the link is not read (beyond: dropped, logged).
    static constexpr int kMaxPending = 256;

private:
    static void* ThreadP2PConnect(void* arg);
    void OnConnectResult(XMSG* pMsg);
    void OnData(XMSG* pMsg);
    void ClearPending();

    int m_nConnType = 0;  // 0 direct, 1 through the library's relay
    int m_nConnParam = 0;
    int m_nConnSeq = 0;
    std::deque<CAutoRelease<XData>> m_pending;  // received blocks not yet read
    int m_nPendingOffset = 0;                   // bytes of the front block already read
};

// Closes the library connection *id (when above 0), forgets it and sets it to -1.
void CloseP2PConn(int* id);
// The device whose connect goes first ("" or null: none).
void SetPriorityDevice(const char* uuid);
// A copy of the device whose connect goes first ("" when none).
SZString GetPriorityDevice();

// Endpoint 0: starts the NAT-traversal library and runs online queries.
class CNetServerP2P : public CNetServer {
public:
    CNetServerP2P();
    ~CNetServerP2P() override;

    // Finds the NAT server's address and starts the library with it; 1 on
    // success, the library's code or -1 otherwise.
    int Init(const char* host, int port, int mode, const char* id) override;
    // Online query of the UUIDs in |data| (int, int count, count entries of
    // 64 bytes); each answer goes to |hReply| as 11016 {param1 online, szStr
    // UUID}. -1 without data, 7 while the library is not usable.
    int Job(int hReply, XData* data, int param) override;

    static constexpr int kQueryEntry = 64;
};

}  // namespace ZIreRUV
