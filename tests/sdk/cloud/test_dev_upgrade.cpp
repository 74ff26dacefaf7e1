// The firmware-upgrade object against the emulated upgrade server
// (tests/peers/upgradesrv), with the device registry holding the devices'
// records. The registry starts the network layer with the emulated NAT
// servers, so the program runs in a private network namespace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "NatSrv.h"
#include "UpgradeSrv.h"
#include "netns/NetNs.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/device/DataCenter.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTime.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

BRINDLE_PRIVATE_NETNS();

using support::SGot;
using upgradesrv::Firmware;
using upgradesrv::Scripted;

namespace {

// Devices in the registry's record file: one with a firmware version key,
// one whose version has too few parts for a key.
const char kDev[] = "0123456789abcdef";
const char kShortDev[] = "1111222233334444";
const char kVersion[] = "V4.02.R11.00000530.10001.131900.00000";
// The last four dot-separated parts of kVersion run together: 00000530, 10001, 131900 and 00000
// give these 24 digits, while V4, 02 and R11 are left out. The emulated server files firmware
// under this key, so a change to kVersion needs the same change here.
const char kKey[] = "000005301000113190000000";
const char kBuild[] = "2023-01-02 03:04:05";
constexpr int kReceiver = 901;

// The same moment as kBuild, as a number for messages and calls that take the build time that way.
// Change the two together, or the registry's record and the device's own data no longer describe
// the same build.
time_t BuildTime() {
    return MakeTime(2023, 1, 2, 3, 4, 5);
}

// A repeatable pattern whose neighbouring bytes differ, so shifted or lost data shows in a
// comparison. With seed 20 it starts 20, 151, 26 (2 * 131 + 20 = 282, cut to eight bits). It
// repeats after 256 bytes.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return s;
}

Firmware Fw(const std::string& date, size_t size, const std::string& name = "fw_IPC.bin") {
    Firmware f;
    f.devId = kKey;
    f.fileName = name;
    f.date = date;
    // The seed is the two lengths added, 10 + 10 = 20 for "2023-06-01" and "fw_IPC.bin". Another
    // date of the same length gives the same pattern, so firmwares that a test must tell apart by
    // content need different sizes.
    f.bytes = Bytes(size, static_cast<unsigned>(date.size() + name.size()));
    return f;
}

class DevUpgrade : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Outside the private namespace nothing is started here, and an existing registry is not
        // created a second time. SetUp checks both conditions again for each test.
        if (!testns::NetNsActive() || CDataCenter::Instance()) return;
        SDeploySettings& cfg = DeploySettings();
        cfg.lanSearchBroadcastAddr = "127.0.0.1";
        cfg.lanSearchPort = 0;
        cfg.lanSearchLocalPort = 0;
        NatClock::SetSpeed(10.0);
        // Reports success with an empty list, so the network layer gets no local addresses from
        // this source.
        NatSetLocalAddrSource([](std::vector<std::string>& out) {
            out.clear();
            return 0;
        });
        s_nat = new natsrv::NatSrv();
        ASSERT_TRUE(s_nat->Start()) << s_nat->Error();
        InitXBase(4);
        SInitParam init{};
        init.nLoginTypeIndex = 4;
        ASSERT_EQ(CDataCenter::CreateInstance(nullptr, &init, 0, "127.0.0.2", 8000), 0);
        CDataCenter* center = CDataCenter::Instance();
        PostMsg(center->GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
        // The registry's record file, read when it learns its folder.
        s_config = new support::TempDir();
        // Written before the folder is posted, since that message triggers the reading. kDev's
        // version has seven parts and yields kKey; kShortDev's "V1.0.0" has three and yields none.
        // Type 2 is what later shows up as "IPC" in the server's log.
        ASSERT_TRUE(support::WriteFile(s_config->File("DeviceDBEx.txt"),
                                       std::string("{\"") + kDev + "\":{\"name\":\"cam\",\"buildTime\":\"" +
                                           kBuild + "\",\"version\":\"" + kVersion + "\",\"type\":2},\"" +
                                           kShortDev +
                                           "\":{\"name\":\"old\",\"buildTime\":\"2020-01-01 "
                                           "00:00:00\",\"version\":\"V1.0.0\",\"type\":0}}"));
        PostMsg(center->GetHandle(), new XMSG(-1, EMSG_SYS_SET_STR_ATTR, EKIV_ATTR_CONFIG_PATH, 0, 0, nullptr,
                                              s_config->Dir().c_str()));
        // The posted folder is handled on the registry's own time. A test that ran before the
        // record is there would get the answers meant for an unknown device.
        ASSERT_TRUE(support::WaitUntil([center] {
            SDeviceDB rec;
            return center->GetDevUpgradeInfo(kDev, &rec) == 0;
        }));
        ASSERT_TRUE(support::WaitUntil([] { return jx_nat_get_server_status() == 1; }, 60000));
    }
    static void TearDownTestSuite() {
        // The network layer is shut down before the emulated NAT servers it was started with. Both
        // pointers are checked because the set-up may have returned early.
        if (CDataCenter* center = CDataCenter::Instance()) center->UnInitNetSDK();
        if (s_nat) s_nat->Stop();
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_NE(CDataCenter::Instance(), nullptr);
        m_saved = DeploySettings();
        // The server starts before the object is made, because its port is known only then and
        // goes into the deploy settings. Server, folder and object are new for each test; the
        // registry is shared by the suite.
        ASSERT_TRUE(srv.Start());
        DeploySettings().upgradeServerHost = "127.0.0.1";
        DeploySettings().upgradeServerPort = srv.Port();
        folder = dir.Dir() + "fw";  // no trailing "/": the object adds one
        MakeObject();
        device = new support::CRecorder();
    }
    void TearDown() override {
        // SetUp creates the recorder as its last step, so a null here means it stopped part way
        // and the steps below do not apply.
        if (!device) return;
        // A request the server refused fails the test even when the results the test looked at
        // were as expected.
        for (const std::string& e : srv.Errors()) ADD_FAILURE() << "refused: " << e;
        DestroyObj(h);
        DestroyObj(device->GetHandle());
        srv.Stop();
        // Only what SetUp changed: a talker of the destroyed object may still
        // be reading the others (its log masks the credentials).
        DeploySettings().upgradeServerHost = m_saved.upgradeServerHost;
        DeploySettings().upgradeServerPort = m_saved.upgradeServerPort;
        // The login mode belongs to the shared registry. Left in hotspot mode, it would make the
        // device's own checks in later tests answer 0 without asking the server.
        if (CDataCenter::Instance()->GetLoginType() != LOGIN_MODE_LOCAL)
            CDataCenter::Instance()->InitLocalServer(dir.File("local.db").c_str(), 0);
    }
    // Also used in mid-test to stand for a restart on the same folder. Destroy the old object
    // first: h holds one handle, and TearDown destroys just that one.
    void MakeObject() {
        auto* obj = new CDevUpgradeFileV2(folder.c_str());
        h = obj->GetHandle();
        EXPECT_STREQ(obj->GetFolder(), (folder + "/").c_str());
        EXPECT_EQ(obj->GetDriver(), GetBlockingDriver())
            << "checks wait for the server: not on the shared workers";
    }
    // ASSERT_EQ leaves this helper only, not the test. After a failed post the caller goes on and
    // its wait runs into the time-out.
    void Post(XMSG* m) { ASSERT_EQ(PostMsg(h, m), 0); }
    // A screen's request: answered to |receiver| with |seq|.
    SGot Ask(int id, const char* text, int receiver, int seq, int p2 = 0, int p3 = 0) {
        // Give |seq| a value other than 0: progress and end reports share the id of the start
        // request and are told apart from its answer by seq 0.
        Post(new XMSG(-1, id, 0, p2, p3, nullptr, text, nullptr, seq, receiver));
        SGot g;
        EXPECT_TRUE(sink.WaitFor(
            [&](const SGot& r) { return r.id == id && r.seq == seq && r.hWnd == receiver; }, &g, 30000));
        return g;
    }
    // The device object's question for its file.
    SGot AskFile(int buildTime, int seq) {
        // The recorder is the sender, so the answer comes back to it and not to the sink. A build
        // time of 0 makes the device older than the firmware files used here.
        Post(new XMSG(device->GetHandle(), EMSG_UPGRADE_FILE, buildTime, 0, 0, nullptr, kVersion,
                      new XString(kDev), seq));
        SGot g;
        EXPECT_TRUE(device->WaitFor([&](const SGot& r) { return r.id == EMSG_UPGRADE_FILE && r.seq == seq; },
                                    &g, 30000));
        return g;
    }
    // Progress and end messages a screen got (not the answer to its request).
    std::vector<SGot> Progress(int receiver) {
        std::vector<SGot> out;
        for (const SGot& g : sink.Got())
            if (g.hWnd == receiver && g.id == EMSG_UPGRADE_START_DOWNLOAD && g.seq == 0) out.push_back(g);
        return out;
    }
    bool WaitEnd(int receiver) {
        // 100 or a negative result ends a download; 1 to 99 are progress. An error in the answer
        // to the request itself has a seq other than 0 and does not count, so check that answer
        // before waiting here.
        return sink.WaitFor(
            [&](const SGot& g) {
                return g.hWnd == receiver && g.id == EMSG_UPGRADE_START_DOWNLOAD && g.seq == 0 &&
                       (g.param1 == 100 || g.param1 < 0);
            },
            nullptr, 60000);
    }
    std::string LocalFile(const Firmware& f) {
        // For example "fw/000005301000113190000000_0_2023-06-01_fw_IPC.bin". This holds for plain
        // file names; for a name with directory steps take the path from the device's answer
        // instead.
        return folder + "/" + f.devId + "_0_" + f.date + "_" + f.fileName;
    }
    // The answer of a check.
    int Check(int id, const char* text, int seq, std::string* body = nullptr, int p2 = 0, int p3 = 0) {
        // The result is 0 for nothing newer, 2 for a newer file on the server and 3 for one
        // already downloaded. For the device's own check p2 is its build time and p3 its type; the
        // registry's check takes both from the record and leaves them 0.
        SGot g = Ask(id, text, kReceiver, seq, p2, p3);
        if (body) *body = g.text;
        return g.param1;
    }

    static natsrv::NatSrv* s_nat;
    static support::TempDir* s_config;
    support::ResultSink sink;
    upgradesrv::UpgradeSrv srv;
    support::TempDir dir;
    std::string folder;
    int h = 0;
    support::CRecorder* device = nullptr;

private:
    SDeploySettings m_saved;
};

natsrv::NatSrv* DevUpgrade::s_nat = nullptr;
support::TempDir* DevUpgrade::s_config = nullptr;

}  // namespace

TEST_F(DevUpgrade, ListAnswersMapToResults) {
    SZString reply;
    const SZString body = CDevUpgradeFileV2::CheckBody(kKey, 2, BuildTime());
    EXPECT_EQ(CloudUpgradeCheck(body.c_str(), reply), -213801) << "204: nothing for this version";
    srv.AddFirmware(Fw("2023-06-01", 1000));
    EXPECT_EQ(CloudUpgradeCheck(body.c_str(), reply), -213800);
    EXPECT_NE(std::string(reply.c_str()).find("\"FileName\""), std::string::npos) << reply.c_str();
    const std::vector<upgradesrv::Entry> log = srv.Log("/list");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].fields.at("DevID"), kKey);
    EXPECT_EQ(log[0].fields.at("DevType"), "IPC");
    // Only the date of the build is sent: 2023-01-02 03:04:05 becomes "2023-01-02".
    EXPECT_EQ(log[0].fields.at("CurVersion"), "2023-01-02");
    EXPECT_EQ(log[0].fields.at("Language"), "CHS");

    // The firmware stays on the server during these cases, so a second request within one call
    // would find it and return -213800 instead of the scripted result. |reply| still holds the
    // list from above at the first case, which shows that it is cleared.
    const struct {
        int status;
        int result;
    } cases[] = {{400, -213802}, {404, -213803}, {500, -213804}, {503, -213805}, {202, 0}, {302, -100000}};
    for (const auto& c : cases) {
        Scripted s;
        s.status = c.status;
        srv.Script("/list", s);
        EXPECT_EQ(CloudUpgradeCheck(body.c_str(), reply), c.result) << c.status;
        EXPECT_STREQ(reply.c_str(), "") << c.status;
    }
    Scripted drop;
    drop.drop = true;
    // A dropped connection has no HTTP status to map, so the transport's own error comes back.
    srv.Script("/list", drop);
    EXPECT_EQ(CloudUpgradeCheck(body.c_str(), reply), EE_HTTP_RECV);
}

TEST_F(DevUpgrade, ChecksAnswerNothingNewerOnTheServerOrAlreadyDownloaded) {
    // Added before the first checks, so the zeros below come from the missing key or record and
    // not from an empty server.
    srv.AddFirmware(Fw("2023-06-01", 2000));
    // Too few version parts: no key, no question to the server.
    EXPECT_EQ(Check(EMSG_DEV_CHECK_UPGRADE, "V1.0.0.1.2", 1, nullptr, static_cast<int>(BuildTime()), 2), 0);
    EXPECT_EQ(Check(EMSG_UPGRADE_CHECK, kShortDev, 2), 0);
    EXPECT_EQ(Check(EMSG_UPGRADE_CHECK, "ffffffffffffffff", 3), 0) << "a device without a record";
    EXPECT_TRUE(srv.Log("/list").empty());

    // The device's own data, and the registry's record.
    std::string text;
    // Type 5 is sent as "MVR", while the registry's record of the same device has type 2 and is
    // sent as "IPC". That tells which data a request was built from.
    EXPECT_EQ(Check(EMSG_DEV_CHECK_UPGRADE, kVersion, 4, &text, static_cast<int>(BuildTime()), 5), 2);
    EXPECT_NE(text.find("fw_IPC.bin"), std::string::npos) << text;
    EXPECT_EQ(srv.Log("/list").back().fields.at("DevType"), "MVR");
    EXPECT_EQ(Check(EMSG_UPGRADE_CHECK, kDev, 5, &text), 2);
    EXPECT_EQ(srv.Log("/list").back().fields.at("DevType"), "IPC");
    EXPECT_EQ(srv.Log("/list").size(), 2u);

    // In direct hotspot mode the device's own check is not sent on; the
    // registry's still is.
    CDataCenter::Instance()->InitLocalServer(dir.File("local.db").c_str(), 1);
    EXPECT_EQ(Check(EMSG_DEV_CHECK_UPGRADE, kVersion, 6, nullptr, static_cast<int>(BuildTime()), 2), 0);
    EXPECT_EQ(srv.Log("/list").size(), 2u);
    EXPECT_EQ(Check(EMSG_UPGRADE_CHECK, kDev, 7), 2);
    EXPECT_EQ(srv.Log("/list").size(), 3u);
    CDataCenter::Instance()->InitLocalServer(dir.File("local.db").c_str(), 0);

    // Once the file is here, a device older than it hears so without a question.
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, kReceiver, 8).param1, 0);
    ASSERT_TRUE(WaitEnd(kReceiver));
    // Counted after the download, because starting one may ask for the list too.
    const size_t asked = srv.Log("/list").size();
    EXPECT_EQ(Check(EMSG_UPGRADE_CHECK, kDev, 9, &text), 3);
    EXPECT_EQ(srv.Log("/list").size(), asked);
    EXPECT_NE(text.find("\"FileSize\":\t2000"), std::string::npos) << text;
    // A device built after the file's date asks the server again.
    EXPECT_EQ(Check(EMSG_DEV_CHECK_UPGRADE, kVersion, 10, nullptr,
                    static_cast<int>(MakeTime(2023, 7, 1, 0, 0, 0)), 2),
              0);
    // The file on disk does not answer this one: a build of 2023-07-01 is newer than the file of
    // 2023-06-01. The server is asked and has nothing later, hence the 0.
    EXPECT_EQ(srv.Log("/list").size(), asked + 1);
}

TEST_F(DevUpgrade, ADownloadReportsEachNewPercentAndRecordsTheFile) {
    const Firmware fw = Fw("2023-06-01", 300000);
    srv.AddFirmware(fw);
    Scripted slow;
    // 300000 bytes in pieces of 20000 make 15 steps of almost 7 percent each, enough for several
    // reports before the 100.
    slow.pieceSize = 20000;
    slow.pieceDelayMs = 20;
    srv.Script("/download", slow);
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, kReceiver, 1).param1, 0);
    ASSERT_TRUE(WaitEnd(kReceiver));
    const std::vector<SGot> p = Progress(kReceiver);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.back().param1, 100);
    EXPECT_EQ(p.back().param2, 0);
    // Starting from 0 means that a report of 0 percent fails as well. The loop leaves out the last
    // entry, which is the 100 checked above.
    int last = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        EXPECT_GT(p[i].param1, last) << "only a new percentage is reported";
        EXPECT_LT(p[i].param1, 100);
        EXPECT_EQ(p[i].param3, static_cast<int>(fw.bytes.size()));
        last = p[i].param1;
    }
    EXPECT_EQ(support::ReadFile(LocalFile(fw)), fw.bytes);
    const std::string db = support::ReadFile(folder + "/update_info_v2.txt");
    EXPECT_NE(db.find(std::string("\"") + kKey + "\""), std::string::npos) << db;
    EXPECT_NE(db.find("fw_IPC.bin"), std::string::npos) << db;
    const upgradesrv::Entry req = srv.Log("/download").back();
    EXPECT_EQ(req.fields.at("DevID"), kKey);
    EXPECT_EQ(req.fields.at("Date"), "2023-06-01");

    // The device asking for the file now gets its path.
    const SGot ready = AskFile(0, 2);
    EXPECT_EQ(ready.param1, 100);
    EXPECT_EQ(ready.text, LocalFile(fw));
}

TEST_F(DevUpgrade, AnotherScreenTakesTheDownloadOver) {
    srv.AddFirmware(Fw("2023-06-01", 200000));
    Scripted slow;
    // 20 pieces 50 ms apart take about a second, which leaves time to take over a running
    // download. It is scripted twice because the second screen's download makes a request of its
    // own.
    slow.pieceSize = 10000;
    slow.pieceDelayMs = 50;
    srv.Script("/download", slow);
    srv.Script("/download", slow);
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, 901, 1).param1, 0);
    // Wait for real progress, so that the next request meets a download under way.
    ASSERT_TRUE(sink.WaitFor([](const SGot& g) { return g.hWnd == 901 && g.seq == 0 && g.param1 > 0; }));
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, 902, 2).param1, 0);
    ASSERT_TRUE(WaitEnd(902));
    EXPECT_EQ(Progress(902).back().param1, 100) << "the first talker's end does not end the second download";
    EXPECT_EQ(Progress(901).back().param1, -90000);

    // A stop from a third screen: the one downloading hears -90000.
    srv.Script("/download", slow);
    // The finished file is removed first; a complete one in the folder could end the next start
    // without a download to stop.
    std::remove(LocalFile(Fw("2023-06-01", 200000)).c_str());
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, 903, 3).param1, 0);
    EXPECT_EQ(Ask(EMSG_UPGRADE_STOP_DOWNLOAD, kDev, 904, 4).param1, 0);
    // There is no wait here: the test relies on 903 hearing of the stop before 904 gets its
    // answer.
    EXPECT_EQ(Progress(903).back().param1, -90000);
    EXPECT_TRUE(Progress(904).empty());
}

TEST_F(DevUpgrade, AFileCutShortFailsAndTheNextStartBeginsAgain) {
    const Firmware fw = Fw("2023-06-01", 50000);
    srv.AddFirmware(fw);
    Scripted cut;
    cut.cutAfter = 10000;
    srv.Script("/download", cut);
    srv.Script("/download", cut);
    srv.Script("/download", cut);  // every attempt of the talker
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, kReceiver, 1).param1, 0);
    ASSERT_TRUE(WaitEnd(kReceiver));
    EXPECT_EQ(Progress(kReceiver).back().param1, -100000);
    EXPECT_LT(support::ReadFile(LocalFile(fw)).size(), fw.bytes.size()) << "the partial file stays";
    // A partial file is not recorded, so it cannot be handed to a device as ready.
    EXPECT_EQ(support::ReadFile(folder + "/update_info_v2.txt").find(kKey), std::string::npos);
    srv.ClearScripts();

    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, 905, 2).param1, 0);
    ASSERT_TRUE(WaitEnd(905));
    EXPECT_EQ(Progress(905).back().param1, 100);
    // Equal content shows that the 10000 bytes left from before were replaced, not added to.
    EXPECT_EQ(support::ReadFile(LocalFile(fw)), fw.bytes);

    // Nothing on the server, and a device the registry does not know.
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kShortDev, 906, 3).param1, -213801);
    // Both failures arrive as the answer to the request, so there is no end message to wait for.
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, "ffffffffffffffff", 906, 4).param1, -99990);
}

TEST_F(DevUpgrade, AFirmwareNameWithParentStepsStaysInTheFolder) {
    Firmware fw = Fw("2023-06-01", 4000, "../../escape.bin");
    srv.AddFirmware(fw);
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, kReceiver, 1).param1, 0);
    ASSERT_TRUE(WaitEnd(kReceiver));
    EXPECT_EQ(Progress(kReceiver).back().param1, 100);
    EXPECT_FALSE(support::FileExists(dir.File("escape.bin")));
    // From the folder "fw", "../../" leads to the parent of the temporary directory; the check
    // before covers one step up.
    EXPECT_FALSE(support::FileExists(dir.Path() + "/../escape.bin"));
    const SGot ready = AskFile(0, 2);
    EXPECT_EQ(ready.param1, 100);
    EXPECT_EQ(ready.text.rfind(folder + "/", 0), 0u) << ready.text;
    EXPECT_EQ(ready.text.find('/', folder.size() + 1), std::string::npos) << "a plain name in the folder";
    EXPECT_EQ(support::ReadFile(ready.text), fw.bytes);
}

TEST_F(DevUpgrade, ANewerFileReplacesTheOlderOneOfItsKey) {
    const Firmware older = Fw("2023-06-01", 3000);
    srv.AddFirmware(older);
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, kReceiver, 1).param1, 0);
    ASSERT_TRUE(WaitEnd(kReceiver));
    ASSERT_TRUE(support::FileExists(LocalFile(older)));

    const Firmware newer = Fw("2023-09-01", 5000);
    srv.AddFirmware(newer);
    EXPECT_EQ(Ask(EMSG_UPGRADE_START_DOWNLOAD, kDev, 907, 2).param1, 0);
    ASSERT_TRUE(WaitEnd(907));
    EXPECT_EQ(Progress(907).back().param1, 100);
    // A key keeps one file: once the newer one is in, the older is deleted and the device's
    // question below gets the new path.
    EXPECT_FALSE(support::FileExists(LocalFile(older)));
    EXPECT_EQ(support::ReadFile(LocalFile(newer)), newer.bytes);
    EXPECT_EQ(AskFile(0, 3).text, LocalFile(newer));
}

TEST_F(DevUpgrade, TheDeviceHearsThePercentageThenThePath) {
    const Firmware fw = Fw("2023-06-01", 200000);
    srv.AddFirmware(fw);
    Scripted slow;
    slow.pieceSize = 10000;
    slow.pieceDelayMs = 40;
    srv.Script("/download", slow);
    // The first question starts the download.
    EXPECT_EQ(AskFile(0, 1).param1, 0);
    // The second question must fall into the download, which lasts about 0.8 s (20 pieces, 40 ms
    // apart), so wait until the server has the request.
    ASSERT_TRUE(srv.WaitRequests("/download", 1));
    const SGot during = AskFile(0, 2);
    EXPECT_GE(during.param1, 0);
    EXPECT_LT(during.param1, 100);
    EXPECT_EQ(AskFile(static_cast<int>(MakeTime(2023, 6, 2, 0, 0, 0)), 3).param1, 200)
        << "a build not older than the file";
    // Complete once recorded.
    ASSERT_TRUE(support::WaitUntil(
        [&] { return support::ReadFile(folder + "/update_info_v2.txt").find(kKey) != std::string::npos; },
        60000));
    const SGot ready = AskFile(0, 4);
    EXPECT_EQ(ready.param1, 100);
    EXPECT_EQ(ready.text, LocalFile(fw));

    // Already on disk but not recorded (the record file is gone): a new
    // question finds the file complete and gets its path.
    DestroyObj(h);
    // The old object is gone before the record file is deleted, so it can neither write it again
    // nor answer from memory.
    ASSERT_EQ(unlink((folder + "/update_info_v2.txt").c_str()), 0);
    MakeObject();
    const SGot again = AskFile(0, 1000);
    EXPECT_EQ(again.param1, 100);
    EXPECT_EQ(again.text, LocalFile(fw));
    // Still the one request from the start of the test: the new object took the file on disk as
    // complete and did not fetch it again.
    EXPECT_EQ(srv.Log("/download").size(), 1u);
}
