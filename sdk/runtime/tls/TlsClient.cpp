#include "sdk/runtime/tls/TlsClient.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// Holds SIGPIPE back on the calling thread while OpenSSL writes to the
// socket (it writes with write(), not send(MSG_NOSIGNAL)): a server that has
// gone makes the write fail with EPIPE instead of ending the process. A
// SIGPIPE raised meanwhile is taken off the thread before the mask is put
// back; one that was pending before stays.
class NoSigPipe {
public:
    NoSigPipe() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_masked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
    }
    ~NoSigPipe() {
        if (!m_masked) return;
        if (!m_wasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
                const timespec none{0, 0};
                while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    NoSigPipe(const NoSigPipe&) = delete;
    NoSigPipe& operator=(const NoSigPipe&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
    bool m_masked = false;
};

}  // namespace

uint64_t CTlsClient::SteadyNowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

CTlsClient::~CTlsClient() {
    Close();
}

void CTlsClient::Close() {
    if (m_ssl) SSL_free(m_ssl);
    if (m_ctx) SSL_CTX_free(m_ctx);
    m_ssl = nullptr;
    m_ctx = nullptr;
    m_fd = -1;
}

bool CTlsClient::Fail(const std::string& why) {
    ERR_clear_error();
    m_error = why;
    Close();
    return false;
}

bool CTlsClient::Wait(int result, uint64_t deadlineMs) {
    const int e = SSL_get_error(m_ssl, result);
    short events;
    if (e == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (e == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else
        return false;
    for (;;) {
        const uint64_t now = m_now();
        if (now >= deadlineMs) return false;
        const uint64_t left = deadlineMs - now;
        constexpr uint64_t kLongest = 1000000000;  // ms of one wait at most (a longer one waits again)
        const int64_t ns =
            std::max<int64_t>(0, m_toReal ? m_toReal(std::min(left, kLongest))
                                          : static_cast<int64_t>(std::min(left, kLongest) * 1000000));
        const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        const int n = ppoll(p, 2, &ts, nullptr);  // a negative descriptor is left out
        if (n > 0 && p[1].revents != 0) {
            m_woken = true;
            return false;
        }
        if (n > 0) return true;
        // n == 0: the deadline has come, unless the clock's speed changed
        // meanwhile (checked above).
        if (n < 0 && errno != EINTR) return false;
    }
}

bool CTlsClient::Open(int fd, const std::string& host, const std::string& caFile, uint64_t deadlineMs) {
    Close();
    m_error.clear();
    m_woken = false;
    if (fd < 0 || host.empty()) return Fail("no connection");
    m_fd = fd;
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx) return Fail("TLS unavailable");
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // OpenSSL 3 reports a connection closed without a close message as an
    // error of its own; it is the end of the stream here (an answer that
    // must be whole says its own length).
    SSL_CTX_set_options(m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(m_ctx)
                                      : SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr);
    if (loaded != 1) return Fail("trusted certificates could not be read");
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl || SSL_set_fd(m_ssl, fd) != 1) return Fail("TLS unavailable");
    in6_addr ip{};
    const bool literal =
        inet_pton(AF_INET, host.c_str(), &ip) == 1 || inet_pton(AF_INET6, host.c_str(), &ip) == 1;
    if (literal) {
        // An address is matched against the certificate's addresses.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) != 1)
            return Fail("TLS unavailable");
    } else {
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
        if (SSL_set1_host(m_ssl, host.c_str()) != 1) return Fail("TLS unavailable");
    }
    for (;;) {
        int r;
        {
            NoSigPipe guard;
            r = SSL_connect(m_ssl);
        }
        if (r == 1) return true;
        if (!Wait(r, deadlineMs)) {
            const long verify = SSL_get_verify_result(m_ssl);
            if (verify != X509_V_OK)
                return Fail(std::string("certificate not trusted: ") + X509_verify_cert_error_string(verify));
            return Fail(m_now() >= deadlineMs ? "TLS handshake timed out" : "TLS handshake failed");
        }
    }
}

bool CTlsClient::Send(const void* data, size_t len, uint64_t deadlineMs) {
    m_woken = false;
    if (!m_ssl) return false;
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const int chunk = len > (1u << 30) ? (1 << 30) : static_cast<int>(len);
        int n;
        {
            NoSigPipe guard;
            n = SSL_write(m_ssl, p, chunk);
        }
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (!Wait(n, deadlineMs)) return Fail("TLS send failed");
    }
    return true;
}

int CTlsClient::Read(void* buf, int size, uint64_t deadlineMs) {
    m_woken = false;
    if (!m_ssl || buf == nullptr || size <= 0) return kNothing;
    for (;;) {
        int n;
        {
            NoSigPipe guard;
            n = SSL_read(m_ssl, buf, size);
        }
        if (n > 0) return n;
        const int e = SSL_get_error(m_ssl, n);
        // A close message, or a server that closes without one (as OpenSSL
        // 1.1 reports it: a system call's end without an error).
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            Fail("closed");
            return kEnd;
        }
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            Fail("TLS receive failed");
            return kFailed;
        }
        if (!Wait(n, deadlineMs)) return kNothing;
    }
}
