// CNetTCP: the link object for a device reached directly over TCP.
#pragma once

#include "sdk/net/Net.h"

namespace ZIreRUV {

class CNetTCP : public CNet {
public:
    CNetTCP(const char* addr, int port);
    ~CNetTCP() override;

    // Message 2 (the asynchronous connect result) becomes 20011 to the user.
    int OnMsg(XMSG* pMsg) override;
    int Connect(int timeoutMs, int param, int seq) override;
    int Close() override;
    int Send(const void* data, int len, int timeoutMs) override;
    int Recv(void* buf, int size, int timeoutMs) override;
    int ReadFd() const override { return m_nSocket; }
    bool ReadinessDriven() const override { return true; }
};

}  // namespace ZIreRUV
