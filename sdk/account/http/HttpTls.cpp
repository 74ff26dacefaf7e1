#include "sdk/account/http/HttpTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cstdint>

#include "sdk/account/http/HttpSocket.h"
#include "sdk/runtime/XClock.h"

CHttpTlsLink::~CHttpTlsLink() {
    Close();
}

void CHttpTlsLink::Close() {
    if (m_ssl) SSL_free(m_ssl);
    if (m_ctx) SSL_CTX_free(m_ctx);
    m_ssl = nullptr;
    m_ctx = nullptr;
    HttpSocketClose(&m_sock);
}

int CHttpTlsLink::Fail(const std::string& why) {
    ERR_clear_error();
    m_error = why;
    Close();
    return -1;
}

bool CHttpTlsLink::Wait(int result, int waitMs) {
    const int e = SSL_get_error(m_ssl, result);
    short events;
    if (e == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (e == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else
        return false;
    if (waitMs <= 0) return false;
    pollfd p{m_sock, events, 0};
    return poll(&p, 1, waitMs) > 0;
}

int CHttpTlsLink::Open(int sock, const char* host, const std::string& caFile, int timeoutMs) {
    Close();
    m_error.clear();
    m_sock = sock;
    if (sock < 0 || host == nullptr || *host == '\0') return Fail("no connection");
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx) return Fail("TLS unavailable");
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(m_ctx)
                                      : SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr);
    if (loaded != 1) return Fail("trusted certificates could not be read");
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl || SSL_set_fd(m_ssl, sock) != 1) return Fail("TLS unavailable");
    in6_addr ip{};
    const bool literal = inet_pton(AF_INET, host, &ip) == 1 || inet_pton(AF_INET6, host, &ip) == 1;
    if (literal) {
        // An address is matched against the certificate's addresses.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host) != 1) return Fail("TLS unavailable");
    } else {
        SSL_set_tlsext_host_name(m_ssl, host);
        if (SSL_set1_host(m_ssl, host) != 1) return Fail("TLS unavailable");
    }
    const uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        const int r = SSL_connect(m_ssl);
        if (r == 1) return 0;
        const uint64_t now = XClock::NowMs();
        const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        if (!Wait(r, left)) {
            const long verify = SSL_get_verify_result(m_ssl);
            if (verify != X509_V_OK)
                return Fail(std::string("certificate not trusted: ") + X509_verify_cert_error_string(verify));
            return Fail(left <= 0 ? "TLS handshake timed out" : "TLS handshake failed");
        }
    }
}

int CHttpTlsLink::Send(const void* data, int len, int timeoutMs) {
    if (!m_ssl) return -1;
    const char* p = static_cast<const char*>(data);
    const uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    while (len > 0) {
        const int n = SSL_write(m_ssl, p, len);
        if (n > 0) {
            p += n;
            len -= n;
            continue;
        }
        const uint64_t now = XClock::NowMs();
        if (!Wait(n, now >= deadline ? 0 : static_cast<int>(deadline - now))) {
            Fail("TLS send failed");
            return -1;
        }
    }
    return 0;
}

int CHttpTlsLink::Recv(void* buf, int size, int waitMs) {
    if (!m_ssl || buf == nullptr || size <= 0) return 0;
    const uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(waitMs > 0 ? waitMs : 0);
    for (;;) {
        const int n = SSL_read(m_ssl, buf, size);
        if (n > 0) return n;
        const int e = SSL_get_error(m_ssl, n);
        // A close message, or a server that closes without one.
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            Fail("closed");
            return kHttpSocketClosed;
        }
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            Fail("TLS receive failed");
            return -1;
        }
        const uint64_t now = XClock::NowMs();
        if (now >= deadline) return 0;
        pollfd p{m_sock, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, static_cast<int>(deadline - now)) <= 0) return 0;
    }
}
