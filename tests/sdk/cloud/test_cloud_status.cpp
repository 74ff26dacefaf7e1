// Status records, the status query and the DNS queries of IZVCloud against
// the emulated status servers and DNS service (tests/peers/statussrv).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "StatusSrv.h"
#include "sdk/account/http/HttpProtocol.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/CloudHooks.h"
#include "sdk/cloud/MpsClientV2.h"
#include "sdk/cloud/ZVCloudAPI.h"
#include "sdk/runtime/XObjTable.h"
#include "support/LogLines.h"
#include "support/Wait.h"

using namespace ZVCloudAPI;
using statussrv::DevState;
using statussrv::Scripted;
using statussrv::StatusSrv;

namespace {

// The letters in this serial matter: later cases ask for it in capitals to show that serials are
// matched exactly. The other two serials are digits, so letter case cannot affect them.
const char kA[] = "0123456789abcdef";
const char kB[] = "1111222233334444";
const char kC[] = "5555666677778888";

// The item starts zeroed, and snprintf cuts a text that is too long for its array and still
// terminates it. An empty code stands for a device without one; the request then carries no code
// for it.
SStatusQueryItem Item(const char* serial, const char* code = "") {
    SStatusQueryItem item{};
    snprintf(item.SerialNumber, sizeof item.SerialNumber, "%s", serial);
    snprintf(item.AuthCode, sizeof item.AuthCode, "%s", code);
    return item;
}

DevState State(const char* word, const char* ip = "", int port = 0, int natType = 0,
               const char* stream = "") {
    DevState s;
    s.status = word;
    s.serverIp = ip;
    s.serverPort = port;
    s.natType = natType;
    s.streamStatus = stream;
    return s;
}

// Owns the parsed tree until the end of its scope, so a test can hand root to FromJSON without
// freeing anything. cJSON_Parse gives null for text it cannot parse, and cJSON_Delete accepts
// null.
struct JsonDoc {
    explicit JsonDoc(const char* text) : root(cJSON_Parse(text)) {}
    ~JsonDoc() { cJSON_Delete(root); }
    cJSON* root;
};

class CloudStatus : public ::testing::Test {
protected:
    // The ASSERT here is fatal to the test: if the servers do not start, googletest skips the test
    // body but still runs TearDown.
    void SetUp() override {
        InitXBase(4);
        ASSERT_TRUE(srv.Start());
    }
    // Turns each request the servers refused into a test failure, even when the test's own
    // expectations held. The errors are read before the servers are stopped.
    void TearDown() override {
        if (checkRefusals)
            for (const std::string& e : srv.Errors()) ADD_FAILURE() << "refused: " << e;
        srv.Stop();
    }
    // Items and records are parallel arrays: record i receives the answer for item i. The count
    // comes from items alone, so records must be at least as long.
    int Query(statussrv::Role role, const std::vector<SStatusQueryItem>& items,
              const std::vector<SDevStatus*>& records, int timeoutMs = 10000) {
        return IZVCloud::QueryDevStatus(srv.Host().c_str(), srv.Port(role), items.data(), records.data(),
                                        static_cast<int>(items.size()), timeoutMs);
    }
    // Fills 130 slots with a marker text first, so a test can tell a slot the query wrote from one
    // it left alone. The list needs no more entries than that, since the query gets a bare pointer
    // and no length.
    int Resolve(const char* domain, const char* list, std::vector<SZString>* out, const char* oem = "") {
        out->assign(130, SZString("<untouched>"));
        // The lock on the singleton lasts until this function returns, so it covers the whole
        // query, network exchange included. The asynchronous test further down checks the opposite
        // behaviour.
        XLockObject<IZVCloud> cloud = IZVCloud::Instance();
        return cloud->QueryDevServerIPs(domain, list, out->data(), srv.Host().c_str(),
                                        srv.Port(statussrv::kDns), oem, 8000);
    }
    StatusSrv srv;
    bool checkRefusals = true;  // every request of the SDK must pass the server's checks
};

}  // namespace

TEST(StatusRecords, WordsStreamChannelsAndPorts) {
    // The two known words match in any letter case, and other text, the empty word included, reads
    // as offline (-1). A null pointer is different: it gives 0, the value a fresh record has too.
    const struct {
        const char* text;
        int status;
    } words[] = {
        {"Online", 1},      {"ONLINE", 1},      {"online", 1},    {"DevOffline", -1}, {"OfflineSince", -1},
        {"NotAllowed", -3}, {"notallowed", -3}, {"Sleeping", -1}, {"", -1},           {nullptr, 0}};
    for (const auto& w : words) EXPECT_EQ(StatusFromText(w.text), w.status) << (w.text ? w.text : "<null>");

    // The first two keys are in lower case on purpose: member names must be found in any letter
    // case, as the other bodies here spell them Status and ServerIP.
    JsonDoc dss(R"({"status":"Online","serverip":"10.0.0.9","ServerPort":"8080","StreamStatus":"1:0:-1:0"})");
    SDevDSSStatus d;
    d.FromJSON(dss.root);
    EXPECT_EQ(d.Status, 1);
    EXPECT_STREQ(d.ServerIP.c_str(), "10.0.0.9");
    EXPECT_EQ(d.ServerPort, 8080);  // a numeric text
    // Counting stops at the -1: of "1:0:-1:0" the leading 1 and 0 count, giving 2. Skipping the -1
    // would give 3, and counting all fields 4.
    EXPECT_EQ(d.ChannelCount, 2);
    EXPECT_EQ(d.IsChannelOnline(0), 1);
    EXPECT_EQ(d.IsChannelOnline(1), 0);
    // Index 2 lies past the count and -1 below it; both read as offline rather than as an error.
    EXPECT_EQ(d.IsChannelOnline(2), 0);
    EXPECT_EQ(d.IsChannelOnline(-1), 0);

    JsonDoc bare(R"({"SerialNumber":"x"})");
    SDevP2PStatus p;
    // Preset to a value the JSON does not have, to show that FromJSON resets an absent number to 0
    // instead of keeping the old one.
    p.NatType = 7;
    p.FromJSON(bare.root);
    EXPECT_EQ(p.Status, -1) << "an absent Status reads as an empty word";
    EXPECT_EQ(p.NatType, 0);
    EXPECT_EQ(p.ServerPort, 0);

    // Copies take what the target class has.
    SDevP2PStatus copy;
    SDevStatusInfo info;
    info.Status = 1;
    info.ServerIP = "1.2.3.4";
    info.ServerPort = 9;
    // Unlike FromJSON, CopyFrom must leave alone what the source does not supply, so this 5 has to
    // survive the copy.
    copy.NatType = 5;
    copy.CopyFrom(info);
    EXPECT_EQ(copy.Status, 1);
    EXPECT_STREQ(copy.ServerIP.c_str(), "1.2.3.4");
    EXPECT_EQ(copy.NatType, 5);
}

TEST(DnsLists, SetReplacesTheFirstMatchOrAddsAtTheFront) {
    DNSList list;
    SetDNSServerIP(list, "a", "1.1.1.1");
    SetDNSServerIP(list, "b", "2.2.2.2");
    // The list now reads b, a: a serial not yet present goes in at the front. Setting "a" again
    // changes its entry in place, so the size stays 2.
    EXPECT_STREQ(list.front().SerialNumber.c_str(), "b");
    SetDNSServerIP(list, "a", "3.3.3.3");  // a second answer for the same device replaces the first
    EXPECT_EQ(list.size(), 2u);
    EXPECT_STREQ(FindDNSServerIP(list, "a"), "3.3.3.3");
    // The lookup is exact in letter case, and both a miss and a null serial give a null pointer,
    // which callers must test before use.
    EXPECT_EQ(FindDNSServerIP(list, "A"), nullptr);
    EXPECT_EQ(FindDNSServerIP(list, nullptr), nullptr);
}

TEST_F(CloudStatus, NamedRecordsReadTheirElementOthersKeepTheirValues) {
    srv.SetStatus(statussrv::kP2P, kA, State("Online", "127.0.0.2", 8765, 3));
    srv.SetStatus(statussrv::kP2P, kB, State("Offline"));
    // The server leaves this device out of its answer altogether, which is not the same as
    // reporting it offline: its record keeps the initial 0 instead of getting -1.
    DevState gone;
    gone.omit = true;
    srv.SetStatus(statussrv::kP2P, kC, gone);
    SDevP2PStatus a, b, c;
    ASSERT_EQ(Query(statussrv::kP2P, {Item(kA), Item(kB), Item(kC)}, {&a, &b, &c}), 0);
    EXPECT_EQ(a.Status, 1);
    EXPECT_STREQ(a.ServerIP.c_str(), "127.0.0.2");
    EXPECT_EQ(a.ServerPort, 8765);
    EXPECT_EQ(a.NatType, 3);
    EXPECT_EQ(b.Status, -1);
    EXPECT_EQ(c.Status, 0) << "never answered";
    std::vector<statussrv::Entry> log = srv.Log(statussrv::kP2P);
    // Three devices, one request: the query sends them together and in the order of the items.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].serials, (std::vector<std::string>{kA, kB, kC}));
    EXPECT_EQ(log[0].codes, (std::vector<std::string>{"<none>", "<none>", "<none>"}))
        << "an empty auth code is left out";

    // An answer naming the serial in other letters updates nothing.
    Scripted s;
    s.raw = true;
    s.body = R"({"StatusProtocol":{"Header":{"ErrorNum":200},"Body":[{"SerialNumber":"0123456789ABCDEF",
              "Status":"Offline"},{"SerialNumber":"1111222233334444","Status":"NotAllowed"}]}})";
    srv.Script(statussrv::kP2P, s);
    // Record a still holds 1 from the first query, so a match that ignored case would turn it to
    // -1. Record b changing to -3 proves that the same body was read.
    ASSERT_EQ(Query(statussrv::kP2P, {Item(kA), Item(kB)}, {&a, &b}), 0);
    EXPECT_EQ(a.Status, 1);
    EXPECT_EQ(b.Status, -3);
}

TEST_F(CloudStatus, AuthCodesGoWithTheDevicesThatHaveOne) {
    // Makes the expected code depend on the role, so that a code meant for another kind of server
    // would not pass.
    srv.SetCodeSource([](const std::string& serial, statussrv::Role role) {
        return role == statussrv::kTps ? "tps-" + serial : std::string();
    });
    srv.SetDefault(statussrv::kTps, State("Online", "10.0.0.1", 6604, 1));
    SDevP2PStatus a, b;
    ASSERT_EQ(Query(statussrv::kTps, {Item(kA, (std::string("tps-") + kA).c_str()), Item(kB, "tps-wrong")},
                    {&a, &b}),
              0);
    EXPECT_EQ(a.Status, 1);
    // The refusal concerns one device, not the request: the query still returns 0, the other
    // record is filled, and the server logs no error for TearDown to report.
    EXPECT_EQ(b.Status, -3) << "a wrong code is refused";
    EXPECT_EQ(srv.Log(statussrv::kTps)[0].codes,
              (std::vector<std::string>{std::string("tps-") + kA, "tps-wrong"}));
}

TEST_F(CloudStatus, FailuresLeaveEveryRecordAsItWas) {
    // This is well-formed JSON with ErrorNum 200, so its size alone can make the query fail. The
    // padding is 5 * 1024 * 1024 bytes, and the JSON around it comes on top.
    const std::string big = R"({"StatusProtocol":{"Header":{"ErrorNum":200},"Body":[],"pad":")" +
                            std::string(5 * 1024 * 1024, 'x') + "\"}}";
    struct Case {
        const char* what;
        Scripted script;
        int result;
    };
    auto raw = [](const std::string& body) {
        Scripted s;
        s.raw = true;
        s.body = body;
        return s;
    };
    Scripted error500;
    error500.errorNum = 500;
    Scripted drop;
    drop.drop = true;
    Scripted serverError;
    serverError.status = 500;
    serverError.raw = true;
    serverError.body = "<html>oops</html>";
    // A server's ErrorNum comes back negated (500 gives -500), and a reply without a usable one
    // gives -404, whatever its HTTP status. Transport failures give their EE_HTTP code. A Body
    // that is an object counts as success but is not read; it names the queried device as offline,
    // so reading it would show in the record.
    const Case cases[] = {
        {"no JSON", raw("this is not JSON"), -404},
        {"no ErrorNum", raw(R"({"StatusProtocol":{"Header":{}}})"), -404},
        {"ErrorNum 500", error500, -500},
        {"Body not an array",
         raw(R"({"StatusProtocol":{"Header":{"ErrorNum":200},"Body":{"SerialNumber":"0123456789abcdef",
              "Status":"Offline"}}})"),
         0},
        {"HTTP 500 page", serverError, -404},
        {"dropped", drop, EE_HTTP_RECV},
        {"5 MB body", raw(big), EE_HTTP_BAD_REPLY},
    };
    for (const Case& c : cases) {
        srv.Script(statussrv::kDss, c.script);
        SDevDSSStatus a;
        // These values differ from those of a fresh record, so a query that cleared or half filled
        // the record before failing would be noticed.
        a.Status = 1;
        a.StreamStatus = "1:0";
        a.ChannelCount = 1;
        // A long time-out: a reply that is not taken as soon as it is read
        // would show as a wait for it.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(Query(statussrv::kDss, {Item(kA, "code")}, {&a}, 60000), c.result) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30))
            << c.what << ": no wait for the time-out";
        EXPECT_EQ(a.Status, 1) << c.what;
        EXPECT_STREQ(a.StreamStatus.c_str(), "1:0") << c.what;
        EXPECT_EQ(a.ChannelCount, 1) << c.what;
    }

    // A server that stays silent: the time-out; a stopped one: no connection.
    Scripted silent;
    silent.silent = true;
    // With a time-out of 500 ms, silence ends in the same code as a dropped connection, so a
    // caller cannot tell the two apart by the result.
    srv.Script(statussrv::kDss, silent);
    SDevDSSStatus a;
    EXPECT_EQ(Query(statussrv::kDss, {Item(kA, "code")}, {&a}, 500), EE_HTTP_RECV);
    srv.StopRole(statussrv::kDss);
    EXPECT_EQ(Query(statussrv::kDss, {Item(kA, "code")}, {&a}), EE_HTTP_CONNECT);
    // This record was never preset, and after both failures it still has its initial 0, not the -1
    // of an offline device.
    EXPECT_EQ(a.Status, 0);

    EXPECT_EQ(IZVCloud::QueryDevStatus(nullptr, 1, nullptr, nullptr, 0, 100), -1);
}

// Shows that the servers' checks really catch a bad request; without this, the empty error list
// that TearDown expects in the other tests would prove little.
TEST_F(CloudStatus, TheServersCheckWhatTheyGet) {
    // A request without the client's header set is refused and logged.
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("POST");
    const std::string url = "http://127.0.0.1:" + std::to_string(srv.Port(statussrv::kP2P)) + "/";
    req->SetUrl(url.c_str(), "127.0.0.1", srv.Port(statussrv::kP2P));
    req->SetContent("{}");
    CSMPHttp http;
    // A result of 0 means the exchange itself worked. The refusal shows up separately, as HTTP
    // status 400.
    ASSERT_EQ(http.HttpTalk(req.get(), 5000), 0);
    EXPECT_EQ(req->GetStatusCode(), 400);
    std::vector<std::string> errors = srv.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("headers"), std::string::npos) << errors[0];
    // The refusal was wanted here, and it stays in the server's error list, so TearDown must not
    // report it.
    checkRefusals = false;
}

TEST_F(CloudStatus, DnsAnswersAreCachedPerDomainUnknownDevicesResolveToTheDomain) {
    // Must exist before the first Resolve, because the line about a new domain is logged once and
    // would otherwise be missed.
    support::LogLines log;
    // The cache lives in the singleton and can outlast a test, so each DNS test in this file uses
    // domain names of its own. Sharing one would let earlier answers hide requests that a test
    // counts.
    const char kDomain[] = "hls.first.localhost";
    srv.SetDns(kDomain, kA, "127.0.0.21");
    srv.SetDnsNotFoundText("not found");  // any letter case means none
    std::vector<SZString> out;
    ASSERT_EQ(Resolve(kDomain, "0123456789abcdef;1111222233334444;", &out), 0);
    EXPECT_STREQ(out[0].c_str(), "127.0.0.21");
    // An unknown device is no error: the call returns 0 and its slot gets the domain name as a
    // fallback, which is not put in the cache.
    EXPECT_STREQ(out[1].c_str(), kDomain);
    EXPECT_STREQ(out[2].c_str(), "<untouched>") << "a trailing separator makes no entry";
    std::vector<statussrv::Entry> dns = srv.Log(statussrv::kDns);
    ASSERT_EQ(dns.size(), 1u);
    EXPECT_EQ(dns[0].domain, kDomain);
    EXPECT_EQ(dns[0].oemId, "<none>");
    EXPECT_EQ(dns[0].serials, (std::vector<std::string>{kA, kB}));

    // The cached device is not asked again; the unknown one is, and once the
    // DNS knows it, it is cached too.
    srv.SetDns(kDomain, kB, "127.0.0.22");
    // The order is swapped and just one of the two is asked for, so this also checks that answers
    // land by position in the list, not by position in the request.
    ASSERT_EQ(Resolve(kDomain, "1111222233334444;0123456789abcdef", &out, "oem-7"), 0);
    EXPECT_STREQ(out[0].c_str(), "127.0.0.22");
    EXPECT_STREQ(out[1].c_str(), "127.0.0.21");
    dns = srv.Log(statussrv::kDns);
    ASSERT_EQ(dns.size(), 2u);
    EXPECT_EQ(dns[1].serials, (std::vector<std::string>{kB}));
    EXPECT_EQ(dns[1].oemId, "oem-7");
    ASSERT_EQ(Resolve(kDomain, "1111222233334444;0123456789abcdef", &out), 0);
    EXPECT_EQ(srv.Log(statussrv::kDns).size(), 2u) << "everything came from the cache";
    EXPECT_EQ(log.With("IZVCloud[hls.first.localhost]").size(), 1u) << "a new domain is logged once";

    // Inner empty entries are kept; a failed query leaves the domain name.
    const char kOther[] = "hls.second.localhost";
    ASSERT_EQ(Resolve(kOther, "a;;b", &out), 0);
    EXPECT_EQ(srv.Log(statussrv::kDns).back().serials, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_STREQ(out[1].c_str(), kOther);
    srv.StopRole(statussrv::kDns);
    // Uses serials not seen before, so the query has to go out. The caller gets the connection
    // error and still finds the domain name in its slots.
    EXPECT_EQ(Resolve(kOther, "c;d", &out), EE_HTTP_CONNECT);
    EXPECT_STREQ(out[0].c_str(), kOther);
    EXPECT_STREQ(out[1].c_str(), kOther);
    // The server must be up again for the argument checks below: an unchanged request count proves
    // nothing while no request could arrive.
    ASSERT_TRUE(srv.StartRole(statussrv::kDns));

    // Bad arguments send nothing.
    DNSList none;
    const char* one[] = {kA};
    const size_t before = srv.Log(statussrv::kDns).size();
    // Counts of 0 and 1001 and a null domain are refused with -1. The array holds one serial, so
    // the count of 1001 has to be rejected before the array is read.
    EXPECT_EQ(IZVCloud::QueryDevDNS(none, "127.0.0.1", srv.Port(statussrv::kDns), kDomain, one, 0, "", 1000),
              -1);
    EXPECT_EQ(
        IZVCloud::QueryDevDNS(none, "127.0.0.1", srv.Port(statussrv::kDns), kDomain, one, 1001, "", 1000),
        -1);
    EXPECT_EQ(IZVCloud::QueryDevDNS(none, "127.0.0.1", srv.Port(statussrv::kDns), nullptr, one, 1, "", 1000),
              -1);
    // A null list, in contrast, counts as nothing to do: the result is 0 and no slot is written.
    EXPECT_EQ(Resolve(kDomain, nullptr, &out), 0);
    EXPECT_STREQ(out[0].c_str(), "<untouched>");
    EXPECT_EQ(srv.Log(statussrv::kDns).size(), before);
}

TEST_F(CloudStatus, DnsErrorsGiveTheirNegativeAndCacheNothing) {
    const char kDomain[] = "hls.errors.localhost";
    srv.SetDns(kDomain, kA, "127.0.0.31");
    Scripted e;
    e.errorNum = 503;
    srv.Script(statussrv::kDns, e);
    std::vector<SZString> out;
    EXPECT_EQ(Resolve(kDomain, kA, &out), -503);
    EXPECT_STREQ(out[0].c_str(), kDomain);
    Scripted garbage;
    garbage.raw = true;
    garbage.body = "<<<";
    srv.Script(statussrv::kDns, garbage);
    EXPECT_EQ(Resolve(kDomain, kA, &out), -404);
    // Both scripted replies are used up, so the server now gives the real address. Had either
    // failure cached its fallback, this call would return the domain name without asking.
    EXPECT_EQ(Resolve(kDomain, kA, &out), 0);
    EXPECT_STREQ(out[0].c_str(), "127.0.0.31");
}

TEST_F(CloudStatus, AsyncDnsAsksWithoutHoldingTheSingleton) {
    const char kDomain[] = "hls.async.localhost";
    srv.SetDns(kDomain, kA, "127.0.0.41");
    {
        // One device is cached already: only the other is asked.
        XLockObject<IZVCloud> cloud = IZVCloud::Instance();
        // The lock's scope closes right after this, before the job starts, so the test itself does
        // not keep the singleton from the job.
        SetDNSServerIP(cloud->GetDomainDNSList(kDomain), kB, "127.0.0.42");
    }
    Scripted held;
    // The server keeps its reply back until Release is called, which freezes the job in the middle
    // of its exchange.
    held.hold = true;
    srv.Script(statussrv::kDns, held);
    IZVCloud::QueryDevServerIPsAsync(kDomain, "0123456789abcdef;1111222233334444", "127.0.0.1",
                                     srv.Port(statussrv::kDns), "", 8000);
    // Waits until the request has reached the server; before that, finding the singleton free
    // would say nothing about the exchange.
    ASSERT_TRUE(srv.WaitRequests(statussrv::kDns, 1));
    {
        // The job's exchange is still on, and the singleton is free.
        XLockObject<IZVCloud> cloud = IZVCloud::Instance();
        EXPECT_EQ(srv.InFlight(statussrv::kDns), 1);
        EXPECT_EQ(FindDNSServerIP(cloud->GetDomainDNSList(kDomain), kA), nullptr);
    }
    EXPECT_EQ(srv.Log(statussrv::kDns)[0].serials, (std::vector<std::string>{kA}));
    srv.Release(statussrv::kDns);
    // The job stores its answer some time after the release, so the test polls. Each try takes the
    // lock and drops it again, leaving the job room to write, and the returned text is compared
    // while the lock is held.
    ASSERT_TRUE(support::WaitUntil([&] {
        XLockObject<IZVCloud> cloud = IZVCloud::Instance();
        const char* ip = FindDNSServerIP(cloud->GetDomainDNSList(kDomain), kA);
        return ip && std::string(ip) == "127.0.0.41";
    }));
}

TEST_F(CloudStatus, TheAccountServerObjectResolvesOneDeviceThroughTheCache) {
    // Sets a process-wide object, so the test takes it out again at its end and checks that the
    // getter then gives null.
    InstallCloudServices();
    IAccountCloudServices* cloud = AccountCloudServices();
    ASSERT_NE(cloud, nullptr);
    const char kDomain[] = "hls.account.localhost";
    srv.SetDns(kDomain, kA, "127.0.0.51");
    SZString out;
    EXPECT_EQ(cloud->QueryDevServerIP(kDomain, kA, &out, "127.0.0.1", srv.Port(statussrv::kDns), "", 8000),
              0);
    EXPECT_STREQ(out.c_str(), "127.0.0.51");
    EXPECT_EQ(cloud->QueryDevServerIP(kDomain, kA, &out, "127.0.0.1", srv.Port(statussrv::kDns), "", 8000),
              0);
    EXPECT_EQ(srv.Count(statussrv::kDns), 1) << "the second came from the cache";
    // A serial text that is itself a list: one answer comes back, and the
    // others have room of their own.
    std::string list = kA;
    // Makes a list of 201 entries, the known serial followed by x0 to x199, while the caller
    // offers a single string. The result must be the first entry's address, with nothing written
    // past that string.
    for (int i = 0; i < 200; ++i) list += ";x" + std::to_string(i);
    EXPECT_EQ(cloud->QueryDevServerIP(kDomain, list.c_str(), &out, "127.0.0.1", srv.Port(statussrv::kDns), "",
                                      8000),
              0);
    EXPECT_STREQ(out.c_str(), "127.0.0.51");
    // The push client, made on first use.
    EXPECT_NE(cloud->PushClientHandle(), 0);
    // The handle must be that of the one shared push client, so asking again does not create a
    // second.
    EXPECT_EQ(cloud->PushClientHandle(), CMpsClientV2::Instance()->GetHandle());
    InstallCloudServices(false);
    EXPECT_EQ(AccountCloudServices(), nullptr);
}
