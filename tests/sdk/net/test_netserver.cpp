// Server endpoints: set-up with its three attempts and background retries
// (on a sped-up SDK clock, through an endpoint whose Init is scripted), jobs
// on the endpoint's own threads, the relay endpoint, the endpoint entry
// points, and the server address query against the name server emulator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>

#include "NameSrv.h"
#include "net_test_util.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"
#include "support/Wait.h"

using namespace ZIreRUV;
using namespace net_test;

namespace {

// An endpoint whose Init answers from a script (fails while it is empty)
// and records when it was called and with what host.
class CScriptedServer : public CNetServer {
public:
    struct SCall {
        uint64_t at;
        std::string host;
        int port, mode;
        std::string id;
    };

    ~CScriptedServer() override { StopJobs(); }

    int Init(const char* host, int port, int mode, const char* id) override {
        std::lock_guard<std::mutex> l(m_mu);
        m_calls.push_back({XClock::NowMs(), host, port, mode, id});
        m_cv.notify_all();
        int r = m_failResult;
        if (!m_script.empty()) {
            r = m_script.front();
            m_script.pop_front();
        }
        return r;
    }
    int Job(int hReply, XData* data, int param) override {
        std::unique_lock<std::mutex> l(m_mu);
        m_jobs.push_back({hReply, param, data ? std::string(data->m_pBuf, data->m_nLen) : ""});
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_releaseJobs; });
        return param;  // the test decides what is reported
    }

    void Script(std::initializer_list<int> results) {
        std::lock_guard<std::mutex> l(m_mu);
        m_script.insert(m_script.end(), results);
    }
    void ReleaseJobs() {
        std::lock_guard<std::mutex> l(m_mu);
        m_releaseJobs = true;
        m_cv.notify_all();
    }
    bool WaitCalls(size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_calls.size() >= n; });
    }
    bool WaitJobs(size_t n) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::seconds(10), [&] { return m_jobs.size() >= n; });
    }
    std::vector<SCall> Calls() {
        std::lock_guard<std::mutex> l(m_mu);
        return m_calls;
    }

    struct SJobCall {
        int hReply, param;
        std::string data;
    };
    std::vector<SJobCall> m_jobs;  // under m_mu

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<SCall> m_calls;
    std::deque<int> m_script;
    int m_failResult = -3;
    bool m_releaseJobs = false;
};

SNetServerInfo Record(const char* host, int port, int mode, const char* id = "") {
    SNetServerInfo info{};
    strcpy(info.szServerHost, host);
    info.nServerPort = port;
    info.nMode = mode;
    strcpy(info.szId, id);
    return info;
}

class NetServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZIreRUV_Init(0); }
    void SetUp() override { sink = new CRecorder(); }
    void TearDown() override {
        XClock::SetSpeed(1.0);
        if (server) DestroyObj(server->GetHandle());
        DestroyObj(sink->GetHandle());
    }
    int StartServer(int h, const SNetServerInfo& info) {
        return ZIreRUV_SendMsg(h, sink->GetHandle(), ECMD_START_STARTSERVER, 0, 10000, "", &info, sizeof info,
                               3);
    }
    SGot SetupAnswer(int req) {
        SGot g{};
        EXPECT_TRUE(sink->WaitFor(
            [&](const SGot& x) { return x.id == ECMD_START_STARTSERVER && x.param3 == req; }, &g));
        return g;
    }
    CRecorder* sink = nullptr;
    CScriptedServer* server = nullptr;
};

}  // namespace

TEST_F(NetServerTest, FailingSetupAnswersAfterThreeTriesAndRetriesInTheBackground) {
    XClock::SetSpeed(8.0);
    server = new CScriptedServer();
    const uint64_t start = XClock::NowMs();
    const int req = StartServer(server->GetHandle(), Record("nat.example", 8000, 2, "own-id"));
    const SGot a = SetupAnswer(req);
    const uint64_t answered = XClock::NowMs();
    EXPECT_EQ(a.param1, -3);  // the last Init result
    EXPECT_EQ(a.param2, 2);   // the record's mode
    EXPECT_EQ(a.seq, 3);
    // Three tries 400 ms apart, the answer after the third pause. (The
    // background retries may have begun by the time the answer is read: the
    // fourth call is told from a fourth try by its distance below.)
    EXPECT_GE(answered - start, 1200u);
    std::vector<CScriptedServer::SCall> calls = server->Calls();
    ASSERT_GE(calls.size(), 3u);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].at - calls[i - 1].at, 400u);
    EXPECT_EQ(calls[0].host, "nat.example");
    EXPECT_EQ(calls[0].port, 8000);
    EXPECT_EQ(calls[0].mode, 2);
    EXPECT_EQ(calls[0].id, "own-id");

    // Background retries: 200 ms after the third pause, then every 500 ms.
    ASSERT_TRUE(server->WaitCalls(6));
    calls = server->Calls();
    EXPECT_GE(calls[3].at - calls[2].at, 600u);
    EXPECT_GE(calls[4].at - calls[3].at, 500u);
    EXPECT_GE(calls[5].at - calls[4].at, 500u);
    EXPECT_EQ(calls[5].host, "nat.example");

    // A new set-up replaces the old round: its retries alone go on, with
    // its record, no faster than one per 500 ms.
    const int req2 = StartServer(server->GetHandle(), Record("nat2.example", 8765, 2));
    EXPECT_LT(SetupAnswer(req2).param1, 0);
    const size_t before = server->Calls().size();
    ASSERT_TRUE(server->WaitCalls(before + 4));
    calls = server->Calls();
    for (size_t i = before; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].host, "nat2.example");
        EXPECT_GE(calls[i].at - calls[i - 1].at, 200u);
    }
    for (size_t i = before + 1; i < calls.size(); ++i) EXPECT_GE(calls[i].at - calls[i - 1].at, 500u);

    // A retry that works ends the retries; later set-ups answer 21 at once.
    server->Script({1});
    ASSERT_TRUE(support::WaitUntil([&] { return server->IsSetUp(); }));
    const size_t ok = server->Calls().size();
    const int req3 = StartServer(server->GetHandle(), Record("other.example", 1, 5));
    const SGot again = SetupAnswer(req3);
    EXPECT_EQ(again.param1, NET_SERVER_ALREADY_SET);
    EXPECT_EQ(again.param2, 5);
    EXPECT_TRUE(server->IsSetUp());
    EXPECT_EQ(server->Calls().size(), ok);
}

TEST_F(NetServerTest, SecondTrySucceedsAndStopsThere) {
    server = new CScriptedServer();
    server->Script({-1, 1});
    const SGot a = SetupAnswer(StartServer(server->GetHandle(), Record("h", 1, 2)));
    EXPECT_EQ(a.param1, 1);
    EXPECT_EQ(server->Calls().size(), 2u);
    EXPECT_EQ(server->GetServerInfo().nServerPort, 1);
}

TEST_F(NetServerTest, SetupWithoutRecordFails) {
    server = new CScriptedServer();
    const int req = ZIreRUV_SendMsg(server->GetHandle(), sink->GetHandle(), ECMD_START_STARTSERVER, 0, 0, "",
                                    "short", 5, 0);
    EXPECT_EQ(SetupAnswer(req).param1, -1);
    EXPECT_TRUE(server->Calls().empty());
}

TEST_F(NetServerTest, JobsRunOnTheirOwnThreadsAndReportNonZeroResults) {
    server = new CScriptedServer();
    server->SetIntAttr(100000, 7);
    ZIreRUV_SendMsg(server->GetHandle(), sink->GetHandle(), ECMD_SERVER_JOB, 0, 42, "", "abc", 3, 0);
    ZIreRUV_SendMsg(server->GetHandle(), sink->GetHandle(), ECMD_SERVER_JOB, 0, 0, "", "xyz", 3, 0);
    ASSERT_TRUE(server->WaitJobs(2));
    // Both jobs are running and the endpoint still answers.
    server->Script({1});
    EXPECT_EQ(SetupAnswer(StartServer(server->GetHandle(), Record("h", 1, 2))).param1, 1);
    server->ReleaseJobs();
    SGot g;
    ASSERT_TRUE(sink->WaitId(ECMD_SERVER_JOB, &g));
    EXPECT_EQ(g.param1, 42);
    EXPECT_EQ(g.param2, 7);
    EXPECT_EQ(g.sender, -1);
    // The job that returned 0 reports nothing: destroying the endpoint waits
    // for both jobs, so nothing can come after.
    DestroyObj(server->GetHandle());
    server = nullptr;
    int reports = 0;
    for (const SGot& x : sink->Got()) reports += x.id == ECMD_SERVER_JOB;
    EXPECT_EQ(reports, 1);
}

TEST_F(NetServerTest, RelayEndpointAndEntryPoints) {
    EXPECT_EQ(ZIreRUV_GetServer(2), 0);
    EXPECT_EQ(ZIreRUV_GetServer(-1), 0);
    const int h = ZIreRUV_GetServer(NET_SERVER_TRANSPORT);
    ASSERT_GT(h, 0);
    EXPECT_EQ(ZIreRUV_GetServer(NET_SERVER_TRANSPORT), h);
    SNetServerInfo info = Record("tps.example", 6604, 0);
    info.nKind = 1;
    strcpy(info.szClientId, "uid-1");
    const SGot a = SetupAnswer(StartServer(h, info));
    EXPECT_EQ(a.param1, 1);
    SNetServerInfo got;
    ASSERT_TRUE(GetServerRecord(NET_SERVER_TRANSPORT, &got));
    EXPECT_STREQ(got.szServerHost, "tps.example");
    EXPECT_EQ(got.nServerPort, 6604);
    EXPECT_STREQ(got.szClientId, "uid-1");
    EXPECT_EQ(SetupAnswer(StartServer(h, Record("x", 1, 0))).param1, NET_SERVER_ALREADY_SET);
    // A job is not reported.
    ZIreRUV_SendMsg(h, sink->GetHandle(), ECMD_SERVER_JOB, 0, 0, "", "abc", 3, 0);

    ZIreRUV_UnInit();
    EXPECT_FALSE(GetServerRecord(NET_SERVER_TRANSPORT, &got));
    // The manager destroys it; a new one comes on the next request.
    const int h2 = ZIreRUV_GetServer(NET_SERVER_TRANSPORT);
    EXPECT_NE(h2, h);
    ZIreRUV_DestroyServer(NET_SERVER_TRANSPORT);
    for (const SGot& x : sink->Got()) EXPECT_NE(x.id, ECMD_SERVER_JOB);
}

TEST_F(NetServerTest, ServerAddressQuery) {
    namesrv::NameSrv names;
    names.SetEntry("1234567890ab", "10.1.2.3");
    ASSERT_TRUE(names.Start());
    char out[21] = "";
    EXPECT_EQ(QueryServerIP("127.0.0.1", names.Port(), out, "1234567890ab"), 1);
    EXPECT_STREQ(out, "10.1.2.3");
    ASSERT_EQ(names.Requests().size(), 1u);
    EXPECT_EQ(names.Requests()[0], "1234567890ab");

    names.SetMode(namesrv::Mode::LongText);
    EXPECT_EQ(QueryServerIP("127.0.0.1", names.Port(), out, "1234567890ab"), 1);
    EXPECT_EQ(std::string(out), std::string(20, '9'));

    for (namesrv::Mode m : {namesrv::Mode::WrongWord, namesrv::Mode::Short}) {
        names.SetMode(m);
        strcpy(out, "unchanged");
        EXPECT_EQ(QueryServerIP("127.0.0.1", names.Port(), out, "1234567890ab"), -1);
    }
    EXPECT_EQ(QueryServerIP("not an address", names.Port(), out, "x"), -1);

    // No answer: -1 after 3 s of the (sped-up) SDK clock.
    XClock::SetSpeed(20.0);
    names.SetMode(namesrv::Mode::Silent);
    const uint64_t start = XClock::NowMs();
    EXPECT_EQ(QueryServerIP("127.0.0.1", names.Port(), out, "1234567890ab"), -1);
    EXPECT_GE(XClock::NowMs() - start, 3000u);
}

// The SDK's shut-down ends the set-up's waits at once. Each wait runs on a
// counted thread, as the shut-down's window stands while it waits for the
// thread that destroys the endpoint (which waits for the set-up).
TEST_F(NetServerTest, ShutDownEndsTheSetUpsWaitsAtOnce) {
    namesrv::NameSrv names;
    names.SetMode(namesrv::Mode::Silent);
    ASSERT_TRUE(names.Start());
    // A hundred times slower than real time, the waits' own bounds are 300 s
    // and 2,000 s: a wait that ends within the guard below was ended by the
    // shut-down, however slow the machine.
    XClock::SetSpeed(0.01);
    struct SCase {
        const char* what;
        std::function<bool()> started;  // the wait has begun
        std::function<bool()> wait;     // true when it ended as given up
    };
    size_t asked = 0;
    std::atomic<bool> pausing{false};
    char out[21] = "";
    const SCase cases[] = {
        {"server address query (3 s)", [&] { return names.Requests().size() > asked; },
         [&] { return QueryServerIP("127.0.0.1", names.Port(), out, "1234567890ab") == -1; }},
        {"pause between set-up tries", [&] { return pausing.load(); },
         [&] {
             pausing = true;
             return !PauseUnlessStopping(20000);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        asked = names.Requests().size();
        struct SRun {
            const SCase* c;
            std::promise<bool> result;
        } run{&c, {}};
        std::future<bool> result = run.result.get_future();
        ASSERT_EQ(StartCountedThread(
                      [](void* arg) -> void* {
                          auto* r = static_cast<SRun*>(arg);
                          r->result.set_value(r->c->wait());
                          return nullptr;
                      },
                      &run),
                  1);
        ASSERT_TRUE(support::WaitUntil(c.started));
        // The bound is a last guard only (600 ms of the slowed clock: a minute).
        EXPECT_TRUE(StopCountedThreads(600));
        ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_TRUE(result.get());
    }
}
