// The drawing object: pictures to the view (set-up on the main queue, size
// changes, a bounded queue), drawing on and off, snapshots before the first
// picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "draw_test_util.h"
#include "support/ClockSpeed.h"

using namespace media_test;

namespace {

// First picture and every size change set the drawer up again on the main
// queue; pictures before that are not shown; afterwards the view shows them.
TEST_F(DrawTest, SetsUpOnFirstPictureAndEverySizeChange) {
    const std::vector<uint8_t> grey = media_test::MakeFlat(32, 24, 100, 128, 128);
    const std::vector<uint8_t> bright = media_test::MakeFlat(48, 36, 220, 128, 128);
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START));
    ASSERT_EQ(PostPicture(m_hDraw, grey, 32, 24), 0);
    ASSERT_TRUE(m_log.WaitFor(kRenderLine));
    EXPECT_EQ(m_view->Presents(), 0);
    ASSERT_TRUE(m_main.DrainUntil([&] { return m_log.Has(kInitDone); }));

    PostPicture(m_hDraw, grey, 32, 24);
    ASSERT_TRUE(support::WaitUntil([&] { return m_view->Presents() == 1; }));
    int fw, fh;
    std::vector<uint8_t> f = m_view->Frame(&fw, &fh);
    EXPECT_EQ(fw, 64);
    EXPECT_EQ(fh, 48);
    EXPECT_NEAR(f[0], 100, 1);

    // A new size: the drawer goes down and up again; meanwhile nothing shows.
    PostPicture(m_hDraw, bright, 48, 36);
    ASSERT_TRUE(support::WaitUntil([&] { return m_log.Count(kRenderLine) == 2; }));
    EXPECT_EQ(m_view->Presents(), 1);
    ASSERT_TRUE(m_main.DrainUntil([&] { return m_log.Count(kInitDone) == 2; }));
    PostPicture(m_hDraw, bright, 48, 36);
    ASSERT_TRUE(support::WaitUntil([&] { return m_view->Presents() == 2; }));
    f = m_view->Frame(&fw, &fh);
    EXPECT_NEAR(f[0], 220, 1);
    // The same size again: no new set-up.
    PostPicture(m_hDraw, bright, 48, 36);
    ASSERT_TRUE(support::WaitUntil([&] { return m_view->Presents() == 3; }));
    EXPECT_TRUE(m_log.Sync());
    EXPECT_EQ(m_log.Count("CYUVDrawer Init Start!"), 2);
}

// Pictures are not drawn while drawing is off (but kept for snapshots).
TEST_F(DrawTest, DrawsNothingUntilDrawingIsOn) {
    const std::vector<uint8_t> pic = media_test::MakeFlat(32, 24, 100, 128, 128);
    PostPicture(m_hDraw, pic, 32, 24);
    PostSnapshot(m_hDraw, "/nonexistent/x.jpg", 1);
    EXPECT_EQ(Answer(1).param1, -100000);
    EXPECT_TRUE(m_log.Sync());
    EXPECT_FALSE(m_log.Has("CYUVDrawer Init Start!"));
    EXPECT_EQ(m_main.Pending(), 0u);
}

// A fourth picture while three wait is refused; other messages still queue.
TEST_F(DrawTest, RefusesAPictureWhileThreeWait) {
    const std::vector<uint8_t> pic = media_test::MakeFlat(32, 24, 100, 128, 128);
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START));
    PostPicture(m_hDraw, pic, 32, 24);
    ASSERT_TRUE(m_log.WaitFor(kRenderLine));
    ASSERT_TRUE(m_main.DrainUntil([&] { return m_log.Has(kInitDone); }));

    Gate gate;
    gate.Close();
    m_view->m_pPresentGate = &gate;
    ASSERT_EQ(PostPicture(m_hDraw, pic, 32, 24), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return gate.Entered() == 1; }));  // the worker holds it
    const int64_t liveBefore = GetLiveMsgCount();
    EXPECT_EQ(PostPicture(m_hDraw, pic, 32, 24), 0);
    EXPECT_EQ(PostPicture(m_hDraw, pic, 32, 24), 0);
    EXPECT_EQ(PostPicture(m_hDraw, pic, 32, 24), 0);
    EXPECT_EQ(PostPicture(m_hDraw, pic, 32, 24), -1);
    EXPECT_EQ(GetLiveMsgCount(), liveBefore + 3);  // the refused one is gone
    EXPECT_EQ(PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START)), 0);
    gate.Open();
    ASSERT_TRUE(support::WaitUntil([&] { return m_view->Presents() == 4; }));
    m_view->m_pPresentGate = nullptr;
}

// 4014: drawing off, the last picture released, answered to the user.
TEST_F(DrawTest, StopReleasesTheLastPictureAndAnswers) {
    auto* user = new support::CRecorder;
    SetObjUser(m_hDraw, user->GetHandle());
    const std::vector<uint8_t> pic = media_test::MakeFlat(32, 24, 100, 128, 128);
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START));
    XData* data = nullptr;
    PostPicture(m_hDraw, pic, 32, 24, &data);
    ASSERT_TRUE(m_log.WaitFor(kRenderLine));
    ASSERT_TRUE(support::WaitUntil([&] { return data->RefCount() == 2; }));  // kept as the last picture
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_STOP, 0, 0, 0, nullptr, nullptr, nullptr, 55));
    SGot g;
    ASSERT_TRUE(user->WaitId(EMSG_DRAW_STOP, &g));
    EXPECT_EQ(g.param1, 0);
    EXPECT_EQ(g.seq, 55);
    EXPECT_EQ(g.sender, m_hDraw);
    EXPECT_EQ(data->RefCount(), 1);
    data->Release();
    PostSnapshot(m_hDraw, "/tmp/never.jpg", 2);
    EXPECT_EQ(Answer(2).param1, -100000);
    DestroyObj(user->GetHandle());
}

// Before the first picture the snapshot is tried five times 100 ms apart.
TEST_F(DrawTest, SnapshotWaitsForAPictureThenGivesUp) {
    support::ClockSpeed fast(5);
    support::TempDir dir;
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START));
    PostSnapshot(m_hDraw, dir.File("a.jpg"), 1);
    const SGot g = Answer(1);
    EXPECT_EQ(g.param1, -99991);
    EXPECT_EQ(g.param3, 6);  // five tries, then the sixth look gives up
    EXPECT_FALSE(support::FileExists(dir.File("a.jpg")));

    // A picture that comes during the tries is taken.
    const std::vector<uint8_t> pic = MakeFlat(32, 24, 100, 128, 128);
    PostSnapshot(m_hDraw, dir.File("b.jpg"), 2);
    PostPicture(m_hDraw, pic, 32, 24);
    const SGot g2 = Answer(2);
    EXPECT_EQ(g2.param1, 0);
    EXPECT_GE(g2.param3, 2);  // looked again after the picture came
    EXPECT_LE(g2.param3, 5);
    EXPECT_TRUE(support::FileExists(dir.File("b.jpg")));
}

// A picture message whose payload is shorter than the picture is neither
// drawn nor saved.
TEST_F(DrawTest, ShortPicturePayloadIsNotRead) {
    std::vector<uint8_t> pic = media_test::MakeFlat(32, 24, 100, 128, 128);
    pic.resize(pic.size() - 1);
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START));
    PostPicture(m_hDraw, pic, 32, 24);
    support::TempDir dir;
    PostSnapshot(m_hDraw, dir.File("s.jpg"), 3);
    EXPECT_EQ(Answer(3).param1, -1);
    EXPECT_FALSE(support::FileExists(dir.File("s.jpg")));
    EXPECT_TRUE(m_log.Sync());
    EXPECT_FALSE(m_log.Has("CYUVDrawer Init Start!"));
}

}  // namespace
