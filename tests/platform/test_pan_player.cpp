// Pan gestures over touch paths, and the clip player's time on the manual
// clock against clips made by the ffmpeg tool (durations, seeks, the end
// notification, files it cannot read); the movie player's pictures at the
// file's pace against the same clips decoded by ffmpeg; the default gateway
// read from routing tables; the seeded random source; the page indicator.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/AudioPlayer.h"
#include "platform/AvPlayer.h"
#include "platform/Controllers.h"
#include "platform/MoviePlayer.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/PageControl.h"
#include "platform/Pan.h"
#include "platform/Random.h"
#include "tests/platform/PlatformFixture.h"

// Each media test has a child ffmpeg process make its clips in the fixture's temporary directory,
// then moves the manual clock by exact milliseconds, so positions, picture counts and end notices
// can be worked out by hand. The pan test sends paths of window points through a shown window and
// compares strings that its action recorded in view coordinates. End notices come through the
// shared NotificationCenter, where the address of a local variable is the observer's key, so that
// observer has to be removed before the local goes out of scope. The routing table and random
// source tests are plain function checks that need no fixture.
extern char** environ;

using namespace platform;
using platform_test::PlatformTest;
using Strings = std::vector<std::string>;

namespace {

// Runs ffmpeg from the PATH with an argument vector and no shell, so paths and filter strings need
// no quoting. It blocks until the child ends and gives true only for a normal exit with status 0;
// a failed spawn, a signal or any other exit status gives false.
bool Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so the fixed options have to be inserted
    // first: growing the vector afterwards would leave these pointers dangling. The null entry
    // ends the list, as exec requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    // posix_spawnp reports failure by returning an error number, and then there is no child to
    // wait for. On success the wait also reaps the child, so none is left as a zombie.
    if (rc == 0) waitpid(pid, &status, 0);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes a pan recogniser and counts taps, so a touch path can be seen to end as a pan or as a tap.
class PanView : public PanGestureView<View> {
public:
    using PanGestureView::PanGestureView;
    void Tap(Point) override { taps++; }
    int taps = 0;
};

class PanPlayerTest : public PlatformTest {
protected:
    // Puts up a full-screen key window with a root controller. Views then added under
    // vc_->GetView() can be found by touch paths given in window points.
    void ShowWindow() {
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        vc_ = std::make_shared<ViewController>();
        window_->SetRootViewController(vc_);
        window_->MakeKeyAndVisible();
    }
    // Held by the fixture so that the window and its controller live past ShowWindow, until the
    // test object goes.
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
        // The two values use different views on purpose. The location is the window point less the
        // origin of v at (50, 110), while the translation is the distance from the touch-down,
        // which the holder's own offset must not change.
        const Point loc = r.LocationInView(*v), tr = r.TranslationInView(*holder);
        seen.push_back(std::string(GestureStateName(r.State())) + " " + std::to_string(int(loc.x)) + "," +
                       std::to_string(int(loc.y)) + " " + std::to_string(int(tr.x)) + "," +
                       std::to_string(int(tr.y)));
    });
    v->AddPanGesture(pan);
    EXPECT_EQ(pan->GetView(), v.get());

    // The first point is the touch-down and the last is the lift. The repeated (60,120) is no
    // movement, so nothing begins there. At (70,125) the pan begins, at 70-50, 125-110 = 20,15 and
    // moved by 10,5. At (100,130) it changes to 50,20 and 40,10, and the lift at the same place
    // adds only the end.
    EXPECT_EQ(DeliverTouchPath({{60, 120}, {60, 120}, {70, 125}, {100, 130}, {100, 130}}).get(), v.get());
    EXPECT_EQ(seen, (Strings{"began 20,15 10,5", "changed 50,20 40,10", "ended 50,20 40,10"}));
    EXPECT_EQ(v->taps, 0);
    EXPECT_EQ(pan->History(),
              (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));

    // A finger that lifts where it touched down makes no pan, only a tap.
    seen.clear();
    // A path of one point is a touch-down and lift at the same place, so it counts as a tap just
    // like the two equal points after it.
    EXPECT_EQ(DeliverTouchPath({{60, 120}}).get(), v.get());
    EXPECT_EQ(DeliverTouchPath({{60, 120}, {60, 120}}).get(), v.get());
    EXPECT_TRUE(seen.empty());
    // The history covers the latest touch only: the three states of the earlier pan are gone
    // although this touch added none.
    EXPECT_TRUE(pan->History().empty());
    EXPECT_EQ(v->taps, 2);

    // A lift away from the last move reports that place before the end.
    EXPECT_EQ(DeliverTouchPath({{60, 120}, {65, 120}, {80, 120}}).get(), v.get());
    EXPECT_EQ(seen, (Strings{"began 15,10 5,0", "changed 30,10 20,0", "ended 30,10 20,0"}));

    // Cancelled mid-way: the action hears it; a later move does nothing.
    seen.clear();
    // The recogniser is called directly here, because a delivered path finishes with a lift and
    // not a cancel. A move of a single point is enough to begin: 61-50 = 11 and a translation of
    // 1.
    pan->TouchBegan({60, 120});
    pan->TouchMoved({61, 120});
    pan->TouchCancelled();
    pan->TouchMoved({70, 120});
    EXPECT_EQ(seen, (Strings{"began 11,10 1,0", "cancelled 11,10 1,0"}));

    // The recogniser outlives its view without pointing at it.
    v->RemoveFromSuperview();
    // The holder's reference went with the removal, so this drops the last one and destroys the
    // view. The action dereferences v, so no touch may reach the recogniser from here on.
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
            // The cast needs the exact stored type, a shared pointer to the item; any other type
            // in the notification would throw std::bad_any_cast.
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
    // The time is given in 600ths of a second but read back in the player's own scale, so 2.0 s
    // comes out as 2000 and not 1200.
    player->SeekToTime(MediaTime::WithSeconds(2.0, 600));
    EXPECT_EQ(player->CurrentTime().value, 2000);
    player->SeekToTime(MediaTime{});  // invalid: ignored
    EXPECT_EQ(player->CurrentTime().value, 2000);
    player->Play();
    Clock().Advance(300);
    // The player stands at 2300, so the end of the 2500 ms clip was 200 ms away. After the seek to
    // 1000, the next 1000 ms lead to 2000 and pass the moment of the old end, which must no longer
    // post. The 600 ms after that cross 2500 and post once.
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

TEST_F(PanPlayerTest, TheAudioPlayerLoopsOnTheClockAndRecordsWhereItStarts) {
    const std::string mp3 = dir_.File("m.mp3"), video = dir_.File("v.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libmp3lame", mp3}));
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:duration=1", "-c:v", "libx264", video}));
    EXPECT_FALSE(AvAudioPlayer::WithContentsOfFile(video)) << "no sound";
    EXPECT_FALSE(AvAudioPlayer::WithContentsOfFile(dir_.File("missing.mp3")));
    // The record is shared by all audio players, so it is emptied before the starts that are
    // counted below.
    AvAudioPlayer::ClearRecord();
    auto p = AvAudioPlayer::WithContentsOfFile(mp3);
    ASSERT_TRUE(p);
    const double d = p->Duration();
    EXPECT_NEAR(d, 2, 0.1);
    // Rounds to the nearest millisecond, the clock's unit. The 0.002 s tolerances below take up
    // the fraction lost here.
    const int64_t dMs = static_cast<int64_t>(d * 1000 + 0.5);
    // For ever: the time wraps at the end.
    p->SetNumberOfLoops(-1);
    EXPECT_TRUE(p->Play());
    // One whole length plus 500 ms: the time has wrapped once and stands at 0.5 s.
    Clock().Advance(dMs + 500);
    EXPECT_TRUE(p->IsPlaying());
    EXPECT_NEAR(p->CurrentTime(), 0.5, 0.002);
    p->Pause();
    Clock().Advance(3000);
    EXPECT_NEAR(p->CurrentTime(), 0.5, 0.002);
    p->SetCurrentTime(1.25);
    p->Play();
    Clock().Advance(250);
    EXPECT_NEAR(p->CurrentTime(), 1.5, 0.002);
    // Once (no loop): it ends and rests at its start.
    p->Stop();
    p->SetNumberOfLoops(0);
    p->Play();
    Clock().Advance(dMs + 10);
    EXPECT_FALSE(p->IsPlaying());
    EXPECT_EQ(p->CurrentTime(), 0);
    const auto record = AvAudioPlayer::Record();
    // One entry for each Play, holding the position it started from: 0, then 1250 after the move
    // made while paused, then 0 again after Stop, although the time had been 1.5 s. The wrap of
    // the endless loop added no entry.
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].path, mp3);
    EXPECT_EQ(record[0].positionMs, 0);
    EXPECT_EQ(record[1].positionMs, 1250);
    EXPECT_EQ(record[2].positionMs, 0);
}

TEST_F(PanPlayerTest, FilesWithoutAReadableContainerHaveNoDuration) {
    const std::string clip = dir_.File("c.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", clip}));
    const std::string whole = support::ReadFile(clip);
    // ffmpeg writes the index of an mp4 at the end of the file by default, so the first half holds
    // picture data but nothing that tells how to read it.
    ASSERT_TRUE(support::WriteFile(dir_.File("cut.mp4"), whole.substr(0, whole.size() / 2)));
    ASSERT_TRUE(support::WriteFile(dir_.File("text.mp4"), "not a clip"));
    for (const char* name : {"cut.mp4", "text.mp4", "missing.mp4"}) {
        auto item = std::make_shared<AvPlayerItem>(dir_.File(name));
        EXPECT_FALSE(item->Duration().IsValid()) << name;
        auto player = AvPlayer::WithItem(item);
        // Playing an item without a duration is allowed; the time just stays at 0.
        player->Play();
        Clock().Advance(1000);
        EXPECT_EQ(player->CurrentTime().value, 0) << name;
    }
}

// Playlists and concatenation lists naming local files are no media: the
// players and the sound player open nothing they name.
TEST_F(PanPlayerTest, PlaylistsAndConcatListsAreNoMedia) {
    // The files that the lists name really exist beside them and hold sound and picture. A refusal
    // below therefore comes from the list itself and not from a missing target.
    const std::string clip = dir_.File("av.mp4"), seg = dir_.File("av.ts");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=duration=1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac", clip}));
    ASSERT_TRUE(Ffmpeg({"-i", clip, "-c", "copy", "-f", "mpegts", seg}));
    ASSERT_TRUE(std::make_shared<AvPlayerItem>(clip)->Duration().IsValid());
    ASSERT_TRUE(AvAudioPlayer::WithContentsOfFile(clip));
    ASSERT_TRUE(support::WriteFile(
        dir_.File("hls.mp4"),
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nav.ts\n#EXT-X-ENDLIST\n"));
    ASSERT_TRUE(support::WriteFile(dir_.File("concat.mp4"), "ffconcat version 1.0\nfile 'av.mp4'\n"));
    // Both lists carry an .mp4 name, so they have to be told from media by their content and not
    // by their extension.
    for (const char* name : {"hls.mp4", "concat.mp4"}) {
        EXPECT_FALSE(std::make_shared<AvPlayerItem>(dir_.File(name))->Duration().IsValid()) << name;
        EXPECT_FALSE(AvAudioPlayer::WithContentsOfFile(dir_.File(name))) << name;
        auto movie = MoviePlayerController::WithContentPath(dir_.File(name));
        movie->Play();
        Clock().Advance(500);
        EXPECT_EQ(movie->FramesShown(), 0u) << name;
    }
}

// Mean absolute difference of two RGBA pictures' colour bytes (255 when the
// sizes differ).
double MeanDifference(const uint8_t* a, const std::string& b, size_t bytes) {
    if (b.size() != bytes) return 255;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < bytes; i++) {
        // Every fourth byte is alpha, which is left out of both the sum and the count.
        if (i % 4 == 3) continue;
        // Plain char may be signed, so the cast keeps a byte such as 200 from being read as -56.
        sum += std::abs(int{a[i]} - int{static_cast<uint8_t>(b[i])});
        n++;
    }
    // Two empty pictures have equal sizes but nothing to compare; 255 makes them fail a closeness
    // check rather than pass it.
    return n ? sum / static_cast<double>(n) : 255;
}

// Pictures come at the file's pace on the clock, a pause holds them, the
// end is posted once and a later play starts again from the first picture,
// which is the one ffmpeg decodes.
TEST_F(PanPlayerTest, TheMoviePlayerShowsThePicturesAtTheFilesPace) {
    const std::string clip = dir_.File("m.mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=10:duration=2", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", clip}));
    ASSERT_TRUE(
        Ffmpeg({"-i", clip, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", dir_.File("f0.rgba")}));
    auto player = MoviePlayerController::WithContentPath(clip);
    int ends = 0;
    int owner = 0;
    NotificationCenter::Default().AddObserver(
        &owner, kMPMoviePlayerPlaybackDidFinishNotification, [&](const Notification& n) {
            ends++;
            EXPECT_EQ(std::any_cast<std::shared_ptr<MoviePlayerController>>(n.object), player);
        });
    EXPECT_EQ(player->GetView()->FrameCount(), 0u);
    player->Play();
    // Runs what is due now without moving time, so the picture for 0.0 s is shown and the later
    // counts start from one.
    Clock().Advance(0);
    ASSERT_EQ(player->FramesShown(), 1u);
    const Image first = player->GetView()->LatestFrame();
    ASSERT_EQ(first.Width(), 96);
    EXPECT_LT(
        MeanDifference(first.Bytes().data(), support::ReadFile(dir_.File("f0.rgba")), first.Bytes().size()),
        3.0);
    Clock().Advance(950);  // pictures at 0.1 s steps: 0.0 ... 0.9
    EXPECT_EQ(player->FramesShown(), 10u);
    player->Pause();
    Clock().Advance(5000);
    EXPECT_EQ(player->FramesShown(), 10u);
    EXPECT_FALSE(player->IsPlaying());
    player->Play();  // on from 0.95 s: the next picture 50 ms later
    Clock().Advance(49);
    EXPECT_EQ(player->FramesShown(), 10u);
    Clock().Advance(1);
    EXPECT_EQ(player->FramesShown(), 11u);
    EXPECT_EQ(player->CurrentTimeMs(), 1000);
    Clock().Advance(500);
    EXPECT_EQ(player->FramesShown(), 16u);  // up to 1.5 s
    EXPECT_EQ(ends, 0);
    // From 1.5 s this runs past the end at 2.0 s. Two seconds at ten pictures each make 20, and no
    // picture is added after the last.
    Clock().Advance(1000);
    EXPECT_EQ(player->FramesShown(), 20u);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player->IsPlaying());
    Clock().Advance(5000);
    EXPECT_EQ(ends, 1);
    player->Play();
    Clock().Advance(0);
    EXPECT_EQ(player->CurrentTimeMs(), 0);
    // The count goes on across runs: the 20 of the first run plus the first picture of the new
    // one.
    EXPECT_EQ(player->FramesShown(), 21u);
    NotificationCenter::Default().RemoveObserver(&owner);
}

TEST_F(PanPlayerTest, AMovieThatCannotBeReadFinishesAtTheFirstPlay) {
    ASSERT_TRUE(support::WriteFile(dir_.File("text.mp4"), "not a clip"));
    for (const char* name : {"text.mp4", "missing.mp4"}) {
        auto player = MoviePlayerController::WithContentPath(dir_.File(name));
        int ends = 0;
        // The counter's own address is the key. It is a new local in each pass of the loop, so the
        // observer is removed before the pass ends.
        NotificationCenter::Default().AddObserver(&ends, kMPMoviePlayerPlaybackDidFinishNotification,
                                                  [&](const Notification&) { ends++; });
        player->Play();
        Clock().Advance(1000);
        EXPECT_EQ(ends, 1) << name;
        EXPECT_EQ(player->FramesShown(), 0u) << name;
        NotificationCenter::Default().RemoveObserver(&ends);
    }
}

// Fields are hexadecimal text and the gateway is returned as the number written, without swapping
// bytes. A line counts when it names the interface, has destination zero and carries the gateway
// flag, which 0003 has and 0001 lacks. The last such line wins whatever its metric: in the second
// case 100 beats 0 by position alone. The broken table also ends without a newline, and its last
// line must still be read.
TEST(DefaultGateway, TheLastDefaultRouteOfTheInterfaceWins) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string table;
        std::optional<uint32_t> gateway;
    } cases[] = {
        {"one default route", header + "en0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         0x0101A8C0},
        {"the last of two",
         header + "en0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n" +
             "en0\t00000000\tFE01A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         0xFE01A8C0},
        {"another interface", header + "eth1\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         std::nullopt},
        {"a network route", header + "en0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         std::nullopt},
        {"a default route without gateway flag",
         header + "en0\t00000000\t00000000\t0001\t0\t0\t0\t0\t0\t0\t0\n", std::nullopt},
        {"broken lines skipped",
         header + "en0\tzz\t0101A8C0\t0003\nen0\n\nen0\t00000000\t0201A8C0\t0003\t0\t0\t0\t0\t0\t0\t0",
         0x0201A8C0},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultGatewayIn(c.table, "en0"), c.gateway) << c.name;
}

TEST(RandomSource, ASeedGivesTheSameValuesAgain) {
    Random::Seed(52);
    std::vector<uint32_t> a, b;
    for (int i = 0; i < 8; i++) a.push_back(Random::Next());
    Random::Seed(52);
    for (int i = 0; i < 8; i++) b.push_back(Random::Next());
    EXPECT_EQ(a, b);
    Random::Seed(53);
    // Holds for these two seeds; different seeds do not in general promise different first values.
    EXPECT_NE(Random::Next(), a[0]);
}

// Page numbers count from 0, so with three pages 5 is held to 2 and -1 to 0. A single page still
// shows its dot until hiding is asked for.
TEST_F(PanPlayerTest, ThePageIndicatorKeepsItsPageWithinThePages) {
    auto pc = std::make_shared<PageControl>(Rect{0, 0, 80, 20});
    pc->SetNumberOfPages(3);
    pc->SetCurrentPage(5);
    EXPECT_EQ(pc->CurrentPage(), 2);
    pc->SetCurrentPage(-1);
    EXPECT_EQ(pc->CurrentPage(), 0);
    EXPECT_TRUE(pc->ShowsDots());
    pc->SetNumberOfPages(1);
    EXPECT_TRUE(pc->ShowsDots());
    pc->SetHidesForSinglePage(true);
    EXPECT_FALSE(pc->ShowsDots());
    pc->SetNumberOfPages(3);
    pc->SetCurrentPage(1);
    // The drawing is made in the display pass, so it has to run before the dots are read.
    View::RunDisplayPass();
    // Three dots, the second in the current colour.
    ASSERT_EQ(pc->Drawing().size(), 3u);
    EXPECT_EQ(pc->Drawing()[1].AsDict().at("color").AsString(), pc->CurrentPageIndicatorTintColor().Hex());
}

}  // namespace
