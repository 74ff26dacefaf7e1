// The sports camera's status model on its own: the configuration answers it
// shows (card, recording mode, abilities, picture switches), the writes a
// tap on a tool bar switch makes, the full-card question, the operation-mode
// report it keeps and the extra stream's encoding. Its configuration entries
// are this test's: an answer is the entry's record parsed from the camera's
// text, a write is the record's text at the time it is asked for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SharedDouble.h"
#include "ViewTree.h"
#include "api_test_util.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/GUI.h"
#include "app/sports/SportsCameraStatus.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "support/AppWindow.h"
#include "support/ConfigAnswers.h"

using namespace platform;

namespace {

class SportsCameraStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        shared.setPushSerial("192.168.10.1");
        app = std::make_unique<support::AppWindow>(shared);
        SportsCameraStatus::Hooks hooks;
        hooks.addConfig = [this](std::shared_ptr<CfgParam> p) {
            entries[p->Name()] = p;
            answers->Hold(p);
        };
        hooks.getConfig = [this](const std::string& name) {
            reads.push_back(name);
            return 1;
        };
        hooks.setConfig = [this](const std::string& name) {
            auto it = entries.find(name);
            std::string text = it != entries.end() ? it->second->Cfg()->ToString() : "?";
            std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; });
            writes.push_back(name + " " + text);
            return 1;
        };
        hooks.msgHandle = [] { return 42; };
        hooks.slowMotionAbility = [this](bool q) { quarter = q; };
        hooks.streamChoice = [this] { return choice; };
        hooks.playStream = [this](int s) { played.push_back(s); };
        // As the camera screen hands its answered reads on.
        answers = std::make_unique<support::ConfigAnswers>(main.Clock(), [this](CfgParam* p) {
            if (status) status->OnGetConfig(p);
        });
        status = std::make_shared<SportsCameraStatus>(context, std::move(hooks));
        View& v = app->Root();
        status->BuildStatusRow(v);
        tool = std::make_shared<View>(Rect{0, 200, kScreenWidth, 50});
        v.AddSubview(tool);
        status->BuildSwitches(tool);
    }
    void TearDown() override {
        answers.reset();
        status.reset();
        app.reset();
        main.RunUntilIdle();
    }
    // The camera's answer |json| (the entry's member) to the read of
    // entry |name|, registered by the model (General.General through a
    // storage answer, the rest here as a stream start would).
    void Answer(const std::string& name, const std::string& json, int result = 1) {
        if (!entries.count(name)) Register(name);
        ASSERT_TRUE(entries.count(name)) << name;
        const std::string text = R"({"Name":")" + name + R"(",")" + name + R"(":)" + json + "}";
        ASSERT_TRUE(answers->AnswerRead(name, result, text)) << text;
    }
    void Register(const std::string& name) {
        if (name == "Simplify.Encode") {
            status->ReadEncode();
            return;
        }
        ASSERT_TRUE(name == "Camera.Param" || name == "Camera.ParamEx" || name == "SystemFunction" ||
                    name == "StorageInfo")
            << name;
        ASSERT_TRUE(entries.count(name)) << "register with a stream start first";
    }
    Label* CardLabel() {
        return dynamic_cast<Label*>(view_tree::Find(app->Root(), [](const View& v) {
            auto* l = dynamic_cast<const Label*>(&v);
            return l && l->Frame().x == 145;
        }));
    }
    ImageView* Icon(const std::string& image) { return view_tree::FindImage(app->Root(), image); }
    // A finger on the tool bar's button |tag|: it takes the tap.
    void TapTag(int tag) {
        View* b = view_tree::FindTag(*tool, tag);
        ASSERT_TRUE(b) << tag;
        EXPECT_EQ(view_tree::Tap(*b).taker.get(), b) << tag;
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<View> tool;
    AppContext context;  // the screen's
    std::shared_ptr<SportsCameraStatus> status;
    std::map<std::string, std::shared_ptr<CfgParam>> entries;
    std::unique_ptr<support::ConfigAnswers> answers;
    std::vector<std::string> reads, writes;
    std::vector<int> played;
    bool quarter = true;
    int choice = 1;
};

// The entries of a stream start registered and read.
class SportsCameraStatusStarted : public SportsCameraStatusTest {
protected:
    void SetUp() override {
        SportsCameraStatusTest::SetUp();
        status->ReadEntries();
        ASSERT_EQ(reads, (std::vector<std::string>{"Camera.ParamEx", "Camera.Param", "SystemFunction",
                                                   "StorageInfo"}));
        reads.clear();
    }
};

// The card: no memory device, free space, and the recording mode read
// that follows a card; "StopRecord" on a full card asks to record over the
// oldest files, and "OK" pressed twice writes "OverWrite" "1" once.
TEST_F(SportsCameraStatusStarted, CardAndTheFullCardQuestion) {
    auto storage = [](const char* remain) {
        return std::string(R"([{"PartNumber":1,"Partition":[{"RemainSpace":")") + remain +
               R"(","TotalSpace":"0x0000EE4B"}],"PlysicalNo":0}])";
    };
    struct Case {
        std::string storage;
        const char* mode;  // the recording mode's answer, when read
        std::string label;
        const char* icon;
        bool question;
    } cases[] = {
        {"[]", nullptr, GUI::GUI_TS("No_SD_card"), "sd.png", false},
        {storage("0x00000800"), "OverWrite", GUI::GUI_TS("over_write"), "loop_video.png", false},
        {storage("0x00000800"), "StopRecord", GUI::GUI_TS("idle") + "2.00G", "sd.png", false},
        {storage("0x00000000"), "StopRecord", GUI::GUI_TS("Disk_space_full"), "sd.png", true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        reads.clear();
        Answer("StorageInfo", c.storage);
        EXPECT_EQ(reads, c.mode ? std::vector<std::string>{"General.General"} : std::vector<std::string>{});
        if (c.mode) Answer("General.General", std::string(R"({"OverWrite":")") + c.mode + R"("})");
        EXPECT_EQ(CardLabel()->Text(), c.label);
        EXPECT_TRUE(Icon(c.icon));
        EXPECT_EQ(TopAlert() != nullptr, c.question);
        if (!c.question) continue;
        auto a = TopAlert();
        EXPECT_EQ(a->Tag(), SportsCameraStatus::kCardFullAlertTag);
        writes.clear();
        a->PressButton(1);
        a->PressButton(1);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_NE(writes[0].find(R"("OverWrite":"1")"), std::string::npos) << writes[0];
        SWndMsg m{};
        m.param1 = 0;
        status->OnOverWriteWritten(&m);
        EXPECT_EQ(CardLabel()->Text(), GUI::GUI_TS("over_write"));
        EXPECT_TRUE(Icon("loop_video.png"));
    }
}

// The abilities choose the light switch or WDR and the slow-motion wheel;
// a tap on a switch writes the opposite of what the camera reported and
// shows it; while the tool bar is hidden a press writes nothing.
TEST_F(SportsCameraStatusStarted, SwitchesWriteWhatATapChanges) {
    Answer("SystemFunction", R"({"OtherFunction":{"SupportLowLuxMode":true,"SupportSlowMotion":false}})");
    EXPECT_FALSE(quarter);
    EXPECT_FALSE(view_tree::FindTag(*tool, SportsCameraStatus::kLightTag)->Hidden());
    EXPECT_TRUE(view_tree::FindTag(*tool, SportsCameraStatus::kWdrTag)->Hidden());
    Answer("Camera.Param",
           R"({"BLCMode":"0x00000000","PictureFlip":"0x00000001","PictureMirror":"0x00000001"})");
    Answer("Camera.ParamEx", R"({"Dis":0,"LowLuxMode":0})");
    EXPECT_TRUE(Icon("flip_down.png"));
    EXPECT_TRUE(Icon("brightness.png"));
    EXPECT_TRUE(Icon("light_unopen.png"));
    struct Case {
        int tag;
        std::vector<std::string> written;  // members of the write
        const char* icon;
    } cases[] = {
        {SportsCameraStatus::kFlipTag, {R"("PictureFlip":"0x0")", R"("PictureMirror":"0x0")"}, "flip_up.png"},
        {SportsCameraStatus::kBacklightTag, {R"("BLCMode":"0x1")"}, "brightness_on.png"},
        {SportsCameraStatus::kStabiliserTag, {R"("Dis":1)"}, "swipe_on.png"},
        {SportsCameraStatus::kLightTag, {R"("LowLuxMode":1)"}, "light_open.png"},
        {SportsCameraStatus::kFlipTag,
         {R"("PictureFlip":"0x1")", R"("PictureMirror":"0x1")"},
         "flip_down.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        writes.clear();
        TapTag(c.tag);
        ASSERT_EQ(writes.size(), 1u);
        for (const auto& m : c.written) EXPECT_NE(writes[0].find(m), std::string::npos) << writes[0];
        EXPECT_TRUE(Icon(c.icon));
    }
    tool->SetHidden(true);
    writes.clear();
    for (int tag : {101, 102, 103, 104, 105}) view_tree::Press(view_tree::FindTag(*tool, tag));
    EXPECT_TRUE(writes.empty());
}

// The operation-mode report: only with Ret 100 and its object; an absent
// OpValue keeps the last one while a function runs and is 0 when a
// recording stopped.
TEST_F(SportsCameraStatusTest, OperationModeReports) {
    struct Case {
        const char* json;
        bool taken;
        int mode, value;
        bool running;
    } cases[] = {
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":2,"OpStatus":1,"OpValue":3}})", true, 2, 3, true},
        {R"({"Ret":103,"NetWork.OperationMode":{"OpMode":1,"OpStatus":1,"OpValue":1}})", false, 0, 0, false},
        {R"({"Ret":100})", false, 0, 0, false},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":3,"OpStatus":1}})", true, 3, 3, true},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":1,"OpStatus":0}})", true, 1, 0, false},
        {"not json", false, 0, 0, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        auto m = status->OnOperationMode(c.json);
        ASSERT_EQ(m.has_value(), c.taken);
        if (!m) continue;
        EXPECT_EQ(m->opMode, c.mode);
        EXPECT_EQ(m->opValue, c.value);
        EXPECT_EQ(m->opStatus, c.running);
    }
}

// The extra stream follows the stream choice once the encoding is read
// (main stream 25 fps): fluent CIF, standard D1 at half the rate, HD plays
// the main stream and writes nothing.
TEST_F(SportsCameraStatusTest, ExtraStreamByTheStreamChoice) {
    const std::string encode =
        R"([{"MainFormat":{"Video":{"FPS":25,"GOP":2,"Resolution":"1080P","BitRate":4096}},)"
        R"("ExtraFormat":{"Video":{"FPS":25,"Resolution":"HD1","BitRate":1024}}}])";
    struct Case {
        int choice;
        std::vector<std::string> written;
        std::vector<int> played;
    } cases[] = {
        {1, {R"("Resolution":"D1")", R"("FPS":12)", R"("BitRate":250)"}, {}},
        {0, {R"("Resolution":"CIF")", R"("FPS":25)", R"("BitRate":100)"}, {}},
        {2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        choice = c.choice;
        writes.clear();
        Answer("Simplify.Encode", encode);
        ASSERT_EQ(writes.size(), c.written.empty() ? 0u : 1u);
        for (const auto& m : c.written) EXPECT_NE(writes[0].find(m), std::string::npos) << writes[0];
    }
    // The choice of HD made afterwards plays the main stream.
    choice = 2;
    writes.clear();
    status->setConfigWithSelectedIndex();
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(played, std::vector<int>{0});
}

}  // namespace
