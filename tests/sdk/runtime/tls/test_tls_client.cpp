// The TLS client session against the openssl tool's s_server, with a test CA
// and server certificates made by the openssl tool for each run: a trusted
// chain that names the host passes; an untrusted chain, a host the
// certificate does not name or an unreadable CA file fail the handshake; a
// name goes out with SNI; the stream ends with the server's close message
// and without one; waits end at their deadline (on the session's clock) or
// at once on the wake descriptor; a server that has gone fails a send
// without a SIGPIPE.
#include "sdk/runtime/tls/TlsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/Nginx.h"
#include "support/OpensslServer.h"
#include "support/SilentListener.h"
#include "support/TempDir.h"
#include "support/ThreadStatus.h"
#include "support/Wait.h"

namespace {

using support::OpensslServer;

constexpr int kBoundMs = 20000;  // only reached when something is wrong

uint64_t In(int ms) {
    return CTlsClient::SteadyNowMs() + static_cast<uint64_t>(ms);
}

// A connected non-blocking socket to 127.0.0.1:|port|.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The clock of a session: milliseconds, how long they last in real time,
// and how many of them pass in a real one.
struct SClock {
    CTlsClient::NowMsFn now;
    CTlsClient::RealNsFn toReal;
    uint64_t speed;
};
constexpr SClock kRealClock{&CTlsClient::SteadyNowMs, nullptr, 1};
// A clock a thousand times faster than real time.
constexpr SClock kFastClock{[] { return CTlsClient::SteadyNowMs() * 1000; },
                            [](uint64_t ms) { return static_cast<int64_t>(ms) * 1000; }, 1000};

// A connection to 127.0.0.1:|port| and a TLS session on it; the socket is
// closed after the session.
struct Session {
    explicit Session(int port, const SClock& clock = kRealClock)
        : fd(ConnectTo(port)), tls(clock.now, clock.toReal) {}
    ~Session() {
        tls.Close();
        if (fd >= 0) close(fd);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool Open(const std::string& host, const std::string& ca, uint64_t deadlineMs) {
        return fd >= 0 && tls.Open(fd, host, ca, deadlineMs);
    }

    const int fd;
    CTlsClient tls;
};

// Everything the session reads until the end of the stream; *end the last
// result of Read (CTlsClient::kEnd when the stream ended in order).
std::string ReadAll(CTlsClient& tls, int* end) {
    std::string got;
    char buf[4096];
    const uint64_t due = In(kBoundMs);
    for (;;) {
        const int n = tls.Read(buf, sizeof buf, due);
        if (n <= 0) {
            *end = n;
            return got;
        }
        got.append(buf, static_cast<size_t>(n));
    }
}

// The next |size| bytes the session reads ("" and a failure added when the
// stream ends or fails first).
std::string ReadSome(CTlsClient& tls, size_t size) {
    std::string got;
    char buf[256];
    int n = 0;
    while (got.size() < size && (n = tls.Read(buf, sizeof buf, In(kBoundMs))) > 0)
        got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got.size(), size) << "read ended with " << n << ": " << tls.Error();
    return got;
}

// The test CA (ca.pem) with server.pem for 127.0.0.1 and localhost, and
// named.pem for brindle.test alone; another CA (other-ca.pem) that signed
// none of them. Made once for the cases of the suite.
class TlsClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_tmp = new support::TempDir;
        const std::string run =
            "cd '" + s_tmp->Path() +
            "' && printf 'subjectAltName=DNS:brindle.test\\n' > named.ext"
            " && openssl req -newkey rsa:2048 -nodes -keyout named.key -out named.csr -subj /CN=brindle.test"
            " >/dev/null 2>&1 && openssl x509 -req -in named.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            " -out named.pem -extfile named.ext -days 30 >/dev/null 2>&1"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 30"
            " -subj /CN=OtherCA >/dev/null 2>&1";
        s_made = !s_tmp->Path().empty() && support::Nginx::TestCertificates(s_tmp->Path()) &&
                 std::system(run.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete s_tmp;
        s_tmp = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "the openssl tool could not make the certificates"; }
    static std::string File(const std::string& name) { return s_tmp->File(name); }
    static const std::string& Dir() { return s_tmp->Path(); }

    // A session with |server| (s_server on the test certificates) as
    // localhost, trusting the test CA, on |clock|: open, or null with a
    // failure added.
    static std::unique_ptr<Session> OpenSession(const OpensslServer& server,
                                                const SClock& clock = kRealClock) {
        if (server.Port() <= 0) return nullptr;  // the server said why
        auto s = std::make_unique<Session>(server.Port(), clock);
        if (s->fd < 0) {
            ADD_FAILURE() << "cannot connect to s_server";
            return nullptr;
        }
        if (!s->Open("localhost", File("ca.pem"), clock.now() + kBoundMs * clock.speed)) {
            ADD_FAILURE() << "handshake: " << s->tls.Error();
            return nullptr;
        }
        return s;
    }

private:
    static inline support::TempDir* s_tmp = nullptr;
    static inline bool s_made = false;
};

TEST_F(TlsClientTest, TrustAndTheHostsNameDecideTheHandshake) {
    const struct {
        const char* host;
        std::string ca;
        const char* error;  // "" when the page arrives
    } cases[] = {
        {"localhost", File("ca.pem"), ""},
        {"127.0.0.1", File("ca.pem"), ""},
        // Only a name sent with SNI makes s_server present named.pem.
        {"brindle.test", File("ca.pem"), ""},
        {"other.test", File("ca.pem"), "certificate not trusted: "},
        {"127.0.0.2", File("ca.pem"), "certificate not trusted: "},
        {"localhost", File("other-ca.pem"), "certificate not trusted: "},
        {"localhost", "", "certificate not trusted: "},  // the system's store knows no test CA
        {"localhost", File("missing.pem"), "trusted certificates could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.ca);
        OpensslServer server(
            Dir(), true,
            {"-servername", "brindle.test", "-cert2", File("named.pem"), "-key2", File("named.key")});
        ASSERT_GT(server.Port(), 0);
        Session s(server.Port());
        ASSERT_GE(s.fd, 0);
        const bool open = s.Open(c.host, c.ca, In(kBoundMs));
        if (*c.error) {
            EXPECT_FALSE(open);
            EXPECT_FALSE(s.tls.IsOpen());
            EXPECT_EQ(s.tls.Error().rfind(c.error, 0), 0u) << s.tls.Error();
            continue;
        }
        ASSERT_TRUE(open) << s.tls.Error();
        const std::string get = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(s.tls.Send(get.data(), get.size(), In(kBoundMs))) << s.tls.Error();
        int end = 0;
        const std::string page = ReadAll(s.tls, &end);
        EXPECT_EQ(end, CTlsClient::kEnd) << s.tls.Error();
        EXPECT_EQ(page.rfind("HTTP/1.0 200 ok\r\n", 0), 0u) << page.substr(0, 200);
        // The status page names the session's protocol.
        EXPECT_TRUE(page.find("TLSv1.3") != std::string::npos || page.find("TLSv1.2") != std::string::npos);
    }
}

// A server that closes with a close message (s_server -www after its page)
// and one that closes the connection without one (a "Q" line): both are the
// end of the stream, not a failure. Before anything arrives a read ends at
// its deadline with nothing and the session stays open.
TEST_F(TlsClientTest, TheStreamEndsWithOrWithoutACloseMessage) {
    OpensslServer server(Dir(), false);
    const auto s = OpenSession(server);
    ASSERT_TRUE(s);
    char buf[64];
    EXPECT_EQ(s->tls.Read(buf, sizeof buf, In(50)), CTlsClient::kNothing);
    EXPECT_FALSE(s->tls.Woken());
    EXPECT_TRUE(s->tls.IsOpen());
    server.Say("hello\n");
    EXPECT_EQ(ReadSome(s->tls, 6), "hello\n");
    server.Say("Q\n");
    int end = 0;
    EXPECT_EQ(ReadAll(s->tls, &end), "");
    EXPECT_EQ(end, CTlsClient::kEnd) << s->tls.Error();
    EXPECT_FALSE(s->tls.IsOpen());
}

// A listener that never answers: the handshake ends at its deadline, or at
// once when the wake descriptor is readable.
TEST_F(TlsClientTest, AHandshakeEndsAtItsDeadlineOrOnTheWakeDescriptor) {
    support::SilentListener listener;
    ASSERT_GT(listener.Port(), 0);

    Session s(listener.Port());
    ASSERT_GE(s.fd, 0);
    const uint64_t start = CTlsClient::SteadyNowMs();
    EXPECT_FALSE(s.Open("localhost", File("ca.pem"), start + 300));
    EXPECT_GE(CTlsClient::SteadyNowMs(), start + 300);
    EXPECT_EQ(s.tls.Error(), "TLS handshake timed out");
    EXPECT_FALSE(s.tls.Woken());

    const int wake = eventfd(1, EFD_CLOEXEC);  // readable from the start
    ASSERT_GE(wake, 0);
    Session woken(listener.Port());
    ASSERT_GE(woken.fd, 0);
    woken.tls.SetWakeFd(wake);
    const uint64_t start2 = CTlsClient::SteadyNowMs();
    EXPECT_FALSE(woken.Open("localhost", File("ca.pem"), start2 + 600000));
    EXPECT_LT(CTlsClient::SteadyNowMs(), start2 + kBoundMs);
    EXPECT_EQ(woken.tls.Error(), "TLS handshake failed");
    EXPECT_TRUE(woken.tls.Woken());
    close(wake);
}

// A read from a server that says nothing, on another thread: once it sleeps
// in its wait, writing the wake descriptor ends it at once (long before its
// deadline) with nothing, and the session stays open and reads on.
TEST_F(TlsClientTest, AReadEndsAtOnceWhenWokenWhileItWaits) {
    OpensslServer server(Dir(), false);
    const auto s = OpenSession(server);
    ASSERT_TRUE(s);
    const int wake = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    s->tls.SetWakeFd(wake);
    const uint64_t deadline = In(3 * kBoundMs);
    std::atomic<long> tid{0};
    int got = 1;
    std::thread reader([&] {
        tid = syscall(SYS_gettid);
        char buf[64];
        got = s->tls.Read(buf, sizeof buf, deadline);
    });
    EXPECT_TRUE(support::WaitUntil(
        [&] {
            const support::SThreadStatuses all = support::ThreadStatuses();
            const auto it = all.find(tid.load());
            return it != all.end() && it->second.state == 'S';
        },
        kBoundMs));
    uint64_t one = 1;
    ASSERT_EQ(write(wake, &one, sizeof one), ssize_t(sizeof one));
    reader.join();
    EXPECT_LT(CTlsClient::SteadyNowMs(), deadline);
    EXPECT_EQ(got, CTlsClient::kNothing);
    EXPECT_TRUE(s->tls.Woken());
    EXPECT_TRUE(s->tls.IsOpen());

    ASSERT_EQ(read(wake, &one, sizeof one), ssize_t(sizeof one));
    server.Say("after\n");
    EXPECT_EQ(ReadSome(s->tls, 6), "after\n");
    EXPECT_FALSE(s->tls.Woken());
    close(wake);
}

// Deadlines are on the session's clock: on one a thousand times faster than
// real time, a read's 600 s of it end after 0.6 real ones.
TEST_F(TlsClientTest, AReadEndsAtItsDeadlineOnTheSessionsClock) {
    OpensslServer server(Dir(), false);
    const auto s = OpenSession(server, kFastClock);
    ASSERT_TRUE(s);
    const auto start = std::chrono::steady_clock::now();
    char buf[64];
    EXPECT_EQ(s->tls.Read(buf, sizeof buf, kFastClock.now() + 600000), CTlsClient::kNothing);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
    EXPECT_FALSE(s->tls.Woken());
    EXPECT_TRUE(s->tls.IsOpen());
}

// Writing to a connection whose server has gone fails with EPIPE: the send
// fails and the process (SIGPIPE at its default, which ends it) goes on.
TEST_F(TlsClientTest, ASendToAServerThatHasGoneFailsWithoutSigpipe) {
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
    OpensslServer server(Dir(), false);
    const auto s = OpenSession(server);
    ASSERT_TRUE(s);
    server.Say("Q\n");
    ASSERT_TRUE(server.Ended());
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) failed = !s->tls.Send(block.data(), block.size(), In(kBoundMs));
    EXPECT_TRUE(failed);
    EXPECT_EQ(s->tls.Error(), "TLS send failed");
    EXPECT_FALSE(s->tls.IsOpen());
}

}  // namespace
