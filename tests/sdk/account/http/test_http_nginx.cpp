// The HTTP transports against a real server: nginx on loopback, started by
// the test with a configuration in a temporary folder (support/Nginx.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpSocket.h"
#include "sdk/account/http/HttpTransport.h"
#include "support/Nginx.h"
#include "support/Wait.h"
#include "tests/sdk/account/http/http_test_util.h"

using namespace http_test;
using support::Nginx;

namespace {

// SHA-256 through OpenSSL's libcrypto, as lower-case hex.
class Sha256 {
public:
    // The object owns the digest context from here to its destructor. Data may come in pieces of
    // any size through Update.
    Sha256() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    void Update(const void* data, size_t n) { EVP_DigestUpdate(m_ctx, data, n); }
    // Finishing the digest ends the calculation, so this is called once, after the last Update.
    // The 32 bytes become 64 hex digits.
    std::string Hex() {
        unsigned char md[32];
        unsigned int len = 0;
        EVP_DigestFinal_ex(m_ctx, md, &len);
        std::string hex;
        char two[3];
        for (unsigned int i = 0; i < len; ++i) {
            snprintf(two, sizeof two, "%02x", md[i]);
            hex += two;
        }
        return hex;
    }

private:
    EVP_MD_CTX* m_ctx;
};

std::string Sha256File(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    // The marker can never equal a 64-digit digest, so a file that was not written shows up as a
    // failed comparison.
    if (f == nullptr) return "<missing>";
    Sha256 sha;
    // The file is read in pieces of 1 MiB, so large downloads need not fit in memory.
    std::unique_ptr<char[]> buf(new char[1 << 20]);
    size_t n;
    while ((n = fread(buf.get(), 1, 1 << 20, f)) > 0) sha.Update(buf.get(), n);
    fclose(f);
    return sha.Hex();
}

// Writes |size| pseudo-random bytes and returns their SHA-256.
std::string WriteRandomFile(const std::string& path, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    Sha256 sha;
    // The fixed start value gives the same bytes on every run. It must not be zero, because shifts
    // and exclusive-ors would then yield nothing but zeros.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    std::string block(1 << 16, '\0');
    for (size_t done = 0; done < size; done += block.size()) {
        // Eight bytes are copied per step; 65536 is a multiple of 8, so the last copy ends exactly
        // at the end of the block.
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(&block[i], &x, 8);
        }
        // The last block is cut to what is left. For 3 MiB + 17 bytes, 48 full blocks are written
        // and then 17 bytes, and the digest takes the same lengths as the file.
        size_t n = std::min(block.size(), size - done);
        fwrite(block.data(), 1, n, f);
        sha.Update(block.data(), n);
    }
    fclose(f);
    return sha.Hex();
}

// Gives each test a fresh nginx in a temporary folder of its own; the runtime is initialised once
// for the suite.
class HttpNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(2); }
    void SetUp() override {
        m_tmp = std::make_unique<support::TempDir>();
        m_dir = m_tmp->Path();
        m_nginx = std::make_unique<Nginx>(m_dir);
        ASSERT_TRUE(m_nginx->Ok());
    }
    void TearDown() override {
        // The server goes before the folder that holds its configuration and pages.
        m_nginx.reset();
        m_tmp.reset();
    }
    // The caller owns the request. The port is read from the running server, so this works only
    // between SetUp and TearDown.
    std::unique_ptr<CHttpProtocol> Get(const char* path) {
        SZString t, k;
        std::unique_ptr<CHttpProtocol> p(CreateHttpGetRequest("127.0.0.1", m_nginx->Port(), t, k));
        p->SetUrl(path, "127.0.0.1", m_nginx->Port());
        return p;
    }

    std::unique_ptr<support::TempDir> m_tmp;
    std::string m_dir;
    std::unique_ptr<Nginx> m_nginx;
};

}  // namespace

TEST_F(HttpNginx, LargeDownloadArrivesWhole) {
    // This is 52428800 bytes, which still fits the int that the length and the written count are
    // compared as.
    const size_t size = 50u * 1024 * 1024;
    std::string sha = WriteRandomFile(m_nginx->Www() + "/big.bin", size);
    auto req = Get("/big.bin");
    std::string out = m_dir + "/big.out";
    req->SetDownloadFile(out.c_str());
    CSMPHttp http;
    ASSERT_EQ(http.HttpTalk(req.get(), 60000), 0) << m_nginx->Log();
    EXPECT_EQ(req->GetStatusCode(), 200);
    EXPECT_EQ(req->GetContentLength(), static_cast<int>(size));
    EXPECT_EQ(req->GetBytesWritten(), static_cast<int>(size));
    EXPECT_EQ(Sha256File(out), sha);
}

TEST_F(HttpNginx, KeepAliveRepliesEndAtTheirLength) {
    WriteFile(m_nginx->Www() + "/hello.txt", "hello from nginx\n");
    CSMPHttp http;
    for (int i = 0; i < 3; ++i) {
        auto req = Get("/hello.txt");
        uint64_t start = XClock::NowMs();
        // A reply that ended only at the time-out would take about 8 seconds, far above the 2
        // seconds allowed below.
        ASSERT_EQ(http.HttpTalk(req.get(), 8000), 0) << m_nginx->Log();
        // nginx keeps the connection open: the reply ends at its length, not
        // at a close or a time-out.
        EXPECT_LT(XClock::NowMs() - start, 2000u);
        EXPECT_EQ(req->GetStatusCode(), 200);
        EXPECT_STREQ(req->GetContent(), "hello from nginx\n");
    }
    auto missing = Get("/missing.txt");
    // A 404 is still a finished exchange: HttpTalk returns 0 and the refusal shows only in the
    // status code.
    ASSERT_EQ(http.HttpTalk(missing.get(), 8000), 0);
    EXPECT_EQ(missing->GetStatusCode(), 404);
}

TEST_F(HttpNginx, TalkerDownloadThroughItsSmallBuffer) {
    // The 17 extra bytes keep the size from being a round multiple, so the transfer ends with a
    // short piece.
    std::string sha = WriteRandomFile(m_nginx->Www() + "/fw.bin", 3u * 1024 * 1024 + 17);
    CUserObject* user = new CUserObject();
    int hUser = user->GetHandle();
    XMSG* tpl = new XMSG(-1, 4085);
    // The test holds its own reference to the template message until the Release at the end.
    tpl->AddRef();
    // The request leaves the unique_ptr here and goes to the talker as a plain pointer; the test
    // does not delete it.
    CHttpProtocol* req = Get("/fw.bin").release();
    std::string out = m_dir + "/fw.out";
    req->SetDownloadFile(out.c_str());
    int hTalker = CXHttpTalker::Create(hUser, tpl, req, -1, 3, 300);
    // Waits for the message whose param3 is 3. Its param1 is then the result and its text the path
    // of the file.
    ASSERT_TRUE(
        user->WaitAll([](const std::vector<SGot>& v) { return !v.empty() && v.back().param3 == 3; }, 20000));
    EXPECT_EQ(user->Got().back().param1, 0) << m_nginx->Log();
    EXPECT_EQ(user->Got().back().text, out);
    EXPECT_EQ(Sha256File(out), sha);
    // The talker goes before the object it reports to.
    CXHttpTalker::Destroy(&hTalker);
    DestroyObj(hUser);
    tpl->Release();
}

// https: nginx with a server certificate signed by a test CA made here.
TEST(HttpNginxTls, TheServerMustBeTrustedAndNamedAndTheBodyArrivesWhole) {
    InitXBase(2);
    support::TempDir tmp;
    const std::string dir = tmp.Path();
    // The certificates must exist before nginx starts, as its configuration names the server's
    // files.
    ASSERT_TRUE(Nginx::TestCertificates(dir));
    Nginx nginx(dir, false, dir + "/server.pem", dir + "/server.key");
    ASSERT_TRUE(nginx.Ok()) << nginx.Log();
    const std::string sha = WriteRandomFile(nginx.Www() + "/qr.bin", 2u * 1024 * 1024 + 5);
    // The result column is what HttpTalk returns, except 400, which stands for a finished exchange
    // with that status. The first two rows need a certificate that covers both the address and the
    // name.
    const struct {
        const char* host;
        bool tls;
        std::string ca;
        int result;
    } cases[] = {
        {"127.0.0.1", true, dir + "/ca.pem", 0},
        {"localhost", true, dir + "/ca.pem", 0},
        {"127.0.0.1", true, "", EE_HTTP_CONNECT},  // the system store does not know the test CA
        {"127.0.0.1", true, dir + "/missing.pem", EE_HTTP_CONNECT},  // unreadable CA file
        {"127.0.0.1", false, "", 400},  // plain http to the TLS port: nginx refuses it in plain text
    };
    for (const auto& c : cases) {
        SZString t, k;
        std::unique_ptr<CHttpProtocol> req(CreateHttpGetRequest(c.host, nginx.Port(), t, k));
        req->SetUrl("/qr.bin", c.host, nginx.Port());
        // The argument is 8388608, above the 2097157 bytes of the body, which is kept in memory
        // here and not written to a file.
        CSMPHttp http(8u << 20);
        if (c.tls) http.SetTls(true, c.ca);
        const int r = http.HttpTalk(req.get(), 8000);
        if (c.result == 400) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(req->GetStatusCode(), 400);
            continue;
        }
        ASSERT_EQ(r, c.result) << c.host << " " << c.ca;
        // A connection that was refused has no reply to check.
        if (r != 0) continue;
        EXPECT_EQ(req->GetStatusCode(), 200);
        const std::string& body = req->GetBody();
        Sha256 s;
        s.Update(body.data(), body.size());
        EXPECT_EQ(s.Hex(), sha) << c.host;
    }
}

// Kept connections against nginx, which closes a connection after two
// requests here (keepalive_requests, with "Connection: close" on the second
// reply): five exchanges with keep-alive on go two, two and one to a
// connection, nginx's log of each request's connection and its number on it
// says so, and every reply (a 404 too) is whole.
TEST(HttpNginxKeepAlive, ExchangesShareAConnectionUntilNginxClosesIt) {
    support::TempDir tmp;
    const std::string dir = tmp.Path();
    // Each log line holds the connection's serial number, the request's number on that connection
    // and the path, which is what the checks below take apart.
    Nginx nginx(dir, true, "", "",
                "  log_format conn '$connection $connection_requests $request_uri';\n"
                "  access_log " +
                    dir + "/conn.log conn;\n  keepalive_requests 2;\n");
    ASSERT_TRUE(nginx.Ok());
    WriteFile(nginx.Www() + "/a.txt", "file a\n");
    // Connections kept by earlier tests are dropped first, so the count at the end covers this
    // test alone.
    HttpSocketDropKept();
    const char* const paths[] = {"/a.txt", "/missing", "/a.txt", "/a.txt", "/missing"};
    for (const char* path : paths) {
        SZString t, k;
        std::unique_ptr<CHttpProtocol> req(CreateHttpGetRequest("127.0.0.1", nginx.Port(), t, k));
        req->SetUrl(path, "127.0.0.1", nginx.Port());
        // A new client object serves each exchange, so a shared connection must have been kept
        // outside the object.
        CSMPHttp http;
        http.SetKeepAlive(true);
        ASSERT_EQ(http.HttpTalk(req.get(), 8000), 0) << path << nginx.Log();
        if (strcmp(path, "/a.txt") == 0) {
            EXPECT_EQ(req->GetStatusCode(), 200);
            EXPECT_STREQ(req->GetContent(), "file a\n");
        } else {
            EXPECT_EQ(req->GetStatusCode(), 404);
        }
    }
    // nginx writes a request's line once it has ended.
    std::vector<std::string> lines;
    // Every try reads the log from the start and counts only lines that already end in a line
    // feed, so a half-written one is not taken.
    ASSERT_TRUE(support::WaitUntil([&] {
        lines.clear();
        const std::string log = ReadFile(dir + "/conn.log");
        for (size_t i = 0, end; (end = log.find('\n', i)) != std::string::npos; i = end + 1)
            lines.push_back(log.substr(i, end - i));
        return lines.size() >= 5;
    }));
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::string> connection(5), number(5);
    for (size_t i = 0; i < 5; ++i) {
        // For "7 2 /missing" the blanks are at 1 and 3, which gives connection "7", number "2" and
        // the path "/missing".
        const size_t a = lines[i].find(' '), b = lines[i].find(' ', a + 1);
        connection[i] = lines[i].substr(0, a);
        number[i] = lines[i].substr(a + 1, b - a - 1);
        EXPECT_EQ(lines[i].substr(b + 1), paths[i]);
    }
    EXPECT_EQ(number, (std::vector<std::string>{"1", "2", "1", "2", "1"}));
    EXPECT_EQ(connection[0], connection[1]);
    EXPECT_EQ(connection[2], connection[3]);
    EXPECT_NE(connection[1], connection[2]);
    EXPECT_NE(connection[3], connection[4]);
    // The last connection was left open by nginx and is kept.
    EXPECT_EQ(HttpSocketDropKept(), 1);
}
