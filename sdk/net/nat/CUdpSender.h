// The NAT-traversal library's UDP socket: IPv4, non-blocking, address re-use,
// 128 KiB buffers, bound to a given port or any port.
#pragma once

#include <netinet/in.h>

#include "sdk/net/nat/CMutex.h"

class CUdpSender {
public:
    // Port to bind to, 0 = any. Check IsInit() afterwards.
    explicit CUdpSender(int port);
    ~CUdpSender();
    CUdpSender(const CUdpSender&) = delete;
    CUdpSender& operator=(const CUdpSender&) = delete;

    // 1 when the socket is ready.
    int IsInit() const { return m_bInit; }
    // Under the send lock: ezSendTo's result when initialised, else -1.
    int SendTo(const void* data, int len, const sockaddr_in& to);
    // ezRecvFrom's result when initialised, else -1 (not locked: one reading
    // thread per socket at a time). |from| may be null.
    int RecvFrom(void* buf, int size, sockaddr_in* from);
    // The descriptor when initialised, else -1.
    int GetSocket() const { return m_bInit ? m_sock : -1; }
    // The bound port in host order (0 when unknown).
    int GetLocalPort() const;

private:
    int m_bInit = 0;
    int m_sock = -1;
    CMutex m_sendLock;
};

// Fills |out| with a dotted IPv4 address text and a port. 0, or -1 when the
// text is not an IPv4 address or the port is outside 0..65535.
int MakeSockAddr(const char* ipText, int port, sockaddr_in* out);
