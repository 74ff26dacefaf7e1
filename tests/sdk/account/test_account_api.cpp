// The account API's auth-code cache, its two fetches, the opening of device
// services and the hooks it installs, against the emulated device-list
// server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdk/account/AccountHooks.h"
#include "sdk/account/Server.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "tests/sdk/account/websrv_test_util.h"

using namespace account_test;
using ZVAccountAPI::IZVAccount;
using ZVAccountAPI::SDevAuthCodeInfo;

namespace {

// The test server knows a serial once a test hands it over with SetCodes, so the one left out
// serves as the unknown device.
const char kDev1[] = "0123456789abcdef";
const char kDev2[] = "1111222233334444";

// Each code is its field's name plus the tag, so one comparison proves both the field and the
// SetCodes call it came from: "pms-server-one" can't be a dss code or an older record.
websrv::Device Codes(const std::string& mac, const std::string& tag) {
    websrv::Device d;
    d.mac = mac;
    d.dss = "dss-" + tag;
    d.pms = "pms-" + tag;
    d.alc = "alc-" + tag;
    d.css = "css-" + tag;
    d.tps = "tps-" + tag;
    d.p2p = "p2p-" + tag;
    return d;
}

// Codes not given stay empty, because the record is zeroed first. strcpy checks no length, so the
// texts must fit their fields with the terminator.
SDevAuthCodeInfo Record(const char* dss, const char* pms) {
    SDevAuthCodeInfo r{};
    strcpy(r.dss, dss);
    strcpy(r.pms, pms);
    return r;
}

// The code, copied while the singleton is held; "<null>" for none.
std::string Code(const char* serial, int type) {
    // The returned string is built before this local lock object is destroyed, so the text is
    // copied while the record can't change.
    XLockObject<IZVAccount> a = IZVAccount::Instance();
    const char* c = a->GetDevAuthCode(serial, type);
    return c ? c : "<null>";
}

}  // namespace

class AccountApi : public WebServerTest {
protected:
    // The account object outlives a single test, so login, cache and query mode are all set afresh
    // here. The base runs first because Port() needs its server. Mode 0 fetches codes with c9311;
    // mode 1 uses acquery.
    void SetUp() override {
        WebServerTest::SetUp();
        XLockObject<IZVAccount> a = IZVAccount::Instance();
        a->SetLoginInfo(UrlEncode(kUser).c_str(), kPassword, kUserId, "127.0.0.1", Port());
        a->ClearAuthCodes();
        a->SetQueryMode(0);
    }
    void TearDown() override {
        IZVAccount::Instance()->ClearAuthCodes();
        WebServerTest::TearDown();
    }
};

TEST_F(AccountApi, LongCachedCodesAreReturnedShortOnesFetchedAgain) {
    // Seven and six characters are the two sides of the length limit: a cached code of seven is
    // returned as it is, one of six is fetched anew.
    SDevAuthCodeInfo r = Record("1234567", "123456");
    IZVAccount::Instance()->SetAuthCode(kDev1, &r);
    EXPECT_EQ(Code(kDev1, 1), "1234567");
    EXPECT_TRUE(srv->Log("c9311").empty());

    srv->SetCodes(Codes(kDev1, "server-one"));
    EXPECT_EQ(Code(kDev1, 2), "pms-server-one");  // 6 characters: fetched
    EXPECT_EQ(Code(kDev1, 1), "dss-server-one");  // the whole record was replaced
    EXPECT_EQ(Code(kDev1, 3), "alc-server-one");
    EXPECT_EQ(Code(kDev1, 4), "css-server-one");
    EXPECT_EQ(Code(kDev1, 5), "tps-server-one");
    EXPECT_EQ(Code(kDev1, 99), "tps-server-one");
    // Five of the six reads after SetCodes cost no request: the fetch for type 2 stored the whole
    // record, and its codes are all long enough. Type 99 matches no service and falls to tps.
    ASSERT_EQ(srv->Log("c9311").size(), 1u);
    websrv::Entry e = Last("c9311");
    EXPECT_EQ(PartNames(e), "mac");
    EXPECT_EQ(e.parts[0].second, kDev1);
    EXPECT_EQ(e.args[0], kUser);
    EXPECT_EQ(e.args[3], kUserId);
    // Signed, never sent.
    EXPECT_EQ(e.line.find(kPassword), std::string::npos);
    EXPECT_EQ(e.body.find(kPassword), std::string::npos);
    ExpectAccepted();
}

// An empty code is below the length limit, so caching it does not stop the next call from
// fetching: two reads, two c9311 requests.
TEST_F(AccountApi, AFetchWithoutTheCodeGivesAnEmptyTextAndTheNextCallAsksAgain) {
    websrv::Device d = Codes(kDev1, "x");
    d.alc.clear();
    srv->SetCodes(d);
    EXPECT_EQ(Code(kDev1, 3), "");
    EXPECT_EQ(Code(kDev1, 3), "");
    EXPECT_EQ(srv->Log("c9311").size(), 2u);
    ExpectAccepted();
}

TEST_F(AccountApi, AFailedFetchLeavesTheCacheAsItWas) {
    // Five characters are too short to be served from the cache, which forces the fetch that the
    // scripted code 10002 then refuses.
    SDevAuthCodeInfo r = Record("short", "");
    IZVAccount::Instance()->SetAuthCode(kDev1, &r);
    websrv::Scripted refused;
    refused.code = 10002;
    srv->Script("c9311", refused);
    EXPECT_EQ(Code(kDev1, 1), "<null>");
    // Holding the object over both lookups keeps the entry from being replaced between the null
    // check and the comparison.
    XLockObject<IZVAccount> a = IZVAccount::Instance();
    ASSERT_NE(a->AuthCodeCache.GetItem(kDev1), nullptr);
    EXPECT_STREQ(a->AuthCodeCache.GetItem(kDev1)->dss, "short");
}

TEST_F(AccountApi, QueryBySerialResults) {
    // A reply code maps to -(code % 100) - 214000: 10002 gives -2 - 214000 = -214002, and -5 gives
    // 5 - 214000 = -213995. A reply without a readable code gives the bare base, -214000.
    struct {
        websrv::Scripted reply;
        int want;
    } cases[] = {
        {{}, -214002},  // code 10002
        {{}, -214000},  // no code
        {{}, -99993},   // empty body
        {{}, -214000},  // not JSON
        {{}, -213995},  // code -5
    };
    cases[0].reply.code = 10002;
    cases[1].reply.noCode = true;
    // Raw without a body makes the reply empty, which counts as a failed exchange and gives the
    // same -99993 as the closed port below.
    cases[2].reply.raw = true;
    cases[3].reply.raw = true;
    cases[3].reply.body = "bm90IGpzb24=";  // "not json"
    cases[4].reply.code = -5;
    for (auto& c : cases) {
        srv->Script("c9311", c.reply);
        SDevAuthCodeInfo r{};
        XLockObject<IZVAccount> a = IZVAccount::Instance();
        EXPECT_EQ(a->QueryAuthCodeBySerial(kDev1, &r), c.want);
    }
    XLockObject<IZVAccount> a = IZVAccount::Instance();
    SDevAuthCodeInfo r{};
    EXPECT_EQ(a->QueryAuthCodeBySerial(nullptr, &r), -1);
    ClosedPort closed;
    // This login points the shared account object at a port where nobody listens; the next SetUp
    // points it back to a live server.
    a->SetLoginInfo(kUser, kPassword, kUserId, "127.0.0.1", closed.Port());
    EXPECT_EQ(a->QueryAuthCodeBySerial(kDev1, &r), -99993);
    ExpectAccepted();
}

TEST_F(AccountApi, RsQueryFillsAllButAlcAndFormEncodesThePassword) {
    // Sent unencoded in a form, & would end the value, + would turn into a space and % would start
    // an escape. The exact match on upass below shows that the encoding survives the round trip.
    const char* pass = "p&w+d%=1 2";
    srv->AddUser({"carol", pass, "uid-carol", "", ""});
    XLockObject<IZVAccount> a = IZVAccount::Instance();
    a->SetLoginInfo("carol", pass, "uid-carol", "127.0.0.1", Port());
    srv->SetCodes(Codes(kDev2, "rsq"));
    SDevAuthCodeInfo r{};
    // Preset so that the check below can tell an untouched alc from one the query emptied.
    strcpy(r.alc, "old-alc");
    EXPECT_EQ(a->DevAuthQuery(kDev2, &r), 0);
    EXPECT_STREQ(r.dss, "dss-rsq");
    EXPECT_STREQ(r.pms, "pms-rsq");
    EXPECT_STREQ(r.css, "css-rsq");
    EXPECT_STREQ(r.tps, "tps-rsq");
    EXPECT_STREQ(r.p2p, "p2p-rsq");
    EXPECT_STREQ(r.alc, "old-alc");
    websrv::Entry e = Last("acquery");
    EXPECT_EQ(MemberNames(e), "uuids,uname,upass");
    EXPECT_EQ(Member(e, "upass"), pass);
    EXPECT_EQ(Member(e, "uuids"), kDev2);
    ExpectAccepted();

    websrv::Scripted s;
    // Code 4025 counts as success and gives 0, while 2001 becomes -600000 - 2001 = -602001.
    s.code = 4025;
    srv->Script("acquery", s);
    EXPECT_EQ(a->DevAuthQuery(kDev2, &r), 0);
    s.code = 2001;
    srv->Script("acquery", s);
    EXPECT_EQ(a->DevAuthQuery(kDev2, &r), -602001);
}

TEST_F(AccountApi, RsModeAsksAgainForEveryAlcCode) {
    srv->SetCodes(Codes(kDev2, "rsq"));
    IZVAccount::Instance()->SetQueryMode(1);
    EXPECT_EQ(Code(kDev2, 2), "pms-rsq");
    EXPECT_EQ(Code(kDev2, 3), "");
    EXPECT_EQ(Code(kDev2, 3), "");
    EXPECT_EQ(Code(kDev2, 2), "pms-rsq");
    // Three requests for four reads: the first pms read fetches, each alc read fetches again
    // because this query leaves alc empty, and the last pms read comes from the cache.
    EXPECT_EQ(srv->Log("acquery").size(), 3u);
    EXPECT_TRUE(srv->Log("c9311").empty());
    ExpectAccepted();
}

TEST_F(AccountApi, OpeningServicesStoresTheCodesAndChecksTheNamedType) {
    // The device starts without codes, so whatever the cache holds afterwards was brought by the
    // opening itself.
    websrv::Device bare;
    bare.mac = kDev1;
    srv->SetCodes(bare);
    XLockObject<IZVAccount> a = IZVAccount::Instance();
    // The last argument picks the request: 1 sends c933, 0 sends c934. With "css" named alone, the
    // css code is the one checked; it is long enough, so no c9311 follows.
    EXPECT_EQ(a->OpenDevService(kDev1, "css", 1), 0);
    websrv::Entry e = Last("c933");
    EXPECT_EQ(PartNames(e), "mac,openStyle");
    EXPECT_EQ(e.parts[1].second, "css");
    EXPECT_STREQ(a->AuthCodeCache.GetItem(kDev1)->css, std::string("css-opened-").append(kDev1).c_str());
    EXPECT_TRUE(srv->Log("c9311").empty());

    // Several services name no known type: tps is checked; the short (empty)
    // tps code is asked for again and the empty answer counts as a code.
    EXPECT_EQ(a->OpenDevService(kDev1, "pms,dss,", 0), 0);
    EXPECT_EQ(srv->Log("c934").size(), 1u);
    EXPECT_STREQ(a->AuthCodeCache.GetItem(kDev1)->pms, std::string("pms-opened-").append(kDev1).c_str());
    EXPECT_EQ(srv->Log("c9311").size(), 1u);

    // An unknown device: neither the opening nor the fetch brings a code.
    EXPECT_EQ(a->OpenDevService(kDev2, "dss", 0), -2);
    EXPECT_EQ(a->AuthCodeCache.GetItem(kDev2), nullptr);
    ExpectAccepted();
}

TEST_F(AccountApi, HooksServeBothLowerLayersFromOneObject) {
    InstallAccountHooks();
    ASSERT_NE(DevAccountServices(), nullptr);
    // Both are cast to the concrete class because two interfaces of one object can have different
    // addresses.
    EXPECT_EQ(dynamic_cast<CAccountHooks*>(DevAccountServices()),
              dynamic_cast<CAccountHooks*>(NetAuthCodeSource()));
    // Codes over the length limit are served from the cache, so the hook calls below need no
    // device known to the server.
    SDevAuthCodeInfo r = Record("dss-long-code", "pms-long-code");
    strcpy(r.tps, "tps-long-code");
    IZVAccount::Instance()->SetAuthCode(kDev1, &r);
    std::string tps;
    EXPECT_TRUE(NetAuthCodeSource()->GetDevAuthCode(kDev1, 5, &tps));
    EXPECT_EQ(tps, "tps-long-code");
    SZString dss;
    EXPECT_TRUE(DevAccountServices()->GetDevAuthCode(kDev1, 1, &dss));
    EXPECT_STREQ(dss.c_str(), "dss-long-code");
    // The account server object of cloud mode, with the info server's list and port.
    const int hServer = DevAccountServices()->CreateServer("a;b", 15010);
    ASSERT_TRUE(IsObjValid(hServer));
    EXPECT_STREQ(GetObjStrAttr(hServer, CServer::ATTR_INFO_SERVERS).c_str(), "a;b");
    EXPECT_EQ(GetObjIntAttr(hServer, CServer::ATTR_INFO_PORT), 15010);
    DestroyObj(hServer);

    DevAccountServices()->RemoveAuthCode(kDev1);
    EXPECT_EQ(IZVAccount::Instance()->AuthCodeCache.GetItem(kDev1), nullptr);
    IZVAccount::Instance()->SetAuthCode(kDev2, &r);
    DevAccountServices()->ClearAuthCodes();
    EXPECT_EQ(IZVAccount::Instance()->AuthCodeCache.Size(), 0u);
    // A device the service does not know has no code to give.
    EXPECT_FALSE(NetAuthCodeSource()->GetDevAuthCode(kDev2, 5, &tps));

    // Passing false takes the hooks out of both layers again, so later tests do not inherit them.
    InstallAccountHooks(false);
    EXPECT_EQ(DevAccountServices(), nullptr);
    EXPECT_EQ(NetAuthCodeSource(), nullptr);
}

TEST_F(AccountApi, LogsShowNoCodesNorPasswords) {
    // Capture has to start before the calls whose lines are searched.
    support::LogLines logs;
    // The tag is part of each code, so one search for it finds any of them in a line.
    websrv::Device d = Codes(kDev1, "SECRETcode");
    srv->SetCodes(d);
    XLockObject<IZVAccount> a = IZVAccount::Instance();
    SDevAuthCodeInfo r{};
    EXPECT_EQ(a->QueryAuthCodeBySerial(kDev1, &r), 0);
    EXPECT_EQ(a->DevAuthQuery(kDev1, &r), 0);
    EXPECT_EQ(a->OpenDevService(kDev1, "css", 1), 0);
    // Waiting for known lines first proves that the calls did log; a search through an empty log
    // would pass without showing anything.
    ASSERT_TRUE(logs.WaitFor("IZVAccount::DevAuthQuery[nRet = 0]"));
    ASSERT_TRUE(logs.WaitFor("[c933][uuid:"));
    EXPECT_NE(logs.First("[c9311][sDevSn:"), "");
    logs.Sync();
    for (const std::string& l : logs.Lines()) {
        EXPECT_EQ(l.find("SECRETcode"), std::string::npos) << l;
        EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
    }
    ExpectAccepted();
}

TEST_F(AccountApi, SigningTimesFollowTheWallClockNotTheSdkClock) {
    // The SDK clock runs at four times its speed while this object lives. Signing times taken from
    // it would drift from the server's time, which ExpectAccepted would report.
    support::ClockSpeed fast(4.0);
    srv->SetCodes(Codes(kDev1, "w"));
    // Five characters are enough here: the length limit applies to cached codes, not to one just
    // fetched.
    EXPECT_EQ(Code(kDev1, 1), "dss-w");
    SDevAuthCodeInfo r{};
    EXPECT_EQ(IZVAccount::Instance()->DevAuthQuery(kDev1, &r), 0);
    ExpectAccepted();
}

// ---- concurrency ----

TEST(AccountApiThreads, TheFirstInstanceIsMadeOnce) {
    constexpr int kThreads = 8;
    std::atomic<int> go{0};
    std::vector<IZVAccount*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The threads spin until all have been created, so that their first calls fall as
            // close together as possible. The flag must be set before the joins, or they would
            // wait forever.
            while (go.load() == 0) {
            }
            // The lock object is a temporary and lets go at the end of this statement; just the
            // address is kept for comparison.
            seen[static_cast<size_t>(i)] = IZVAccount::Instance().get();
        });
    go = 1;
    for (auto& t : threads) t.join();
    for (IZVAccount* p : seen) EXPECT_EQ(p, seen[0]);
    // The program's reference only: every holder has gone.
    EXPECT_EQ(seen[0]->RefCount(), 1);
}

TEST_F(AccountApi, FetchesHoldTheLockForTheirWholeExchange) {
    srv->SetCodes(Codes(kDev1, "a"));
    srv->SetCodes(Codes(kDev2, "b"));
    websrv::Scripted slow;
    // The delay leaves the second thread time to send its own request, if the lock did not hold it
    // back.
    slow.delayMs = 300;
    slow.raw = false;
    // Scripted answers carry no codes: fill them in.
    slow.members = "\"data\":{\"dss\":\"dss-slow-one\"}";
    srv->Script("c9311", slow);
    std::string got1, got2;
    std::thread t1([&] { got1 = Code(kDev1, 1); });
    // The first request must have reached the server before t2 starts; otherwise t2 could take the
    // scripted slow reply meant for kDev1.
    ASSERT_TRUE(support::WaitUntil([&] { return srv->InFlight() == 1; }));
    std::thread t2([&] { got2 = Code(kDev2, 1); });
    t1.join();
    t2.join();
    EXPECT_EQ(got1, "dss-slow-one");
    EXPECT_EQ(got2, "dss-b");
    // One request at most was open at a time, so t2 waited for the whole exchange although it
    // asked for another device.
    EXPECT_EQ(srv->MaxInFlight(), 1);
    EXPECT_EQ(srv->Log("c9311").size(), 2u);
    ExpectAccepted();
}
