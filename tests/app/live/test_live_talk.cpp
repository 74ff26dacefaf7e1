// The live view's sound and push-to-talk buttons on their own, without an
// SDK (a talk start gives no handle) and with the test's microphone: what
// the buttons show, the microphone sending while the talk button is held
// and half a second longer, a second press while the talk is being made,
// and the sound button's off ending the talk and dropping the recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/live/LiveTalk.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/Microphone.h"
#include "sdk/api/KivMsgIds.h"
#include "support/AppWindow.h"

using namespace platform;
using P = TouchPhase;

namespace {

class LiveTalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginShowControl::ResetForTests();
        Microphone::UsePushed();
        app = std::make_unique<support::AppWindow>(shared);
        talkButton = std::make_shared<Button>(Rect{110, 350, 100, 100});
        sound = std::make_shared<Button>(Rect{10, 300, 38, 38});
        app->Root().AddSubview(talkButton);
        app->Root().AddSubview(sound);
        LiveSession::Hooks h;
        h.msgHandle = [] { return 42; };
        h.serial = [] { return std::string("127.0.0.1"); };
        h.showPaused = [](bool) {};
        h.video = [] { return nullptr; };
        h.talkEnded = [this] {
            if (talk) talk->Ended();
        };
        h.showError = [](int code, const std::string& text, const std::optional<std::string>& message) {
            ShowError::getInstance().ShowNError(code, text.c_str(), message);
        };
        session = std::make_unique<LiveSession>(std::move(h));
        talk = LiveTalk::Make({[] { return 42; }, [] { return std::string("127.0.0.1"); }}, *session,
                              talkButton, sound);
    }
    void TearDown() override {
        talk.reset();
        session.reset();
        main.Clock().Advance(LiveTalk::kQuietAfterMs);
        app.reset();
        main.RunUntilIdle();
        Microphone::UseTone();
        LoginShowControl::ResetForTests();
    }
    Point Middle(View& v) { return v.ConvertToWindow(v.Bounds().Center()); }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<Button> talkButton, sound;
    std::unique_ptr<LiveSession> session;
    std::shared_ptr<LiveTalk> talk;
};

TEST_F(LiveTalkTest, HeldButtonSendsTheMicrophoneUntilHalfASecondAfterTheRelease) {
    const Point button = Middle(*talkButton);
    EXPECT_EQ(DeliverTouch(P::Began, {button}).how, "control");
    EXPECT_TRUE(talk->HasRecorder());
    EXPECT_TRUE(talk->Sending());
    EXPECT_EQ(session->TalkState().status, 1);
    EXPECT_EQ(session->TalkState().voice, 1);
    EXPECT_EQ(talkButton->CurrentImage(), "voice_mail_talk_selected(1).png");
    EXPECT_EQ(sound->CurrentImage(), "new_audio_disable_selected.png");
    EXPECT_EQ(Microphone::QueueThreads(), 1);

    // Taken away (lifted outside): a release all the same.
    DeliverTouch(P::Ended, {{0, 0}});
    EXPECT_EQ(talkButton->CurrentImage(), "voice_mail_talk_normal(1).png");
    EXPECT_EQ(sound->CurrentImage(), "new_audio_selected.png");
    main.Clock().Advance(LiveTalk::kQuietAfterMs - 1);
    EXPECT_TRUE(talk->Sending());
    main.Clock().Advance(1);
    EXPECT_FALSE(talk->Sending());
    EXPECT_EQ(session->TalkState().status, 0);
    EXPECT_TRUE(talk->HasRecorder());  // kept for the next press

    DeliverTouch(P::Began, {button});
    EXPECT_TRUE(talk->Sending());
    EXPECT_EQ(Microphone::QueueThreads(), 1);
    // While the talk is being made a second press changes nothing.
    sound->SetImage("marker.png");
    talkButton->SendActions(kTouchDown);
    EXPECT_EQ(sound->CurrentImage(), "marker.png");

    // Sound off while held: the talk ends quietly and the recorder goes.
    sound->Tap({1, 1});
    EXPECT_FALSE(talk->HasRecorder());
    EXPECT_EQ(Microphone::QueueThreads(), 0);
    EXPECT_EQ(session->TalkState().voice, 0);
    EXPECT_EQ(sound->CurrentImage(), "new_audio_disable_normal.png");
    DeliverTouch(P::Ended, {button});
    main.Clock().Advance(LiveTalk::kQuietAfterMs);
    EXPECT_EQ(session->TalkState().status, 0);

    // Sound on again.
    sound->Tap({1, 1});
    EXPECT_EQ(sound->CurrentImage(), "new_audio_selected.png");
}

// The release's end still comes after the part has gone.
TEST_F(LiveTalkTest, ReleaseEndOutlivesThePart) {
    const Point button = Middle(*talkButton);
    DeliverTouch(P::Began, {button});
    DeliverTouch(P::Ended, {button});
    talk.reset();
    EXPECT_EQ(Microphone::QueueThreads(), 0);
    main.Clock().Advance(LiveTalk::kQuietAfterMs);
    EXPECT_EQ(session->TalkState().status, 1);  // nothing of the part's is touched
}

}  // namespace
