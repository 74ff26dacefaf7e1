// Test and benchmark harness: one end of a reliable-UDP link on loopback, driven
// by the library's event I/O thread the way a connected peer connection drives
// it (slices and acknowledgements inside P2P_DATA datagrams, acknowledgements
// sent first, then the due slices, on every event).
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "sdk/net/nat/CEventIOThread.h"
#include "sdk/net/nat/CUdpSafeSendHelper.h"
#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/UdpSafeRecvHelper.h"

namespace rudptest {

// Finds endpoints by id for the event thread and keeps each alive during its callback.
class Registry : public IEventContextSource {
public:
    static Registry& Instance() {
        static Registry* r = new Registry;
        return *r;
    }
    void Add(int id, CEventContext* ctx) {
        std::lock_guard<std::mutex> g(m_lock);
        m_ctx[id] = Entry{ctx, 0};
        CEventIOThread::Instance().SetContextSource(this);
    }
    // Removes the id and waits until no callback for it runs.
    void Remove(int id) {
        std::unique_lock<std::mutex> l(m_lock);
        auto it = m_ctx.find(id);
        if (it == m_ctx.end()) return;
        m_cv.wait(l, [&] { return it->second.busy == 0; });
        m_ctx.erase(it);
    }
    CEventContext* AcquireContext(int id) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_ctx.find(id);
        if (it == m_ctx.end()) return nullptr;
        ++it->second.busy;
        return it->second.ctx;
    }
    void ReleaseContext(int id, CEventContext*) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_ctx.find(id);
        if (it != m_ctx.end() && --it->second.busy == 0) m_cv.notify_all();
    }

private:
    struct Entry {
        CEventContext* ctx;
        int busy;
    };
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::map<int, Entry> m_ctx;
};

class Endpoint : public CEventContext {
public:
    using Deliver = std::function<void(const uint8_t* data, int len)>;

    // |mtu|: slice size of the send side (the SDK uses 1000).
    Endpoint(int mtu, Deliver deliver)
        : m_id(NextId()), m_sock(0), m_send(m_id), m_deliver(std::move(deliver)) {
        m_send.SetMTUSize(mtu);
        m_send.SetBufSize(90112);
    }
    ~Endpoint() override { Close(); }

    bool IsOpen() const { return m_sock.IsInit() == 1; }
    int Id() const { return m_id; }
    sockaddr_in LocalAddr() const {
        sockaddr_in a{};
        MakeSockAddr("127.0.0.1", m_sock.GetLocalPort(), &a);
        return a;
    }

    // Starts sending to |peer| and serving the socket on the event thread.
    void Connect(const sockaddr_in& peer) {
        m_peer = peer;
        Registry::Instance().Add(m_id, this);
        CEventIOThread::Instance().AddEvent(m_id, m_sock.GetSocket());
        CEventIOThread::Instance().EnQueueTime(m_id, CEventIOThread::MIN_TIME_INTERVAL);
        m_connected = true;
    }
    void Close() {
        if (!m_connected) return;
        m_connected = false;
        CEventIOThread::Instance().DelEvent(m_id);
        CEventIOThread::Instance().DelTimer(m_id);
        Registry::Instance().Remove(m_id);
    }

    // Takes the whole message (returns its length), 0 when there is no room
    // now, -1 when too long.
    int TrySend(const uint8_t* data, int len) {
        if (len > ZVIP_MAX_MESSAGE || len < 0) return -1;
        int q = m_send.GetQueueSize();
        if (81920 - q * (m_send.GetMTUSize() + 12) < len) return 0;
        int put = m_send.PutData(data, len, 1, 1);
        if (put != len) ++m_shortPuts;
        CEventIOThread::Instance().TouchOnce(m_id);
        return put;
    }
    // Waits (on acknowledgements, not by sleeping) until the message is taken.
    bool Send(const uint8_t* data, int len, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            uint64_t gen = m_ackGen.load();
            int r = TrySend(data, len);
            if (r != 0) return r == len;
            std::unique_lock<std::mutex> l(m_waitLock);
            if (!m_ackCv.wait_until(l, deadline, [&] { return m_ackGen.load() != gen; })) return false;
        }
    }
    // Waits until every slice sent so far is acknowledged.
    bool WaitAllAcked(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> l(m_waitLock);
        return m_ackCv.wait_for(l, bound, [&] { return m_send.IsEmpty() == 1; });
    }

    int OnEvent(int type) override {
        if (type == EVENT_READABLE) {
            uint8_t buf[4096];
            for (;;) {
                int n = m_sock.RecvFrom(buf, sizeof buf, nullptr);
                if (n <= 0) break;
                const uint8_t* payload;
                size_t plen;
                if (NatDgram::ParseP2PData(buf, static_cast<size_t>(n), &payload, &plen))
                    RecvProcess(payload, static_cast<int>(plen));
            }
        }
        int alen;
        while (const uint8_t* ack = m_recv.GetAck(&alen)) SendData(ack, alen);
        std::map<const uint8_t*, int> due;
        m_send.GetSlices(due, NatClock::NowMs32());
        for (const auto& [p, len] : due) SendData(p, len);
        m_slicesSent += due.size();
        return 0;
    }

    CUdpSafeSendHelper& SendSide() { return m_send; }
    uint64_t SlicesSent() const { return m_slicesSent.load(); }
    int ShortPuts() const { return m_shortPuts.load(); }

private:
    static int NextId() {
        static std::atomic<int> next{100};
        return next++;
    }
    void SendData(const uint8_t* p, int len) {
        uint8_t dg[NAT_P2P_HEADER_LEN + NAT_P2P_MAX_PAYLOAD];
        size_t n = NatDgram::BuildP2PData(dg, sizeof dg, p, static_cast<size_t>(len));
        if (n) m_sock.SendTo(dg, static_cast<int>(n), m_peer);
    }
    void RecvProcess(const uint8_t* p, int len) {
        if (len < ZVIP_HEADER_LEN || !IsZvipSlice(p, len)) {
            m_deliver(p, len);
            return;
        }
        if (len == ZVIP_HEADER_LEN && (p[9] & ZVIP_FLAG_ACK)) {
            m_send.OnAck(NatDgram::GetLE32(p + 4), p[8]);
            {
                std::lock_guard<std::mutex> g(m_waitLock);
                ++m_ackGen;
            }
            m_ackCv.notify_all();
            return;
        }
        if (p[9] & ZVIP_FLAG_DATA) {
            m_recv.PutSlice(p, len);
            int mlen;
            while (const uint8_t* msg = m_recv.GetData(&mlen)) m_deliver(msg, mlen);
        }
    }

    const int m_id;
    CUdpSender m_sock;
    sockaddr_in m_peer{};
    CUdpSafeSendHelper m_send;
    UdpSafeRecvHelper m_recv;
    Deliver m_deliver;
    bool m_connected = false;
    std::mutex m_waitLock;
    std::condition_variable m_ackCv;
    std::atomic<uint64_t> m_ackGen{0};
    std::atomic<uint64_t> m_slicesSent{0};
    std::atomic<int> m_shortPuts{0};
};

}  // namespace rudptest
