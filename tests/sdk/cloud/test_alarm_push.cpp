// The alarm long-poll client and the push client against the emulated alarm
// centre, long-poll and picture servers (tests/peers/alarmsrv), the DNS
// service (statussrv) and the account web service's auth codes (websrv).
#include <cjson/cJSON.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "AlarmSrv.h"
#include "StatusSrv.h"
#include "alarm_peers_util.h"
#include "cloud_test_util.h"
#include "sdk/account/AccountMsgIds.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/AndroidAlarmClient.h"
#include "sdk/cloud/MpsClientV2.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "support/ClockSpeed.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "tests/sdk/account/websrv_test_util.h"

using support::SGot;

namespace {

const char kDev[] = "0123456789abcdef";
constexpr const char* kCode = cloud_test::kPmsCode;
constexpr int kReceiver = 0x5107;

// Builds the complete reply bytes for one alarm, ready for srv.Push. The event string carries two
// values: "MotionDetect:2048" is expected to come out of the client as Event "MotionDetect" and
// picSize "2048".
std::string LiveAlarm(const std::string& id, const std::string& serial = kDev,
                      const std::string& event = "MotionDetect:2048") {
    alarmsrv::Alarm a;
    a.id = id;
    a.event = event;
    return alarmsrv::AlarmSrv::Reply(alarmsrv::AlarmSrv::AlarmBody(serial, kCode, a));
}

std::string IdOf(const SGot& g) {
    cJSON* r = cJSON_Parse(g.body.c_str());
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(r, "ID");
    // The text is copied here because valuestring belongs to the parsed tree, which is freed on
    // the next line.
    std::string s = cJSON_IsString(id) ? id->valuestring : "<none>";
    cJSON_Delete(r);
    return s;
}

// The count includes "." and ".." and the descriptor opendir itself holds, so the number is only
// good for comparing with another call. It is 0 when the directory can't be opened.
int OpenFds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// ---------------------------------------------------------------- long poll

class AlarmClient : public ::testing::Test {
protected:
    // The settings are process-wide, so they are copied before the first change and put back in
    // TearDown. The server has to be started before its port is read.
    void SetUp() override {
        InitXBase(4);
        m_saved = DeploySettings();
        ASSERT_TRUE(srv.Start());
        DeploySettings().alarmPollPort = srv.PollPort();
        DeploySettings().alarmPicHost = "pic.example";
    }
    // Clients go first, while the server still runs, so none of them sees the server stop and
    // starts to reconnect. Whatever the server refused during the test becomes a failure here,
    // even if the test's own checks passed.
    void TearDown() override {
        for (int h : clients) DestroyObj(h);
        for (const std::string& e : srv.Errors()) ADD_FAILURE() << "refused: " << e;
        srv.Stop();
        DeploySettings() = m_saved;
    }
    // The handle is noted before Start, so TearDown destroys the client however the test ends.
    // Tests use the returned pointer but must not delete it or destroy its handle themselves.
    CAndroidAlarmClient* NewClient(const char* token = "tok-1") {
        auto* c = new CAndroidAlarmClient(token, kReceiver, "127.0.0.1", srv.PollPort());
        clients.push_back(c->GetHandle());
        c->Start();
        return c;
    }
    // Keeps arrival order and skips other message ids, so a comparison with a list checks order,
    // loss and duplicates together.
    std::vector<std::string> Ids() {
        std::vector<std::string> out;
        for (const SGot& g : sink.Got())
            if (g.id == EMSG_MC_ON_ALARM) out.push_back(IdOf(g));
        return out;
    }
    // Pushes |bytes| and makes sure the client read them alone: nothing may
    // arrive for a while (a part of a reply, or bytes that deliver nothing).
    void PushAlone(const std::string& bytes) {
        const size_t before = sink.Size();
        // A fatal assertion here only leaves this helper; the calling test goes on with its next
        // step.
        ASSERT_EQ(srv.Push(bytes), 1);
        // Passing means the wait runs out, so each call costs the full 400 ms. The count is
        // compared with the one taken before the push, so results already in the sink don't
        // matter.
        EXPECT_FALSE(sink.WaitCount(before + 1, 400)) << "delivered early";
    }

    alarmsrv::AlarmSrv srv;
    support::ResultSink sink;
    std::vector<int> clients;
    SDeploySettings m_saved;
};

TEST_F(AlarmClient, SubscribesOnceAndDeliversEachAlarm) {
    // The setting is deliberately not the port the client connects to: NewClient passes the real
    // port to the constructor, while the request's Host line is built from this setting. The
    // server is told to expect 6603 there.
    DeploySettings().alarmPollPort = 6603;  // the Host line names the setting
    srv.SetPollHostPort(6603);
    NewClient("tok-live");
    ASSERT_TRUE(srv.WaitSubscriptions(1));
    EXPECT_EQ(srv.Log("poll").back().members[0].second, "tok-live");
    const std::string reply = LiveAlarm("31");
    ASSERT_EQ(srv.Push(reply), 1);
    SGot g;
    ASSERT_TRUE(sink.WaitId(EMSG_MC_ON_ALARM, &g));
    EXPECT_EQ(g.hWnd, kReceiver);
    EXPECT_EQ(g.sender, -1);
    EXPECT_EQ(g.text, kDev);
    EXPECT_TRUE(g.pDataIsPayload);
    ASSERT_FALSE(g.body.empty());
    EXPECT_EQ(g.body.back(), '\0') << "the record with its NUL";
    // The length counts the closing NUL, so a reader may treat the payload as a C string or as
    // param1 bytes.
    EXPECT_EQ(g.param1, static_cast<int>(g.body.size()));
    EXPECT_EQ(IdOf(g), "31");
    // The tab after the colon is how cJSON prints formatted output, so these searches also depend
    // on the record being printed that way.
    EXPECT_NE(g.body.find("\"Event\":\t\"MotionDetect\""), std::string::npos) << g.body;
    EXPECT_NE(g.body.find("\"picSize\":\t\"2048\""), std::string::npos);
    // The picture address is put together from the alarmPicHost setting, the device's code, its
    // serial and the alarm id.
    EXPECT_NE(g.body.find(std::string("http://pic.example:8082/download/") + kCode + "/" + kDev + "/31.jpg"),
              std::string::npos);
    EXPECT_EQ(srv.Log("poll").size(), 1u) << "one subscription per connection";
}

// All cases run over one connection, so each also shows that the case before it left no stray
// bytes in the client's buffer.
TEST_F(AlarmClient, RepliesInAnyChunking) {
    const std::string a1 = LiveAlarm("1"), a2 = LiveAlarm("2"), a3 = LiveAlarm("3");
    // With 1400 bytes of padding the body alone is over 1400 bytes. It is sent as 1100 bytes and
    // then the rest, and neither piece may deliver an alarm.
    std::string oversize =
        alarmsrv::AlarmSrv::Reply("{\"SerialNumber\":\"" + std::string(kDev) +
                                  "\",\"AlarmID\":\"9\",\"Pad\":\"" + std::string(1400, 'x') + "\"}");
    struct SCase {
        const char* name;
        std::vector<std::string> alone;  // pushed one by one, each read alone, delivering nothing
        std::string last;                // then this
        std::vector<std::string> ids;    // what arrives, in order
    };
    // The pieces of a case must add up to whole replies. In "trickled" the calls substr(0, 10),
    // substr(10, 30) and substr(40, 60) cover bytes 0 to 9, 10 to 39 and 40 to 99, and the last
    // push starts at byte 100. The cases with a bad reply end with a good one, a3, to show that
    // the client still reads on.
    const SCase cases[] = {
        {"one", {}, a1, {"1"}},
        {"two in one write", {}, a1 + a2, {"1", "2"}},
        {"split at a byte", {a1.substr(0, 40)}, a1.substr(40), {"1"}},
        {"split in the body, then more",
         {a1.substr(0, a1.size() - 3)},
         a1.substr(a1.size() - 3) + a2,
         {"1", "2"}},
        {"trickled", {a1.substr(0, 10), a1.substr(10, 30), a1.substr(40, 60)}, a1.substr(100), {"1"}},
        {"not JSON", {alarmsrv::AlarmSrv::Reply("hello")}, a3, {"3"}},
        {"no serial", {LiveAlarm("8", "")}, a3, {"3"}},
        {"malformed drops the buffer", {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n" + a1}, a3, {"3"}},
        {"an oversize part is dropped", {oversize.substr(0, 1100), oversize.substr(1100)}, a3, {"3"}},
    };
    NewClient();
    ASSERT_TRUE(srv.WaitSubscriptions(1));
    int subscriptions = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        for (const std::string& part : c.alone) PushAlone(part);
        ASSERT_EQ(srv.Push(c.last), 1);
        ASSERT_TRUE(sink.WaitCount(c.ids.size()));
        // Waits for one result more than expected, so an alarm delivered twice or a bad one let
        // through is caught.
        EXPECT_FALSE(sink.WaitCount(c.ids.size() + 1, 300));
        EXPECT_EQ(Ids(), c.ids);
        // The count stays at 1 through all the cases: even a malformed reply must not make the
        // client drop the connection and subscribe again.
        EXPECT_EQ(srv.Log("poll").size(), static_cast<size_t>(subscriptions)) << "the connection stayed";
    }
}

TEST_F(AlarmClient, ThousandAlarmsInBurstsArriveInOrder) {
    NewClient();
    ASSERT_TRUE(srv.WaitSubscriptions(1));
    std::vector<std::string> want;
    // 20 bursts of 50 replies make 1000 alarms, numbered without gaps: burst 3, i 7 gives id 157.
    // Each burst is a single push, so the client has to find the borders between replies itself.
    for (int burst = 0; burst < 20; ++burst) {
        std::string bytes;
        for (int i = 0; i < 50; ++i) {
            want.push_back(std::to_string(burst * 50 + i));
            bytes += LiveAlarm(want.back());
        }
        ASSERT_EQ(srv.Push(bytes), 1);
    }
    ASSERT_TRUE(sink.WaitCount(want.size(), 60000)) << sink.Size();
    EXPECT_EQ(Ids(), want);
}

TEST_F(AlarmClient, ReconnectsAfterCloseAndRestartNoSoonerThanEightSeconds) {
    // At 20 times the speed, the eight seconds between attempts take about 0.4 seconds of real
    // time. The checks below compare times from the client's own clock, not real time.
    support::ClockSpeed speed(20);
    CAndroidAlarmClient* c = NewClient("tok-same");
    ASSERT_TRUE(srv.WaitSubscriptions(1));
    // Read after the subscription arrived, so this is the time of the attempt that succeeded.
    uint64_t last = c->LastConnectAttemptMs();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "peer closed" : "server restarted");
        if (round == 0) {
            srv.ClosePollConnections();
        } else {
            srv.StopPoll();
            ASSERT_TRUE(srv.StartPoll());
        }
        // The wait counts all subscriptions so far: one from the start plus one per round, so
        // round 0 waits for 2 and round 1 for 3.
        ASSERT_TRUE(srv.WaitSubscriptions(static_cast<size_t>(round) + 2));
        const uint64_t now = c->LastConnectAttemptMs();
        EXPECT_GT(now - last, 8000u);
        last = now;
        EXPECT_EQ(srv.Log("poll").back().members[0].second, "tok-same");
        sink.Clear();
        // The total above also includes connections that are gone. The push waits until exactly
        // one is subscribed now, or it could miss the new connection.
        ASSERT_TRUE(support::WaitUntil([&] { return srv.Subscribed() == 1; }));
        ASSERT_EQ(srv.Push(LiveAlarm("5" + std::to_string(round))), 1);
        ASSERT_TRUE(sink.WaitId(EMSG_MC_ON_ALARM));
        EXPECT_EQ(Ids(), std::vector<std::string>{"5" + std::to_string(round)});
    }
}

TEST_F(AlarmClient, ARefusedPortIsTriedEveryEightSecondsNeverMoreOften) {
    support::ClockSpeed speed(20);
    // Stopped before the client exists, so every attempt meets a closed port.
    srv.StopPoll();
    CAndroidAlarmClient* c = NewClient();
    std::vector<uint64_t> attempts;
    ASSERT_TRUE(support::WaitUntil(
        [&] {
            const uint64_t t = c->LastConnectAttemptMs();
            // The lambda samples the client repeatedly and keeps a time only when it differs from
            // the last one kept, so four entries mean four separate attempts.
            if (c->ConnectAttempts() > 0 && (attempts.empty() || attempts.back() != t)) attempts.push_back(t);
            return attempts.size() >= 4;
        },
        30000));
    // The one extra allows for an attempt made between the last sample and this check.
    EXPECT_LE(c->ConnectAttempts(), 4 + 1);
    // The unsigned difference is meaningful because the samples were stored in the order they were
    // seen.
    for (size_t i = 1; i < attempts.size(); ++i) EXPECT_GT(attempts[i] - attempts[i - 1], 8000u) << i;
}

TEST_F(AlarmClient, ResubscribesTwoHundredSecondsAfterTheConnectAttempt) {
    // At 50 times the speed, 200 seconds pass in about 4 seconds, well inside the 30 second wait
    // below.
    support::ClockSpeed speed(50);
    CAndroidAlarmClient* c = NewClient();
    // The attempt that subscribed (an earlier one may have timed out on the
    // fast clock) and the one that subscribed again.
    ASSERT_TRUE(srv.WaitSubscriptions(1));
    const uint64_t first = c->LastConnectAttemptMs();
    ASSERT_TRUE(srv.WaitSubscriptions(2, 30000));
    EXPECT_GT(c->LastConnectAttemptMs() - first, 200000u) << first;
    EXPECT_EQ(srv.Log("poll").back().members[0].second, "tok-1");
}

TEST_F(AlarmClient, DestroyedWhileConnectingLeavesNoSocket) {
    // Counted once the server is already listening, so its own sockets are part of the baseline.
    const int fds = OpenFds();
    for (int i = 0; i < 20; ++i) {
        // Made without NewClient on purpose: that would put the handle on the list TearDown
        // destroys, and these clients are destroyed right here, immediately after Start.
        auto* c = new CAndroidAlarmClient("tok-1", kReceiver, "127.0.0.1", srv.PollPort());
        c->Start();
        DestroyObj(c->GetHandle());
    }
    // Every connection the server saw is closed again, and no descriptor stays.
    EXPECT_TRUE(support::WaitUntil([&] { return srv.Connections() == 0 && OpenFds() <= fds; }, 20000))
        << srv.Connections() << " " << OpenFds() << " " << fds;
}

// ---------------------------------------------------------------- push client

class PushClient : public ::testing::Test {
protected:
    // A fatal assertion inside peers.Start only leaves that function, so the failure is looked for
    // here before the device and the client are set up.
    void SetUp() override {
        InitXBase(4);
        m_saved = DeploySettings();
        peers.Start();
        if (HasFatalFailure()) return;
        AddDevice(kDev);
        client = CMpsClientV2::Instance()->GetHandle();
    }
    // The push client is reached through Instance() and not owned by the fixture, so the alarm
    // clients it started must be removed by hand, and before the peers they are connected to stop.
    void TearDown() override {
        CMpsClientV2::Instance()->UpdateAlcServers();  // no registry: every alarm client goes
        peers.Stop();
        DeploySettings() = m_saved;
    }
    void AddDevice(const std::string& serial, bool pms = true) { peers.AddDevice(serial, pms); }
    // Posts a request and waits for the answer with the same message id and sequence number. The
    // static counter gives each request its own number, so a late answer to an earlier one is not
    // taken for this one. After 30 seconds without an answer the test is marked failed and an
    // empty result is returned.
    SGot Ask(XMSG* m) {
        static int seq = 100;
        m->seq = ++seq;
        // Both values are read before the post, because the message is handed over there and not
        // touched again.
        const int want = m->seq, id = m->id;
        EXPECT_EQ(PostMsg(client, m), 0);
        SGot g;
        EXPECT_TRUE(sink.WaitIdSeq(id, want, &g, 30000)) << id;
        return g;
    }
    // Gives the client the user, push token, language and app it later subscribes with. Tests call
    // it before linking; calling it again replaces the record, which the language test relies on.
    SGot Init(int language = 1, const char* token = "tok-push") {
        SMCInitInfo info{};
        snprintf(info.userName, sizeof info.userName, "%s", account_test::kUser);
        snprintf(info.password, sizeof info.password, "%s", account_test::kPassword);
        snprintf(info.pushToken, sizeof info.pushToken, "%s", token);
        info.language = language;
        info.appType = 101;
        snprintf(info.bundleId, sizeof info.bundleId, "com.brindle.app");
        XData* d = new XData(&info, sizeof info);
        return Ask(new XMSG(-1, EMSG_MC_INIT_INFO, sizeof info, 0, 0, d->m_pBuf, nullptr, d, 0, kReceiver));
    }
    // Serves for linking and unlinking alike: the message id chooses which, and the serial travels
    // as the message text.
    SGot Link(int id, const char* serial) {
        return Ask(new XMSG(-1, id, 0, 0, 0, nullptr, serial, new XString("admin", ""), 0, kReceiver));
    }
    // The picture server serves the fixtures.
    void ServePictures() {
        ASSERT_TRUE(Pictures().ok);
        alarms.SetPictures(Pictures().full, Pictures().thumb);
    }
    static const cloud_test::SAlarmPictures& Pictures() { return cloud_test::AlarmPictures(); }
    // The path names the file the picture is to be written to, and travels as the message text. An
    // empty thumb asks for the full picture; "thumb" asks for the small one, which has its own
    // name on the server.
    SGot Picture(const std::string& path, const char* serial, const char* thumb = "",
                 uint64_t alarmId = 4242) {
        Xpms_Search_AlarmPic_Req req{};
        snprintf(req.ObjSn, sizeof req.ObjSn, "%s", serial);
        req.ID = alarmId;
        snprintf(req.Res, sizeof req.Res, "%s", thumb);
        XData* d = new XData(&req, sizeof req);
        return Ask(new XMSG(-1, EMSG_MC_SearchAlarmPic, 0, 0, 0, d->m_pBuf, path.c_str(), d, 0, kReceiver));
    }

    // Must stay the first of these members: the references below are bound to parts of it, and
    // members are initialised in the order they are declared.
    cloud_test::AlarmPeers peers;
    alarmsrv::AlarmSrv& alarms = peers.alarms;
    statussrv::StatusSrv& status = peers.status;
    std::unique_ptr<websrv::WebSrv>& web = peers.web;
    support::ResultSink sink;
    support::TempDir dir;
    int client = 0;
    SDeploySettings m_saved;
};

TEST_F(PushClient, LinkAndUnlinkSubscribeWithTheInitRecord) {
    struct SCase {
        int language;
        const char* want;
    };
    for (SCase c : {SCase{1, "English"}, SCase{2, "Chinese"}}) {
        SCOPED_TRACE(c.want);
        SGot init = Init(c.language);
        EXPECT_EQ(init.param1, 0);
        EXPECT_EQ(init.hWnd, kReceiver);
        SGot link = Link(EMSG_MC_LinkDev, kDev);
        EXPECT_EQ(link.param1, 0);
        EXPECT_EQ(link.sender, client);
        EXPECT_EQ(link.text, kDev);
        EXPECT_EQ(alarms.Subscribers(kDev), (std::set<std::string>{"tok-push"}));
        const alarmsrv::Entry e = alarms.Log("subscribe").back();
        EXPECT_EQ(e.members[3].second, "IOS:com.brindle.app");
        EXPECT_EQ(e.members[4].second, c.want);
        // Unlinking inside the loop leaves no subscriber, so the second language starts from the
        // same state as the first.
        EXPECT_EQ(Link(EMSG_MC_UnlinkDev_Inner, kDev).param1, 0);
        EXPECT_TRUE(alarms.Subscribers(kDev).empty());
    }
}

TEST_F(PushClient, NoPmsCodeAndRefusalsAnswerTheirCodes) {
    const char kBare[] = "1111222233334444";
    AddDevice(kBare, false);
    Init();
    EXPECT_EQ(Link(EMSG_MC_LinkDev, kBare).param1, EE_MC_NO_PMS_CODE);
    EXPECT_EQ(Link(EMSG_MC_UnlinkDev, kBare).param1, EE_MC_NO_PMS_CODE);
    // The answer for a device without a code comes from the client alone; the alarm centre saw no
    // request.
    EXPECT_TRUE(alarms.Log("subscribe").empty());
    alarmsrv::Scripted refused;
    refused.errorNum = 404;
    alarms.ScriptCenter(refused);
    // The centre's error number is folded into the result: -221000 - 404 = -221404.
    EXPECT_EQ(Link(EMSG_MC_LinkDev, kDev).param1, -221404);
}

TEST_F(PushClient, AlarmListJoinsTheRecords) {
    for (int i = 0; i < 4; ++i) {
        alarmsrv::Alarm a;
        a.id = std::to_string(700 + i);
        alarms.AddAlarm(kDev, a);
    }
    Init();
    Xpms_Search_AlarmInfo_Req req{};
    snprintf(req.Uuid, sizeof req.Uuid, "%s", kDev);
    // Index counts from 0, so index 1 with three records skips 700 and gives 701, 702 and 703.
    req.Number = 3;
    req.Index = 1;
    XData* d = new XData(&req, sizeof req);
    SGot g = Ask(new XMSG(-1, EMSG_MC_SearchAlarmInfo, 0, 0, 0, d->m_pBuf, nullptr, d, 0, kReceiver));
    // param3 is the number of records in this answer, param2 the number the centre holds (4), and
    // param1 the size of the payload in bytes.
    EXPECT_EQ(g.param3, 3);
    EXPECT_EQ(g.param2, 4);
    EXPECT_EQ(g.text, kDev);
    ASSERT_EQ(static_cast<int>(g.body.size()), g.param1);
    EXPECT_TRUE(g.pDataIsPayload);
    std::vector<std::string> ids;
    size_t lengths = 0;
    // The records lie one after another, each closed by a NUL. Reading from c_str() + at stops at
    // the next NUL, and the step of size + 1 moves past it.
    for (size_t at = 0; at < g.body.size();) {
        const std::string text = g.body.c_str() + at;
        lengths += text.size();
        SGot one;
        one.body = text;
        ids.push_back(IdOf(one));
        at += text.size() + 1;
    }
    // The three extra bytes are the closing NULs, one for each record.
    EXPECT_EQ(static_cast<size_t>(g.param1), lengths + 3);
    EXPECT_EQ(ids, (std::vector<std::string>{"701", "702", "703"}));
    // No record: -99999.
    EXPECT_EQ(
        Ask(new XMSG(-1, EMSG_MC_SearchAlarmInfo, 0, 0, 0, nullptr, nullptr, nullptr, 0, kReceiver)).param1,
        EE_PARAM);
}

TEST_F(PushClient, PicturesDownloadOnceAndUnsafeSerialsNeverReachATarget) {
    ServePictures();
    Init();
    // Full picture and thumbnail.
    const std::string full = dir.File("a.jpg"), thumb = dir.File("b.jpg");
    EXPECT_EQ(Picture(full, kDev).param1, 0);
    EXPECT_TRUE(support::ReadFile(full) == support::ReadFile(Pictures().full)) << "the served picture";
    EXPECT_EQ(Picture(thumb, kDev, "thumb").param1, 0);
    EXPECT_TRUE(support::ReadFile(thumb) == support::ReadFile(Pictures().thumb)) << "the served picture";
    std::vector<alarmsrv::Entry> got = alarms.Log("picture");
    // One request per picture; the index below relies on the full picture having been asked for
    // first.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].line.find(std::string("/download/") + kCode + "/" + kDev + "/4242.jpeg HTTP"),
              std::string::npos);
    EXPECT_NE(got[1].line.find("/4242.jpeg_176x144.jpeg HTTP"), std::string::npos);
    // A file already there answers at once, without a record and without traffic.
    SGot again =
        Ask(new XMSG(-1, EMSG_MC_SearchAlarmPic, 0, 0, 0, nullptr, full.c_str(), nullptr, 0, kReceiver));
    // The request carried no record, so there was nothing to build a download from: success can
    // only come from the file on disk.
    EXPECT_EQ(again.param1, 0);
    EXPECT_EQ(again.text, full);
    // An empty file is replaced.
    const std::string empty = dir.File("c.jpg");
    ASSERT_TRUE(support::WriteFile(empty, ""));
    EXPECT_EQ(Picture(empty, kDev).param1, 0);
    EXPECT_TRUE(support::ReadFile(empty) == support::ReadFile(Pictures().full)) << "the served picture";
    // Three requests: the full picture, the thumbnail and the replaced empty file. The repeated
    // request for a.jpg added none.
    EXPECT_EQ(alarms.Log("picture").size(), 3u);
    // Serials that would change the target.
    for (const char* bad : {"../../etc", "0123?x=1", "0123#frag", "01%2f23", "01 23", ""}) {
        SCOPED_TRACE(bad);
        // Each of these would alter the request if pasted into it: dots and slashes climb the
        // path, "?" starts a query, "#" a fragment, "%2f" is an encoded slash, and a space ends
        // the target in the request line. An empty serial leaves a path segment blank.
        EXPECT_EQ(Picture(dir.File("bad.jpg"), bad).param1, EE_PARAM);
    }
    // Still three, so the refusal came before any request was sent.
    EXPECT_EQ(alarms.Log("picture").size(), 3u);
}

TEST_F(PushClient, PictureFailuresAndTwoDownloadsAtOnce) {
    ServePictures();
    Init();
    alarmsrv::Scripted missing;
    missing.status = 404;
    alarms.ScriptPicture(missing);
    EXPECT_LT(Picture(dir.File("x.jpg"), kDev).param1, 0);
    EXPECT_EQ(alarms.Log("picture").size(), 1u) << "the first failure answers";
    // Two slow downloads side by side: each requester hears back.
    alarmsrv::Scripted slow;
    slow.delayMs = 500;
    // A scripted answer serves one request, so it is queued twice, once for each download.
    alarms.ScriptPicture(slow);
    alarms.ScriptPicture(slow);
    std::vector<int> seqs;
    for (const char* name : {"p1.jpg", "p2.jpg"}) {
        Xpms_Search_AlarmPic_Req req{};
        snprintf(req.ObjSn, sizeof req.ObjSn, "%s", kDev);
        req.ID = 1;
        XData* d = new XData(&req, sizeof req);
        // Posted directly, since Ask would wait for the first answer before sending the second
        // request. The numbers 900 and 901 tell the two answers apart.
        XMSG* m = new XMSG(-1, EMSG_MC_SearchAlarmPic, 0, 0, 0, d->m_pBuf, dir.File(name).c_str(), d,
                           900 + int(seqs.size()), kReceiver);
        seqs.push_back(m->seq);
        ASSERT_EQ(PostMsg(client, m), 0);
    }
    for (int s : seqs) {
        SGot g;
        // Looks the answer up by its number, so the downloads may finish in either order.
        ASSERT_TRUE(sink.WaitIdSeq(EMSG_MC_SearchAlarmPic, s, &g, 30000)) << s;
        EXPECT_EQ(g.param1, 0);
    }
    EXPECT_TRUE(support::ReadFile(dir.File("p2.jpg")) == support::ReadFile(Pictures().full))
        << "the served picture";
    // The picture server gone.
    alarms.StopPicture();
    EXPECT_EQ(Picture(dir.File("y.jpg"), kDev).param1, EE_NO_CONNECT);
}

// A picture whose download is cut short fails and leaves nothing at the
// requested path, so the next request for it downloads it again instead of
// taking the piece for the picture.
TEST_F(PushClient, ACutPictureLeavesNoFileAndIsFetchedAgain) {
    ServePictures();
    Init();
    const std::string whole = support::ReadFile(Pictures().full);
    // Makes sure that half the picture is a real piece, so the cut below can't amount to an empty
    // answer.
    ASSERT_GT(whole.size(), 100u);
    alarmsrv::Scripted cut;
    cut.cutAfter = static_cast<int>(whole.size() / 2);
    alarms.ScriptPicture(cut);
    const std::string path = dir.File("alarm.jpg");
    EXPECT_LT(Picture(path, kDev).param1, 0);  // the first failure answers
    EXPECT_EQ(alarms.Log("picture").size(), 1u);
    EXPECT_FALSE(support::FileExists(path));
    // Lists the whole directory, not just the requested path, so a partial file under a temporary
    // name would be noticed too.
    EXPECT_EQ(support::ListDir(dir.Path()), std::vector<std::string>{}) << "no piece left behind";

    // The scripted cut was used up by the first request, so this one gets the whole picture.
    EXPECT_EQ(Picture(path, kDev).param1, 0);
    EXPECT_EQ(alarms.Log("picture").size(), 2u);
    EXPECT_TRUE(support::ReadFile(path) == whole) << "the served picture";
    EXPECT_EQ(support::ListDir(dir.Path()), std::vector<std::string>{"alarm.jpg"});
}

TEST_F(PushClient, AlarmServersGetOneLongPollEachAndDeliverLiveAlarms) {
    const char kOther[] = "5555666677778888";
    AddDevice(kOther);
    Init(1, "tok-live");
    auto* mps = CMpsClientV2::Instance();
    EXPECT_EQ(mps->InsertAlcServers("", 1), -1);
    EXPECT_EQ(mps->InsertAlcServers(kDev, 0), -1);
    // The list is separated by semicolons and may end with one; the second argument is the number
    // of serials in it.
    EXPECT_EQ(mps->InsertAlcServers((std::string(kDev) + ";" + kOther + ";").c_str(), 2), 0);
    // Both devices resolve to the same alarm server, so they share one client.
    EXPECT_EQ(mps->AlcClientCount(), 1);
    EXPECT_EQ(mps->InsertAlcServers(kOther, 1), 0);
    EXPECT_EQ(mps->AlcClientCount(), 1) << "one client per address";
    ASSERT_TRUE(alarms.WaitSubscriptions(1));
    EXPECT_EQ(alarms.Log("poll").back().members[0].second, "tok-live");
    // An alarm for the second device arrives over the shared connection, and its serial is what
    // tells the receiver which device it belongs to.
    ASSERT_EQ(alarms.Push(LiveAlarm("66", kOther)), 1);
    SGot g;
    ASSERT_TRUE(sink.WaitId(EMSG_MC_ON_ALARM, &g));
    EXPECT_EQ(g.hWnd, kReceiver);
    EXPECT_EQ(g.text, kOther);
    // Without a registry no device is left: every client goes.
    EXPECT_EQ(mps->UpdateAlcServers(), 0);
    EXPECT_EQ(mps->AlcClientCount(), 0);
    EXPECT_TRUE(support::WaitUntil([&] { return alarms.Connections() == 0; }));
}

// The account's serial list (5061): a failed list asked twice falls back to
// the alarm-centre domain's own address; a list starts a client per server.
TEST_F(PushClient, SerialListExchangeStartsAlarmClients) {
    Init();
    auto* mps = CMpsClientV2::Instance();
    // Plays the part of the account service's answer: a negative p1 is a failed list, a positive
    // one comes with the serials in the text. Nothing answers these posts, so the test watches the
    // client table instead.
    auto post = [&](int p1, const char* list) {
        ASSERT_EQ(
            PostMsg(client, new XMSG(-1, EMSG_SYS_GET_SN_LIST, p1, 0, 0, nullptr, list, nullptr, 0, client)),
            0);
    };
    post(-1, "");  // asks the account server object (there is none here)
    post(-1, "");  // the second failure: the domain's address
    ASSERT_TRUE(support::WaitUntil([&] { return mps->AlcClientOf("127.0.0.13") != 0; }));
    post(1, kDev);
    ASSERT_TRUE(support::WaitUntil([&] { return mps->AlcClientOf("127.0.0.1") != 0; }));
    // The client started for the domain's address stays when the list later brings in the real
    // server.
    EXPECT_EQ(mps->AlcClientCount(), 2);
    ASSERT_TRUE(alarms.WaitSubscriptions(1));
}

TEST_F(PushClient, ASilentDnsFailsTheLinkWithinItsTimeOutsAndALaterLinkWorks) {
    support::ClockSpeed speed(10);
    // No other test here uses this serial, so an address learned earlier for another device can't
    // stand in for the DNS answer.
    const char kNew[] = "9999aaaabbbbcccc";
    AddDevice(kNew);
    Init();
    statussrv::Scripted silent;
    silent.silent = true;
    status.Script(statussrv::kDns, silent);
    // The DNS times out, the domain itself (127.0.0.11, nothing there) is asked.
    EXPECT_EQ(Link(EMSG_MC_LinkDev, kNew).param1, EE_NO_CONNECT);
    EXPECT_TRUE(alarms.Log("subscribe").empty());
    // The silence no longer applies to this link, and the earlier failure must not stick to the
    // device.
    EXPECT_EQ(Link(EMSG_MC_LinkDev, kNew).param1, 0);
    EXPECT_EQ(alarms.Subscribers(kNew), (std::set<std::string>{"tok-push"}));
}

TEST_F(PushClient, AnswersWithoutAReplyTargetGoToTheSendersQueue) {
    ServePictures();
    Init();
    // Stands in for a sender with a message queue of its own. It is addressed and destroyed by its
    // handle.
    auto* rec = new support::CRecorder();
    const std::string path = dir.File("q.jpg");
    Xpms_Search_AlarmPic_Req req{};
    snprintf(req.ObjSn, sizeof req.ObjSn, "%s", kDev);
    req.ID = 5;
    XData* d = new XData(&req, sizeof req);
    // The reply target, the last argument, is 0 here where the other requests give kReceiver, so
    // the recorder's handle as sender decides where the answer goes.
    ASSERT_EQ(PostMsg(client, new XMSG(rec->GetHandle(), EMSG_MC_SearchAlarmPic_Inner, 0, 0, 0, d->m_pBuf,
                                       path.c_str(), d, 77, 0)),
              0);
    SGot g;
    ASSERT_TRUE(rec->WaitId(EMSG_MC_SearchAlarmPic_Inner, &g, 30000));
    EXPECT_EQ(g.param1, 0);
    EXPECT_EQ(g.seq, 77);
    EXPECT_EQ(g.text, path);
    // The answer must not reach the result sink as well, under either the inner or the public id.
    EXPECT_EQ(sink.Count(EMSG_MC_SearchAlarmPic) + sink.Count(EMSG_MC_SearchAlarmPic_Inner), 0);
    DestroyObj(rec->GetHandle());
}

}  // namespace
