// The configuration framework with the real SDK against the emulated device
// (its recorded configurations loaded from the fixture folder): the channel
// key of an answer rewritten to the plain name before the record parses it,
// the hooks, bound controls filled and taken back, and a write that goes out
// only when the record prints differently from its baseline (the print after
// the last good read, or the last write the device accepted).
#include <cjson/cJSON.h>
#include <iconv.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DevEmu.h"
#include "api_sdk_fixture.h"
#include "app/config/ConfigControllerBase.h"
#include "app/shell/common/AppLog.h"
#include "sdk/net/DevPtl.h"
#include "sdk/runtime/ConfigPicture.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

const std::string kFixtures = support::SourcePath("tests/sdk/runtime/fixtures/devconfig");

// Records the hooks it gets; binds the controls a test hands it.
class Screen : public ConfigControllerBase {
public:
    void OnGetConfig(CfgParam* p) override {
        ConfigControllerBase::OnGetConfig(p);
        gets.push_back(p ? p->Name() : "(nil)");
    }
    void OnSetConfig(CfgParam* p) override {
        ConfigControllerBase::OnSetConfig(p);
        sets.push_back(p ? p->Name() + ":" + std::to_string(p->ErrorCode()) : "(nil)");
    }
    void OnInitAutoUI(CfgParam* p) override {
        inits.push_back(p->Name());
        if (bind) p->setAutoUJ(bind());
    }
    std::function<std::shared_ptr<UJList>()> bind;
    std::vector<std::string> gets, sets, inits;
};

// The member |name| of a whole answer in the fixture folder, unformatted.
std::string FixtureMember(const std::string& name) {
    std::ifstream in(std::string(kFixtures) + "/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    char* p = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(root, name.c_str()));
    std::string out = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(root);
    return out;
}

std::string ToGb18030(const std::string& utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "";
    out.resize(out.size() - outLeft);
    return out;
}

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
        std::string error;
        ASSERT_TRUE(emu->LoadConfigDir(kFixtures, &error)) << error;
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
    std::vector<devemu::Packet> Writes() {
        std::vector<devemu::Packet> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_CONFIG_SET_REQ) out.push_back(rec.packet);
        return out;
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

TEST_F(ConfigBaseTest, AChannelConfigurationIsReadBoundAndWrittenBackUnderItsChannelKey) {
    // The device keeps channel 0's "Camera.Param" under the channel key.
    emu->SetConfig("Camera.Param.[0]", FixtureMember("Camera.Param"));
    Camera_Param cam;
    auto flip = std::make_shared<platform::Switch>();
    auto mirror = std::make_shared<platform::Switch>();
    auto blc = std::make_shared<platform::Switch>();
    auto level = std::make_shared<platform::Label>();
    screen->bind = [&] {
        return std::make_shared<UJList>(
            UJList{UJObject::init(flip, &cam.PictureFlip), UJObject::init(mirror, &cam.PictureMirror),
                   UJObject::init(blc, &cam.BLCMode), UJObject::init(level, &cam.Day_nfLevel)});
    };
    screen->AddConfig(CfgParam::initWithName(kAddr, &cam, 0, 3));
    ASSERT_EQ(screen->Configs().begin()->first, "Camera.Param");

    // Before a good read nothing is written.
    EXPECT_EQ(screen->SetConfig("Camera.Param"), 0);
    screen->GetConfig();
    ASSERT_TRUE(RunUntilGets(1));
    auto p = screen->GetConfigParam("Camera.Param");
    ASSERT_EQ(p->ErrorCode(), 1);
    EXPECT_EQ(p->CfgTmp()->find("Camera.Param.[0]"), std::string::npos) << *p->CfgTmp();
    EXPECT_EQ(screen->inits, std::vector<std::string>{"Camera.Param"});
    EXPECT_EQ(level->Text(), "3");
    EXPECT_FALSE(flip->On());

    // Unchanged controls: nothing is sent, although the controls were taken
    // back into the record ("0x00000000" would print as "0x0").
    EXPECT_EQ(screen->SetConfig(), 0);

    // One switch changed: one write under the channel key; every other
    // member goes back as the device sent it.
    mirror->SetOn(true);
    EXPECT_EQ(screen->SetConfig(), 1);
    ASSERT_TRUE(RunUntilSets(1));
    EXPECT_EQ(screen->sets[0], "Camera.Param:1");
    ASSERT_EQ(Writes().size(), 1u);
    cJSON* sent = cJSON_Parse(Writes()[0].Text().c_str());
    ASSERT_TRUE(sent);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(sent, "Name")->valuestring, "Camera.Param.[0]");
    cJSON* expected = cJSON_Parse(FixtureMember("Camera.Param").c_str());
    cJSON_ReplaceItemInObjectCaseSensitive(expected, "PictureMirror", cJSON_CreateString("0x1"));
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItemCaseSensitive(sent, "Camera.Param.[0]"), expected, true))
        << Writes()[0].Text();
    cJSON_Delete(expected);
    cJSON_Delete(sent);

    // The accepted text is the new baseline: saving again sends nothing.
    EXPECT_EQ(screen->SetConfig(), 0);

    // A refused write leaves the baseline: the next save sends again.
    emu->SetRet(DEVPTL_CONFIG_SET_REQ, 607);
    mirror->SetOn(false);
    EXPECT_EQ(screen->SetConfig(), 1);
    ASSERT_TRUE(RunUntilSets(2));
    EXPECT_LT(p->ErrorCode(), 1);
    emu->ClearRet(DEVPTL_CONFIG_SET_REQ);
    EXPECT_EQ(screen->SetConfig(), 1);
    ASSERT_TRUE(RunUntilSets(3));
    EXPECT_EQ(Writes().size(), 3u);
    EXPECT_EQ(screen->SetConfig(), 0);
}

TEST_F(ConfigBaseTest, AGb18030AnswerShowsItsChineseTitle) {
    std::string widget = FixtureMember("AVEnc.VideoWidget");
    const std::string from = R"("Name":"CAM01")";
    widget.replace(widget.find(from), from.size(), R"("Name":"前门摄像机")");
    const std::string gb = ToGb18030(widget);
    ASSERT_FALSE(gb.empty());
    emu->SetConfig("AVEnc.VideoWidget", gb);
    AVEnc_VideoWidget w;
    auto title = std::make_shared<platform::Label>();
    screen->bind = [&] {
        return std::make_shared<UJList>(UJList{UJObject::init(title, &w.mChannelTitle.Name)});
    };
    screen->AddConfig(CfgParam::initWithName(kAddr, &w, -1, 3));
    screen->GetConfig();
    ASSERT_TRUE(RunUntilGets(1));
    EXPECT_EQ(title->Text(), "前门摄像机");
    EXPECT_EQ(screen->SetConfig(), 0);
}

TEST_F(ConfigBaseTest, AFailedReadStopsSavingAndUnregisteredAnswersReachTheHooksWithNil) {
    // The device has no such configuration.
    JObject missing(nullptr, "NoSuch.Config");
    screen->AddConfig(CfgParam::initWithName(kAddr, &missing, -1, 3));
    screen->GetConfig("NoSuch.Config");
    ASSERT_TRUE(RunUntilGets(1));
    auto p = screen->GetConfigParam("NoSuch.Config");
    EXPECT_LT(p->ErrorCode(), 0);
    EXPECT_FALSE(screen->CanSave());
    EXPECT_FALSE(p->CfgTmp());
    EXPECT_TRUE(screen->inits.empty());
    EXPECT_EQ(screen->SetConfig(), 0);

    // Answers for names nobody registered.
    SWndMsg get{0, EMSG_DEV_GET_CONFIG_JSON, 1, 0, 0, "Other", "{}", 0, nullptr};
    screen->OnKivSDKResult(&get);
    SWndMsg set{0, EMSG_DEV_SET_CONFIG_JSON, 1, 0, 0, "Other", nullptr, 0, nullptr};
    screen->OnKivSDKResult(&set);
    EXPECT_EQ(screen->gets.back(), "(nil)");
    EXPECT_EQ(screen->sets.back(), "(nil)");
}

// Answers handed straight to the screen: registration rules, the rewrite of
// every occurrence of the channel key, a read without data, the init hook,
// a masked log line.
TEST_F(ConfigBaseTest, RegistrationAndAnswerRules) {
    std::vector<std::string> lines;
    SetAppLogSink([&](const std::string& l) { lines.push_back(l); });
    Camera_Param a, b;
    screen->AddConfig(CfgParam::initWithName("dev-a", &a, 0, 3));
    screen->AddConfig(CfgParam::initWithName("dev-b", &b, 2, 1));
    screen->AddConfig(nullptr);
    EXPECT_EQ(screen->GetConfigParam("Camera.Param")->DevId(), "dev-a");
    EXPECT_EQ(screen->ReadsRegistered(), 1);
    EXPECT_EQ(screen->WritesRegistered(), 1);
    screen->RemoveAllConfig();
    screen->AddConfig(CfgParam::initWithName("dev-b", &b, 2, 1));
    EXPECT_EQ(screen->ReadsRegistered(), 2);

    // Data-less success: only the code changes, no hook.
    SWndMsg none{0, EMSG_DEV_GET_CONFIG_JSON, 1, 0, 7, "Camera.Param", nullptr, 0, nullptr};
    screen->OnKivSDKResult(&none);
    EXPECT_TRUE(screen->gets.empty());
    EXPECT_EQ(screen->GetConfigParam("Camera.Param")->TypeInfo(), 7);

    const char* text =
        R"({"Name": "Camera.Param.[2]", "PassWord": "hunter2", "Camera.Param.[2]": {"AeSensitivity": 9}})";
    SWndMsg ok{0, EMSG_DEV_GET_CONFIG_JSON, 0, 0, 0, "Camera.Param", text, 0, nullptr};
    screen->OnKivSDKResult(&ok);
    auto p = screen->GetConfigParam("Camera.Param");
    EXPECT_EQ(*p->CfgTmp(),
              R"({"Name": "Camera.Param", "PassWord": "hunter2", "Camera.Param": {"AeSensitivity": 9}})");
    EXPECT_EQ(b.AeSensitivity.ToInt(), 9);
    EXPECT_TRUE(screen->inits.empty()) << "a result of 0 does not build bindings";
    ok.param1 = 1;
    screen->OnKivSDKResult(&ok);
    EXPECT_EQ(screen->inits, std::vector<std::string>{"Camera.Param"});
    EXPECT_TRUE(screen->CanSave());
    SetAppLogSink(nullptr);
    bool logged = false;
    for (auto& l : lines) {
        EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
        logged = logged || l.rfind("msg->pObject =", 0) == 0;
    }
    EXPECT_TRUE(logged);
}
