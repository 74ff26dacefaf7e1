// CXHttpTalker: attempts, stage messages and the end message, against the
// scriptable HTTP peer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/XObjTable.h"
#include "support/LogLines.h"
#include "support/Wait.h"
#include "tests/peers/httppeer/HttpPeer.h"
#include "tests/sdk/account/http/http_test_util.h"

using httppeer::HttpPeer;
using httppeer::Reply;
using namespace http_test;

namespace {

constexpr int kReplyId = 4085;
constexpr int kSeq = 31;

class HttpTalker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }

    void SetUp() override {
        m_user = new CUserObject();
        m_hUser = m_user->GetHandle();
        m_template = new XMSG(-1, kReplyId, 0, 0, 0, nullptr, "template", nullptr, kSeq, 55);
        m_template->AddRef();
    }
    void TearDown() override {
        if (m_hTalker) CXHttpTalker::Destroy(&m_hTalker);
        DestroyObj(m_hUser);
        m_template->Release();
    }

    CHttpProtocol* Request(int port, const char* path = "/x") {
        auto* p = new CHttpProtocol();
        p->SetMethod("GET");
        p->SetUrl(path, "127.0.0.1", port);
        return p;
    }
    // The user's messages once the end message (p3 3) has arrived.
    std::vector<SGot> WaitEnd() {
        EXPECT_TRUE(m_user->WaitAll(
            [](const std::vector<SGot>& v) { return !v.empty() && v.back().param3 == 3; }, 20000));
        return m_user->Got();
    }

    CUserObject* m_user = nullptr;
    int m_hUser = 0;
    int m_hTalker = 0;
    XMSG* m_template = nullptr;
};

}  // namespace

TEST_F(HttpTalker, RefusedPortThreeTimesGivesThreeFailedStagesThenTheEnd) {
    ClosedPort refused;
    ResultSink wnd;
    ClockSpeed fast(5);  // the pauses between the attempts (1 s, 2 s) pass in well under a second
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, Request(refused.Port()), -1, 3, 60);
    std::vector<SGot> seen = WaitEnd();
    ASSERT_EQ(seen.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[2 * i].param1, 0);  // attempt start
        EXPECT_EQ(seen[2 * i].param3, 0);
        EXPECT_EQ(seen[2 * i + 1].param1, EE_HTTP_CONNECT);  // failed while connecting
        EXPECT_EQ(seen[2 * i + 1].param3, 0);
    }
    EXPECT_EQ(seen[6].param1, EE_HTTP_CONNECT);
    EXPECT_EQ(seen[6].param2, 0);  // receive mode
    for (const SGot& s : seen) {
        EXPECT_EQ(s.id, kReplyId);
        EXPECT_EQ(s.seq, kSeq);
        EXPECT_EQ(s.text, "template");
    }
    EXPECT_TRUE(wnd.Got().empty());  // receiver -1: nothing to the result bridge
}

TEST_F(HttpTalker, StagesOfASuccessfulExchangeInModeTwo) {
    HttpPeer peer;
    std::string body(3000, 'r');
    peer.Enqueue(Reply::ContentLength(200, body));
    CHttpProtocol* req = Request(peer.Port());
    req->SetRecvMode(2);
    int headLen = 0;
    req->GetRequest(&headLen);
    ResultSink wnd;
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, req, 600, 1, 60);
    std::vector<SGot> seen = WaitEnd();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0].param3, 0);
    EXPECT_EQ(seen[1].param3, 1);
    EXPECT_EQ(seen[1].param2, headLen);
    EXPECT_EQ(seen[2].param3, 2);
    EXPECT_EQ(seen[2].param2, 0);
    for (size_t i = 3; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].param3, 2);
        EXPECT_EQ(seen[i].param2, 3000);
        EXPECT_GT(seen[i].param1, 0);
    }
    const SGot& end = seen.back();
    EXPECT_EQ(end.param1, 3000);  // mode 2: the block's length
    EXPECT_EQ(end.param2, 2);
    EXPECT_EQ(end.body, body);
    EXPECT_TRUE(end.pDataIsPayload);
    // The receiver gets a copy of every stage.
    ASSERT_TRUE(wnd.WaitCount(seen.size(), 20000));
    EXPECT_EQ(wnd.Got().back().body, body);
    EXPECT_EQ(wnd.Got().back().hWnd, 600);
}

TEST_F(HttpTalker, RetriedDownloadStartsOverAndEndsWithThePath) {
    HttpPeer peer;
    support::TempDir tmp;
    std::string dir = tmp.Path();
    std::string body;
    for (int i = 0; i < 100000; ++i) body += static_cast<char>(i * 7);
    peer.Enqueue(Reply::ContentLength(200, body).Truncate(50000));  // cut: retried
    peer.Enqueue(Reply::ContentLength(200, body));
    CHttpProtocol* req = Request(peer.Port(), "/dl");
    std::string path = dir + "/f.bin";
    req->SetDownloadFile(path.c_str());
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, req, -1, 3, 60);
    std::vector<SGot> seen = WaitEnd();
    EXPECT_EQ(seen.back().param1, 0);
    EXPECT_EQ(seen.back().param2, 3);
    EXPECT_EQ(seen.back().text, path);
    int failed = 0;
    for (const SGot& s : seen)
        if (s.param1 == EE_HTTP_RECV && s.param3 == 2) ++failed;
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ReadFile(path), body);
    EXPECT_EQ(peer.Requests().size(), 2u);
}

TEST_F(HttpTalker, ModeOneEndsWithTheReplyText) {
    HttpPeer peer;
    peer.Enqueue(Reply::Chunked(200, "notice text", 3));
    CHttpProtocol* req = Request(peer.Port());
    req->SetRecvMode(1);
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, req, -1, 1, 8000);
    std::vector<SGot> seen = WaitEnd();
    EXPECT_EQ(seen.back().param1, 0);
    EXPECT_EQ(seen.back().text, "notice text");
}

TEST_F(HttpTalker, BudgetEndsASilentServer) {
    ClockSpeed fast(20);
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "late").Delay(600000));
    uint64_t start = XClock::NowMs();
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, Request(peer.Port()), -1, 5, 3);
    std::vector<SGot> seen = WaitEnd();
    EXPECT_EQ(seen.back().param1, EE_HTTP_RECV);
    uint64_t took = XClock::NowMs() - start;
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 20000u);  // the budget, not the server, ended it
}

TEST_F(HttpTalker, DestroyStopsARunningExchange) {
    HttpPeer peer;
    peer.Enqueue(Reply::ContentLength(200, "late").Delay(600000));
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, Request(peer.Port()), -1, 1, 600);
    ASSERT_TRUE(peer.WaitRequests(1));
    int h = m_hTalker;
    EXPECT_EQ(CXHttpTalker::Destroy(&m_hTalker), 0);
    EXPECT_EQ(m_hTalker, 0);
    // The manager destroys it on a thread of its own; the thread notices
    // within one receive cycle and ends its run.
    std::vector<SGot> seen = WaitEnd();
    EXPECT_EQ(seen.back().param1, EE_HTTP_RECV);
    EXPECT_FALSE(IsObjValid(h));
}

TEST_F(HttpTalker, RetriesPauseOneSecondDoublingAndTheBudgetEndsAPause) {
    ClockSpeed fast(5);
    ClosedPort refused;
    const uint64_t start = XClock::NowMs();
    // Attempts at 0, 1, 3 and 7 s; the pause after the fourth (8 s) would
    // pass the 8 s budget, which ends the run.
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, Request(refused.Port()), -1, 100, 8);
    std::vector<SGot> seen = WaitEnd();
    std::vector<uint64_t> starts;
    for (const SGot& s : seen)
        if (s.param3 == 0 && s.param1 == 0) starts.push_back(s.at);
    ASSERT_EQ(starts.size(), 4u);
    // Each start is recorded when it arrives, never before it happened: the
    // time since the talker was made is at least the pauses so far (1, 1+2,
    // 1+2+4 s), however late a stage reaches the recorder.
    uint64_t pauses = 0, pause = 1000;
    for (size_t i = 1; i < starts.size(); ++i, pause *= 2) {
        pauses += pause;
        EXPECT_GE(starts[i] - start, pauses) << "before attempt " << i + 1;
    }
    EXPECT_EQ(seen.back().param3, 3);
    EXPECT_EQ(seen.back().param1, EE_HTTP_CONNECT);
    EXPECT_GE(seen.back().at - start, 8000u * 9 / 10) << "the run ends with the budget";
}

TEST_F(HttpTalker, DestroyEndsAPauseAtOnce) {
    // A slow SDK clock: the first pause (1 s of SDK time) lasts 100 s.
    ClockSpeed slow(0.01);
    ClosedPort refused;
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, Request(refused.Port()), -1, 100, 600);
    ASSERT_TRUE(m_user->WaitCount(2));  // the first attempt failed; the talker pauses
    const int h = m_hTalker;
    EXPECT_EQ(CXHttpTalker::Destroy(&m_hTalker), 0);
    EXPECT_TRUE(support::WaitUntil([h] { return !IsObjValid(h); }, 30000)) << "the pause was cut short";
}

// A reply may run to megabytes: the log gets its head and its size, and a
// whole reply is a trace, not an error.
TEST_F(HttpTalker, RepliesAreLoggedByTheirHeadOnly) {
    support::LogLines log;
    HttpPeer peer;
    std::string body = "{\"begin\":\"";
    body += std::string(300000, 'x') + "\"}";
    peer.Enqueue(Reply::ContentLength(200, body));
    peer.Enqueue(Reply::ContentLength(200, body).Truncate(200000));
    peer.Enqueue(Reply::ContentLength(200, body.substr(0, 30000) + "\"}"));  // within the talker's buffer
    CSMPHttp http;
    std::unique_ptr<CHttpProtocol> whole(Request(peer.Port()));
    ASSERT_EQ(http.HttpTalk(whole.get(), 5000), 0);
    std::unique_ptr<CHttpProtocol> cut(Request(peer.Port()));
    ASSERT_EQ(http.HttpTalk(cut.get(), 5000), EE_HTTP_RECV);
    m_hTalker = CXHttpTalker::Create(m_hUser, m_template, Request(peer.Port()), -1, 1, 60);
    EXPECT_EQ(WaitEnd().back().param1, 0);

    ASSERT_TRUE(log.Sync());
    int replies = 0;
    for (const SGot& g : log.Recorder().Got()) {
        if (g.id != XLOG_MSG_LINE || g.text.find("RecvBuffer") == std::string::npos) continue;
        ++replies;
        SCOPED_TRACE(g.text.substr(0, 60));
        EXPECT_LT(g.text.size(), 1500u);
        EXPECT_NE(g.text.find("{\"begin\":\"xxx"), std::string::npos);
        EXPECT_NE(g.text.find(" more bytes]"), std::string::npos);
        const bool failed = g.text.find("RecvBuffer Error") != std::string::npos;
        EXPECT_EQ(g.param1, failed ? XLOG_ERROR : XLOG_TRACE);
    }
    EXPECT_EQ(replies, 3);
}
