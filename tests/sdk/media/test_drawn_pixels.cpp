// What the YUV drawer shows, on GL and on the CPU, against swscale's
// conversion with the shader's coefficients: the colours, stretched over
// views of other sizes and scales, first row at the top.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/media/YUVDrawer.h"
#include "support/MainQueue.h"
#include "view_test_util.h"

using media_test::CTestView;

namespace {

constexpr char kRenderLine[] = "CYUVDrawer::render00000000000000000000";

void DrawPicture(CYUVDrawBase& d, const std::vector<uint8_t>& p, int w, int h) {
    d.Draw(p.data(), p.data() + w * h, p.data() + w * h * 5 / 4, w, h);
}

struct SViewCase {
    int viewW, viewH;
    double scale;
    CYUVDrawer::Target target;
};

class YUVDrawerColours : public ::testing::Test, public ::testing::WithParamInterface<SViewCase> {
protected:
    static void SetUpTestSuite() { InitXBase(4); }

    support::MainQueue m_main;
};

// The view gets the shader's colours, stretched over it, first row at the top.
TEST_P(YUVDrawerColours, ViewShowsTheShadersColoursStretched) {
    const SViewCase c = GetParam();
    constexpr int W = 320, H = 240;
    const std::vector<uint8_t> bars = media_test::MakeBars(W, H);
    ASSERT_EQ(bars.size(), static_cast<size_t>(W * H * 3 / 2));
    auto view = std::make_shared<CTestView>(c.viewW, c.viewH, c.scale);
    support::LogLines log;
    CYUVDrawer drawer(c.target);

    EXPECT_EQ(drawer.Init(view, W, H), 1);
    EXPECT_EQ(drawer.GetState(), YUV_DRAW_INITING);
    // Not set up yet: nothing shown.
    DrawPicture(drawer, bars, W, H);
    EXPECT_EQ(view->Presents(), 0);
    EXPECT_TRUE(log.WaitFor(kRenderLine));

    ASSERT_TRUE(m_main.DrainUntil([&] { return drawer.GetState() != YUV_DRAW_INITING; }));
    ASSERT_EQ(drawer.GetState(), YUV_DRAW_READY);
    DrawPicture(drawer, bars, W, H);
    ASSERT_EQ(view->Presents(), 1);

    int fw = 0, fh = 0;
    std::vector<uint8_t> frame = view->Frame(&fw, &fh);
    const int pw = static_cast<int>(c.viewW * c.scale), ph = static_cast<int>(c.viewH * c.scale);
    ASSERT_EQ(fw, pw);
    ASSERT_EQ(fh, ph);
    const std::vector<uint8_t> ref = media_test::ReferenceRGBA(bars, W, H, pw, ph);
    // Away from colour edges (llvmpipe: every sample within +-1; the CPU
    // path, swscale without the reference's exact rounding: within +-2).
    media_test::SCompare cmp = media_test::CompareAwayFromEdges(frame, 4, ref, 4, pw, ph, 3);
    ASSERT_GT(cmp.compared, static_cast<size_t>(pw * ph / 3));
    EXPECT_GE(static_cast<double>(cmp.within) / cmp.compared, 0.999)
        << cmp.within << " of " << cmp.compared << ", worst " << cmp.worst;
    // Opaque everywhere.
    for (size_t i = 3; i < frame.size(); i += 4) ASSERT_EQ(frame[i], 255);
}

INSTANTIATE_TEST_SUITE_P(Views, YUVDrawerColours,
                         ::testing::Values(SViewCase{320, 240, 1.0, CYUVDrawer::kOnGL},  // the picture's size
                                           SViewCase{640, 240, 1.0, CYUVDrawer::kOnGL},  // twice as wide
                                           SViewCase{160, 120, 1.0, CYUVDrawer::kOnGL},  // half size
                                           SViewCase{160, 120, 2.0, CYUVDrawer::kOnGL},  // points x scale
                                           SViewCase{320, 240, 1.0, CYUVDrawer::kOnCpu},
                                           SViewCase{640, 240, 1.0, CYUVDrawer::kOnCpu},
                                           SViewCase{160, 120, 1.0, CYUVDrawer::kOnCpu},
                                           SViewCase{160, 120, 2.0, CYUVDrawer::kOnCpu}));

// A view without pixels (hidden, not laid out yet) is given nothing, and
// shows pictures again once it has a size.
TEST_F(YUVDrawerColours, CpuDrawerGivesAViewWithoutPixelsNothing) {
    constexpr int W = 64, H = 48;
    const std::vector<uint8_t> bars = media_test::MakeBars(W, H);
    auto view = std::make_shared<CTestView>(0, 0, 1.0);
    CYUVDrawer drawer(CYUVDrawer::kOnCpu);
    drawer.Init(view, W, H);
    ASSERT_TRUE(m_main.DrainUntil([&] { return drawer.GetState() != YUV_DRAW_INITING; }));
    ASSERT_EQ(drawer.GetState(), YUV_DRAW_READY);
    DrawPicture(drawer, bars, W, H);
    EXPECT_EQ(view->Presents(), 0);
    view->SetSize(W, H);
    DrawPicture(drawer, bars, W, H);
    EXPECT_EQ(view->Presents(), 1);
}

}  // namespace
