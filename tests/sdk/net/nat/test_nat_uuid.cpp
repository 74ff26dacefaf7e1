// UUID look-ups on port 8777 of the emulated servers: single look-ups with
// the cache, batch online queries, register info, connects to offline UUIDs.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "NatTestEnv.h"
#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/CUdpSender.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using namespace nattest;

// Test bounds are in NatClock milliseconds, so at this speed a 5000 ms wait lasts about 250 ms of
// real time.
constexpr double kSpeed = 20.0;

struct Answer {
    std::string uuid;
    int online;
};
std::vector<Answer> g_answers;
// Runs once per entry of a batch query. The UUID is copied into a std::string, so a test can
// compare it after the call has returned. The value 77 must match the last argument the tests pass
// to jx_nat_query_uuids_online.
void OnAnswer(const char* uuid, int online, int user) {
    EXPECT_EQ(user, 77);
    g_answers.push_back(Answer{uuid, online});
}

class NatUuidTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        NatClock::SetSpeed(kSpeed);
        LoopbackOnlyLocalAddrs();
        // The answer list is a global and outlives a single test, so leftovers of an earlier batch
        // would spoil the size checks.
        g_answers.clear();
        m_srv = std::make_unique<natsrv::NatSrv>();
        ASSERT_TRUE(m_srv->Start()) << m_srv->Error();
        ASSERT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), 1);
    }
    // gtest calls this even when SetUp stopped early, hence the null check on the server. The
    // library is shut down first, while its server is still running.
    void TearDown() override {
        jx_nat_deinit();
        if (m_srv) m_srv->Stop();
    }
    // Registers |uuid| with the server from a socket of the test.
    void Register(const std::string& uuid, int natType) {
        // UDP gives the sender no sign of arrival, so the helper waits until the server itself
        // reports the UUID. Without the wait a look-up could overtake the registration.
        uint8_t req[128];
        size_t n = NatDgram::BuildRegisterReq(req, sizeof req, uuid.c_str(), 0, natType);
        sockaddr_in to{};
        MakeSockAddr(kServerIp, 8765, &to);
        m_regSock.SendTo(req, static_cast<int>(n), to);
        ASSERT_TRUE(m_srv->WaitRegistered(uuid, 1, 10000)) << uuid;
    }
    static jx_nat_uuid_list List(const std::vector<std::string>& uuids) {
        // The braces zero the whole struct, including the answers; a 0 there after a query stands
        // for an entry without an answer.
        jx_nat_uuid_list l{};
        l.count = static_cast<int>(uuids.size());
        for (size_t i = 0; i < uuids.size() && i < JX_NAT_MAX_UUIDS; ++i)
            snprintf(l.uuid[i], sizeof l.uuid[i], "%s", uuids[i].c_str());
        return l;
    }
    CConnectManager& Mgr() { return CConnectManager::Instance(); }

    std::unique_ptr<natsrv::NatSrv> m_srv;
    CUdpSender m_regSock{0};
};

TEST_F(NatUuidTest, RegisteredUuidIsLookedUpOnceAndCached) {
    Register("DEVUUID0001", 3);
    dev_natinfo info{};
    ASSERT_EQ(Mgr().GetUUIDSvrAddr("DEVUUID0001", &info), 0);
    char ip[INET_ADDRSTRLEN];
    // inet_ntop reads the address in network byte order, so this also pins the byte order of
    // info.ip.
    inet_ntop(AF_INET, &info.ip, ip, sizeof ip);
    EXPECT_STREQ(ip, "127.0.0.2");
    EXPECT_EQ(info.port, 8765);
    EXPECT_EQ(info.natType, 3);
    EXPECT_EQ(m_srv->Stats().uuidQueries, 1);
    ASSERT_EQ(Mgr().GetUUIDSvrAddr("DEVUUID0001", &info), 0);
    EXPECT_EQ(m_srv->Stats().uuidQueries, 1) << "the second look-up comes from the cache";
    EXPECT_EQ(Mgr().EraseOfflineUUIDFromMap("DEVUUID0001"), 0);
    // The first erase took the entry out, so a second one finds nothing and returns -1.
    EXPECT_EQ(Mgr().EraseOfflineUUIDFromMap("DEVUUID0001"), -1);
}

TEST_F(NatUuidTest, AnyAnswerButRegisteredIsAFailedLookup) {
    // DEVOFFLINE gets no entry here and is simply unregistered. The other three force the statuses
    // -1, -2 and 7, so both the known failures and an unexpected positive number must end as -1.
    m_srv->Configure([](natsrv::SNatSrvConfig& c) {
        c.uuidStatus["DEVERR"] = -1;
        c.uuidStatus["DEVSRVTIMEOUT"] = -2;
        c.uuidStatus["DEVODD"] = 7;
    });
    for (const char* uuid : {"DEVOFFLINE", "DEVERR", "DEVSRVTIMEOUT", "DEVODD"}) {
        uint64_t t0 = NatClock::NowMs();
        dev_natinfo info{};
        EXPECT_EQ(Mgr().GetUUIDSvrAddr(uuid, &info), -1) << uuid;
        // A look-up without an answer lasts 5000 ms, so a shorter time shows that the answer ended
        // it.
        EXPECT_LT(NatClock::NowMs() - t0, 5000u) << uuid << ": the answer ends the look-up";
        EXPECT_EQ(Mgr().GetSvrIPFromMap(uuid, &info), -1) << uuid << " must not be cached";
    }
}

TEST_F(NatUuidTest, ConnectToAnOfflineUuidFailsWithinSixSeconds) {
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(jx_nat_connect("DEVOFFLINE0001", 0), -8);
    // The bound lies above the 5000 ms a look-up waits for a silent server, so it holds whether or
    // not an answer cuts the wait short.
    EXPECT_LT(NatClock::NowMs() - t0, 6000u);
    char buf[64];
    EXPECT_EQ(jx_nat_get_last_error(buf, sizeof buf, 0), -108);
    EXPECT_STREQ(buf, "query the server of uuid time out!");
}

TEST_F(NatUuidTest, SilentUuidServerFailsAfterFiveSeconds) {
    // The server still counts the queries it gets but sends no answers, which makes the repeats
    // visible in uuidQueries.
    m_srv->Configure([](natsrv::SNatSrvConfig& c) { c.answerUuid = false; });
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(jx_nat_connect("DEVSILENT0001", 0), -8);
    uint64_t took = NatClock::NowMs() - t0;
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 20000u);                    // counted in 100 ms steps: a loaded machine stretches them
    // One query each 500 ms from 0 to 4500 makes 10; another at 5000 would make 11.
    EXPECT_EQ(m_srv->Stats().uuidQueries, 10);  // at once and then twice a second
}

TEST_F(NatUuidTest, UnreachableDestinationGivesMinus1AndLeavesTheCache) {
    // The cache says where the UUID is, but the server does not know it.
    jx_nat_register_info info{};
    // Setting register info writes the cache directly, without a query to the server.
    info.count = 1;
    snprintf(info.uuid[0], sizeof info.uuid[0], "DEVGONE0001");
    info.online[0] = 1;
    snprintf(info.server[0], sizeof info.server[0], "127.0.0.2");
    info.port[0] = 8765;
    info.nat_type[0] = 1;
    ASSERT_EQ(jx_nat_set_uuids_register_info(&info), 0);
    dev_natinfo e{};
    ASSERT_EQ(Mgr().GetSvrIPFromMap("DEVGONE0001", &e), 0);
    EXPECT_EQ(jx_nat_connect("DEVGONE0001", 0), -1);
    char buf[64];
    EXPECT_EQ(jx_nat_get_last_error(buf, sizeof buf, 0), -101);
    EXPECT_STREQ(buf, "the device is offline");
    // The failed connect has removed the entry, so a later connect would have to ask the server
    // again.
    EXPECT_EQ(Mgr().GetSvrIPFromMap("DEVGONE0001", &e), -1);
    EXPECT_EQ(m_srv->Stats().uuidQueries, 0);

    // Register info with the online flag 0 drops an entry.
    info.online[0] = 1;
    // The entry has to be put back first, since the failed connect dropped it; otherwise the final
    // -1 would prove nothing about the online flag.
    ASSERT_EQ(jx_nat_set_uuids_register_info(&info), 0);
    info.online[0] = 0;
    ASSERT_EQ(jx_nat_set_uuids_register_info(&info), 0);
    EXPECT_EQ(Mgr().GetSvrIPFromMap("DEVGONE0001", &e), -1);
}

TEST_F(NatUuidTest, BatchOf32OnlineEndsEarlyAndFillsTheCache) {
    std::vector<std::string> uuids;
    // 32 is the largest count a list may have; 33 is refused in a later test.
    for (int i = 0; i < 32; ++i) {
        uuids.push_back("DEVBATCH" + std::to_string(1000 + i));
        Register(uuids.back(), 1);
    }
    jx_nat_uuid_list list = List(uuids);
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(jx_nat_query_uuids_online(10, &list, OnAnswer, 77), 0);
    // The first argument of the query is in seconds, so 10 allows 10000 ms. Staying below it shows
    // that the last answer ends the wait.
    EXPECT_LT(NatClock::NowMs() - t0, 10000u);  // ends before the time-out
    ASSERT_EQ(g_answers.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(list.answers[i], 1);
        EXPECT_EQ(g_answers[static_cast<size_t>(i)].online, 1);
        dev_natinfo e{};
        EXPECT_EQ(Mgr().GetSvrIPFromMap(uuids[static_cast<size_t>(i)].c_str(), &e), 0);
    }
}

TEST_F(NatUuidTest, BatchReportsOfflineAndUnansweredEntries) {
    Register("DEVMIX0001", 1);
    // Status -2 ends a single look-up at once, but in a batch it leaves the entry unanswered, so
    // the query runs for its full 2 seconds.
    m_srv->Configure([](natsrv::SNatSrvConfig& c) { c.uuidStatus["DEVMIX0003"] = -2; });
    jx_nat_uuid_list list = List({"DEVMIX0001", "DEVMIX0002", "DEVMIX0003"});
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(jx_nat_query_uuids_online(2, &list, OnAnswer, 77), 0);
    EXPECT_GE(NatClock::NowMs() - t0, 2000u);  // one entry never answered
    EXPECT_EQ(list.answers[0], 1);
    // The list keeps three results apart: 1 online, -1 offline, 0 unanswered. The callback gets 0
    // for both of the latter, so a caller who must tell them apart has to read the list.
    EXPECT_EQ(list.answers[1], -1);
    EXPECT_EQ(list.answers[2], 0);
    ASSERT_EQ(g_answers.size(), 3u);
    EXPECT_EQ(g_answers[0].uuid, "DEVMIX0001");
    EXPECT_EQ(g_answers[0].online, 1);
    EXPECT_EQ(g_answers[1].uuid, "DEVMIX0002");
    EXPECT_EQ(g_answers[1].online, 0);
    EXPECT_EQ(g_answers[2].uuid, "DEVMIX0003");
    EXPECT_EQ(g_answers[2].online, 0);
    dev_natinfo e{};
    EXPECT_EQ(Mgr().GetSvrIPFromMap("DEVMIX0001", &e), 0);
    EXPECT_EQ(Mgr().GetSvrIPFromMap("DEVMIX0002", &e), -1);
    EXPECT_EQ(Mgr().GetSvrIPFromMap("DEVMIX0003", &e), -1);
}

TEST_F(NatUuidTest, ListsOfMoreThan32AreRefused) {
    jx_nat_uuid_list list{};
    // One more than the limit. The count alone must cause the refusal, before a query is sent or
    // the callback runs.
    list.count = 33;
    EXPECT_EQ(jx_nat_query_uuids_online(1, &list, OnAnswer, 77), -1);
    EXPECT_EQ(jx_nat_query_uuids_online(1, nullptr, OnAnswer, 77), -1);
    jx_nat_register_info info{};
    info.count = 33;
    EXPECT_EQ(jx_nat_set_uuids_register_info(&info), -1);
    EXPECT_EQ(jx_nat_set_uuids_register_info(nullptr), -1);
    EXPECT_EQ(m_srv->Stats().uuidQueries, 0);
    EXPECT_TRUE(g_answers.empty());
}

}  // namespace
