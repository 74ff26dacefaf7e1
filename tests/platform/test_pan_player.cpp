// Pan gestures over touch paths, and the clip player's time on the manual
// clock against clips made by the ffmpeg tool (durations, seeks, the end
// notification, files it cannot read).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/AvPlayer.h"
#include "platform/Controllers.h"
#include "platform/Notifications.h"
#include "platform/Pan.h"
#include "tests/platform/PlatformFixture.h"

extern char** environ;

using namespace platform;
using platform_test::PlatformTest;
using Strings = std::vector<std::string>;

namespace {

bool Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PanView : public PanGestureView<View> {
public:
    using PanGestureView::PanGestureView;
    void Tap(Point) override { taps++; }
    int taps = 0;
};

class PanPlayerTest : public PlatformTest {
protected:
    void ShowWindow() {
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        vc_ = std::make_shared<ViewController>();
        window_->SetRootViewController(vc_);
        window_->MakeKeyAndVisible();
    }
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> vc_;
};

TEST_F(PanPlayerTest, APanBeginsAtTheFirstMoveAndAStillTouchIsATap) {
    ShowWindow();
    auto holder = std::make_shared<View>(Rect{0, 100, 320, 100});
    auto v = std::make_shared<PanView>(Rect{50, 10, 40, 40});  // window (50..90, 110..150)
    holder->AddSubview(v);
    vc_->GetView()->AddSubview(holder);
    Strings seen;
    auto pan = std::make_shared<PanGestureRecognizer>([&](PanGestureRecognizer& r) {
        const Point loc = r.LocationInView(*v), tr = r.TranslationInView(*holder);
        seen.push_back(std::string(GestureStateName(r.State())) + " " + std::to_string(int(loc.x)) + "," +
                       std::to_string(int(loc.y)) + " " + std::to_string(int(tr.x)) + "," +
                       std::to_string(int(tr.y)));
    });
    v->AddPanGesture(pan);
    EXPECT_EQ(pan->GetView(), v.get());

    EXPECT_EQ(DeliverTouchPath({{60, 120}, {60, 120}, {70, 125}, {100, 130}, {100, 130}}), v.get());
    EXPECT_EQ(seen, (Strings{"began 20,15 10,5", "changed 50,20 40,10", "ended 50,20 40,10"}));
    EXPECT_EQ(v->taps, 0);
    EXPECT_EQ(pan->History(),
              (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));

    // A finger that lifts where it touched down makes no pan, only a tap.
    seen.clear();
    EXPECT_EQ(DeliverTouchPath({{60, 120}}), v.get());
    EXPECT_EQ(DeliverTouchPath({{60, 120}, {60, 120}}), v.get());
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(pan->History().empty());
    EXPECT_EQ(v->taps, 2);

    // A lift away from the last move reports that place before the end.
    EXPECT_EQ(DeliverTouchPath({{60, 120}, {65, 120}, {80, 120}}), v.get());
    EXPECT_EQ(seen, (Strings{"began 15,10 5,0", "changed 30,10 20,0", "ended 30,10 20,0"}));

    // Cancelled mid-way: the action hears it; a later move does nothing.
    seen.clear();
    pan->TouchBegan({60, 120});
    pan->TouchMoved({61, 120});
    pan->TouchCancelled();
    pan->TouchMoved({70, 120});
    EXPECT_EQ(seen, (Strings{"began 11,10 1,0", "cancelled 11,10 1,0"}));

    // The recogniser outlives its view without pointing at it.
    v->RemoveFromSuperview();
    v.reset();
    EXPECT_EQ(pan->GetView(), nullptr);
}

TEST_F(PanPlayerTest, ThePlayerTimeRunsOnTheClockAndTheEndIsPostedOnce) {
    const std::string clip = dir_.File("c.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2.5", "-pix_fmt",
                        "yuv420p", "-c:v", "libx264", clip}));
    auto item = std::make_shared<AvPlayerItem>(clip);
    ASSERT_TRUE(item->Duration().IsValid());
    EXPECT_NEAR(item->Duration().Seconds(), 2.5, 0.05);
    auto player = AvPlayer::WithItem(item);
    int ends = 0;
    std::shared_ptr<AvPlayerItem> endedItem;
    int owner = 0;
    NotificationCenter::Default().AddObserver(
        &owner, kAVPlayerItemDidPlayToEndTimeNotification, [&](const Notification& n) {
            ends++;
            endedItem = std::any_cast<std::shared_ptr<AvPlayerItem>>(n.object);
        });
    EXPECT_EQ(player->CurrentTime().value, 0);
    Clock().Advance(1000);
    EXPECT_EQ(player->CurrentTime().value, 0) << "paused until played";
    player->Play();
    EXPECT_EQ(player->Rate(), 1);
    Clock().Advance(700);
    EXPECT_EQ(player->CurrentTime().value, 700);
    EXPECT_EQ(player->CurrentTime().timescale, AvPlayer::kTimeScale);
    player->Pause();
    Clock().Advance(5000);
    EXPECT_EQ(player->CurrentTime().value, 700);
    EXPECT_EQ(ends, 0);

    // Seeks clamp into the clip; playing goes on from where it lands.
    player->SeekToTime(MediaTime::WithSeconds(-3, 600));
    EXPECT_EQ(player->CurrentTime().value, 0);
    player->SeekToTime(MediaTime::WithSeconds(2.0, 600));
    EXPECT_EQ(player->CurrentTime().value, 2000);
    player->SeekToTime(MediaTime{});  // invalid: ignored
    EXPECT_EQ(player->CurrentTime().value, 2000);
    player->Play();
    Clock().Advance(300);
    player->SeekToTime(MediaTime::WithSeconds(1.0, 1000));  // the end moves away again
    Clock().Advance(1000);
    EXPECT_EQ(ends, 0);
    Clock().Advance(600);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(endedItem, item);
    Clock().Advance(5000);
    EXPECT_EQ(ends, 1) << "one notification per run to the end";
    EXPECT_NEAR(player->CurrentTime().Seconds(), item->Duration().Seconds(), 0.001);
    // From the start again (as the editor loops).
    player->SeekToTime(MediaTime::Make(0, 1000));
    player->Play();
    Clock().Advance(2600);
    EXPECT_EQ(ends, 2);

    // Without an item nothing plays and nothing ends.
    player->ReplaceCurrentItem(nullptr);
    player->Play();
    Clock().Advance(5000);
    EXPECT_EQ(player->CurrentTime().value, 0);
    EXPECT_EQ(ends, 2);
    NotificationCenter::Default().RemoveObserver(&owner);

    // A player that goes before its end posts nothing.
    auto other = AvPlayer::WithItem(item);
    other->Play();
    other.reset();
    Clock().Advance(5000);
    EXPECT_EQ(ends, 2);
}

TEST_F(PanPlayerTest, FilesWithoutAReadableContainerHaveNoDuration) {
    const std::string clip = dir_.File("c.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", clip}));
    const std::string whole = support::ReadFile(clip);
    ASSERT_TRUE(support::WriteFile(dir_.File("cut.mp4"), whole.substr(0, whole.size() / 2)));
    ASSERT_TRUE(support::WriteFile(dir_.File("text.mp4"), "not a clip"));
    for (const char* name : {"cut.mp4", "text.mp4", "missing.mp4"}) {
        auto item = std::make_shared<AvPlayerItem>(dir_.File(name));
        EXPECT_FALSE(item->Duration().IsValid()) << name;
        auto player = AvPlayer::WithItem(item);
        player->Play();
        Clock().Advance(1000);
        EXPECT_EQ(player->CurrentTime().value, 0) << name;
    }
}

}  // namespace
