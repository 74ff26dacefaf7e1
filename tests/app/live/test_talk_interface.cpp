// The talk bar: which button reports what to its delegate, the talk
// button's picture while held, a release outside, hiding the talk button
// and a delegate that has gone.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "api_test_util.h"
#include "app/live/LiveProbe.h"
#include "app/live/TalkInterfaceView.h"
#include "platform/Application.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

struct Recorder : TalkInterfaceDelegate {
    std::vector<std::pair<int, unsigned>> got;  // tag, event
    void taldInterfaceBtn(Button& b, unsigned event) override { got.emplace_back(b.Tag(), event); }
};

TEST(TalkInterfaceTest, ButtonsReportPressAndReleaseToTheDelegate) {
    api_test::PlatformScope main;
    auto bar = TalkInterfaceView::initWithFrame({0, 0, kScreenWidth, 140});
    auto rec = std::make_shared<Recorder>();
    bar->setDelegate(rec);
    const TalkInterfaceProbe probe(*bar);
    // What a finger does on the bar's button |b|.
    auto act = [&](const Button& b, unsigned event) {
        auto* c = screen_kit::FindIn<Control>(*bar, b);
        ASSERT_TRUE(c);
        c->SendActions(event);
    };
    const Button& talk = probe.TalkButton();
    EXPECT_EQ(talk.Tag(), 1);
    EXPECT_EQ(probe.PlaybackButton().Tag(), 2);
    EXPECT_EQ(probe.PictureButton().Tag(), 3);
    EXPECT_EQ(talk.Frame().x, (kScreenWidth - 100) / 2);
    EXPECT_EQ(probe.PictureButton().Frame().x, kScreenWidth - 75);
    const std::string normal = talk.CurrentImage();
    EXPECT_NE(normal.find("voice_mail_talk_normal"), std::string::npos);

    act(talk, kTouchDown);
    EXPECT_NE(talk.CurrentImage().find("voice_mail_talk_selected"), std::string::npos);
    act(talk, kTouchUpOutside);  // released off the button: talk still ends
    EXPECT_EQ(talk.CurrentImage(), normal);
    act(talk, kTouchDown);
    act(talk, kTouchUpInside);
    act(probe.PlaybackButton(), kTouchDown);  // only a release counts for the others
    act(probe.PlaybackButton(), kTouchUpInside);
    act(probe.PictureButton(), kTouchUpInside);
    EXPECT_EQ(rec->got,
              (std::vector<std::pair<int, unsigned>>{{1, 1}, {1, 64}, {1, 1}, {1, 64}, {2, 64}, {3, 64}}));

    bar->setTalkBtnHidden(true);
    EXPECT_TRUE(talk.Hidden());
    bar->setTalkBtnHidden(false);
    EXPECT_FALSE(talk.Hidden());

    // The bar does not keep its delegate.
    rec.reset();
    act(talk, kTouchDown);
    EXPECT_NE(talk.CurrentImage().find("voice_mail_talk_selected"), std::string::npos);
}

}  // namespace
