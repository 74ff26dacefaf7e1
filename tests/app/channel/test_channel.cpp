// The device channel, the video view's front end and picture slot, and the
// buffering indicator's pacing, on the platform's manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api_test_util.h"
#include "app/channel/ChannelProbe.h"
#include "app/channel/DeviceChannel.h"
#include "app/channel/OpenGLView.h"
#include "app/channel/ProgressView.h"
#include "platform/Image.h"
#include "platform/Notifications.h"

using namespace platform;

namespace {

class ChannelTest : public ::testing::Test {
protected:
    api_test::PlatformScope main;
};

class StatusRecorder : public ViewStatusDelegate {
public:
    void updateViewStatusAtNo(uint32_t port) override { ports.push_back(port); }
    std::vector<uint32_t> ports;
};

TEST_F(ChannelTest, ChannelBindsItsViewAndGoesOffline) {
    auto ch = DeviceChannel::initWithDeviceLoginID(42, 3, 0, "SN0001");
    const DeviceChannelProbe probe(*ch);
    EXPECT_EQ(ch->Status(), 3);
    EXPECT_EQ(probe.Error(), 0);
    EXPECT_FALSE(probe.RealPlay());
    EXPECT_EQ(ch->VideoView(), nullptr);
    EXPECT_EQ(ch->DeviceLoginID(), 42);

    auto view = OpenGLView::Create();
    auto rec = std::make_shared<StatusRecorder>();
    view->setDelegate(rec);
    ch->bindView(view);
    EXPECT_EQ(view->Port(), 3u);
    EXPECT_EQ(ch->VideoView(), view);
    // The channel's status reaches the view's delegate with the port.
    auto delegate = probe.StatusDelegate().lock();
    ASSERT_EQ(delegate.get(), static_cast<ChannelStatusDelegate*>(view.get()));
    delegate->updateChannelStatus(6, 0);
    EXPECT_EQ(rec->ports, std::vector<uint32_t>{3});

    ch->SetRealPlayHandle(77);
    EXPECT_TRUE(ch->offline());
    EXPECT_EQ(ch->DeviceLoginID(), 0);
    EXPECT_EQ(ch->RealPlayHandle(), 0);
    EXPECT_EQ(ch->Status(), 5);
    EXPECT_EQ(ch->DeviceMac(), "SN0001");
    EXPECT_EQ(ch->VideoView(), view);
    EXPECT_FALSE(ch->ptzControlWithCommond(1, false, 4));
}

// The front end's state machine: 0 -> 4 -> 2 -> 3 -> 2 -> 1, with the
// notifications each step posts and the refusals in between.
TEST_F(ChannelTest, ViewStatusMovesThroughItsStatesAndPostsItsNotices) {
    std::vector<std::string> posted;
    auto& nc = NotificationCenter::Default();
    auto token = std::make_shared<int>(0);
    for (const char* name : {"7", "puse", "play"})
        nc.AddObserver(token.get(), name, [&posted, name](const Notification&) { posted.push_back(name); });

    auto v = OpenGLView::Create();
    const uint8_t byte = 0;
    EXPECT_EQ(v->status(), OpenGLView::kIdle);
    EXPECT_FALSE(v->InputData(&byte, 1));
    EXPECT_FALSE(v->PausePlay());
    EXPECT_FALSE(v->ContinuePlay());
    EXPECT_TRUE(v->StopPlay());
    EXPECT_EQ(v->status(), OpenGLView::kIdle);
    EXPECT_TRUE(posted.empty());

    EXPECT_TRUE(v->StartPlaywithID(7));
    ASSERT_TRUE(main.RunUntil([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted.back(), "7");
    EXPECT_EQ(v->status(), OpenGLView::kOpening);
    EXPECT_TRUE(v->imageVIew()->Hidden());
    EXPECT_TRUE(v->activityIndicatorView()->IsAnimating());

    EXPECT_TRUE(v->InputData(&byte, 1));
    EXPECT_EQ(v->status(), OpenGLView::kPlaying);
    main.RunUntilIdle();
    EXPECT_FALSE(v->activityIndicatorView()->IsAnimating());
    EXPECT_FALSE(v->ContinuePlay());

    EXPECT_TRUE(v->PausePlay());
    EXPECT_EQ(v->status(), OpenGLView::kPaused);
    EXPECT_FALSE(v->InputData(&byte, 1));
    EXPECT_TRUE(v->ContinuePlay());
    EXPECT_EQ(v->status(), OpenGLView::kPlaying);
    EXPECT_EQ(posted, (std::vector<std::string>{"7", "puse", "play"}));

    EXPECT_FALSE(v->StopRecord());
    v->startPalyAudio();
    v->StartRecordAtPathName("/tmp/x", 1);
    EXPECT_TRUE(v->IsSound());
    EXPECT_TRUE(v->StopPlay());
    EXPECT_EQ(v->status(), OpenGLView::kStopped);
    EXPECT_FALSE(v->IsSound());
    EXPECT_FALSE(v->IsRecord());
    main.RunUntilIdle();
    EXPECT_FALSE(v->imageVIew()->Hidden());
    nc.RemoveObserver(token.get());
}

// The drawer presents from its own thread and may outlive the screen's
// reference to the view: the reference it took keeps the view alive, and the
// view ends on the main thread once that reference goes.
TEST_F(ChannelTest, PresentFromAnotherThreadWhileTheScreenDropsTheView) {
    auto v = OpenGLView::Create({0, 0, 160, 120}, 0);
    std::weak_ptr<View> weak = v;
    std::shared_ptr<IVideoView> held = v->Retain();
    IVideoView* drawer = held.get();
    int w = 0, h = 0;
    drawer->GetSize(&w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(drawer->GetScale(), kScreenScale);

    std::atomic<bool> stop{false};
    std::atomic<int> presented{0};
    std::thread t([&] {
        std::vector<uint8_t> rgba(320 * 240 * 4);
        for (uint8_t n = 0; !stop; n++) {
            std::fill(rgba.begin(), rgba.end(), n);
            drawer->Present(rgba.data(), 320, 240);
            int sw, sh;
            drawer->GetSize(&sw, &sh);
            presented++;
        }
    });
    ASSERT_TRUE(main.RunUntil([&] { return presented > 5; }));
    // The page reads pictures and resizes the view meanwhile.
    auto png = v->SnapshotPng();
    ASSERT_TRUE(png);
    auto img = DecodePng(*png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width(), 320);
    EXPECT_EQ(img->Height(), 240);
    v->SetFrame({0, 0, 200, 150});
    const uint64_t frames = v->FrameCount();
    EXPECT_GT(frames, 0u);

    // The screen lets go; the drawer still presents into a live view.
    v.reset();
    ASSERT_FALSE(weak.expired());
    ASSERT_TRUE(main.RunUntil([&] { return presented > 20; }));
    stop = true;
    t.join();
    // The drawer's reference goes on its own thread; the view ends on the main one.
    std::thread([&] { held.reset(); }).join();
    EXPECT_FALSE(weak.expired());
    main.RunUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ChannelTest, ViewIgnoresImpossiblePictures) {
    auto v = OpenGLView::Create();
    std::vector<uint8_t> rgba(16, 9);
    v->Present(rgba.data(), 0, 4);
    v->Present(nullptr, 2, 2);
    v->Present(rgba.data(), 2, -1);
    EXPECT_EQ(v->FrameCount(), 0u);
    EXPECT_FALSE(v->SnapshotPng());
    v->Present(rgba.data(), 2, 2);
    EXPECT_EQ(v->FrameCount(), 1u);
    PValue::Dict d;
    v->Describe(d);
    EXPECT_EQ(d["frames"].AsInt(), 1);
}

// The count's pace: 70% at 3.5 s, 90% at 6.9 s, 99% at 11.4 s, then 99%
// for good; a cancelled indicator stops counting and spinning and leaves its
// superview.
TEST_F(ChannelTest, ProgressCountKeepsItsPaceAndStopsAt99) {
    auto parent = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto p = ProgressView::Create({110, 200, 100, 20});
    parent->AddSubview(p);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->IsAnimating());
    EXPECT_EQ(p->label()->Text(), "");
    struct Mark {
        int64_t atMs;
        int64_t value;
    };
    const Mark marks[] = {{50, 1},    {3450, 69},  {3500, 70},  {6730, 89},
                          {6900, 90}, {10900, 98}, {11400, 99}, {60000, 99}};
    int64_t now = 0;
    for (const Mark& m : marks) {
        main.Clock().Advance(m.atMs - now);
        now = m.atMs;
        EXPECT_EQ(p->value(), m.value) << "at " << m.atMs << " ms";
        EXPECT_EQ(p->label()->Text(), std::to_string(m.value) + "%");
    }
    p->cannel();
    EXPECT_FALSE(p->isVisible());
    EXPECT_FALSE(p->IsAnimating());
    EXPECT_EQ(p->Superview(), nullptr);
    main.Clock().Advance(5000);
    EXPECT_EQ(p->value(), 99);
    p->cannel();
    EXPECT_FALSE(p->isVisible());
}

}  // namespace
