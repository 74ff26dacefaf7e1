// The live view's recording and snapshots on their own, without an SDK:
// the buttons are tapped, and the live player's answers (its recording's
// start and stop, its snapshots) are handed to the part as the screen hands
// them on. The tip before the first use, the counter on the record button
// and the "recording..." label, short and failed stops, the movie and
// picture lists, presses ignored while a snapshot is taken, and the
// automatic snapshot's own list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/channel/MovieModal.h"
#include "app/live/LiveRecording.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "support/AppWindow.h"

using namespace platform;

namespace {

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginShowControl::ResetForTests();
        app = std::make_unique<support::AppWindow>(shared);
        UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
        record = std::make_shared<Button>(Rect{10, 300, 38, 38});
        record->SetImage("new_record_normal.png");
        snap = std::make_shared<Button>(Rect{60, 300, 38, 38});
        label = std::make_shared<Label>(Rect{10, 270, 120, 20}, "recording...");
        label->SetHidden(true);
        video = std::make_shared<View>(Rect{0, 80, 320, 240});
        flash = std::make_shared<ImageView>(Rect{0, 0, 10, 10}, "pictureCap.png");
        flash->SetAlpha(0);
        video->AddSubview(flash);
        for (auto v : std::vector<std::shared_ptr<View>>{video, record, snap, label})
            app->Root().AddSubview(v);
        View* host = &app->Root();
        part = LiveRecording::Make(context, {[] { return 7; }, [host] { return host; }},
                                   {record, snap, flash, video, label});
    }
    void TearDown() override {
        part.reset();
        app.reset();
        main.RunUntilIdle();
        LoginShowControl::ResetForTests();
    }
    // The player's answer |id| with |result|, the file |path| and |seq|.
    bool Answer(int id, int result, const char* path = "", int seq = 0) {
        SWndMsg m{};
        m.sender = 7;
        m.id = id;
        m.param1 = result;
        m.szStr = path;
        m.seq = seq;
        return part->OnResult(&m);
    }
    std::shared_ptr<MZ_PRPB_AlertView> Tip() {
        for (auto& sub : app->Root().Subviews())
            if (auto t = std::dynamic_pointer_cast<MZ_PRPB_AlertView>(sub)) return t;
        return nullptr;
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    AppContext context;  // the screen's
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<Button> record, snap;
    std::shared_ptr<Label> label;
    std::shared_ptr<View> video;
    std::shared_ptr<ImageView> flash;
    std::shared_ptr<LiveRecording> part;
};

// The tip comes before the first recording or snapshot until its box is
// ticked; its confirm goes on with what was pressed.
TEST_F(RecordingTest, TipFirstUntilTickedAway) {
    UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", false);
    record->Tap({1, 1});
    auto tip = Tip();
    ASSERT_TRUE(tip);
    View::RunDisplayPass();
    EXPECT_EQ(tip->myTitleStr(), std::optional<std::string>("Vital_Tip"));
    EXPECT_EQ(part->MoviePath(), "");
    tip->btnIfOpenClicked();
    tip->btnConfirmClicked();
    EXPECT_TRUE(UserDefaults::Standard().BoolForKey("MZ_SHOW_TIPS_CLOSED"));
    EXPECT_NE(part->MoviePath().find("/Documents/RecordMp4/"), std::string::npos) << part->MoviePath();
    EXPECT_EQ(part->MoviePath().substr(part->MoviePath().size() - 4), ".mp4");
    main.RunUntilIdle();
    EXPECT_FALSE(Tip());
    snap->Tap({1, 1});
    EXPECT_FALSE(Tip());
    EXPECT_TRUE(part->Capturing());
}

// The counter starts at "0'" with the player's start and ticks each
// second, and the "recording..." label shows while the recording runs; a
// stop before the fourth tick is refused, a failed one keeps the recording;
// the stop lists the movie, ends the counter and hides the label. A refused
// start starts nothing.
TEST_F(RecordingTest, CounterShortAndFailedStopsAndTheMovieList) {
    context.Marks().setCaptureType(0);
    EXPECT_TRUE(Answer(EMSG_START_RECORD, -1));
    EXPECT_FALSE(part->Recording());
    EXPECT_TRUE(label->Hidden());
    record->Tap({1, 1});
    EXPECT_TRUE(Answer(EMSG_START_RECORD, 0));
    EXPECT_TRUE(part->Recording());
    EXPECT_FALSE(label->Hidden());
    EXPECT_EQ(record->CurrentTitle(), "0'");
    EXPECT_EQ(record->TitleFont().size, 16);
    EXPECT_EQ(record->CurrentBackgroundImage(), "composer_cut.png");
    main.Clock().Advance(1000);
    EXPECT_EQ(record->CurrentTitle(), "1'");
    record->Tap({1, 1});
    EXPECT_EQ(ProgressHud::Shared().Status(), "Shorter than 5 seconds of video,will not be able to play");
    EXPECT_TRUE(Answer(EMSG_STOP_RECORD, -1));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record Error");
    EXPECT_TRUE(part->Recording());
    EXPECT_FALSE(label->Hidden());
    main.Clock().Advance(2000);
    EXPECT_EQ(part->Ticks(), 4);
    EXPECT_EQ(record->CurrentTitle(), "3'");
    const std::string movie = part->MoviePath();
    EXPECT_TRUE(Answer(EMSG_STOP_RECORD, 0, movie.c_str()));
    EXPECT_FALSE(part->Recording());
    EXPECT_TRUE(label->Hidden());
    EXPECT_EQ(part->Ticks(), 0);
    EXPECT_EQ(record->CurrentTitle(), "");
    EXPECT_EQ(record->CurrentImage(), "new_record_normal.png");
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record_success");
    EXPECT_EQ(context.Marks().getPictureOrVideoCapture(), 1);
    EXPECT_EQ(MovieModal::ReadPathList(DealInternet::movieFilePath()), std::vector<std::string>{movie});
    main.Clock().Advance(5000);
    EXPECT_EQ(record->CurrentTitle(), "");
}

// Leaving while recording ends the counter.
TEST_F(RecordingTest, StopEndsTheCounter) {
    record->Tap({1, 1});
    Answer(EMSG_START_RECORD, 0);
    main.Clock().Advance(1000);
    part->Stop();
    main.Clock().Advance(3000);
    EXPECT_EQ(part->Ticks(), 2);
    EXPECT_EQ(record->CurrentTitle(), "1'");
}

// A snapshot flashes the picture; presses are ignored until 0.3 s after it
// was taken, or until it failed. The automatic snapshot goes to its own list.
TEST_F(RecordingTest, SnapshotsListThePictureAndIgnorePressesInBetween) {
    snap->Tap({1, 1});
    EXPECT_TRUE(part->Capturing());
    EXPECT_EQ(flash->Alpha(), 0.5);
    EXPECT_EQ(flash->Frame().width, video->Bounds().width);
    main.Clock().Advance(400);
    EXPECT_EQ(flash->Alpha(), 0);
    EXPECT_TRUE(Answer(EMSG_SNAP_IMAGE, 0, "/pictures/one.jpg"));
    EXPECT_EQ(ProgressHud::Shared().Status(), "capture_success");
    EXPECT_EQ(MovieModal::ReadPathList(MovieModal::PictureListFile()),
              std::vector<std::string>{"/pictures/one.jpg"});
    EXPECT_TRUE(part->Capturing());
    main.Clock().Advance(299);
    EXPECT_TRUE(part->Capturing());
    main.Clock().Advance(1);
    EXPECT_FALSE(part->Capturing());

    snap->Tap({1, 1});
    EXPECT_TRUE(Answer(EMSG_SNAP_IMAGE, -1));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Catch_image_failed");
    EXPECT_FALSE(part->Capturing());

    const std::string snapList = DealInternet::getAutoSnapPath() + "/snap.plist";
    EXPECT_TRUE(Answer(EMSG_SNAP_IMAGE, 0, "/auto/127.0.0.1.jpg", LiveRecording::kAutoSnapSeq));
    EXPECT_EQ(MovieModal::ReadPathList(snapList), std::vector<std::string>{"/auto/127.0.0.1.jpg"});
    EXPECT_EQ(MovieModal::ReadPathList(MovieModal::PictureListFile()).size(), 1u);
    EXPECT_FALSE(Answer(EMSG_START_PLAY, 0));
}

}  // namespace
