// The configuration framework: reads through the real SDK to the emulated
// device, the channel key of an answer rewritten to the plain name before
// the record parses it, the hooks, and a write that goes out only when the
// record prints differently from how it printed after the last good read.
#include <memory>
#include <string>

#include "DevEmu.h"
#include "api_sdk_fixture.h"
#include "app/settings/ConfigControllerBase.h"
#include "sdk/net/DevPtl.h"
#include "sdk/runtime/ConfigPicture.h"
#include "support/TempDir.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

// Records the hooks it gets.
class Screen : public ConfigControllerBase {
public:
    void OnGetConfig(CfgParam* p) override {
        ConfigControllerBase::OnGetConfig(p);
        gets.push_back(p ? p->name : "(nil)");
    }
    void OnSetConfig(CfgParam* p) override {
        ConfigControllerBase::OnSetConfig(p);
        sets.push_back(p ? p->name + ":" + std::to_string(p->errorCode) : "(nil)");
    }
    void OnInitAutoUI(CfgParam* p) override { inits.push_back(p->name); }
    std::vector<std::string> gets, sets, inits;
};

class ConfigBaseTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        Start();
        if (HasFatalFailure()) return;
        devemu::Options o;
        o.port = 0;
        o.channelNum = 4;
        emu = std::make_unique<devemu::DevEmu>(o);
        ASSERT_TRUE(emu->Start());
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
    }
    void TearDown() override {
        screen.reset();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
    }
    size_t Count(int msgId) {
        size_t n = 0;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == msgId) n++;
        return n;
    }
    bool RunUntilGets(size_t n) {
        return main.RunUntil([&] { return screen->gets.size() >= n; }, 30000);
    }
    bool RunUntilSets(size_t n) {
        return main.RunUntil([&] { return screen->sets.size() >= n; }, 30000);
    }

    static constexpr const char* kAddr = "127.0.0.1";
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    CTestReceiver r;
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};

}  // namespace

TEST_F(ConfigBaseTest, AChannelAnswerIsParsedUnderThePlainNameAndAnUnchangedRecordIsNotWritten) {
    emu->SetConfig("Camera.Param.[0]", R"({"AeSensitivity": 3, "PictureFlip": "0x00000001"})");
    Camera_Param cam;
    screen->AddConfig(CfgParam::initWithName(kAddr, &cam, 0, 3));
    ASSERT_EQ(screen->cfgs.size(), 1u);
    EXPECT_EQ(screen->cfgs.begin()->first, "Camera.Param");

    // Before a good read nothing is written.
    screen->SetConfig("Camera.Param");
    screen->GetConfig();
    ASSERT_TRUE(RunUntilGets(1));
    auto p = screen->GetConfigParam("Camera.Param");
    ASSERT_GE(p->errorCode, 0);
    ASSERT_TRUE(p->cfgTmp);
    EXPECT_EQ(p->cfgTmp->find("Camera.Param.[0]"), std::string::npos) << *p->cfgTmp;
    EXPECT_EQ(cam.AeSensitivity.ToInt(), 3);
    EXPECT_EQ(screen->gets, std::vector<std::string>{"Camera.Param"});

    // Unchanged: no write. Changed: one write, answered through the hook.
    screen->SetConfig("Camera.Param");
    cam.AeSensitivity.SetIntValue(5);
    screen->SetConfig("Camera.Param");
    ASSERT_TRUE(RunUntilSets(1));
    EXPECT_EQ(screen->sets[0].rfind("Camera.Param:", 0), 0u);
    EXPECT_EQ(Count(DEVPTL_CONFIG_SET_REQ), 1u);
}

TEST_F(ConfigBaseTest, AFailedReadStopsSavingAndUnregisteredAnswersReachTheHooksWithNil) {
    // The device has no such configuration.
    JObject missing(nullptr, "NoSuch.Config");
    screen->AddConfig(CfgParam::initWithName(kAddr, &missing, -1, 3));
    screen->GetConfig("NoSuch.Config");
    ASSERT_TRUE(RunUntilGets(1));
    auto p = screen->GetConfigParam("NoSuch.Config");
    EXPECT_LT(p->errorCode, 0);
    EXPECT_FALSE(screen->canSave);
    EXPECT_FALSE(p->cfgTmp);
    EXPECT_TRUE(screen->inits.empty());

    // Answers for names nobody registered.
    SWndMsg get{0, EMSG_DEV_GET_CONFIG_JSON, 1, 0, 0, "Other", "{}", 0, nullptr};
    screen->OnKivSDKResult(&get);
    SWndMsg set{0, EMSG_DEV_SET_CONFIG_JSON, 1, 0, 0, "Other", nullptr, 0, nullptr};
    screen->OnKivSDKResult(&set);
    EXPECT_EQ(screen->gets.back(), "(nil)");
    EXPECT_EQ(screen->sets.back(), "(nil)");
}

// Answers handed straight to the screen: registration rules, the rewrite of
// every occurrence of the channel key, a read without data, the init hook.
TEST_F(ConfigBaseTest, RegistrationAndAnswerRules) {
    Camera_Param a, b;
    screen->AddConfig(CfgParam::initWithName("dev-a", &a, 0, 3));
    screen->AddConfig(CfgParam::initWithName("dev-b", &b, 2, 1));
    screen->AddConfig(nullptr);
    EXPECT_EQ(screen->GetConfigParam("Camera.Param")->devId, "dev-a");
    EXPECT_EQ(screen->nGetCfgCount, 1);
    EXPECT_EQ(screen->nSetCfgCount, 1);
    screen->RemoveAllConfig();
    screen->AddConfig(CfgParam::initWithName("dev-b", &b, 2, 1));
    EXPECT_EQ(screen->nGetCfgCount, 2);

    // Data-less success: only the code changes, no hook.
    SWndMsg none{0, EMSG_DEV_GET_CONFIG_JSON, 1, 0, 7, "Camera.Param", nullptr, 0, nullptr};
    screen->OnKivSDKResult(&none);
    EXPECT_TRUE(screen->gets.empty());
    EXPECT_EQ(screen->GetConfigParam("Camera.Param")->typeInfo, 7);

    const char* text = R"({"Name": "Camera.Param.[2]", "Camera.Param.[2]": {"AeSensitivity": 9}})";
    SWndMsg ok{0, EMSG_DEV_GET_CONFIG_JSON, 0, 0, 0, "Camera.Param", text, 0, nullptr};
    screen->OnKivSDKResult(&ok);
    auto p = screen->GetConfigParam("Camera.Param");
    EXPECT_EQ(*p->cfgTmp, R"({"Name": "Camera.Param", "Camera.Param": {"AeSensitivity": 9}})");
    EXPECT_EQ(b.AeSensitivity.ToInt(), 9);
    EXPECT_TRUE(screen->inits.empty()) << "a result of 0 does not build bindings";
    ok.param1 = 1;
    screen->OnKivSDKResult(&ok);
    EXPECT_EQ(screen->inits, std::vector<std::string>{"Camera.Param"});
    EXPECT_TRUE(screen->canSave);
}
