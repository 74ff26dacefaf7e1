// The drawing object's test fixture: a drawing object on a view double, the
// test thread as the main thread, answers and log lines recorded.
#pragma once

#include <memory>

#include "sdk/media/Draw.h"
#include "support/MainQueue.h"
#include "view_test_util.h"

namespace media_test {

using support::SGot;

constexpr char kRenderLine[] = "CYUVDrawer::render00000000000000000000";
constexpr char kInitDone[] = "YUVDraw init finish!";
constexpr int kScreen = 777;  // the receiver handle of snapshot answers

// With ppData the caller gets a reference of its own, taken before the post because the receiver
// may already be done with the message when PostMsg returns; the caller must give it back.
inline int PostPicture(int hDraw, const std::vector<uint8_t>& pic, int w, int h, XData** ppData = nullptr) {
    XData* d = new XData(pic.data(), static_cast<int>(pic.size()));
    if (ppData) {
        d->AddRef();
        *ppData = d;
    }
    return PostMsg(hDraw, new XMSG(-1, EMSG_DRAW_PICTURE, w, h, 0, d->m_pBuf, nullptr, d));
}

// Answer() finds the reply by seq, so give each snapshot in a test a different one.
inline int PostSnapshot(int hDraw, const std::string& path, int seq) {
    return PostMsg(hDraw,
                   new XMSG(-1, EMSG_SNAP_IMAGE, 0, 0, 0, nullptr, path.c_str(), nullptr, seq, kScreen));
}

// The test's own conversion (integer BT.601, arithmetic shifts, clamped).
inline std::vector<uint8_t> ExpectedRGB(const std::vector<uint8_t>& p, int w, int h) {
    auto clamp = [](int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); };
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int Y = p[y * w + x];
            // I420 with even w and h: at 64x48 the U plane starts at 3072 and V at 3840, so pixel
            // (5, 3) reads chroma index 1 * 32 + 2 = 34.
            const int U = p[w * h + (y / 2) * (w / 2) + x / 2] - 128;
            const int V = p[w * h * 5 / 4 + (y / 2) * (w / 2) + x / 2] - 128;
            uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 3];
            o[0] = clamp(Y + ((359 * V) >> 8));
            // Each product is shifted on its own: U = V = 1 subtracts 0, while shifting the sum
            // 271 would subtract 1.
            o[1] = clamp(Y - ((88 * U) >> 8) - ((183 * V) >> 8));
            o[2] = clamp(Y + ((454 * U) >> 8));
        }
    return out;
}

class DrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        m_view = std::make_shared<CTestView>(64, 48);
        m_hDraw = (new CDraw(m_view))->GetHandle();
        ASSERT_GT(m_hDraw, 0);
    }
    // Runs before the fixture's members are destroyed, so the queue and recorders still exist when
    // the drawing object is told to go.
    void TearDown() override { DestroyObj(m_hDraw); }

    // A missing answer fails the test but does not stop it; the caller then gets a default SGot.
    SGot Answer(int seq) {
        SGot g;
        EXPECT_TRUE(m_results.WaitIdSeq(EMSG_SNAP_IMAGE, seq, &g)) << "no answer to " << seq;
        return g;
    }

    support::MainQueue m_main;
    support::ResultSink m_results;
    support::LogLines m_log;
    std::shared_ptr<CTestView> m_view;
    int m_hDraw = 0;
};

}  // namespace media_test
