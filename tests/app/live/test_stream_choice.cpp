// The live view's stream button and chooser on their own, with a finger on
// the chooser's segments: which choices restart the player on which stream,
// which are refused (while buffering, "HD" off Wi-Fi, "Fluent" through DSS),
// the button's title, the "Strategy" setting, and the extra stream's
// encoding written only once read and never through DSS.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/live/LiveStreamChoice.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/Network.h"
#include "platform/Storage.h"
#include "support/AppWindow.h"
#include "support/ConfigAnswers.h"

using namespace platform;

namespace {

const char* kEncode =
    R"({"Name":"Simplify.Encode","Simplify.Encode":[{"ExtraFormat":{"AudioEnable":false,"Video":{"BitRate":256,
"Compression":"H.264","FPS":15,"GOP":2,"Quality":3,"Resolution":"CIF"}},"MainFormat":{"AudioEnable":true,
"Video":{"BitRate":1536,"Compression":"H.264","FPS":25,"GOP":2,"Quality":4,"Resolution":"1080P"}}}]})";

class StreamChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<support::AppWindow>(shared);
        SetNet("HomeNet", 5);
        button = std::make_shared<Button>(Rect{200, 300, 38, 38});
        app->Root().AddSubview(button);
        LiveStreamChoice::Hooks h;
        h.restart = [this](int stream) { restarts.push_back(stream); };
        h.buffering = [this] { return buffering; };
        h.choosing = [this] { choosing++; };
        h.resetPicture = [this] { resets++; };
        h.write = [this](const std::string& name) {
            Simplify_Encode* e = choice->Encode().GetAt(0);
            writes.push_back(name + " " + e->ExtraFormat.Video.Resolution.Value() + " " +
                             std::to_string(e->ExtraFormat.Video.FPS.Value()) + " " +
                             std::to_string(e->ExtraFormat.Video.BitRate.Value()));
        };
        choice = LiveStreamChoice::Make(std::move(h), button, app->Root(), {100, 200, 120, 30});
        // As the live screen hands its answered reads on.
        answers = std::make_unique<support::ConfigAnswers>(main.Clock(), [this](CfgParam* p) {
            if (p) choice->OnEncodeRead(*p);
        });
        Hold();
    }
    void TearDown() override {
        answers.reset();
        choice.reset();
        app.reset();
        main.RunUntilIdle();
    }
    void SetNet(const std::string& ssid, int dataNetworkType) {
        NetFacts f = NetworkFacts::Current().Get();
        f.ssid = ssid;
        f.dataNetworkType = dataNetworkType;
        NetworkFacts::Current().Reset(f);
    }
    // A finger on segment |index|, the button first showing the chooser.
    void Choose(int index) {
        auto c = choice->Chooser();
        if (c->Hidden()) button->Tap({1, 1});
        ASSERT_FALSE(c->Hidden());
        const Point w = c->ConvertToWindow(c->SegmentFrame(index).Center());
        DeliverTouch(TouchPhase::Began, {w});
        DeliverTouch(TouchPhase::Ended, {w});
    }
    // The live screen's reads: the stream choice's entry, and another
    // configuration read into the same record.
    void Hold() {
        for (const char* name : {"Simplify.Encode", "Camera.Param"})
            answers->Hold(std::make_shared<CfgParam>(name, "127.0.0.1", -1, &choice->Encode(), false, false));
    }
    // The device's encoding arrives (a read with a positive result).
    void Read() { ASSERT_TRUE(answers->AnswerRead("Simplify.Encode", 1, kEncode)); }
    std::string Title() const { return button->CurrentTitle(); }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<Button> button;
    std::shared_ptr<LiveStreamChoice> choice;
    std::unique_ptr<support::ConfigAnswers> answers;
    bool buffering = false;
    std::vector<int> restarts;
    std::vector<std::string> writes;
    int choosing = 0, resets = 0;
};

TEST_F(StreamChoiceTest, DefaultIsTheMainStreamAsHdOrTheExtraStreamAsSd) {
    choice->ChooseDefault(true);
    EXPECT_EQ(choice->Stream(), 0);
    EXPECT_EQ(Title(), "HD");
    EXPECT_EQ(choice->Chooser()->SelectedSegmentIndex(), LiveStreamChoice::kHD);
    EXPECT_EQ(choice->LastSelected(), LiveStreamChoice::kHD);
    choice->ChooseDefault(false);
    EXPECT_EQ(choice->Stream(), 1);
    EXPECT_EQ(Title(), "SD");
    EXPECT_EQ(choice->Chooser()->SelectedSegmentIndex(), LiveStreamChoice::kSD);
    EXPECT_EQ(choice->LastSelected(), LiveStreamChoice::kSD);
    EXPECT_TRUE(restarts.empty());
}

// The button shows and hides the chooser (in front of what was added
// after it), except on a device's hotspot.
TEST_F(StreamChoiceTest, ButtonTogglesTheChooserExceptOnAHotspot) {
    choice->ChooseDefault(false);
    auto cover = std::make_shared<View>(Rect{0, 0, 320, 480});
    app->Root().AddSubview(cover);
    button->Tap({1, 1});
    EXPECT_FALSE(choice->Chooser()->Hidden());
    EXPECT_EQ(app->Root().Subviews().back().get(), choice->Chooser().get());
    button->Tap({1, 1});
    EXPECT_TRUE(choice->Chooser()->Hidden());
    SetNet("IPC_cam01", 5);
    button->Tap({1, 1});
    EXPECT_TRUE(choice->Chooser()->Hidden());
}

// Choices from the extra stream: none while buffering; "Fluent" and "SD"
// stay on the extra stream and tune it once read; "HD" restarts on the main
// stream on Wi-Fi only, a refusal going back to the choice before; "SD" from
// the main stream restarts on the extra one. Through DSS "Fluent" is
// refused and nothing is written.
TEST_F(StreamChoiceTest, ChoicesRestartOnlyWhenTheStreamChangesAndTuneTheExtraStreamOnceRead) {
    choice->ChooseDefault(false);
    buffering = true;
    Choose(LiveStreamChoice::kHD);
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(Title(), "SD");
    EXPECT_TRUE(choice->Chooser()->Hidden());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(choosing, 0);

    buffering = false;
    SetNet("", 2);
    Choose(LiveStreamChoice::kFluent);  // not read yet: nothing written
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(Title(), "Fluent");
    EXPECT_EQ(choosing, 1);
    EXPECT_TRUE(writes.empty());

    Choose(LiveStreamChoice::kHD);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Poor_Network");
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(choice->Chooser()->SelectedSegmentIndex(), LiveStreamChoice::kSD);
    EXPECT_EQ(Title(), "SD");
    EXPECT_EQ(choice->Stream(), 1);

    SetNet("HomeNet", 5);
    Choose(LiveStreamChoice::kHD);
    EXPECT_EQ(restarts, std::vector<int>{0});
    EXPECT_EQ(choice->Stream(), 0);
    EXPECT_EQ(Title(), "HD");
    EXPECT_EQ(UserDefaults::Standard().IntegerForKey("Strategy"), 1);
    Read();  // on "HD" the read tunes nothing
    EXPECT_TRUE(writes.empty());

    Choose(LiveStreamChoice::kSD);
    EXPECT_EQ(restarts, (std::vector<int>{0, 1}));
    EXPECT_EQ(choice->Stream(), 1);
    EXPECT_EQ(UserDefaults::Standard().IntegerForKey("Strategy"), 0);
    Choose(LiveStreamChoice::kFluent);
    EXPECT_EQ(restarts, (std::vector<int>{0, 1}));
    // "SD": D1, half the main rate, 250; "Fluent": CIF, the main rate, 100.
    EXPECT_EQ(writes, (std::vector<std::string>{"Simplify.Encode D1 12 250", "Simplify.Encode CIF 25 100"}));

    choice->SetThroughDss(true);
    Choose(LiveStreamChoice::kSD);
    const int resetsBefore = resets;
    Choose(LiveStreamChoice::kFluent);
    EXPECT_EQ(choice->Chooser()->SelectedSegmentIndex(), LiveStreamChoice::kSD);
    EXPECT_EQ(Title(), "SD");
    EXPECT_EQ(resets, resetsBefore);
    EXPECT_EQ(writes.size(), 2u);
}

// A read while "SD" is chosen tunes the extra stream at once; a read that
// failed, or of another configuration, does not.
TEST_F(StreamChoiceTest, ReadTunesTheChosenExtraStream) {
    choice->ChooseDefault(false);
    ASSERT_TRUE(answers->AnswerRead("Camera.Param", 1, kEncode));
    ASSERT_TRUE(answers->AnswerRead("Simplify.Encode", -1, kEncode));
    EXPECT_TRUE(writes.empty());
    Read();
    EXPECT_EQ(writes, std::vector<std::string>{"Simplify.Encode D1 12 250"});
}

}  // namespace
