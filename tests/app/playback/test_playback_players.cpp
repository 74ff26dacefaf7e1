// The two remote playback screens' players without a device: what each
// shows on the play and sound buttons and the busy indicator for the
// player's answers, which answers are another player's, and what no player
// (none yet, or stopped) refuses. The screens' tests play against the
// emulated device.
#include <gtest/gtest.h>

#include <string>

#include "api_test_util.h"
#include "app/playback/RemoteVCPlayer.h"
#include "app/playback/RemoteViewPlayer.h"
#include "app/shell/common/AppContext.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr const char* kPlaying = "player_play_btn_pre.png";
constexpr const char* kPaused = "player_play_btn_nor.png";

SWndMsg Answer(int id, int result, int sender = 0) {
    return SWndMsg{sender, id, result, 0, 0, "", nullptr, 0, nullptr};
}

class PlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        video = DisplayView::initWithFrame({0, 64, kScreenWidth, 180});
        tools.Build(owner, parent, {0, 244, kScreenWidth, PlaybackToolBar::kHeight}, *video, true,
                    PlaybackToolBar::Look{}, {});
    }
    bool Busy() const { return video->Spinner()->IsAnimating(); }

    api_test::PlatformScope main;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    View parent{Rect{0, 0, kScreenWidth, kScreenHeight}};
    std::shared_ptr<DisplayView> video;
    PlaybackToolBar tools;
    AppContext launch;
    PlaybackRecorder recorder{launch, tools};
};

// The sports camera's player: each answer's state, its play picture and
// the busy indicator (busy only while opening).
TEST_F(PlayersTest, SportsPlayerStatesOnAnswers) {
    RemoteVCPlayer p(tools, recorder);
    p.Attach(video);
    EXPECT_FALSE(p.HasPlayer());
    struct {
        int id, result, state;
        const char* image;
    } const cases[] = {
        {EMSG_PAUSE_PLAY, 0, RemoteVCPlayer::kPaused, kPaused},
        {EMSG_PAUSE_PLAY, 1, RemoteVCPlayer::kPlaying, kPlaying},
        {EMSG_START_PLAY, -1, RemoteVCPlayer::kStopped, kPlaying},
        {EMSG_ON_BUFFER_END, 0, RemoteVCPlayer::kPlaying, kPlaying},
        {EMSG_ON_SEEK_TO_TIME, 0, RemoteVCPlayer::kPlaying, kPlaying},  // a seek that worked changes nothing
        {EMSG_ON_SEEK_TO_TIME, -1, RemoteVCPlayer::kStopped, kPlaying},
        {EMSG_START_PLAY, 0, RemoteVCPlayer::kStopped, kPlaying},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(p.OnResult(owner, Answer(c.id, c.result)));
        EXPECT_EQ(p.Status(), c.state) << c.id << " " << c.result;
        EXPECT_EQ(tools.Play().CurrentImage(), c.image) << c.id << " " << c.result;
        EXPECT_EQ(tools.FullScreenPlay().CurrentImage(), c.image);
    }
    p.SetState(RemoteVCPlayer::kOpening);
    EXPECT_TRUE(Busy());
    p.OnResult(owner, Answer(EMSG_ON_BUFFER_END, 0));
    EXPECT_FALSE(Busy());
    EXPECT_FALSE(p.OnResult(owner, Answer(EMSG_ON_PLAY_INFO, 0))) << "the screen's";
    EXPECT_FALSE(p.OnResult(owner, Answer(EMSG_ON_PLAY_END, 0))) << "the screen's";
    // Without a player pausing changes nothing; a stop leaves the state
    // stopped and the handle -1, which a return from a cover forgets.
    p.Pause(1);
    EXPECT_EQ(p.Status(), RemoteVCPlayer::kPlaying);
    p.Stop();
    EXPECT_EQ(p.Handle(), -1);
    EXPECT_EQ(p.Status(), RemoteVCPlayer::kStopped);
    EXPECT_FALSE(p.HasPlayer());
    p.ForgetStop();
    EXPECT_EQ(p.Status(), RemoteVCPlayer::kNone);
}

// Another player's answers (a replaced one) are told apart by their sender;
// answers that name no player are the screen's.
TEST_F(PlayersTest, AnswersOfOtherPlayers) {
    RemoteVCPlayer sports(tools, recorder);
    RemoteViewPlayer remote(tools, recorder);
    struct {
        int id, sender;
        bool sportsOther, remoteOther;
    } const cases[] = {
        {EMSG_START_PLAY, 7, true, false},  // the remote player has none: not told apart
        {EMSG_START_PLAY, 0, false, false},     {EMSG_ON_PLAY_END, 7, true, false},
        {EMSG_ON_SEEK_TO_TIME, 7, true, false}, {EMSG_ON_BUFFER_END, 7, true, false},
        {EMSG_ON_PLAY_INFO, 7, true, false},    {EMSG_DEV_FIND_FILE, 7, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sports.FromOtherPlayer(Answer(c.id, 0, c.sender)), c.sportsOther) << c.id;
        EXPECT_EQ(remote.FromOtherPlayer(Answer(c.id, 0, c.sender)), c.remoteOther) << c.id;
    }
}

// The sports camera's sound buttons: on shows both selected; off shows the
// bar's normal and the full-screen bar's disabled picture, or its normal one
// when turned off there; the record list mutes the bar.
TEST_F(PlayersTest, SportsPlayerSoundButtons) {
    RemoteVCPlayer p(tools, recorder);
    p.Attach(video);
    p.ToggleSound();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_selected.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_selected.png");
    p.ToggleSound();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_normal.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_disable_normal.png");
    p.ToggleFullScreenSound();
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_selected.png");
    p.ToggleFullScreenSound();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_normal.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_normal.png");
    p.ToggleSound();
    p.Mute();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_normal.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_selected.png")
        << "the full-screen bar keeps its own";
}

// The remote screen's player: the start's and the pause's answers set the
// state and the play pictures (a pause answer other than 1 or 2 leaves
// them); recording needs a playing player; a cover ends a playing player
// for the return, and after leaving no player starts.
TEST_F(PlayersTest, RemotePlayerStatesCoverAndLeave) {
    RemoteViewPlayer p(tools, recorder);
    p.Attach(video);
    video->Spinner()->StartAnimating();
    struct {
        int id, result, state;
        const char* image;
        bool busy;
    } const cases[] = {
        {EMSG_START_PLAY, -1, RemoteViewPlayer::kPausedOrFailed, kPaused, true},
        {EMSG_START_PLAY, 0, RemoteViewPlayer::kPlaying, kPlaying, false},
        {EMSG_PAUSE_PLAY, 2, RemoteViewPlayer::kPausedOrFailed, kPaused, false},
        {EMSG_PAUSE_PLAY, 0, RemoteViewPlayer::kPausedOrFailed, kPaused, false},
        {EMSG_PAUSE_PLAY, 1, RemoteViewPlayer::kPlaying, kPlaying, false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(p.OnResult(owner, Answer(c.id, c.result)));
        EXPECT_EQ(p.Status(), c.state) << c.id << " " << c.result;
        EXPECT_EQ(tools.Play().CurrentImage(), c.image) << c.id << " " << c.result;
        EXPECT_EQ(Busy(), c.busy) << c.id << " " << c.result;
    }
    EXPECT_FALSE(p.OnResult(owner, Answer(EMSG_ON_PLAY_INFO, 0))) << "the screen's";

    p.OnResult(owner, Answer(EMSG_PAUSE_PLAY, 2));
    EXPECT_EQ(p.Record(), "");
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    ProgressHud::Shared().Dismiss();
    p.StopForCover();
    EXPECT_EQ(p.Status(), RemoteViewPlayer::kPausedOrFailed) << "only a playing player stops for a cover";
    p.OnResult(owner, Answer(EMSG_PAUSE_PLAY, 1));
    p.StopForCover();
    EXPECT_EQ(p.Status(), RemoteViewPlayer::kCovered);
    EXPECT_EQ(p.Handle(), 0);
    p.ForgetCover();
    EXPECT_EQ(p.Status(), RemoteViewPlayer::kIdle);

    p.Leave();
    EXPECT_EQ(p.Handle(), -1);
    p.PlayByTime(1, "dev", D264_AVI_FINDINFO{}, 100);
    p.PlayCloud(1, PlaybackSource{}, 100);
    EXPECT_EQ(p.Handle(), -1) << "no player after leaving";
    EXPECT_EQ(p.StartTime(), 0);
}

// The remote screen's sound: on and off show on both bars alike; the record
// list mutes the bar.
TEST_F(PlayersTest, RemotePlayerSoundButtons) {
    RemoteViewPlayer p(tools, recorder);
    p.Attach(video);
    p.ToggleSound();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_selected.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_selected.png");
    p.ToggleSound();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_disable_normal.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_disable_normal.png");
    p.ToggleSound();
    p.Mute();
    EXPECT_EQ(tools.Sound().CurrentImage(), "audio_normal.png");
    EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_selected.png");
}

}  // namespace
