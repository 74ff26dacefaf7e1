/*
 * Runs a TLS session over a connected socket and reports results in the same form as the plain
 * socket calls. Open must succeed before Send or Recv can move data. Each call turns its time-out
 * into a deadline on the SDK clock and checks for shut-down before using the session. Failures go
 * through Fail, which records the reason and closes session and socket together.
 */
#include "sdk/account/http/HttpTls.h"

#include <cstdint>

#include "sdk/account/http/HttpSocket.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"

namespace {

uint64_t DeadlineIn(int ms) {
    return XClock::NowMs() + static_cast<uint64_t>(ms > 0 ? ms : 0);
}

int64_t RealNs(uint64_t ms) {
    return static_cast<int64_t>(XClock::ToReal(static_cast<int64_t>(ms)).count());
}

const char kStopped[] = "stopped: the SDK is shutting down";

}  // namespace

CHttpTlsLink::CHttpTlsLink() : m_tls(&XClock::NowMs, &RealNs) {}

CHttpTlsLink::~CHttpTlsLink() {
    Close();
}

void CHttpTlsLink::Close() {
    // The session is closed while its descriptor is still open; the socket goes second.
    m_tls.Close();
    HttpSocketClose(&m_sock);
}

int CHttpTlsLink::Fail(const std::string& why) {
    // The reason is stored before Close, in case |why| refers to text that the session holds.
    m_error = why;
    Close();
    return -1;
}

bool CHttpTlsLink::Stopped() {
    if (!(m_counted && CountedThreadsStopping())) return false;
    Fail(kStopped);
    return true;
}

int CHttpTlsLink::Open(int sock, const char* host, const std::string& caFile, int timeoutMs) {
    Close();
    m_error.clear();
    // Ownership is taken before the arguments are checked, so a missing host also closes the
    // socket.
    m_sock = sock;
    m_counted = OnCountedThread();
    // The shut-down's descriptor is readable while it asks the counted
    // threads to end: it ends the session's waits at once.
    m_tls.SetWakeFd(m_counted ? CountedThreadsStopFd() : -1);
    if (sock < 0 || host == nullptr || *host == '\0') return Fail("no connection");
    if (Stopped()) return -1;
    if (!m_tls.Open(sock, host, caFile, DeadlineIn(timeoutMs)))
        return Fail(m_tls.Woken() ? kStopped : m_tls.Error());
    return 0;
}

int CHttpTlsLink::Send(const void* data, int len, int timeoutMs) {
    if (!m_tls.IsOpen()) return -1;
    if (len <= 0) return 0;
    if (Stopped()) return -1;
    if (!m_tls.Send(data, static_cast<size_t>(len), DeadlineIn(timeoutMs)))
        return Fail(m_tls.Woken() ? kStopped : m_tls.Error());
    return 0;
}

int CHttpTlsLink::Recv(void* buf, int size, int waitMs) {
    // A closed link gives 0 here, whereas Send gives -1.
    if (!m_tls.IsOpen() || buf == nullptr || size <= 0) return 0;
    if (Stopped()) return -1;
    const int n = m_tls.Read(buf, size, DeadlineIn(waitMs));
    if (n == CTlsClient::kNothing && m_tls.Woken()) return Fail(kStopped);
    if (n == CTlsClient::kEnd) {
        // Fail's -1 is dropped so that the caller can tell the end of the stream from an error.
        Fail(m_tls.Error());
        return kHttpSocketClosed;
    }
    if (n == CTlsClient::kFailed) {
        Fail(m_tls.Error());
        return -1;
    }
    return n;
}
