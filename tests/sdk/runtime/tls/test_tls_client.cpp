// The TLS client session against the openssl tool's s_server, with a test CA
// and server certificates made by the openssl tool for each run: a trusted
// chain that names the host passes; an untrusted chain, a host the
// certificate does not name or an unreadable CA file fail the handshake; a
// name goes out with SNI; the stream ends with the server's close message
// and without one; waits end at their deadline or on the wake descriptor; a
// server that has gone fails a send without a SIGPIPE.
#include "sdk/runtime/tls/TlsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/Nginx.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

constexpr int kBoundMs = 20000;  // only reached when something is wrong

uint64_t In(int ms) {
    return CTlsClient::SteadyNowMs() + static_cast<uint64_t>(ms);
}

// openssl s_server on a loopback port of its choice, serving one connection:
// with |www| the status page to a GET (and a close message after it),
// otherwise what Say() writes to its input (a line "Q" closes the
// connection without a close message).
class SServer {
public:
    SServer(const std::string& dir, bool www, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {
            "openssl", "s_server", "-accept",           "127.0.0.1:0", "-naccept",
            "1",       "-cert",    dir + "/server.pem", "-key",        dir + "/server.key"};
        if (www) args.push_back("-www");
        args.insert(args.end(), more.begin(), more.end());
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, "openssl", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            ADD_FAILURE() << "openssl not found: install the Debian package openssl";
            return;
        }
        // Its address once it listens: "ACCEPT 127.0.0.1:<port>".
        const std::string line = ReadUntil("ACCEPT ");
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos) m_port = std::atoi(line.c_str() + colon + 1);
        EXPECT_GT(m_port, 0) << "s_server said: " << m_said;
    }
    ~SServer() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    int Port() const { return m_port; }
    void Say(const std::string& text) {
        ASSERT_EQ(write(m_in, text.data(), text.size()), ssize_t(text.size()));
    }
    // Waits until the server has ended (it serves one connection).
    bool Ended() {
        if (m_pid <= 0) return true;
        ReadUntil("\x01never");  // its output ends when it exits
        const bool ended = waitpid(m_pid, nullptr, 0) == m_pid;
        m_pid = -1;
        return ended;
    }

private:
    // The line that starts with |prefix| (output read until it, or the end).
    std::string ReadUntil(const std::string& prefix) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        for (;;) {
            size_t eol;
            while ((eol = m_said.find('\n', m_scan)) != std::string::npos) {
                const std::string line = m_said.substr(m_scan, eol - m_scan);
                m_scan = eol + 1;
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now())
                    .count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char buf[1024];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) return "";
            m_said.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_said;
    size_t m_scan = 0;
};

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
        SServer server(
            Dir(), true,
            {"-servername", "brindle.test", "-cert2", File("named.pem"), "-key2", File("named.key")});
        ASSERT_GT(server.Port(), 0);
        const int fd = ConnectTo(server.Port());
        ASSERT_GE(fd, 0);
        CTlsClient tls;
        const bool open = tls.Open(fd, c.host, c.ca, In(kBoundMs));
        if (*c.error) {
            EXPECT_FALSE(open);
            EXPECT_FALSE(tls.IsOpen());
            EXPECT_EQ(tls.Error().rfind(c.error, 0), 0u) << tls.Error();
            close(fd);
            continue;
        }
        ASSERT_TRUE(open) << tls.Error();
        const std::string get = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(tls.Send(get.data(), get.size(), In(kBoundMs))) << tls.Error();
        int end = 0;
        const std::string page = ReadAll(tls, &end);
        EXPECT_EQ(end, CTlsClient::kEnd) << tls.Error();
        EXPECT_EQ(page.rfind("HTTP/1.0 200 ok\r\n", 0), 0u) << page.substr(0, 200);
        // The status page names the session's protocol.
        EXPECT_TRUE(page.find("TLSv1.3") != std::string::npos || page.find("TLSv1.2") != std::string::npos);
        close(fd);
    }
}

// A server that closes with a close message (s_server -www after its page)
// and one that closes the connection without one (a "Q" line): both are the
// end of the stream, not a failure. Before anything arrives a read ends at
// its deadline with nothing and the session stays open.
TEST_F(TlsClientTest, TheStreamEndsWithOrWithoutACloseMessage) {
    SServer server(Dir(), false);
    ASSERT_GT(server.Port(), 0);
    const int fd = ConnectTo(server.Port());
    ASSERT_GE(fd, 0);
    CTlsClient tls;
    ASSERT_TRUE(tls.Open(fd, "localhost", File("ca.pem"), In(kBoundMs))) << tls.Error();
    char buf[64];
    EXPECT_EQ(tls.Read(buf, sizeof buf, In(50)), CTlsClient::kNothing);
    EXPECT_TRUE(tls.IsOpen());
    server.Say("hello\n");
    int n = 0;
    std::string got;
    while (got.size() < 6 && (n = tls.Read(buf, sizeof buf, In(kBoundMs))) > 0) got.append(buf, size_t(n));
    EXPECT_EQ(got, "hello\n");
    server.Say("Q\n");
    int end = 0;
    EXPECT_EQ(ReadAll(tls, &end), "");
    EXPECT_EQ(end, CTlsClient::kEnd) << tls.Error();
    EXPECT_FALSE(tls.IsOpen());
    close(fd);
}

// A listener that never answers: the handshake ends at its deadline, or at
// once when the wake descriptor is readable.
TEST_F(TlsClientTest, AHandshakeEndsAtItsDeadlineOrOnTheWakeDescriptor) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);

    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    CTlsClient tls;
    const uint64_t start = CTlsClient::SteadyNowMs();
    EXPECT_FALSE(tls.Open(fd, "localhost", File("ca.pem"), start + 300));
    EXPECT_GE(CTlsClient::SteadyNowMs(), start + 300);
    EXPECT_EQ(tls.Error(), "TLS handshake timed out");
    close(fd);

    const int wake = eventfd(1, EFD_CLOEXEC);  // readable from the start
    ASSERT_GE(wake, 0);
    const int fd2 = ConnectTo(port);
    ASSERT_GE(fd2, 0);
    CTlsClient woken;
    woken.SetWakeFd(wake);
    const uint64_t start2 = CTlsClient::SteadyNowMs();
    EXPECT_FALSE(woken.Open(fd2, "localhost", File("ca.pem"), start2 + 600000));
    EXPECT_LT(CTlsClient::SteadyNowMs(), start2 + kBoundMs);
    EXPECT_EQ(woken.Error(), "TLS handshake failed");
    close(fd2);
    close(wake);
    close(listener);
}

// Writing to a connection whose server has gone fails with EPIPE: the send
// fails and the process (SIGPIPE at its default, which ends it) goes on.
TEST_F(TlsClientTest, ASendToAServerThatHasGoneFailsWithoutSigpipe) {
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
    SServer server(Dir(), false);
    ASSERT_GT(server.Port(), 0);
    const int fd = ConnectTo(server.Port());
    ASSERT_GE(fd, 0);
    CTlsClient tls;
    ASSERT_TRUE(tls.Open(fd, "localhost", File("ca.pem"), In(kBoundMs))) << tls.Error();
    server.Say("Q\n");
    ASSERT_TRUE(server.Ended());
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) failed = !tls.Send(block.data(), block.size(), In(kBoundMs));
    EXPECT_TRUE(failed);
    EXPECT_EQ(tls.Error(), "TLS send failed");
    EXPECT_FALSE(tls.IsOpen());
    close(fd);
}

}  // namespace
