// One TLS client session over a connected non-blocking socket.
//
// The server's certificate chain is checked against the trusted certificates
// (the system's store, or a PEM file) and must name the host asked for: a
// name (sent with SNI) or an address (matched against the certificate's
// addresses). TLS 1.2 is the least version taken, and there is no way to
// turn the check off. Every wait blocks on the socket until what the session
// waits for can go on, the deadline on the clock the session was made with
// (milliseconds of a monotonic clock) comes, or an optional wake descriptor
// becomes readable: one wait, not a loop of short ones.
//
// The session neither owns nor closes the socket: the caller closes it after
// the session (or after Close()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

class CTlsClient {
public:
    // Milliseconds of a monotonic clock.
    using NowMsFn = uint64_t (*)();
    // The real time (nanoseconds) that |ms| milliseconds of that clock last,
    // for a clock that does not run at real speed.
    using RealNsFn = int64_t (*)(uint64_t ms);
    // The steady clock of the standard library, in milliseconds.
    static uint64_t SteadyNowMs();

    // |toReal| null: the clock runs at real speed.
    explicit CTlsClient(NowMsFn now = &SteadyNowMs, RealNsFn toReal = nullptr)
        : m_now(now), m_toReal(toReal) {}
    ~CTlsClient();
    CTlsClient(const CTlsClient&) = delete;
    CTlsClient& operator=(const CTlsClient&) = delete;

    // Runs the handshake on |fd| with |host| by |deadlineMs|. |caFile| ""
    // trusts the system's store. False with the reason in Error(); the
    // session is then closed.
    bool Open(int fd, const std::string& host, const std::string& caFile, uint64_t deadlineMs);
    // Sends all |len| bytes by |deadlineMs|. False (the session closed) on
    // failure or when the deadline came first.
    bool Send(const void* data, size_t len, uint64_t deadlineMs);

    // What Read returns besides a byte count (> 0).
    static constexpr int kNothing = 0;  // nothing arrived by the deadline (the session stays open)
    static constexpr int kFailed = -1;  // an error: the session is closed
    static constexpr int kEnd = -2;     // the server ended the stream: the session is closed
    // Reads at most |size| bytes, waiting until |deadlineMs| for them. The
    // stream ends with the server's close message, or when the server closes
    // the connection without one (the end of an answer that says its own
    // length or ends with the connection).
    int Read(void* buf, int size, uint64_t deadlineMs);

    // A descriptor (-1: none) whose becoming readable ends every wait early,
    // as if its deadline had come; the caller keeps it open meanwhile.
    void SetWakeFd(int fd) { m_wakeFd = fd; }
    // The last Open, Send or Read ended because the wake descriptor was
    // readable (not at its deadline).
    bool Woken() const { return m_woken; }
    // Frees the TLS state (without a close message: the socket is closed
    // next); the socket stays open.
    void Close();
    bool IsOpen() const { return m_ssl != nullptr; }
    const std::string& Error() const { return m_error; }

private:
    // Waits for what the last call of |result| asked for; false on an
    // error, a wake-up or the deadline.
    bool Wait(int result, uint64_t deadlineMs);
    bool Fail(const std::string& why);

    const NowMsFn m_now;
    const RealNsFn m_toReal;
    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    int m_fd = -1;
    int m_wakeFd = -1;
    bool m_woken = false;
    std::string m_error;
};
