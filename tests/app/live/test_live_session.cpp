// The live session on its own, without an SDK (a talk start gives no
// handle, a picture size cannot be read): the pause's answer, the start's
// answer and a refused start's keyed message, the buffering indicator, the reconnection notice
// and the talk's answers and end, as the live view and the sports camera
// both rely on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/channel/LiveSession.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"
#include "support/AppWindow.h"

using namespace platform;

namespace {

class LiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<support::AppWindow>(shared);
        LiveSession::Hooks hooks;
        hooks.msgHandle = [] { return 42; };
        hooks.serial = [] { return std::string("127.0.0.1"); };
        hooks.showPaused = [this](bool paused) { shown.push_back(paused ? "paused" : "playing"); };
        hooks.video = [] { return nullptr; };
        hooks.bufferEnded = [this] { shown.push_back("buffered"); };
        hooks.talkEnded = [this] { shown.push_back("talk ended"); };
        hooks.showError = [](int code, const std::string& text, const std::optional<std::string>& message) {
            ShowError::getInstance().ShowNError(code, text.c_str(), message);
        };
        session = std::make_unique<LiveSession>(std::move(hooks));
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        session.reset();
        app.reset();
        main.RunUntilIdle();
    }
    bool Answer(int id, int param1 = 0) {
        SWndMsg m{};
        m.sender = -1;
        m.id = id;
        m.param1 = param1;
        m.szStr = "detail";
        return session->OnResult(&m);
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::unique_ptr<LiveSession> session;
    std::vector<std::string> shown;
};

// The pause's answer turns playing into paused and back, and says so;
// before a start and after leaving it changes nothing.
TEST_F(LiveSessionTest, PauseAnswerTurnsPlayingAndPaused) {
    struct Case {
        int before, after;
        const char* shown;  // null: nothing shown
    } cases[] = {{1, 2, "paused"}, {2, 1, "playing"}, {0, 0, nullptr}, {3, 3, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        shown.clear();
        ProgressHud::Shared().Show();
        session->SetPlayStatus(c.before);
        EXPECT_TRUE(Answer(EMSG_PAUSE_PLAY));
        EXPECT_EQ(session->PlayStatus(), c.after);
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
        EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    }
}

// A refused start stops the indicator's count and spinner; a code of the shared table shows
// its message, a failed play drops the indicator, any other code is left to
// the screen with the HUD shown.
TEST_F(LiveSessionTest, RefusedStartShowsTheTablesMessage) {
    struct Case {
        int code;
        const char* key;  // null: not the table's
    } cases[] = {{LiveStartCodes::kTimeout, "Timeout"},
                 {LiveStartCodes::kPlayFailed, "play video failed"},
                 {LiveStartCodes::kNotConnected, "not_connected"},
                 {LiveStartCodes::kPasswordNotValid, nullptr},
                 {-12345, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        session->SetProgress(ProgressView::Create({0, 0, 100, 20}));
        ASSERT_TRUE(session->Progress()->isVisible());
        auto progress = session->ProgressRef();
        EXPECT_EQ(session->ShowStartError(c.code, "detail"), c.key != nullptr);
        EXPECT_FALSE(progress->isVisible());
        // Kept for the next start, it spins no more.
        EXPECT_FALSE(progress->IsAnimating());
        EXPECT_EQ(session->Progress() == nullptr, c.code == LiveStartCodes::kPlayFailed);
        // The HUD stays for the screen's own decision; a message replaces it.
        EXPECT_EQ(ProgressHud::Shared().IsVisible(), c.key == nullptr);
        if (c.key) {
            ASSERT_TRUE(TopAlert());
            EXPECT_EQ(TopAlert()->Tag(), ShowError::kErrorAlertTag);
            EXPECT_EQ(TopAlert()->Message(), c.key);
        } else {
            EXPECT_FALSE(TopAlert());
        }
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
    }
}

// Buffering: the play information and buffering's begin stop nothing but
// the indicator (begin not even that); its end drops the indicator and
// tells the screen; a reconnection shows its notice; other answers are
// not the session's.
TEST_F(LiveSessionTest, BufferingAndReconnection) {
    session->SetProgress(ProgressView::Create({0, 0, 100, 20}));
    auto progress = session->ProgressRef();
    EXPECT_TRUE(Answer(EMSG_ON_BUFFER_BEGIN));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(Answer(EMSG_ON_PLAY_INFO));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(session->Progress(), progress.get());
    EXPECT_TRUE(Answer(EMSG_ON_BUFFER_END));
    EXPECT_EQ(session->Progress(), nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"buffered"});
    EXPECT_EQ(session->VideoWidth(), 0) << "no picture size without a player";
    EXPECT_TRUE(Answer(EMSG_ON_PLAY_RESTARTED));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Reconnect_success");
    EXPECT_FALSE(Answer(EMSG_SYS_CHANGEDEVINFO));
    EXPECT_FALSE(Answer(EMSG_ON_PLAY_DISCONNECT));
}

// The start's answer with the hooks the live view installs: a start taken
// plays and says whether it came through the DSS relay (whose hint shows
// over the video for its time); a wrong password goes to the screen with
// the HUD gone; a keyed code shows its message, any other the code's own.
// Without the password hook (the sports camera) a wrong password is an
// error like any other.
TEST_F(LiveSessionTest, StartAnswerPlaysOrTellsWhyNot) {
    auto video = OpenGLView::Create({0, 0, 320, 180}, 0);
    auto make = [&](bool passwordHook) {
        LiveSession::Hooks h;
        h.msgHandle = [] { return 42; };
        h.serial = [] { return std::string("127.0.0.1"); };
        h.showPaused = [](bool) {};
        h.video = [&] { return video.get(); };
        h.showError = [](int code, const std::string& text, const std::optional<std::string>& message) {
            ShowError::getInstance().ShowNError(code, text.c_str(), message);
        };
        h.dssHintMs = 2000;
        h.started = [this](bool dss) { shown.push_back(dss ? "started through DSS" : "started"); };
        if (passwordHook)
            h.passwordRefused = [this](LiveSession::PasswordRefusal when) {
                shown.push_back(when == LiveSession::PasswordRefusal::kAtStart ? "password at start"
                                                                               : "password while playing");
            };
        h.playFailed = [this] { shown.push_back("play failed"); };
        return std::make_unique<LiveSession>(std::move(h));
    };
    auto toasts = [&] {
        int n = 0;
        for (auto& v : video->Subviews())
            if (std::string(v->Kind()) == "Toast") n++;
        return n;
    };
    struct Case {
        bool passwordHook;
        int code, param3;
        const char* shown;  // null: nothing told
        int playStatus;
        const char* alert;  // null: none; "": the code's own message
    } cases[] = {{true, 0, LiveSession::kThroughDss, "started through DSS", 1, nullptr},
                 {true, 0, 2, "started", 1, nullptr},
                 {true, LiveStartCodes::kPasswordNotValid, 0, "password at start", 0, nullptr},
                 {false, LiveStartCodes::kPasswordNotValid, 0, nullptr, 0, ""},
                 {true, LiveStartCodes::kTimeout, 0, nullptr, 0, "Timeout"},
                 {true, -12345, 0, nullptr, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.passwordHook ? "" : " without the password hook"));
        shown.clear();
        auto s = make(c.passwordHook);
        s->SetProgress(ProgressView::Create({0, 0, 100, 20}));
        SWndMsg m{};
        m.sender = -1;
        m.id = EMSG_START_PLAY;
        m.param1 = c.code;
        m.param3 = c.param3;
        m.szStr = "detail";
        EXPECT_TRUE(s->OnResult(&m));
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
        EXPECT_EQ(s->PlayStatus(), c.playStatus);
        EXPECT_EQ(toasts(), c.param3 == LiveSession::kThroughDss ? 1 : 0);
        if (c.code != 0) {
            EXPECT_FALSE(s->Progress()->isVisible());
            EXPECT_FALSE(ProgressHud::Shared().IsVisible());
        }
        if (c.alert) {
            ASSERT_TRUE(TopAlert());
            EXPECT_EQ(TopAlert()->Tag(), ShowError::kErrorAlertTag);
            if (*c.alert)
                EXPECT_EQ(TopAlert()->Message(), c.alert);
            else
                EXPECT_NE(TopAlert()->Message(), "");
        } else {
            EXPECT_FALSE(TopAlert());
        }
        main.Clock().Advance(2001);
        EXPECT_EQ(toasts(), 0);
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
    }
    // The play information of a sender that is gone stops the indicator and
    // tells nothing, whatever its code.
    for (int code : {LiveStartCodes::kPasswordNotValid, -1}) {
        shown.clear();
        auto s = make(true);
        s->SetProgress(ProgressView::Create({0, 0, 100, 20}));
        SWndMsg m{};
        m.sender = -1;
        m.id = EMSG_ON_PLAY_INFO;
        m.param1 = code;
        EXPECT_TRUE(s->OnResult(&m));
        EXPECT_FALSE(s->Progress()->isVisible());
        EXPECT_EQ(shown, std::vector<std::string>{});
        EXPECT_FALSE(TopAlert());
    }
}

// The talk's answers: a refusal shows "start talk failure" and forgets the
// handle; an acceptance talks with the sound on; the stop ends both. The
// talk's end tells the screen, and only a quiet end clears state and sound.
TEST_F(LiveSessionTest, TalkAnswersAndEnd) {
    const LiveSession::Talk& talk = session->TalkState();
    session->TalkStarting(7);
    EXPECT_TRUE(Answer(EMSG_DEV_START_TALK, -11200));
    EXPECT_EQ(talk.handle, 0);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "start talk failure");
    EXPECT_TRUE(Answer(EMSG_DEV_START_TALK, 0));
    EXPECT_EQ(talk.status, 2);
    EXPECT_EQ(talk.voice, 1);
    EXPECT_TRUE(Answer(EMSG_DEV_STOP_TALK));
    EXPECT_EQ(talk.status, 0);
    EXPECT_EQ(talk.voice, 0);

    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        shown.clear();
        ASSERT_TRUE(Answer(EMSG_DEV_START_TALK, 0));
        ASSERT_EQ(talk.status, 2);
        ASSERT_EQ(talk.voice, 1);
        session->EndTalk(quiet);
        EXPECT_EQ(shown, std::vector<std::string>{"talk ended"});
        EXPECT_EQ(talk.handle, 0);
        EXPECT_EQ(talk.status, quiet ? 0 : 2);
        EXPECT_EQ(talk.voice, quiet ? 0 : 1);
    }
    // The sound toggle's on: without an SDK the talk gets no handle, the
    // sound is on all the same.
    session->StartSound();
    EXPECT_EQ(talk.handle, 0);
    EXPECT_EQ(talk.voice, 1);
}

}  // namespace
