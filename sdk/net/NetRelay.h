// Relay link (CNetTransport, link kind 2): reaches a device, known by its
// serial number (UUID), through the relay (transport) server.
//
// The link keeps one TCP connection to the relay server named by the relay
// endpoint's server record (ZIreRUV_GetServer(1), set up by the account
// server object). Every block the session sends becomes one HTTP POST
// "/PrivateData" naming the device ("DestUuid"), this link ("SrcUuid") and
// the device's relay auth code ("AuthCode"); the server pushes the device's
// bytes back as the bodies of HTTP messages on the same connection.
#pragma once

#include <string>
#include <vector>

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/net/Net.h"

// What the relay link needs of the account services: the device's auth code
// for a server type (IZVAccount::GetDevAuthCode, copied while the account
// singleton is held). The account services install it when the SDK starts;
// tests install doubles. Installed objects are not owned and must outlive
// every use.
class INetAuthCodeSource {
public:
    virtual ~INetAuthCodeSource() = default;
    // True and the code in |code| when one can be had; may block on a web
    // request of the account service.
    virtual bool GetDevAuthCode(const char* uuid, int serverType, std::string* code) = 0;
};

void SetNetAuthCodeSource(INetAuthCodeSource* source);
INetAuthCodeSource* NetAuthCodeSource();

namespace ZIreRUV {

// Server type of the relay (TPS) auth code.
constexpr int NET_AUTH_TPS = 5;
// Connect result when the device has no relay auth code (nothing is answered).
constexpr int NET_ERR_NO_AUTH = 19;

class CNetTransport : public CNet {
public:
    CNetTransport(const char* uuid, int port);
    ~CNetTransport() override;

    // Message 2 (the asynchronous connect result) becomes 20011 to the user.
    int OnMsg(XMSG* pMsg) override;
    // Fetches the auth code and connects to the relay server (8 s); the
    // caller's time-out and parameter are not used.
    int Connect(int timeoutMs, int param, int seq) override;
    int Close() override;
    // One request per block; the length on success, -1 when it could not be
    // sent (a failed send has closed the socket: the link is lost) or built
    // (a text with a line break: the link stays).
    int Send(const void* data, int len, int timeoutMs) override;
    // The bodies of the complete messages received (a chunked body as its
    // chunks' data); bytes beyond |size| stay for the next call. A message
    // that cannot fit the receive buffer, a header that does not end, or a
    // malformed chunked body closes the link (-1).
    int Recv(void* buf, int size, int timeoutMs) override;
    int ReadFd() const override { return m_nSocket; }
    bool ReadinessDriven() const override { return true; }

    const char* GetSrcUuid() const { return m_strSrcUuid.c_str(); }

    static constexpr int kHttpBufSize = 131072;
    static constexpr int kReadSize = 32768;
    static constexpr int kConnectTimeoutMs = 8000;

private:
    int TakePending(char* out, int size);
    void ResetBuffers();

    SZString m_strDestUuid;
    SZString m_strSrcUuid;
    SZString m_strAuthCode;
    std::vector<char> m_httpBuf;  // received bytes not yet taken apart, NUL after the last
    int m_nHttpLen = 0;
    CHttpProtocol::SCheckState m_check;  // how far the message in progress was checked
    std::string m_strPending;            // body bytes of taken messages not yet handed out
};

}  // namespace ZIreRUV
