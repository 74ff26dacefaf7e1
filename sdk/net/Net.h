// CNet: base of the link objects over which a device session or a media
// channel talks to a device (CNetTCP, and the peer-to-peer and relay links).
//
// It answers connect (20010), disconnect (20012), send (20022) and reset
// (20029) requests, reads the link for received bytes whenever the worker pool
// runs it, cuts the byte stream into device-protocol packets and posts each
// packet to its user: whoever last sent it a connect request. A subclass
// supplies only Connect, Close, Send and Recv. A link over a socket of its own
// names it with ReadFd: the pool then runs the link when the socket turns
// readable (or a message comes) and never polls it; other links are polled
// every few milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sdk/net/NetDefs.h"
#include "sdk/runtime/CMSGObject.h"

namespace ZIreRUV {

// The download data a link has handed on and whose messages are still alive
// (queued for the object that writes them, or being written). Above the high
// mark the link stops reading its socket, so the device waits in TCP rather
// than the stream piling up in memory; once the bytes fall to the low mark
// the link is woken to read again. Any thread may release data.
class CLinkBacklog : public IReferable {
public:
    static constexpr int64_t kHighBytes = 8 << 20;
    static constexpr int64_t kLowBytes = 4 << 20;

    explicit CLinkBacklog(int hLink) : m_hLink(hLink) {}

    void Add(int64_t n);
    void Done(int64_t n);
    // The link's side, before a read: true (and the link is to be woken)
    // while the bytes are above the high mark.
    bool Full();
    int64_t Bytes() const { return m_nBytes.load(); }
    // The most bytes alive at once (for tests).
    int64_t Peak() const { return m_nPeak.load(); }

private:
    const int m_hLink;
    std::atomic<int64_t> m_nBytes{0};
    std::atomic<int64_t> m_nPeak{0};
    std::atomic<bool> m_bPaused{false};
};

// A packet body counted in a link's backlog until it is released.
class CBackloggedData : public XData {
public:
    CBackloggedData(const void* pSrc, int nLen, CLinkBacklog* backlog);
    ~CBackloggedData() override;

private:
    CAutoRelease<CLinkBacklog> m_pBacklog;
};

class CNet : public CMSGObject {
public:
    CNet(const char* addr, int port);
    ~CNet() override;

    int OnRun() override;
    int OnMsg(XMSG* pMsg) override;

    // Starts a connect whose result arrives later as 20011 to the user.
    virtual int Connect(int timeoutMs, int param, int seq) = 0;
    // State 0, buffer emptied; subclasses call it first, then close their link.
    virtual int Close();
    // Negative result: failure. A failure that closed the link descriptor
    // (below 1 afterwards) is a lost link; one that leaves it refused only
    // this block.
    virtual int Send(const void* data, int len, int timeoutMs) = 0;
    // > 0 bytes read, 0 nothing now, < 0 link lost.
    virtual int Recv(void* buf, int size, int timeoutMs) = 0;
    // Cuts the buffered bytes into packets and posts them to the user.
    virtual void SplitPackets();
    // The socket whose readiness drives the link, -1 when it has none.
    virtual int ReadFd() const { return -1; }
    // Whether the link is driven by its socket (or, without one, by the
    // messages that bring its bytes) rather than polled.
    virtual bool ReadinessDriven() const { return false; }

    enum { STATE_IDLE = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_FAILED = 3 };

    // The download data this link handed on and not yet released, in
    // bytes; the most at once (for tests).
    int64_t BacklogBytes() const;
    int64_t BacklogPeak() const;

protected:
    // The link went away under the user: closed, state 0, and 20013 with
    // |reason| (3 read error, 2 failed send) to the user.
    void LoseLink(int reason);
    // Ends the pool's watch of the link's socket; call before closing it.
    void EndWatch();
    // Drops the packet at |off| of the buffer once its head is whole: gives
    // how many of its bytes are buffered (the rest are skipped as they
    // arrive), 0 while its head is incomplete.
    int DropPacketAt(int off);
    // Posts {sender = own handle, id, param1..3, seq, target 0} to the user.
    int PostToUser(int id, int param1, int param2, int param3, int seq, IReferable* obj = nullptr);
    // A socket connect's result (param1 the socket, param3 the attempt's
    // number): true when it ends the attempt under way; a result of one
    // given up (the link was closed or connected anew since) closes its
    // socket and is dropped.
    bool TakesConnectResult(XMSG* pMsg);

    int m_nSocket = -1;  // link descriptor; below 1 means no link
    SZString m_strAddr;
    int m_nPort;
    int m_nState = STATE_IDLE;
    int m_nConnectNo = 0;            // number of the latest connect attempt
    std::vector<uint8_t> m_payload;  // body of the packet being parsed
    std::vector<uint8_t> m_recvBuf;  // received bytes not yet split, NUL after the last
    int m_nRecvCap = 131072;
    int m_nRecvLen = 0;
    int m_nSkipLen = 0;           // bytes of a dropped packet still to come
    bool m_bDropPartial = false;  // the packet whose head is buffered is dropped once its head is whole

private:
    int m_nWatchedFd = -1;                  // the descriptor the pool watches for this link
    CAutoRelease<CLinkBacklog> m_pBacklog;  // download data handed on, made at the first
};

}  // namespace ZIreRUV
