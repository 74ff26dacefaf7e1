// CSMPHttp against the scriptable HTTP peer on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpSocket.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"
#include "tests/peers/httppeer/HttpPeer.h"
#include "tests/sdk/account/http/http_test_util.h"

using httppeer::HttpPeer;
using httppeer::Reply;
using namespace http_test;

namespace {

std::unique_ptr<CHttpProtocol> Get(const HttpPeer& peer, const char* path = "/x") {
    auto p = std::make_unique<CHttpProtocol>();
    p->SetMethod("GET");
    p->SetUrl(path, "127.0.0.1", peer.Port());
    return p;
}

const std::string kDelim = "-----------------------------30179124054131\r\n";
const std::string kClose = "-----------------------------30179124054131--\r\n";

std::string TextPart(const std::string& name, const std::string& value) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

}  // namespace

TEST(HttpTalk, SendsHeadAndFormExactlyAndReadsTheReply) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "{\"code\":10001}"));
    support::TempDir tmp;
    std::string dir = tmp.Path();
    std::string content(5000, 'J');
    WriteFile(dir + "/p.jpg", content);

    SZString t, k;
    std::unique_ptr<CHttpProtocol> req(CreateHttpPostRequest("127.0.0.1", peer.Port(), t, k));
    req->SetUrl("/webservice/up", "127.0.0.1", peer.Port());
    req->AddFormString(0, 0, "a", "b");
    req->AddFormString(0, 0, "long", std::string(2000, 'L').c_str());
    req->AddFormFile(0, 0, "file", "p.jpg", (dir + "/p.jpg").c_str(), "x/y");
    CSMPHttp http;
    XData* copy = nullptr;
    ASSERT_EQ(http.HttpTalk(req.get(), 5000, &copy), 0);
    EXPECT_EQ(req->GetStatusCode(), 200);
    EXPECT_STREQ(req->GetContent(), "{\"code\":10001}");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy->m_pBuf, copy->m_nLen), "{\"code\":10001}");
    copy->Release();

    std::string filePart =
        "Content-Disposition: form-data; name=\"file\"; filename=\"p.jpg\"\r\nContent-Type: "
        "image/jpeg\r\n\r\n" +
        content + "\r\n";
    std::string body = kDelim + TextPart("a", "b") + kDelim + TextPart("long", std::string(2000, 'L')) +
                       kDelim + filePart + kClose;
    std::string head =
        "POST /webservice/up HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-CN\r\n"
        "Cache-Control: no-cache\r\nConnection: Keep-Alive\r\nContent-Length: " +
        std::to_string(body.size()) +
        "\r\nContent-Type: multipart/form-data; boundary=---------------------------30179124054131\r\n"
        "Cookie: \r\nHost: 127.0.0.1:" +
        std::to_string(peer.Port()) + "\r\nUser-Agent: Moblie APP\r\n\r\n";
    ASSERT_TRUE(peer.WaitRequests(1));
    EXPECT_EQ(peer.Requests()[0], head + body);
}

TEST(HttpTalk, UploadProgressForTheFileAsFourthOrSixthPart) {
    ResultSink rec;
    HttpPeer peer;
    support::TempDir tmp;
    std::string dir = tmp.Path();
    WriteFile(dir + "/big.mp4", std::string(20000, 'v'));
    WriteFile(dir + "/small.jpg", std::string(10, 's'));
    struct Case {
        const char* name;
        int position;  // 1-based place of the "file" part
        int tag;
        const char* file;
        int id;  // expected progress id, 0 for none
        bool reaches100;
    } cases[] = {
        {"4th part", 4, 9, "big.mp4", 5030, true},
        {"6th part tag 1", 6, 1, "big.mp4", 6601, false},
        {"6th part tag 2", 6, 2, "big.mp4", 6603, false},
        {"6th part tag 3", 6, 3, "big.mp4", 0, false},
        {"3rd part", 3, 9, "big.mp4", 0, false},
        {"4th part, small file", 4, 9, "small.jpg", 5030, true},
    };
    const int target = 777;
    for (const Case& c : cases) {
        size_t before = rec.Got().size();
        auto req = Get(peer, "/up");
        req->SetMethod("POST");
        for (int i = 1; i <= 6; ++i) {
            if (i == c.position)
                req->AddFormFile(target, c.tag, "file", c.file, (dir + "/" + c.file).c_str(), "x");
            else
                req->AddFormString(target, c.tag, ("f" + std::to_string(i)).c_str(), "v");
        }
        CSMPHttp http;
        ASSERT_EQ(http.HttpTalk(req.get(), 5000), 0) << c.name;
        std::vector<SGot> seen = rec.Got();
        std::vector<int> percents;
        for (size_t i = before; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].id, c.id) << c.name;
            EXPECT_EQ(seen[i].hWnd, target) << c.name;
            EXPECT_EQ(seen[i].seq, c.tag) << c.name;
            EXPECT_EQ(seen[i].sender, -1) << c.name;
            percents.push_back(seen[i].param1);
        }
        if (c.id == 0) {
            EXPECT_TRUE(percents.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(percents.empty()) << c.name;
        for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]) << c.name;
        if (c.reaches100) {
            EXPECT_GE(percents.back(), 100) << c.name;  // a small file counts its delimiter too
        } else {
            EXPECT_LT(percents.back(), 100) << c.name;
        }
    }
}

TEST(HttpTalk, ReplyFramings) {
    std::string body;
    for (int i = 0; i < 3000; ++i) body += static_cast<char>('a' + i % 26);
    std::string many;
    for (int i = 0; i < 65; ++i) many += "1\r\nx\r\n";
    struct Case {
        const char* name;
        Reply reply;
        int result;
        std::string content;
    } cases[] = {
        {"content-length", Reply::ContentLength(200, body), 0, body},
        {"lower-case length", Reply::Raw("HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc", false), 0, "abc"},
        {"chunked", Reply::Chunked(200, body, 700), 0, body},
        {"close-delimited", Reply::CloseDelimited(200, body), 0, body},
        {"trickled byte by byte", Reply::Chunked(200, "tiny body", 4).Trickle(1, 0), 0, "tiny body"},
        {"head in two pieces", Reply::ContentLength(200, body).Trickle(20, 5), 0, body},
        {"truncated", Reply::ContentLength(200, body).Truncate(100), EE_HTTP_RECV, ""},
        {"truncated chunks", Reply::Chunked(200, body, 100).Truncate(500), EE_HTTP_RECV, ""},
        {"dropped", Reply::Drop(), EE_HTTP_RECV, ""},
        {"malformed head", Reply::Raw(std::string(3000, 'z')), EE_HTTP_BAD_REPLY, ""},
        {"malformed chunk", Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nqq\r\n"),
         EE_HTTP_BAD_REPLY, ""},
        {"65 chunks",
         Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + many + "0\r\n\r\n", false),
         EE_HTTP_BAD_REPLY, ""},
    };
    HttpPeer peer;
    for (Case& c : cases) {
        peer.Enqueue(c.reply);
        auto req = Get(peer);
        CSMPHttp http;
        EXPECT_EQ(http.HttpTalk(req.get(), 5000), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(req->GetBody(), c.content) << c.name;
        }
    }
}

TEST(HttpTalk, ReplyLargerThanTheBufferFailsAtOnce) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, std::string(5000, 'b')).KeepAlive());
    auto req = Get(peer);
    CSMPHttp http(1000);
    uint64_t start = XClock::NowMs();
    EXPECT_EQ(http.HttpTalk(req.get(), 20000), EE_HTTP_BAD_REPLY);
    EXPECT_LT(XClock::NowMs() - start, 10000u);
}

TEST(HttpTalk, RefusedAndNoHostAndLineBreaks) {
    ClosedPort refused;
    CHttpProtocol req;
    req.SetUrl("/", "127.0.0.1", refused.Port());
    CSMPHttp http;
    XData* copy = nullptr;
    EXPECT_EQ(http.HttpTalk(&req, 2000, &copy), EE_HTTP_CONNECT);
    EXPECT_EQ(copy, nullptr);  // the receive phase was never reached

    CHttpProtocol noHost;
    noHost.SetUrl("/", "", 80);
    EXPECT_EQ(http.HttpTalk(&noHost, 2000), EE_HTTP_NO_HOST);

    HttpPeer peer;
    auto bad = Get(peer);
    bad->SetHeader("Cookie", "a\r\nX-Injected: 1");
    EXPECT_EQ(http.HttpTalk(bad.get(), 2000), EE_HTTP_BAD_REPLY);
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(HttpTalk, HostNamesAreResolved) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "by name"));
    CHttpProtocol req;
    req.SetMethod("GET");
    req.SetUrl("/", "localhost", peer.Port());
    CSMPHttp http;
    ASSERT_EQ(http.HttpTalk(&req, 5000), 0);
    EXPECT_STREQ(req.GetContent(), "by name");
}

TEST(HttpTalk, DownloadToFile) {
    HttpPeer peer;
    support::TempDir tmp;
    std::string dir = tmp.Path();
    std::string body;
    for (int i = 0; i < 200000; ++i) body += static_cast<char>((i * 13) & 0xff);
    peer.Enqueue(Reply::Chunked(200, body, 4096));
    peer.Enqueue(Reply::ContentLength(404, "missing"));
    auto req = Get(peer, "/file.bin");
    req->SetDownloadFile((dir + "/out").c_str());
    CSMPHttp http(200);  // a small buffer: the download reuses it
    ASSERT_EQ(http.HttpTalk(req.get(), 5000), 0);
    EXPECT_EQ(ReadFile(dir + "/out"), body);
    auto missing = Get(peer, "/none");
    missing->SetDownloadFile((dir + "/none").c_str());
    EXPECT_EQ(http.HttpTalk(missing.get(), 5000), EE_HTTP_BAD_REPLY);
    EXPECT_NE(access((dir + "/none").c_str(), F_OK), 0);
}

// Time-outs run on the SDK clock, sped up. The upper bounds only tell the
// rules apart; they leave room for a loaded machine.
TEST(HttpTalk, TimeOutRules) {
    HttpPeer peer;
    CSMPHttp http;
    Reply silent = Reply::ContentLength(200, "x").Delay(600000);
    // After T has passed, 2001 ms of silence end it: pieces at 0, 1500 and
    // 3000, then nothing until 10500. With T = 4000 the exchange ends near
    // 3000 + 2001, well before 2 x T.
    Reply gap = Reply::ContentLength(200, "abcdef").Trickle(1, 1500);
    gap.pieces[3].delayMs = 7500;
    struct Case {
        const char* name;
        double speed;
        int timeout;
        Reply reply;
        uint64_t minMs, maxMs;  // SDK time until the exchange failed
    } cases[] = {
        // Silence from the start ends the exchange at T (before 2 x T).
        {"silent", 10, 3000, silent, 3000, 5900},
        {"time-out 0 is 8000", 10, 0, silent, 8000, 15900},
        {"time-out over 600000 is 8000", 10, 600001, silent, 8000, 15900},
        // Data every 1.5 s keeps it going up to 2 x T.
        // (Slower clocks here: a stall of the loaded machine must not pass
        // for 2 s of silence.)
        {"trickle", 3, 3000, Reply::ContentLength(200, std::string(100, 'x')).Trickle(1, 1500), 6000, 12000},
        {"silence after T", 2, 4000, gap, 5000, 7900},
    };
    for (Case& c : cases) {
        ClockSpeed fast(c.speed);
        peer.Enqueue(c.reply);
        auto req = Get(peer);
        uint64_t start = XClock::NowMs();
        EXPECT_EQ(http.HttpTalk(req.get(), c.timeout), EE_HTTP_RECV) << c.name;
        uint64_t took = XClock::NowMs() - start;
        EXPECT_GE(took, c.minMs) << c.name;
        EXPECT_LT(took, c.maxMs) << c.name;
    }
}

// On a counted thread the SDK's shut-down ends the wait for a reply. The
// clock runs a hundred times slower here, so neither the exchange's time-out
// nor the peer's pause ends it first.
TEST(HttpTalk, ShutDownEndsTheWaitOfACountedThread) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "x").Delay(600000));
    ClockSpeed slow(0.01);
    struct Job {
        HttpPeer* peer;
        int result;
    } job{&peer, 0};
    auto talk = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        auto req = Get(*j->peer);
        CSMPHttp http;
        j->result = http.HttpTalk(req.get(), 8000);
        return nullptr;
    };
    ASSERT_EQ(StartCountedThread(talk, &job), 1);
    ASSERT_TRUE(peer.WaitRequests(1, 30000));
    // 2 s of this clock are 200 s: only a guard.
    EXPECT_TRUE(StopCountedThreads(2000));
    EXPECT_EQ(job.result, EE_HTTP_RECV);
}

// Kept connections: three GETs in a row with keep-alive on, against servers
// that keep, close or refuse to keep the connection. Every request gets its
// own reply whole and at once (a closed kept connection costs a new
// connection, never a time-out), and a connection is reused only where the
// server left it open for certain.
TEST(HttpTalk, KeptConnectionsAreReusedAndReopenedWhenTheServerClosedThem) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        int connections;  // the server accepted
        size_t requests;  // the server read (a request sent again counts twice)
    };
    auto kept = [](const std::string& body) { return Reply::ContentLength(200, body).KeepAlive(); };
    const std::vector<Case> cases = {
        {"the server keeps the connection", {kept("a"), kept("b"), kept("c")}, 1, 3},
        // The reply allows keep-alive, but the server closes at once after it:
        // the next request finds the connection closed (or is reset on it
        // unread) and goes on a new one.
        {"the server closes after each reply",
         {Reply::ContentLength(200, "a"), Reply::ContentLength(200, "b"), Reply::ContentLength(200, "c")},
         3,
         3},
        // The server reads the second request and closes without a reply:
        // the request is made again on a new connection.
        {"the server closes as the request comes", {kept("a"), Reply::Drop(), kept("b"), kept("c")}, 2, 4},
        {"Connection: close",
         {Reply::ContentLength(200, "a", "Connection: close\r\n").KeepAlive(),
          Reply::ContentLength(200, "b", "Connection: close\r\n").KeepAlive(), kept("c")},
         3,
         3},
        {"HTTP/1.0 without keep-alive",
         {Reply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na", false),
          Reply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nb", false), kept("c")},
         3,
         3},
        {"HTTP/1.0 with keep-alive",
         {Reply::Raw("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\na", false),
          kept("b"), kept("c")},
         1,
         3},
        {"a chunked reply", {Reply::Chunked(200, "a", 1).KeepAlive(), kept("b"), kept("c")}, 2, 3},
        // Bytes past the reply's length would be read as the next reply.
        {"bytes past the reply",
         {Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naXYZ", false), kept("b"), kept("c")},
         2,
         3},
    };
    const char* const bodies[] = {"a", "b", "c"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSocketDropKept();
        HttpPeer peer;
        for (const Reply& r : c.replies) peer.Enqueue(r);
        for (const char* body : bodies) {
            auto req = Get(peer, (std::string("/") + body).c_str());
            CSMPHttp http;
            http.SetKeepAlive(true);
            const uint64_t start = XClock::NowMs();
            ASSERT_EQ(http.HttpTalk(req.get(), 8000), 0) << body;
            EXPECT_LT(XClock::NowMs() - start, 2000u) << "no wait on a closed connection";
            EXPECT_EQ(req->GetStatusCode(), 200);
            EXPECT_EQ(req->GetBody(), body);
        }
        EXPECT_EQ(peer.Connections(), c.connections);
        EXPECT_EQ(peer.Requests().size(), c.requests);
    }
    // Without keep-alive every exchange has a connection of its own.
    HttpSocketDropKept();
    HttpPeer peer;
    peer.SetDefault(Reply::ContentLength(200, "x").KeepAlive());
    for (int i = 0; i < 2; ++i) {
        auto req = Get(peer);
        CSMPHttp http;
        ASSERT_EQ(http.HttpTalk(req.get(), 8000), 0);
    }
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_EQ(HttpSocketDropKept(), 0);
}

// Bodies of every framing, received in each receive mode (modes 1 and 2
// receive a body of known length straight into the reply block, others
// through the receive buffer, which starts small and grows up to the
// limit): the same outcome and the same bytes in every mode.
TEST(HttpTalk, BodiesAreTheSameInEveryReceiveMode) {
    std::string big;
    for (int i = 0; i < 300000; ++i) big += static_cast<char>(i * 7 % 251);
    const std::string small = big.substr(0, 5000);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n";
    struct Case {
        const char* name;
        Reply reply;
        int limit;  // the exchange's buffer size (0: the default)
        int result;
        std::string body;  // of a whole reply
        int partial;       // of a failed one: the body bytes handed over (-1: any prefix)
    };
    const std::vector<Case> cases = {
        {"in the head's piece", Reply::ContentLength(200, "abc"), 0, 0, "abc", 0},
        {"empty", Reply::ContentLength(200, ""), 0, 0, "", 0},
        {"larger than the first buffer", Reply::ContentLength(200, big), 0, 0, big, 0},
        {"trickled", Reply::ContentLength(200, small).Trickle(700, 0), 0, 0, small, 0},
        {"head in two pieces", Reply::ContentLength(200, small).Trickle(20, 0), 0, 0, small, 0},
        {"exactly at the limit", Reply::Raw(head + big), static_cast<int>(head.size() + big.size()) + 1, 0,
         big, 0},
        {"chunked, larger than the first buffer", Reply::Chunked(200, big, 70000), 0, 0, big, 0},
        {"close-delimited, larger than the first buffer", Reply::CloseDelimited(200, big), 0, 0, big, 0},
        {"cut short in the body", Reply::Raw(head + big).Truncate(100000), 0, EE_HTTP_RECV, "",
         100000 - static_cast<int>(head.size())},
        {"one byte over the limit", Reply::Raw(head + big), static_cast<int>(head.size() + big.size()),
         EE_HTTP_BAD_REPLY, "", -1},
        {"a length far beyond the limit",
         Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nabc"), 0, EE_HTTP_RECV, "", 3},
    };
    HttpPeer peer;
    for (const Case& c : cases) {
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            peer.Enqueue(c.reply);
            auto req = Get(peer);
            req->SetRecvMode(mode);
            CSMPHttp http(c.limit > 0 ? c.limit : 4096000);
            XData* copy = nullptr;
            ASSERT_EQ(http.HttpTalk(req.get(), 5000, &copy), c.result);
            ASSERT_NE(copy, nullptr);
            const std::string got(copy->m_pBuf, copy->m_nLen);
            EXPECT_EQ(copy->m_pBuf[copy->m_nLen], '\0');
            copy->Release();
            if (c.result == 0) {
                EXPECT_TRUE(got == c.body) << got.size() << " bytes of " << c.body.size();
                EXPECT_TRUE(req->GetBody() == c.body);
                EXPECT_EQ(req->GetContentLength(), static_cast<int>(c.body.size()));
            } else {
                if (c.partial >= 0) {
                    EXPECT_EQ(got.size(), static_cast<size_t>(c.partial));
                }
                EXPECT_TRUE(big.compare(0, got.size(), got) == 0 || got == "abc");
                EXPECT_EQ(req->PeekReplyData(), nullptr);
            }
        }
    }
}

// A reply block offered to the exchange receives a body of known length
// that fits it; a body that does not fit gets a block of its own, and the
// offered one is left as it was.
TEST(HttpTalk, OfferedReplyBlockReceivesTheBodyThatFits) {
    std::string body;
    for (int i = 0; i < 200000; ++i) body += static_cast<char>(i % 253);
    struct Case {
        const char* name;
        int capacity;
        bool used;
    } cases[] = {
        {"larger", 300000, true},
        {"exactly the body", 200000, true},
        {"too small", 199999, false},
    };
    HttpPeer peer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAutoRelease<CHttpReplyBlock> spare(CHttpReplyBlock::New(c.capacity));
        memset(spare->m_pBuf, 'z', static_cast<size_t>(c.capacity));
        peer.Enqueue(Reply::ContentLength(200, body).Trickle(30000, 0));
        auto req = Get(peer);
        req->SetRecvMode(2);
        req->OfferReplyBlock(spare.get());
        CSMPHttp http;
        XData* block = nullptr;
        ASSERT_EQ(http.HttpTalk(req.get(), 5000, &block), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block == spare.get(), c.used);
        EXPECT_TRUE(std::string(block->m_pBuf, block->m_nLen) == body);
        EXPECT_EQ(block->m_pBuf[block->m_nLen], '\0');
        if (!c.used) {
            EXPECT_EQ(spare->m_nLen, static_cast<unsigned>(c.capacity));
        }
        block->Release();
    }
}

// A body received straight into its block ends exactly at its length: bytes
// the server sends after it are never taken as the next reply (the kept
// connection they arrived on is not used again).
TEST(HttpTalk, BytesPastABlockBodyAreNotTheNextReply) {
    std::string body(150000, 'q');
    HttpSocketDropKept();
    HttpPeer peer;
    peer.Enqueue(Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 150000\r\n\r\n" + body +
                                "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nXYZ",
                            false)
                     .Trickle(40000, 0));
    peer.Enqueue(Reply::ContentLength(200, "b").KeepAlive());
    for (const char* want : {"q", "b"}) {
        auto req = Get(peer);
        req->SetRecvMode(2);
        CSMPHttp http;
        http.SetKeepAlive(true);
        ASSERT_EQ(http.HttpTalk(req.get(), 5000), 0);
        EXPECT_EQ(req->GetBody().substr(0, 1), want);
    }
    EXPECT_EQ(peer.Connections(), 2);
    HttpSocketDropKept();
}
