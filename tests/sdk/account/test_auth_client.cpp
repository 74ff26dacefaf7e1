// The auth client and its data centre against the emulated auth server and
// name server on loopback: request bytes, caches, result codes, passes and
// resends, and datagrams from anyone but the server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AuthSrv.h"
#include "NameSrv.h"
#include "sdk/account/ACDataCenter.h"
#include "sdk/account/AuthClient.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"

using authsrv::AuthSrv;
using authsrv::PeerState;
using authsrv::SPeer;

// Reaches the data centre's value lists, which no SDK operation fills.
struct CACDataCenterTestAccess {
    // The entry takes a reference of its own, so a newly made object belongs to the list alone and
    // goes when the list drops it. The reference is taken before the entry can be seen under the
    // lock. The list number is used as an index unchecked and must be below kValueLists.
    static void Add(CACDataCenter* dc, int list, const char* key, IReferable* obj) {
        obj->AddRef();  // the list's reference
        std::lock_guard<std::mutex> g(dc->m_lock);
        dc->m_lstValues[list].push_back({key, obj});
    }
    static size_t Count(CACDataCenter* dc, int list) {
        std::lock_guard<std::mutex> g(dc->m_lock);
        return dc->m_lstValues[list].size();
    }
};

namespace {

// Stops at the field's size when no terminator comes first, since a text may fill its field. With
// size 20, a field of 20 characters gives all 20 and nothing behind it is read.
std::string Text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// The six texts go out in record order: 0 arrives as szNatIP, 1 as szText2, 2 as szPmsIP, 4 as
// szStorageIP and 5 as szText6. The state stays at its default, which the client takes for online.
SPeer Online(const std::string& nat, const std::string& push, const std::string& storage, int32_t value = 5) {
    SPeer p;
    p.texts[0] = nat;
    p.texts[1] = "nat-port";
    p.texts[2] = push;
    p.texts[3] = "push-port";
    p.texts[4] = storage;
    p.texts[5] = "storage-port";
    p.value = value;
    return p;
}

SPeer WithState(PeerState s) {
    SPeer p;
    p.state = s;
    return p;
}

// What the V2 callback was given.
struct SCall {
    // The texts are copies, so a call can be looked at after the client's own buffers are gone.
    std::string uuid;
    int state;
    // Tells a null record (unanswered) from a zeroed one (offline).
    bool hasRecord;
    std::string nat;
    // Starts out true, so it says something only when hasRecord is set.
    bool recordZero;
};
// Guards g_calls, which all tests in the process share.
std::mutex g_callsMu;
std::vector<SCall> g_calls;

// A plain function has no test object to write to, so the calls go to the global list. The record
// is examined before the lock is taken, which then covers only the append.
void OnPeer(const char* uuid, int state, const SAuthPeerInfo* info) {
    SCall c{uuid, state, info != nullptr, "", true};
    if (info) {
        c.nat = Text(info->szNatIP, sizeof info->szNatIP);
        const SAuthPeerInfo zero{};
        c.recordZero = memcmp(info, &zero, sizeof zero) == 0;
    }
    std::lock_guard<std::mutex> g(g_callsMu);
    g_calls.push_back(c);
}

// Swapping hands over the calls and empties the list in one step under the lock, so the next take
// sees only later calls.
std::vector<SCall> TakeCalls() {
    std::lock_guard<std::mutex> g(g_callsMu);
    std::vector<SCall> out;
    out.swap(g_calls);
    return out;
}

// A block of 32-byte uuid texts, ended by an empty one.
std::vector<char> UuidBlock(const std::vector<std::string>& uuids) {
    // One slot more than there are uuids, all zero: three uuids make 128 bytes, and the last 32
    // are the empty text that ends the block.
    std::vector<char> block(32 * (uuids.size() + 1), '\0');
    // A shorter uuid keeps the zeros behind it. One of 32 characters or more fills its slot with
    // no terminator.
    for (size_t i = 0; i < uuids.size(); ++i)
        memcpy(&block[32 * i], uuids[i].data(), std::min<size_t>(32, uuids[i].size()));
    return block;
}

// Each test gets its own server and client, so request counts and the client's caches start from
// nothing. The server must be started first, because its ports go into the global settings before
// the client is initialised.
class AuthClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(4);
        ASSERT_TRUE(srv.Start());
        DeploySettings().authServerPort = srv.ServerPort();
        DeploySettings().authPeerPort = srv.PeerPort();
        ASSERT_EQ(client.Init("127.0.0.1"), 0);
        // Drops calls an earlier test may have left in the global list.
        TakeCalls();
    }
    // The settings are global too: without this the ports of a stopped server would reach the next
    // test.
    void TearDown() override { DeploySettings() = SDeploySettings(); }

    // Declared first, so it is made before the server and the client and outlives both. The
    // client, declared last, goes before the server it talks to.
    support::ClockSpeed fast{20};  // 500 passes of 10 ms in a quarter of a second
    AuthSrv srv;
    CAuthClient client;
};

}  // namespace

// One client runs through all the cases in order, and each case must set the last error anew.
// Types 12 and -1 fail for their type although the client is not initialised either; only the
// valid type 3 gets as far as that check.
TEST(AuthClientNoInit, TypeIsCheckedBeforeTheInitialisedFlag) {
    CAuthClient c;
    SAuthServerRecord recs[4];
    SAuthPeerInfo info;
    SZString key;
    // The first 32 bytes hold the uuid and the zeroed second 32 are the empty text that ends the
    // block.
    char block[64] = "dev1";
    struct Case {
        const char* what;
        std::function<int()> call;
        int lastError;
    } cases[] = {
        {"type 12", [&] { return c.GetServerInfo(12, recs, 4); }, AUTH_SERVER_TYPE_ERROR},
        {"type -1", [&] { return c.GetServerInfo(-1, recs, 4); }, AUTH_SERVER_TYPE_ERROR},
        {"type 3", [&] { return c.GetServerInfo(3, recs, 4); }, AUTH_NO_INIT},
        {"peer", [&] { return c.GetPeerInfo("dev1", &info); }, AUTH_NO_INIT},
        {"V2", [&] { return c.GetPeerInfoV2(block, OnPeer, 1); }, AUTH_NO_INIT},
        {"key", [&] { return c.RequestCSSKey("n", "p", "dev1", &key); }, AUTH_NO_INIT},
        {"bad address", [&] { return c.Init("not-an-address") + c.GetPeerInfo("dev1", &info) + 1; },
         AUTH_NO_INIT},
    };
    // The bad address case adds two results and 1, which gives -1 when both calls fail: -1 + -1 +
    // 1. A failed Init must leave the client uninitialised.
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(), -1) << k.what;
        EXPECT_EQ(c.GetLastError(nullptr, 0), k.lastError) << k.what;
    }
    // V2 fails before it reports any uuid, so even dev1 is not called back as unanswered.
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(AuthClientTest, ServerInformationCopiesAtMostTheCallersRecords) {
    authsrv::SServerInfo info;
    info.records = {{"10.0.0.1", 1}, {"10.0.0.2", 2}, {"10.0.0.3", 3}};
    srv.SetServerInfo(3, info);
    SAuthServerRecord recs[3];
    // A pattern no reply contains, so that a record the client did not write can be recognised.
    memset(recs, 0x5A, sizeof recs);
    // The server has three records and the caller offers room for two. The array holds three, so a
    // write past the stated count would show in recs[2].
    EXPECT_EQ(client.GetServerInfo(3, recs, 2), 0);
    EXPECT_STREQ(recs[0].szText, "10.0.0.1");
    EXPECT_EQ(recs[1].nValue, 2);
    EXPECT_EQ(static_cast<unsigned char>(recs[2].szText[0]), 0x5A);
    // Passing false lists the server information and key requests, true the peer look-ups.
    auto reqs = srv.Requests(false);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].good) << reqs[0].why;
    EXPECT_EQ(reqs[0].word, 0x800C2014u);
    EXPECT_EQ(reqs[0].length, 8);
    EXPECT_EQ(reqs[0].type, 3);

    // A count beyond what the datagram holds copies only what came.
    info.countField = 60;
    srv.SetServerInfo(4, info);
    memset(recs, 0x5A, sizeof recs);
    SAuthServerRecord many[64];
    memset(many, 0x5A, sizeof many);
    EXPECT_EQ(client.GetServerInfo(4, many, 64), 0);
    EXPECT_STREQ(many[2].szText, "10.0.0.3");
    EXPECT_EQ(static_cast<unsigned char>(many[3].szText[0]), 0x5A);
}

// The server's error value is passed on unchanged as the last error, also when the client has no
// name for it. For -9 and 77 the caller's name buffer is not written at all, which the text put
// there beforehand shows.
TEST_F(AuthClientTest, AServersErrorFieldBecomesTheLastError) {
    struct Case {
        int32_t error;
        int code;
        const char* name;
    } cases[] = {{-8, AUTH_NO_POWER, "NO_POWER"},
                 {-6, AUTH_MSGID_ERROR, "MSGID_ERROR"},
                 {-9, -9, "untouched"},
                 {77, 77, "untouched"}};
    for (const Case& c : cases) {
        authsrv::SServerInfo info;
        info.error = c.error;
        srv.SetServerInfo(5, info);
        SAuthServerRecord recs[1];
        EXPECT_EQ(client.GetServerInfo(5, recs, 1), -1);
        char name[32] = "untouched";
        EXPECT_EQ(client.GetLastError(name, sizeof name), c.code);
        EXPECT_STREQ(name, c.name);
    }
    // Names are cut to the buffer.
    char small[4] = "xyz";
    // The loop's last case left 77 behind. With size 0 the code is still returned, and the buffer
    // keeps its text.
    EXPECT_EQ(client.GetLastError(small, 0), 77);
    EXPECT_STREQ(small, "xyz");
    authsrv::SServerInfo bad;
    bad.error = -8;
    srv.SetServerInfo(5, bad);
    SAuthServerRecord recs[1];
    client.GetServerInfo(5, recs, 1);
    // Four bytes hold three characters and the terminator, so NO_POWER becomes NO_.
    EXPECT_EQ(client.GetLastError(small, sizeof small), -8);
    EXPECT_STREQ(small, "NO_");
}

TEST_F(AuthClientTest, KeysAreAskedOnceForEachAccountDeviceAndService) {
    // Requests are counted: a slow clock keeps a loaded machine's late
    // answer from being taken for silence and asked again.
    support::ClockSpeed slow(0.1);
    srv.SetKey(AUTH_MSG_CSS_KEY, "dev1", {0, "css-key-1"});
    srv.SetKey(AUTH_MSG_PMS_KEY, "dev1", {0, "pms-key-1"});
    srv.SetKey(AUTH_MSG_ZVS_KEY, "dev1", {0, "zvs-key-1"});
    SZString key;
    EXPECT_EQ(client.RequestCSSKey("acct", "pw", "dev1", &key), 0);
    EXPECT_STREQ(key.c_str(), "css-key-1");
    auto reqs = srv.Requests(false);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].good) << reqs[0].why;
    EXPECT_EQ(reqs[0].word, 0x80122014u);
    EXPECT_EQ(reqs[0].length, 404);
    EXPECT_EQ(reqs[0].name, "acct");
    EXPECT_EQ(reqs[0].password, "pw");
    EXPECT_EQ(reqs[0].uuid, "dev1");

    SZString again;
    EXPECT_EQ(client.RequestCSSKey("acct", "pw", "dev1", &again), 0);  // from the cache
    EXPECT_STREQ(again.c_str(), "css-key-1");
    // The list holds all requests since the server started, so a total still at 1 means that the
    // second call sent nothing.
    EXPECT_EQ(srv.Requests(false).size(), 1u);

    EXPECT_EQ(client.RequestPMSKey("acct", "pw", "dev1", &key), 0);
    EXPECT_STREQ(key.c_str(), "pms-key-1");
    EXPECT_EQ(client.RequestZVSKey("acct", "pw", "dev1", &key), 0);
    EXPECT_STREQ(key.c_str(), "zvs-key-1");
    EXPECT_EQ(client.RequestPMSKey("acct", "pw", "dev1", &key), 0);
    // The password is part of the cache key: the same name and device with another password find
    // no entry.
    EXPECT_EQ(client.RequestCSSKey("acct", "other", "dev1", &key), 0);  // another account: asked again
    reqs = srv.Requests(false);
    // The four are CSS, PMS, ZVS and CSS with the other password. The second PMS call came from
    // the cache.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[1].word, 0x80162014u);
    EXPECT_EQ(reqs[2].word, 0x801A2014u);
    EXPECT_EQ(reqs[3].password, "other");
    EXPECT_EQ(srv.BadRequests(), 0);
}

// The caches keep a bounded number of entries, dropping the one used least
// recently: a long session over many devices and accounts does not grow them.
TEST_F(AuthClientTest, TheCachesAreBoundedAndKeepWhatIsUsed) {
    SAuthPeerInfo info{};
    info.nValue = 7;
    // A hundred more than fit, so a hundred entries must go.
    const int peers = static_cast<int>(CAuthClient::kMaxCachedPeers) + 100;
    for (int i = 0; i < peers; ++i) {
        client.SetPeerInfo(("peer" + std::to_string(i)).c_str(), &info);
        // Looking up peer0 after each insertion keeps it recently used although it is the oldest
        // entry. Round 0 is left out, as peer0 has only just been stored.
        SAuthPeerInfo first;
        if (i > 0) {
            EXPECT_EQ(client.FindPeerInfo("peer0", &first), 0) << i;
        }  // used: kept
    }
    SAuthPeerInfo got;
    EXPECT_EQ(client.FindPeerInfo("peer0", &got), 0);
    EXPECT_EQ(client.FindPeerInfo(("peer" + std::to_string(peers - 1)).c_str(), &got), 0);
    EXPECT_EQ(client.FindPeerInfo("peer1", &got), -1);  // the least recently used went
    // Looking up changes the order of use but drops nothing, so the count is exact. Left are peer0
    // and the newest kMaxCachedPeers - 1; peer1 to peer100 are gone.
    int kept = 0;
    for (int i = 0; i < peers; ++i)
        kept += client.FindPeerInfo(("peer" + std::to_string(i)).c_str(), &got) == 0;
    EXPECT_EQ(kept, static_cast<int>(CAuthClient::kMaxCachedPeers));
    // A uuid longer than a cache entry holds is not kept.
    const std::string longer(33, 'u');
    client.SetPeerInfo(longer.c_str(), &info);
    EXPECT_EQ(client.FindPeerInfo(longer.c_str(), &got), -1);

    srv.SetKey(AUTH_MSG_CSS_KEY, "dev1", {0, "css-key-1"});
    // Ten more than fit. The accounts are used once each, so acct0 to acct9 are dropped and the
    // last one stays.
    const int accounts = static_cast<int>(CAuthClient::kMaxCachedKeys) + 10;
    SZString key;
    for (int i = 0; i < accounts; ++i)
        ASSERT_EQ(client.RequestCSSKey(("acct" + std::to_string(i)).c_str(), "pw", "dev1", &key), 0) << i;
    // Requests per account (a late answer on a loaded machine may make two of one).
    auto askedFor = [&](const std::string& name) {
        size_t n = 0;
        for (const auto& r : srv.Requests(false)) n += r.name == name;
        return n;
    };
    const std::string last = "acct" + std::to_string(accounts - 1);
    // Counts are taken before the repeated calls and compared with those after, because a resend
    // in the loop may already have made two of one. For acct0 the check is therefore for more, not
    // for exactly one more.
    const size_t lastAsked = askedFor(last), firstAsked = askedFor("acct0");
    EXPECT_EQ(client.RequestCSSKey(last.c_str(), "pw", "dev1", &key), 0);
    EXPECT_EQ(askedFor(last), lastAsked);  // cached
    EXPECT_EQ(client.RequestCSSKey("acct0", "pw", "dev1", &key), 0);
    EXPECT_GT(askedFor("acct0"), firstAsked);  // dropped, asked again
    EXPECT_STREQ(key.c_str(), "css-key-1");
}

// No key is set for this device, so the server stays silent. The client waits out its 500 passes,
// sending in three of them, and leaves the caller's key as it was.
TEST_F(AuthClientTest, ASilentServerIsAskedThreeTimesThenTimesOut) {
    SZString key = "unchanged";
    EXPECT_EQ(client.RequestCSSKey("acct", "pw", "nobody", &key), -1);
    EXPECT_EQ(client.GetLastError(nullptr, 0), AUTH_TIMEOUT);
    EXPECT_STREQ(key.c_str(), "unchanged");
    EXPECT_EQ(srv.Requests(false).size(), 3u);  // passes 0, 200 and 400
}

TEST_F(AuthClientTest, PeerInformationOnlineIsCachedOfflineAndOthersFail) {
    srv.SetPeer("dev-online", Online("10.1.0.1", "10.1.0.3", "10.1.0.5", 42));
    srv.SetPeer("dev-offline", WithState(PeerState::Offline));
    SPeer wrong = Online("1.1.1.1", "2.2.2.2", "3.3.3.3");
    // The reply names another device than the one asked for. That must fail with its own error and
    // not be taken for the answer.
    wrong.replyUuid = "someone-else";
    srv.SetPeer("dev-wrong", wrong);

    SAuthPeerInfo info;
    EXPECT_EQ(client.GetPeerInfo("dev-online", &info), 0);
    EXPECT_EQ(client.GetLastError(nullptr, 0), AUTH_SUCCEED);
    EXPECT_EQ(Text(info.szNatIP, 20), "10.1.0.1");
    EXPECT_EQ(Text(info.szText2, 20), "nat-port");
    EXPECT_EQ(Text(info.szPmsIP, 20), "10.1.0.3");
    EXPECT_EQ(Text(info.szStorageIP, 20), "10.1.0.5");
    EXPECT_EQ(Text(info.szText6, 20), "storage-port");
    EXPECT_EQ(info.nValue, 42);
    auto reqs = srv.Requests(true);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].good) << reqs[0].why;
    EXPECT_EQ(reqs[0].word, 0xB0022015u);
    EXPECT_EQ(reqs[0].text, "dev-online,");
    // Four bytes for the word, then the ten characters of the uuid and the comma that ends it.
    EXPECT_EQ(reqs[0].length, 4 + 11);

    SAuthPeerInfo cached{};
    EXPECT_EQ(client.GetPeerInfo("dev-online", &cached), 0);
    // The whole record is compared, so the cached copy must match in the fields not checked above
    // as well.
    EXPECT_EQ(memcmp(&cached, &info, sizeof info), 0);
    EXPECT_EQ(srv.Requests(true).size(), 1u);  // nothing sent
    EXPECT_EQ(client.RemovePeerInfo("dev-online"), 0);
    EXPECT_EQ(client.FindPeerInfo("dev-online", &cached), -1);

    EXPECT_EQ(client.GetPeerInfo("dev-offline", &info), -1);
    EXPECT_EQ(client.GetLastError(nullptr, 0), AUTH_DEV_NOT_ONLINE);
    EXPECT_EQ(client.GetPeerInfo("dev-wrong", &info), -1);
    EXPECT_EQ(client.GetLastError(nullptr, 0), AUTH_SERVER_TYPE_ERROR);
    const SAuthPeerInfo zero{};
    // The record still held the online peer's data before the two failed calls, so zeros mean that
    // a failed look-up clears it.
    EXPECT_EQ(memcmp(&info, &zero, sizeof zero), 0);

    // The offline and the wrong peer were asked for in between, so the three sends to the silent
    // one are counted from here. Silence gives AUTH_ERROR here, not the AUTH_TIMEOUT of a key
    // request.
    const size_t before = srv.Requests(true).size();
    EXPECT_EQ(client.GetPeerInfo("dev-silent", &info), -1);
    EXPECT_EQ(client.GetLastError(nullptr, 0), AUTH_ERROR);
    EXPECT_EQ(srv.Requests(true).size(), before + 3);
}

TEST_F(AuthClientTest, APeerLookUpTextIsCutTo23Characters) {
    const std::string uuid = "0123456789abcdef0123456789";  // 26 characters
    SAuthPeerInfo info;
    EXPECT_EQ(client.GetPeerInfo(uuid.c_str(), &info), -1);
    auto reqs = srv.Requests(true);
    ASSERT_FALSE(reqs.empty());
    // The cut takes the closing comma as well: the request ends at the 23rd character of the uuid.
    EXPECT_EQ(reqs[0].text, uuid.substr(0, 23));
    EXPECT_TRUE(reqs[0].good) << reqs[0].why;
}

TEST_F(AuthClientTest, RepliesFromAnyoneButTheServerAreIgnored) {
    srv.SetPeer("dev1", Online("10.1.0.1", "10.1.0.3", "10.1.0.5"));
    srv.SetPeer("dev2", Online("10.2.0.1", "10.2.0.3", "10.2.0.5"));
    srv.SetKey(AUTH_MSG_CSS_KEY, "dev1", {0, "css-real"});
    authsrv::SServerInfo infoReply;
    infoReply.records = {{"10.9.9.9", 9}};
    srv.SetServerInfo(1, infoReply);

    for (const std::string from : {"", "127.0.0.2"}) {
        SCOPED_TRACE(from.empty() ? "another port" : "another address");
        ASSERT_TRUE(srv.SetForge(true, from));
        const int forgedBefore = srv.Forged();
        SAuthPeerInfo info;
        // Each round needs a uuid not yet looked up. In the second, dev1 would come from the cache
        // and no datagram would be exchanged.
        const std::string uuid = from.empty() ? "dev1" : "dev2";
        EXPECT_EQ(client.GetPeerInfo(uuid.c_str(), &info), 0);
        EXPECT_EQ(Text(info.szNatIP, 20), from.empty() ? "10.1.0.1" : "10.2.0.1");
        SZString key;
        EXPECT_EQ(client.RequestCSSKey(from.c_str(), "pw", "dev1", &key), 0);  // a new account each round
        EXPECT_STREQ(key.c_str(), "css-real");
        SAuthServerRecord rec[2] = {};
        EXPECT_EQ(client.GetServerInfo(1, rec, 2), 0);
        EXPECT_STREQ(rec[0].szText, "10.9.9.9");
        EXPECT_EQ(rec[1].szText[0], 0);
        // Three calls, three forged answers: the peer look-up, the key and the server information.
        // The count proves that forgeries were really sent and that none of the calls was served
        // from a cache.
        EXPECT_EQ(srv.Forged(), forgedBefore + 3);  // each answer had a forged one before it
    }
}

TEST_F(AuthClientTest, V2CallsBackInReplyOrderThenTheUnansweredAfterAllPasses) {
    srv.SetPeer("dev-on", Online("10.1.0.1", "10.1.0.3", "10.1.0.5"));
    srv.SetPeer("dev-off", WithState(PeerState::Offline));
    ASSERT_TRUE(srv.SetForge(true));  // forged answers change nothing
    const std::vector<char> block = UuidBlock({"dev-on", "dev-off", "dev-silent"});

    EXPECT_EQ(client.GetPeerInfoV2(block.data(), OnPeer, 5), 0);
    const std::vector<SCall> calls = TakeCalls();
    // State 1 comes with a filled record, 0 with a zeroed one and 2 with a null pointer. The
    // silent uuid is last because it is reported only when the passes are over.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].uuid, "dev-on");
    EXPECT_EQ(calls[0].state, 1);
    EXPECT_EQ(calls[0].nat, "10.1.0.1");
    EXPECT_EQ(calls[1].uuid, "dev-off");
    EXPECT_EQ(calls[1].state, 0);
    EXPECT_TRUE(calls[1].hasRecord);
    EXPECT_TRUE(calls[1].recordZero);
    EXPECT_EQ(calls[2].uuid, "dev-silent");
    EXPECT_EQ(calls[2].state, 2);
    EXPECT_FALSE(calls[2].hasRecord);

    // Sent in passes 0, 200 and 400 though two were answered at once, each
    // time listing the uuids still unanswered.
    const auto reqs = srv.Requests(true);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].text, "dev-on,dev-off,dev-silent,");
    EXPECT_EQ(reqs[1].text, "dev-silent,");
    EXPECT_EQ(reqs[2].text, "dev-silent,");
    for (const auto& r : reqs) EXPECT_TRUE(r.good) << r.why;

    SAuthPeerInfo cached;
    EXPECT_EQ(client.FindPeerInfo("dev-on", &cached), 0);
    EXPECT_EQ(Text(cached.szStorageIP, 20), "10.1.0.5");
    // Only online peers are cached, so an offline one is asked for again next time.
    EXPECT_EQ(client.FindPeerInfo("dev-off", &cached), -1);

    // Factor 0: no pass at all, every uuid unanswered.
    EXPECT_EQ(client.GetPeerInfoV2(block.data(), OnPeer, 0), 0);
    const std::vector<SCall> none = TakeCalls();
    ASSERT_EQ(none.size(), 3u);
    // dev-on is in the cache by now and still comes back as unanswered, so V2 does not look there.
    for (const SCall& c : none) EXPECT_EQ(c.state, 2);
    EXPECT_EQ(srv.Requests(true).size(), 3u);
}

TEST_F(AuthClientTest, V2SendsAgainAfterADatagramWithAnotherWord) {
    srv.SetPeer("dev-on", Online("10.1.0.1", "10.1.0.3", "10.1.0.5"));
    srv.SetForeignWordFirst(true);
    const std::vector<char> block = UuidBlock({"dev-on"});
    EXPECT_EQ(client.GetPeerInfoV2(block.data(), OnPeer, 5), 0);
    // The server answers each listing request with a foreign word and then
    // the peer record. Without the foreign word the client sends three
    // times (passes 0, 200 and 400); every foreign word makes it send again
    // at once, listing the uuids still open (none once a record is in).
    const auto reqs = srv.Requests(true);
    // Only lower bounds are checked, since the number of extra sends depends on how the datagrams
    // arrive: three timed sends and at least one set off by a foreign word.
    ASSERT_GE(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].text, "dev-on,");
    EXPECT_EQ(reqs.back().text, "");
    for (const auto& r : reqs) EXPECT_TRUE(r.good) << r.why;
    // Every record that came is called back, repeated ones too.
    const std::vector<SCall> calls = TakeCalls();
    // The first foreign word arrives before the record, so the request sent at once still lists
    // dev-on and brings a second record.
    ASSERT_GE(calls.size(), 2u);
    for (const SCall& c : calls) {
        EXPECT_EQ(c.uuid, "dev-on");
        EXPECT_EQ(c.state, 1);
    }
}

TEST_F(AuthClientTest, TheSingletonIsUsedUnderTheAuthMutexFromManyThreads) {
    for (int i = 0; i < 4; ++i)
        srv.SetPeer("dev" + std::to_string(i), Online("10.0.0." + std::to_string(i), "p", "s"));
    {
        // This scope must end before the threads start. Held until the joins, the auth mutex would
        // keep them waiting for ever.
        CAuthObj auth;
        ASSERT_EQ(AuthClient_Init("127.0.0.1"), 0);
    }
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i, &ok] {
            for (int round = 0; round < 3; ++round) {
                // Held over both calls, so that no other thread's call can change the last error
                // between them.
                CAuthObj auth;
                SAuthPeerInfo info;
                const std::string uuid = "dev" + std::to_string(i);
                if (AuthClient_GetPeerInfo(uuid.c_str(), &info) == 0 &&
                    Text(info.szNatIP, 20) == "10.0.0." + std::to_string(i))
                    ++ok;
                char name[32];
                AuthClient_GetLastError(name, sizeof name);
            }
        });
    for (std::thread& t : threads) t.join();
    // Four threads of three rounds each.
    EXPECT_EQ(ok, 12);
    EXPECT_EQ(srv.Requests(true).size(), 4u);  // one look-up per uuid, the rest from the cache
}

// ---- the data centre ----

namespace {

// Counts destructions, which shows when the last reference went. The counter must outlive the
// object.
class CCounted : public IReferable {
public:
    explicit CCounted(std::atomic<int>* gone) : m_gone(gone) {}
    ~CCounted() override { ++*m_gone; }
    std::atomic<int>* m_gone;
};

SZString UserIdU7() {
    return SZString("u7");
}

}  // namespace

TEST(ACDataCenter, DefaultAccountUntilAValidSetUserInfo) {
    InitXBase(4);
    CAutoRelease<CACDataCenter> dc = CACDataCenter::Instance(0);
    ASSERT_TRUE(dc);
    SZString name, password;
    EXPECT_EQ(dc->GetUserInfo(&name, &password), 0);
    EXPECT_STREQ(name.c_str(), "wlk731");
    EXPECT_STREQ(password.c_str(), DeploySettings().authDefaultPassword.c_str());

    // The limit lies between these two: 63 characters are accepted and 64 refused, for the name as
    // for the password. Each of the four refused calls leaves both values as they were.
    const std::string n64(64, 'n');
    const std::string n63(63, 'n');
    dc->SetUserInfo("", "pw");
    dc->SetUserInfo("alice", nullptr);
    dc->SetUserInfo(n64.c_str(), "pw");
    dc->SetUserInfo("alice", n64.c_str());
    dc->GetUserInfo(&name, &password);
    EXPECT_STREQ(name.c_str(), "wlk731");

    CACDataCenter::SetUserIdSource(UserIdU7);
    dc->SetUserInfo(n63.c_str(), "pw-63");
    dc->GetUserInfo(&name, &password);
    EXPECT_EQ(std::string(name.c_str()), n63);
    EXPECT_STREQ(password.c_str(), "pw-63");
    // The source is static and would otherwise stay set for later tests.
    CACDataCenter::SetUserIdSource(nullptr);

    // The same object for every holder.
    EXPECT_EQ(CACDataCenter::Instance(0).get(), dc.get());
}

// The counts add up to three lists: two objects in each and one more in list 0 make seven. Each
// removal must drop the list's reference, or the counter would stay behind.
TEST(ACDataCenter, ValuesAreRemovedPerDeviceAndClearedAtLogout) {
    InitXBase(4);
    support::LogLines log;
    CAutoRelease<CACDataCenter> dc = CACDataCenter::Instance(0);
    std::atomic<int> gone{0};
    for (int list = 0; list < CACDataCenter::kValueLists; ++list) {
        CACDataCenterTestAccess::Add(dc.get(), list, "dev1", new CCounted(&gone));
        CACDataCenterTestAccess::Add(dc.get(), list, "dev2", new CCounted(&gone));
    }
    CACDataCenterTestAccess::Add(dc.get(), 0, "dev1", new CCounted(&gone));  // a second entry of one key

    EXPECT_EQ(dc->RemoveValue(1, "dev1"), 0);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(dc->RemoveValue(1, "dev1"), -1);
    EXPECT_EQ(dc->RemoveValue(1, "dev9"), -1);
    // A key that is not found is logged as well as refused.
    EXPECT_FALSE(log.With("CACDataCenter::RemoveValue[dev9]").empty());

    // List 1 has lost its dev1 already, and the call still succeeds. Lists 0 and 2 give up one
    // each, which takes the counter from 1 to 3; the second dev1 of list 0 stays beside dev2.
    EXPECT_EQ(dc->RemoveValues("dev1"), 0);  // the first entry of each list
    EXPECT_EQ(gone, 3);
    EXPECT_EQ(CACDataCenterTestAccess::Count(dc.get(), 0), 2u);
    EXPECT_EQ(CACDataCenterTestAccess::Count(dc.get(), 1), 1u);

    dc->ClearValues();
    // The last four: two from list 0 and one each from lists 1 and 2.
    EXPECT_EQ(gone, 7);
    for (int list = 0; list < CACDataCenter::kValueLists; ++list)
        EXPECT_EQ(CACDataCenterTestAccess::Count(dc.get(), list), 0u);
}

TEST(ACDataCenter, InitialisesTheAuthClientOnceWithTheNamedServer) {
    InitXBase(4);
    support::ClockSpeed fast(20);
    support::LogLines log;
    namesrv::NameSrv names("127.0.0.1", 0);
    ASSERT_TRUE(names.Start());
    names.SetEntry("AuthServerIP", "127.0.0.1");
    AuthSrv auth;
    ASSERT_TRUE(auth.Start());
    auth.SetPeer("dev1", Online("10.1.0.1", "10.1.0.3", "10.1.0.5"));
    auth.SetKey(AUTH_MSG_PMS_KEY, "dev1", {0, "pms-key-secret"});
    // The settings must be complete before the first Instance(1), which looks up the server's name
    // and initialises the client.
    SDeploySettings& s = DeploySettings();
    s.nameServerAddr1 = "127.0.0.1";
    s.nameServerAddr2 = "127.0.0.1";
    s.nameServerPort = names.Port();
    s.authServerPort = auth.ServerPort();
    s.authPeerPort = auth.PeerPort();

    // Several threads at once: one initialisation, one name query.
    std::vector<std::thread> threads;
    // The returned references are dropped at once, yet Instance(0) below finds the client
    // initialised, so that state does not hang on a holder.
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { CACDataCenter::Instance(1); });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(CACDataCenter::Instance(0)->IsAuthClientInit());
    EXPECT_EQ(names.Requests(), std::vector<std::string>{"AuthServerIP"});
    EXPECT_EQ(log.With("AuthClient_Init[127.0.0.1,ret:0]").size(), 1u);

    // Read from the data centre and not assumed, so the checks below hold for whichever account is
    // set.
    SZString user, password;
    CACDataCenter::Instance(0)->GetUserInfo(&user, &password);
    {
        // The AuthClient_ functions share one client, so the mutex is held over both calls.
        CAuthObj lock;
        SAuthPeerInfo info;
        EXPECT_EQ(AuthClient_GetPeerInfo("dev1", &info), 0);
        SZString key;
        EXPECT_EQ(AuthClient_RequestPMSKey(user.c_str(), password.c_str(), "dev1", &key), 0);
        EXPECT_STREQ(key.c_str(), "pms-key-secret");
    }
    const auto reqs = auth.Requests(false);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].name, user.c_str());
    EXPECT_EQ(reqs[0].password, password.c_str());
    // Neither the account's password nor a key reaches the log.
    log.Sync();
    // An empty text is found in every line, so the password check needs a password that is not
    // empty.
    for (const std::string& l : log.Lines()) {
        EXPECT_EQ(l.find(password.c_str()), std::string::npos) << l;
        EXPECT_EQ(l.find("pms-key-secret"), std::string::npos) << l;
    }
    DeploySettings() = SDeploySettings();
}
