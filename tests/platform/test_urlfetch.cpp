// The contents of a URL against the scriptable HTTP peer on loopback: what
// is sent, the answers taken and refused, and the bounds in size and time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/UrlFetch.h"
#include "support/Nginx.h"
#include "support/SilentListener.h"
#include "support/TempDir.h"
#include "support/Threads.h"
#include "tests/peers/httppeer/HttpPeer.h"

namespace {

using httppeer::HttpPeer;
using httppeer::Reply;
using platform::FetchUrl;

// The path is appended as it stands, so it must begin with a slash; a query or fragment in it
// reaches FetchUrl untouched.
std::string UrlOf(const HttpPeer& peer, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(peer.Port()) + path;
}

TEST(UrlFetch, SendsOnePlainGetAndTakesTheBody) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "picture bytes"));
    // The fragment belongs to the client: the request line expected below ends at x=1, while the
    // query is kept.
    auto r = FetchUrl(UrlOf(peer, "/a/b.jpg?x=1#frag"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "picture bytes");
    // The wait comes before Requests()[0] is read, and ASSERT leaves the test if no request
    // arrived, so the index is not taken on an empty list.
    ASSERT_TRUE(peer.WaitRequests(1));
    const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
    // Comparing the whole text pins the HTTP version, the order of the headers and the absence of
    // further ones, such as a Content-Length on a GET.
    EXPECT_EQ(peer.Requests()[0],
              "GET /a/b.jpg?x=1 HTTP/1.0\r\nHost: " + host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

// A POST carries its body with its length and type after the head a GET
// has; a method or type that would break the head sends nothing.
TEST(UrlFetch, PostsABodyAndRefusesWhatBreaksTheHead) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "{\"ticket\":\"t\"}"));
    platform::UrlFetchOptions post;
    post.method = "POST";
    // The escapes are one character in three UTF-8 bytes. The length sent must count bytes: 6
    // before it, 3 for it and 2 after it make the 11 expected below, where counting characters
    // would give 9.
    post.body = "{\"a\":\"\xe4\xb8\xad\"}";
    post.contentType = "application/json; charset=utf-8";
    auto r = FetchUrl(UrlOf(peer, "/create?x=1"), post);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "{\"ticket\":\"t\"}");
    ASSERT_TRUE(peer.WaitRequests(1));
    const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
    EXPECT_EQ(peer.Requests()[0], "POST /create?x=1 HTTP/1.0\r\nHost: " + host +
                                      "\r\nAccept: */*\r\nConnection: close\r\n"
                                      "Content-Type: application/json; charset=utf-8\r\n"
                                      "Content-Length: 11\r\n\r\n{\"a\":\"\xe4\xb8\xad\"}");

    // A line break in the method would start header lines of its own, and a blank would split the
    // request line. The last row pairs a good method with a bad type, so the type alone must cause
    // the refusal.
    const struct {
        const char* method;
        const char* type;
    } bad[] = {{"", ""}, {"GET /x HTTP/1.0\r\nX:", ""}, {"PO ST", ""}, {"POST", "text/plain\r\nX-Evil: 1"}};
    for (const auto& b : bad) {
        platform::UrlFetchOptions o;
        o.method = b.method;
        o.contentType = b.type;
        o.body = "x";
        auto refused = FetchUrl(UrlOf(peer, "/p"), o);
        EXPECT_FALSE(refused.ok) << b.method << " / " << b.type;
        // Status 0 means that no answer was read, which sets a refusal apart from an error sent by
        // the server.
        EXPECT_EQ(refused.status, 0);
    }
    // The same peer served the good POST, so the count stays at that one request; a refused
    // request that still went out would raise it.
    EXPECT_EQ(peer.Requests().size(), 1u) << "a refused request sends nothing";
}

// With anyStatus an error answer is an answer: its body is handed out.
TEST(UrlFetch, AnyStatusTakesTheBodyOfAnErrorAnswer) {
    platform::UrlFetchOptions any;
    any.anyStatus = true;
    // The option loosens the check of the status, not that of the framing. In the last row the
    // answer is cut short of its 5000 bytes: the fetch fails and hands out no body, yet the 404
    // already read from the head is still reported.
    const struct {
        Reply reply;
        bool ok;
        int status;
        const char* body;
    } cases[] = {
        {Reply::ContentLength(400, "{\"errcode\":40001}"), true, 400, "{\"errcode\":40001}"},
        {Reply::Chunked(500, "oops", 2), true, 500, "oops"},
        {Reply::ContentLength(200, "fine"), true, 200, "fine"},
        {Reply::ContentLength(404, std::string(5000, 'a')).Truncate(300), false, 404, ""},
    };
    for (const auto& c : cases) {
        // A new peer for each row keeps an unused reply from being served to the next one.
        HttpPeer peer;
        peer.Enqueue(c.reply);
        auto r = FetchUrl(UrlOf(peer, "/p"), any);
        EXPECT_EQ(r.ok, c.ok) << c.status << ": " << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

// Runs with default options, so a status such as 404 or 500 fails even when its framing is sound.
// A 302 fails too: the redirect is reported as an error instead of being followed.
TEST(UrlFetch, AnswersOfEveryFraming) {
    // The size is no multiple of the 777 used for the chunked row: 128 full chunks carry 99456
    // bytes and a last, shorter one the other 544.
    const std::string body(100000, 'z');
    struct Case {
        const char* what;
        Reply reply;
        bool ok;
        // The default lets the failing rows leave out a body.
        std::string want = "";
    } cases[] = {
        {"chunked", Reply::Chunked(200, body, 777), true, body},
        {"close-delimited", Reply::CloseDelimited(200, body), true, body},
        {"trickled", Reply::ContentLength(200, "abcdef").Trickle(1, 0), true, "abcdef"},
        {"204 empty", Reply::ContentLength(204, ""), true, ""},
        {"truncated", Reply::ContentLength(200, body).Truncate(5000), false},
        {"truncated chunks", Reply::Chunked(200, body, 1000).Truncate(50000), false},
        {"404", Reply::ContentLength(404, "not found page"), false},
        {"302", Reply::ContentLength(302, "", "Location: /elsewhere\r\n"), false},
        {"500", Reply::Chunked(500, "oops", 2), false},
        {"garbage", Reply::Raw("SSH-2.0-OpenSSH\r\n\r\n"), false},
        {"no head end", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"), false},
        {"bad length", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc"), false},
        {"two lengths", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
         false},
        {"bad chunk",
         Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"), false},
        {"dropped", Reply::Drop(), false},
    };
    for (auto& c : cases) {
        HttpPeer peer;
        peer.Enqueue(c.reply);
        auto r = FetchUrl(UrlOf(peer, "/p"));
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error;
        // The truncated rows deliver part of the body before they break off. Handing that part out
        // would let a caller take half a picture for a whole one, so a failure must come with an
        // empty body and a reason.
        if (c.ok) {
            EXPECT_EQ(r.body, c.want) << c.what;
        } else {
            EXPECT_TRUE(r.body.empty()) << c.what << ": a failed answer hands out no bytes";
            EXPECT_FALSE(r.error.empty()) << c.what;
        }
    }
}

// The bound is inclusive: 1000 bytes pass and 1001 do not. It has to hold for each framing, since
// a close-delimited answer announces no length and a chunked one shows its total bit by bit; here
// ten chunks of 100 just fit and the eleventh, of one byte, goes over.
TEST(UrlFetch, BoundedInSize) {
    platform::UrlFetchOptions small;
    small.maxBytes = 1000;
    struct Case {
        const char* what;
        Reply reply;
        bool ok;
    } cases[] = {
        {"exactly the bound", Reply::ContentLength(200, std::string(1000, 'a')), true},
        {"declared too long", Reply::ContentLength(200, std::string(1001, 'a')), false},
        {"close-delimited too long", Reply::CloseDelimited(200, std::string(50000, 'a')), false},
        {"chunks too long", Reply::Chunked(200, std::string(1001, 'a'), 100), false},
    };
    for (auto& c : cases) {
        HttpPeer peer;
        peer.Enqueue(c.reply);
        auto r = FetchUrl(UrlOf(peer, "/big"), small);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error;
        if (!c.ok) {
            // The exact text shows that the bound caused the failure and not, say, a framing
            // error.
            EXPECT_EQ(r.error, "answer too large") << c.what;
        }
    }
}

TEST(UrlFetch, BoundedInTime) {
    HttpPeer peer;
    // The head arrives, the body never does (the peer waits a minute).
    peer.Enqueue(Reply::ContentLength(200, "late").Trickle(40, 60000));
    platform::UrlFetchOptions quick;
    // The time-out is far below the peer's pause of 60000 ms. The limit of ten seconds checked
    // below leaves room for a slow machine and still catches a fetch that waits for the peer.
    quick.timeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    auto r = FetchUrl(UrlOf(peer, "/slow"), quick);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "answer timed out");
    EXPECT_TRUE(r.body.empty());
    EXPECT_LT(took, std::chrono::seconds(10));
}

// The reader gives the same answer whether the bytes come at once or one
// by one.
TEST(UrlFetch, ReaderIsIndifferentToHowBytesArrive) {
    // The good rows show what is tolerated: bytes after the declared length, header names and
    // codings in other letter case, a chunk extension, a trailer, and hexadecimal chunk sizes,
    // where A stands for 10 bytes. The row with a length of 23 digits exceeds 64 bits and must be
    // refused rather than wrap round to a small number.
    struct Case {
        std::string raw;
        bool ok;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloTRAILING", true, "hello"},
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nto the end", true, "to the end"},
        {"HTTP/1.1 206 Partial\r\ntransfer-encoding: Chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\n"
         "T: 1\r\n\r\n",
         true, "abc0123456789"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", false, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", false, ""},  // the bound is 16
        {"HTTP/1.1 200 OK\r\n\r\n12345678901234567", false, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", false, ""},
        {"HTTP/2 200\r\n\r\n", false, ""},
        {"HTTP/1.1 20 OK\r\n\r\n", false, ""},
        {"HTTP/1.1 200 OK\r\nBad Header: 1\r\n\r\n", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // The bound of 16 lets the longest good body through, 3 + 10 = 13 bytes in two chunks, and
        // refuses both the declared length of 17 and the 17 digits that come without a length.
        platform::HttpReplyReader whole(16);
        // The second argument tells the reader that the connection has ended. Feed returns true
        // once the outcome is settled, and Result is read after that.
        ASSERT_TRUE(whole.Feed(c.raw, true)) << c.raw;
        EXPECT_EQ(whole.Result().ok, c.ok) << c.raw << ": " << whole.Result().error;
        EXPECT_EQ(whole.Result().body, c.body) << c.raw;

        platform::HttpReplyReader bytewise(16);
        bool done = false;
        // Feeding stops as soon as the reader is done, so in the first row the bytes of TRAILING
        // are not offered here, while the whole feed above had to ignore them.
        for (size_t i = 0; i < c.raw.size() && !done; ++i) done = bytewise.Feed(c.raw.substr(i, 1), false);
        // Some rows are settled by the end alone: an answer without a length, one whose head is
        // complete but whose body is missing, and the empty input, for which the loop does not
        // run.
        if (!done) done = bytewise.Feed("", true);
        ASSERT_TRUE(done);
        EXPECT_EQ(bytewise.Result().ok, c.ok) << c.raw;
        EXPECT_EQ(bytewise.Result().body, c.body) << c.raw;
        // The table holds no status, so the two readers are compared with each other.
        EXPECT_EQ(bytewise.Result().status, whole.Result().status) << c.raw;
    }
}

TEST(UrlFetch, RefusesWhatIsNoHttpUrl) {
    // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. Blanks, line breaks and
    // raw non-ASCII bytes in the path are refused, not escaped; a line break would otherwise add a
    // header to the request.
    const char* bad[] = {
        "ftp://127.0.0.1/x.jpg",
        "file:///etc/passwd",
        "http://",
        "http:///x",
        "http://user:pw@127.0.0.1/x",
        "http://127.0.0.1:0/x",
        "http://127.0.0.1:65536/x",
        "http://127.0.0.1:/x",
        "http://127.0.0.1:8o/x",
        "http://127.0.0.1/a b",
        "http://127.0.0.1/x\r\nX-Injected: 1",
        "http://127.0.0.1/\xe5\x9b\xbe.jpg",
        "http://[::1/x",
        "http://[]/x",
    };
    for (const char* u : bad) {
        EXPECT_FALSE(platform::ParseHttpUrl(u)) << u;
        EXPECT_FALSE(FetchUrl(u).ok) << u;
    }
    // The scheme matches in any letter case. The brackets come off the host used for connecting
    // but stay in the Host header, and a query without a path gets the slash that a request line
    // needs.
    auto v6 = platform::ParseHttpUrl("HTTP://[::1]:8080?q=1");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8080);
    EXPECT_EQ(v6->target, "/?q=1");
    EXPECT_EQ(v6->hostHeader, "[::1]:8080");
    auto plain = platform::ParseHttpUrl("http://example.test");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, 80);
    EXPECT_EQ(plain->target, "/");
}

TEST(UrlFetch, NobodyListening) {
    // A port on which nothing listens: a peer's own after it is gone.
    std::string gone;
    {
        // The peer lives in its own block so that its port is closed before the fetch.
        HttpPeer p2;
        gone = UrlOf(p2, "/x");
    }
    // Counted after the peer has gone, so that its end cannot disturb the comparison below.
    const int threads = support::ThreadsOfProcess();
    auto r = FetchUrl(gone);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error.find("connect"), std::string::npos) << r.error;
    // The thread that looked the host up has been joined.
    EXPECT_EQ(support::ThreadsOfProcess(), threads);
}

}  // namespace

// https against nginx with a test CA: the page when the CA is trusted and
// the certificate names the host; refused with the system's trust store or
// for a host the certificate does not name.
TEST(UrlFetch, HttpsChecksTheServersCertificate) {
    // Declared before nginx and so destroyed after it: the server's certificate and key lie in
    // this directory.
    support::TempDir dir;
    ASSERT_TRUE(support::Nginx::TestCertificates(dir.Path()));
    support::Nginx nginx(dir.Path(), false, dir.File("server.pem"), dir.File("server.key"));
    ASSERT_TRUE(nginx.Ok()) << nginx.Log();
    ASSERT_TRUE(support::WriteFile(nginx.Www() + "/page.html", "<title>t</title>secure"));
    const std::string port = std::to_string(nginx.Port());
    platform::UrlFetchOptions trusted;
    trusted.caFile = dir.File("ca.pem");
    trusted.timeoutMs = 20000;
    // The certificate has to name both the address and the host name, as each is checked against
    // it in turn.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const platform::UrlReply r = FetchUrl("https://" + host + ":" + port + "/page.html", trusted);
        EXPECT_TRUE(r.ok) << host << ": " << r.error << "\n" << nginx.Log();
        EXPECT_EQ(r.body, "<title>t</title>secure");
    }
    // No CA file is set, so the system's trust store decides. The error must mention the
    // certificate, or a failed connection would pass for a refusal.
    platform::UrlFetchOptions system;
    system.timeoutMs = 20000;
    const platform::UrlReply untrusted = FetchUrl("https://127.0.0.1:" + port + "/page.html", system);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;
    // Same port and same CA as in the accepted fetches; the host is what differs.
    const platform::UrlReply wrongHost = FetchUrl("https://127.0.0.2:" + port + "/page.html", trusted);
    EXPECT_FALSE(wrongHost.ok);
    // Plain http to the TLS port is no answer either.
    EXPECT_FALSE(FetchUrl("http://127.0.0.1:" + port + "/page.html", trusted).ok);
    const auto parsed = platform::ParseHttpUrl("HTTPS://h/x");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->tls);
    EXPECT_EQ(parsed->port, 443);
}

// An https answer without a length ends with the connection; a server that
// closes it without a TLS close message (Python's ssl server does so) has
// still sent the whole answer.
TEST(UrlFetch, HttpsAnswerEndsWithTheConnectionWithoutACloseMessage) {
    support::TempDir dir;
    ASSERT_TRUE(support::Nginx::TestCertificates(dir.Path()));
    // The script prints its port after listen, so a client that has read the line can connect. The
    // flush is needed because output to a pipe is buffered and the reader would wait. The time-out
    // on accept ends the script if no client comes.
    ASSERT_TRUE(support::WriteFile(dir.File("server.py"), R"(import socket, ssl, sys
d = sys.argv[1]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/server.pem', d + '/server.key')
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
s.settimeout(20)
c = ctx.wrap_socket(s.accept()[0], server_side=True)
request = b''
while b'\r\n\r\n' not in request:
    got = c.recv(4096)
    if not got:
        break
    request += got
c.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nends with the connection')
c.close()  # no close message: Python sends one only from unwrap()
)"));
    FILE* server = popen(("python3 '" + dir.File("server.py") + "' '" + dir.Path() + "'").c_str(), "r");
    ASSERT_NE(server, nullptr);
    char line[32] = {};
    // Blocks until the port line arrives; a script that dies first closes the pipe, which gives
    // null.
    const bool listening = fgets(line, sizeof line, server) != nullptr;
    // A plain condition instead of an ASSERT, so that pclose below still runs and collects the
    // child process.
    if (listening) {
        platform::UrlFetchOptions o;
        o.caFile = dir.File("ca.pem");
        o.timeoutMs = 20000;
        const platform::UrlReply r =
            FetchUrl("https://localhost:" + std::to_string(std::atoi(line)) + "/", o);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.body, "ends with the connection");
    }
    // Waits for the script to exit, so it must follow the fetch that lets the script finish.
    // Status 0 shows that it reached its end without an exception.
    EXPECT_EQ(pclose(server), 0);
    EXPECT_TRUE(listening) << "python3 could not start the TLS server";
}

// A fetch on the global queue ends when the platform shuts down, whatever
// its time-out: over http while it waits for the answer, over https in the
// handshake (a listener that never answers). The platform's end waits for
// the queue's blocks, so it would otherwise last as long as the time-out.
TEST(UrlFetch, AFetchOnTheGlobalQueueEndsWhenThePlatformEnds) {
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        support::SilentListener listener;
        ASSERT_GT(listener.Port(), 0);
        const std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(listener.Port()) + "/";

        support::TempDir dir;
        platform::PlatformOptions o;
        o.clock = std::make_shared<platform::ManualClock>();
        o.sandboxRoot = dir.File("sandbox");
        o.bundlePath = dir.File("bundle");
        o.globalThreads = 1;
        auto p = std::make_unique<platform::Platform>(o);
        // Shared with the block, which holds its own reference, so the promise stays valid even if
        // a failed ASSERT leaves the loop body early.
        auto reply = std::make_shared<std::promise<platform::UrlReply>>();
        platform::Global().Async([reply, url] {
            platform::UrlFetchOptions f;
            // Ten minutes, against the 20 seconds allowed below: an end brought about by the
            // time-out would fail the test.
            f.timeoutMs = 600000;
            reply->set_value(FetchUrl(url, f));
        });
        // The fetch has connected (the connection waits in the listener's queue).
        ASSERT_TRUE(listener.WaitConnection(20000));
        const auto start = std::chrono::steady_clock::now();
        p.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        auto answer = reply->get_future();
        // The promise must already be kept when the platform's end returns. Without this check
        // get() could block for as long as the fetch runs.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        const platform::UrlReply r = answer.get();
        EXPECT_FALSE(r.ok);
        // A search from position 0 that yields 0 means that the error begins with this word; what
        // follows it is left open.
        EXPECT_EQ(r.error.rfind("stopped", 0), 0u) << r.error;
    }
}
