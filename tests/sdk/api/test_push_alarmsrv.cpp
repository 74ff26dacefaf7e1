// The push-client rows of the function API end to end: the SDK started with
// KIV_Init, its real push client against the emulated alarm centre, picture
// server, DNS service and account web service (which check every request),
// and every answer delivered to the caller through the result bridge on the
// main loop.
#include <cjson/cJSON.h>

#include "api_sdk_fixture.h"
#include "sdk/cloud/MpsClientV2.h"
#include "tests/sdk/cloud/alarm_peers_util.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

const char kDev[] = "0123456789abcdef";

class PushApiTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        m_saved = DeploySettings();
        Start();
        if (HasFatalFailure()) return;
        peers.Start();
        if (HasFatalFailure()) return;
        peers.AddDevice(kDev);
    }
    void TearDown() override {
        if (CDataCenter::Instance()) CMpsClientV2::Instance()->UpdateAlcServers();
        peers.Stop();
        DeploySettings() = m_saved;
        ApiSdkTest::TearDown();
    }
    // The ids of the alarm records of a 6003 answer (JSON texts, each ended by a NUL).
    static std::vector<std::string> RecordIds(const std::string& data) {
        std::vector<std::string> ids;
        for (size_t at = 0; at < data.size();) {
            const std::string text = data.c_str() + at;
            cJSON* r = cJSON_Parse(text.c_str());
            const cJSON* id = cJSON_GetObjectItemCaseSensitive(r, "ID");
            ids.push_back(cJSON_IsString(id) ? id->valuestring : "<none>");
            cJSON_Delete(r);
            at += text.size() + 1;
        }
        return ids;
    }

    cloud_test::AlarmPeers peers;
    support::TempDir dir;
    SDeploySettings m_saved;
};

// Start, link, the linked flag, the alarm list, a picture and unlink, each
// answered to the caller with its sequence number.
TEST_F(PushApiTest, PushRowsReachTheAlarmCentreAndAnswerTheCaller) {
    ASSERT_TRUE(cloud_test::AlarmPictures().ok);
    peers.alarms.SetPictures(cloud_test::AlarmPictures().full, cloud_test::AlarmPictures().thumb);
    for (int i = 0; i < 4; ++i) {
        alarmsrv::Alarm a;
        a.id = std::to_string(800 + i);
        peers.alarms.AddAlarm(kDev, a);
    }
    CTestReceiver r;
    WndScope wnd(KIV_RegWnd(&r));
    const int w = wnd.get();

    SMCInitInfo info{};
    snprintf(info.userName, sizeof info.userName, "%s", account_test::kUser);
    snprintf(info.password, sizeof info.password, "%s", account_test::kPassword);
    snprintf(info.pushToken, sizeof info.pushToken, "tok-api");
    info.language = 1;
    info.appType = 101;
    snprintf(info.bundleId, sizeof info.bundleId, "com.brindle.app");
    ASSERT_EQ(KIV_MCInit(w, &info, 1), 0);
    SDelivered got;
    ASSERT_TRUE(RunUntilResult(r, EMSG_MC_INIT_INFO, 1, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_EQ(KIV_MCIsLinked(kDev), 0) << "never linked";

    ASSERT_EQ(KIV_MCLinkDev(w, kDev, "admin", "", 2), 0);
    ASSERT_TRUE(RunUntilResult(r, EMSG_MC_LinkDev, 2, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_EQ(got.str, kDev);
    EXPECT_EQ(peers.alarms.Subscribers(kDev), (std::set<std::string>{"tok-api"}));
    const alarmsrv::Entry subscribe = peers.alarms.Log("subscribe").back();
    EXPECT_EQ(subscribe.members[3].second, "IOS:com.brindle.app");
    EXPECT_EQ(subscribe.members[4].second, "English");
    EXPECT_EQ(KIV_MCIsLinked(kDev), 1);

    Xpms_Search_AlarmInfo_Req search{};
    snprintf(search.Uuid, sizeof search.Uuid, "%s", kDev);
    search.StarTime = {2026, 12, 14, 1, 0, 0, 0, 0};
    search.EndTime = {2026, 12, 14, 1, 23, 59, 59, 0};
    search.Number = 2;
    search.Index = 1;
    ASSERT_EQ(KIV_MCSearchAlarmInfo(w, &search, 3), 0);
    ASSERT_TRUE(RunUntilResult(r, EMSG_MC_SearchAlarmInfo, 3, &got));
    EXPECT_EQ(got.param2, 4) << "the centre's total";
    EXPECT_EQ(got.param3, 2);
    EXPECT_EQ(got.str, kDev);
    ASSERT_EQ(static_cast<int>(got.payload.size()), got.param1);
    EXPECT_EQ(RecordIds(got.payload), (std::vector<std::string>{"801", "802"}));

    const std::string picture = dir.File("alarm-801.jpg");
    Xpms_Search_AlarmPic_Req pic{};
    snprintf(pic.ObjSn, sizeof pic.ObjSn, "%s", kDev);
    pic.ID = 801;
    ASSERT_EQ(KIV_MCSearchAlarmPic(w, picture.c_str(), &pic, 4), 0);
    ASSERT_TRUE(RunUntilResult(r, EMSG_MC_SearchAlarmPic, 4, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_EQ(got.str, picture);
    EXPECT_TRUE(support::ReadFile(picture) == support::ReadFile(cloud_test::AlarmPictures().full))
        << "the served picture";
    // The picture is there now: without a request it is answered at once.
    ASSERT_EQ(KIV_MCSearchAlarmPic(w, picture.c_str(), nullptr, 5), 0);
    ASSERT_TRUE(RunUntilResult(r, EMSG_MC_SearchAlarmPic, 5, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_EQ(peers.alarms.Log("picture").size(), 1u);

    ASSERT_EQ(KIV_MCUnlinkDev(w, kDev, 6), 0);
    ASSERT_TRUE(RunUntilResult(r, EMSG_MC_UnlinkDev, 6, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_TRUE(peers.alarms.Subscribers(kDev).empty());
    EXPECT_EQ(KIV_MCIsLinked(kDev), 0);
}

}  // namespace
