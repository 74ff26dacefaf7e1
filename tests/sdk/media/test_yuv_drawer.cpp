// The YUV drawer on Mesa's surfaceless EGL (llvmpipe): set-up on the main
// queue, threads, failures and tear-down.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "sdk/media/YUVDrawer.h"
#include "support/MainQueue.h"
#include "view_test_util.h"

using media_test::CTestView;
using media_test::Gate;

namespace {

constexpr char kRenderLine[] = "CYUVDrawer::render00000000000000000000";

class YUVDrawerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }

    support::MainQueue m_main;
};

void DrawPicture(CYUVDrawBase& d, const std::vector<uint8_t>& p, int w, int h) {
    d.Draw(p.data(), p.data() + w * h, p.data() + w * h * 5 / 4, w, h);
}

// The context is current on one thread at a time: set-up on the main
// thread, then pictures from different threads, one after the other.
TEST_F(YUVDrawerTest, DrawsFromWhicheverThreadRunsIt) {
    constexpr int W = 64, H = 48;
    auto view = std::make_shared<CTestView>(W, H);
    CYUVDrawer drawer;
    drawer.Init(view, W, H);
    ASSERT_TRUE(m_main.DrainUntil([&] { return drawer.GetState() == YUV_DRAW_READY; }));
    // Y 128, U 128, V 255: R = 0.502 + 1.13983 * 0.5 clamps to 255, G = 0.502 - 0.5806 * 0.5 - a
    // little, B = 0.502 + a little.
    const std::vector<uint8_t> pic = media_test::MakeFlat(W, H, 128, 128, 255);
    for (int i = 0; i < 3; ++i) {
        std::thread t([&] { DrawPicture(drawer, pic, W, H); });
        t.join();
    }
    DrawPicture(drawer, pic, W, H);  // and the main thread again
    ASSERT_EQ(view->Presents(), 4);
    int fw, fh;
    std::vector<uint8_t> f = view->Frame(&fw, &fh);
    EXPECT_EQ(f[0], 255);
    EXPECT_NEAR(f[1], 54, 2);
    EXPECT_NEAR(f[2], 129, 2);
}

// A view that changes size gets frames of its new size.
TEST_F(YUVDrawerTest, FollowsTheViewsSize) {
    constexpr int W = 64, H = 48;
    auto view = std::make_shared<CTestView>(100, 50);
    CYUVDrawer drawer;
    drawer.Init(view, W, H);
    ASSERT_TRUE(m_main.DrainUntil([&] { return drawer.GetState() == YUV_DRAW_READY; }));
    const std::vector<uint8_t> pic = media_test::MakeFlat(W, H, 200, 128, 128);
    DrawPicture(drawer, pic, W, H);
    int fw, fh;
    view->Frame(&fw, &fh);
    EXPECT_EQ(fw, 100);
    EXPECT_EQ(fh, 50);
    view->SetSize(30, 70);
    DrawPicture(drawer, pic, W, H);
    std::vector<uint8_t> f = view->Frame(&fw, &fh);
    EXPECT_EQ(fw, 30);
    EXPECT_EQ(fh, 70);
    for (size_t i = 0; i < f.size(); i += 4) ASSERT_NEAR(f[i], 200, 1) << i;
}

class CBrokenShaderDrawer : public CYUVDrawer {
protected:
    const char* FragmentShaderText() const override { return "void main(void){ this is no shader }"; }
};

// A shader that does not compile: logged, drawer down, the process goes on.
TEST_F(YUVDrawerTest, FailedShaderCompileLeavesTheDrawerDown) {
    auto view = std::make_shared<CTestView>(32, 32);
    support::LogLines log;
    CBrokenShaderDrawer drawer;
    drawer.Init(view, 32, 32);
    ASSERT_TRUE(m_main.DrainUntil([&] { return drawer.GetState() != YUV_DRAW_INITING; }));
    EXPECT_EQ(drawer.GetState(), YUV_DRAW_NOT_READY);
    const std::vector<uint8_t> pic = media_test::MakeFlat(32, 32, 1, 2, 3);
    DrawPicture(drawer, pic, 32, 32);
    EXPECT_EQ(view->Presents(), 0);
    EXPECT_TRUE(log.WaitFor(kRenderLine));
    EXPECT_TRUE(log.Sync());
    EXPECT_FALSE(log.Has("YUVDraw init finish!"));
    // A drawer with the real shaders still works afterwards.
    CYUVDrawer good;
    good.Init(view, 32, 32);
    ASSERT_TRUE(m_main.DrainUntil([&] { return good.GetState() == YUV_DRAW_READY; }));
    DrawPicture(good, pic, 32, 32);
    EXPECT_EQ(view->Presents(), 1);
}

// Without a main queue the set-up never comes: the drawer says so at once.
TEST(YUVDrawerNoMainQueue, InitWithoutMainQueueLeavesStateZero) {
    InitXBase(4);
    auto view = std::make_shared<CTestView>(32, 32);
    CYUVDrawer drawer;
    EXPECT_EQ(drawer.Init(view, 32, 32), 1);
    EXPECT_EQ(drawer.GetState(), YUV_DRAW_NOT_READY);
}

// Destroyed while its set-up is still queued (on the main thread itself, or
// with nobody pumping the queue): no wait; the set-up later does nothing.
TEST_F(YUVDrawerTest, DestroyingBeforeTheSetUpRanCancelsIt) {
    auto view = std::make_shared<CTestView>(32, 32);
    support::LogLines log;
    auto drawer = std::make_unique<CYUVDrawer>();
    drawer->Init(view, 32, 32);
    drawer.reset();  // would wait forever if it waited for the queued set-up
    EXPECT_EQ(m_main.Drain(), 1);
    EXPECT_TRUE(log.Sync());
    EXPECT_FALSE(log.Has("YUVDraw init finish!"));
    EXPECT_TRUE(log.Has("Delete YUVDrawer Object!"));
    // A size change re-initialises: the first set-up is cancelled, the second runs.
    CYUVDrawer d2;
    d2.Init(view, 32, 32);
    d2.Uninit();
    d2.Init(view, 16, 16);
    EXPECT_EQ(m_main.Drain(), 2);
    EXPECT_EQ(d2.GetState(), YUV_DRAW_READY);
    EXPECT_TRUE(log.Sync());
    EXPECT_EQ(log.Count("YUVDraw init finish!"), 1);
}

// Destroyed while its set-up runs on the main thread: waits for it to end.
TEST_F(YUVDrawerTest, DestroyingDuringTheSetUpWaitsForIt) {
    auto view = std::make_shared<CTestView>(32, 32);
    Gate gate;
    gate.Close();
    view->m_pScaleGate = &gate;
    support::LogLines log;
    auto* drawer = new CYUVDrawer;
    drawer->Init(view, 32, 32);
    std::thread mainThread([&] { m_main.Drain(); });
    ASSERT_TRUE(support::WaitUntil([&] { return gate.Entered() == 1; }));
    std::atomic<bool> deleted{false};
    std::thread killer([&] {
        delete drawer;
        deleted = true;
    });
    // The destructor must still be waiting while the set-up is held.
    EXPECT_FALSE(support::WaitUntil([&] { return deleted.load(); }, 100));
    gate.Open();
    mainThread.join();
    killer.join();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(log.Sync());
    // The set-up finished before the drawer went.
    std::vector<std::string> lines = log.Lines();
    int finish = -1, gone = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].find("YUVDraw init finish!") != std::string::npos) finish = i;
        if (lines[i].find("Delete YUVDrawer Object!") != std::string::npos) gone = i;
    }
    EXPECT_GE(finish, 0);
    EXPECT_GT(gone, finish);
}

}  // namespace
