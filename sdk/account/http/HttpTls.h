// TLS of the HTTP transport (https): the TLS client session of
// sdk/runtime/tls over a socket the link owns, with its waits bounded on
// the SDK clock. As the plain socket's waits do (HttpSocket.h), every wait
// of a link opened on a counted thread (XThread.h) ends at once when the
// SDK's shut-down asks those threads to end: the call then fails and the
// link is closed. The server's certificate chain is checked against the
// trusted certificates (the system's store, or a PEM file) and must name the
// host asked for (a name, with SNI, or an address); there is no way to turn
// the check off.
#pragma once

#include <string>

#include "sdk/runtime/tls/TlsClient.h"

class CHttpTlsLink {
public:
    CHttpTlsLink();
    ~CHttpTlsLink();
    CHttpTlsLink(const CHttpTlsLink&) = delete;
    CHttpTlsLink& operator=(const CHttpTlsLink&) = delete;

    // Takes over |sock| (closed with the link) and runs the handshake within
    // |timeoutMs|. |caFile| "" trusts the system's store. Returns 0, or -1
    // with the reason in Error(). The shut-down ends the link's waits when
    // this thread is a counted one.
    int Open(int sock, const char* host, const std::string& caFile, int timeoutMs);
    // Sends all |len| bytes within |timeoutMs|: 0, or -1 (the link is closed).
    int Send(const void* data, int len, int timeoutMs);
    // As HttpSocketRecv: the byte count, 0 when nothing arrived within
    // |waitMs|, -1 after an error or at the shut-down and kHttpSocketClosed
    // at the end of the stream (the link is closed in those cases).
    int Recv(void* buf, int size, int waitMs);
    void Close();
    bool IsOpen() const { return m_sock >= 0; }
    const std::string& Error() const { return m_error; }

private:
    int Fail(const std::string& why);
    // True (the link closed) when the shut-down has asked the link's thread to end.
    bool Stopped();

    CTlsClient m_tls;
    int m_sock = -1;
    bool m_counted = false;  // opened on a counted thread
    std::string m_error;
};
