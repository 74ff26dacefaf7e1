// The talk bar: which button reports what to its delegate, the talk
// button's picture while held, a release outside, hiding the talk button
// and a delegate that has gone.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "api_test_util.h"
#include "app/live/TalkInterfaceView.h"
#include "platform/Application.h"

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
    bar->delegate = rec;
    EXPECT_EQ(bar->talkBtn->Tag(), 1);
    EXPECT_EQ(bar->playbackBtn->Tag(), 2);
    EXPECT_EQ(bar->pictureBtn->Tag(), 3);
    EXPECT_EQ(bar->talkBtn->Frame().x, (kScreenWidth - 100) / 2);
    EXPECT_EQ(bar->pictureBtn->Frame().x, kScreenWidth - 75);
    const std::string normal = bar->talkBtn->CurrentImage();
    EXPECT_NE(normal.find("voice_mail_talk_normal"), std::string::npos);

    bar->talkBtn->SendActions(kTouchDown);
    EXPECT_NE(bar->talkBtn->CurrentImage().find("voice_mail_talk_selected"), std::string::npos);
    bar->talkBtn->SendActions(kTouchUpOutside);  // released off the button: talk still ends
    EXPECT_EQ(bar->talkBtn->CurrentImage(), normal);
    bar->talkBtn->SendActions(kTouchDown);
    bar->talkBtn->SendActions(kTouchUpInside);
    bar->playbackBtn->SendActions(kTouchDown);  // only a release counts for the others
    bar->playbackBtn->SendActions(kTouchUpInside);
    bar->pictureBtn->SendActions(kTouchUpInside);
    EXPECT_EQ(rec->got,
              (std::vector<std::pair<int, unsigned>>{{1, 1}, {1, 64}, {1, 1}, {1, 64}, {2, 64}, {3, 64}}));

    bar->setTalkBtnHidden(true);
    EXPECT_TRUE(bar->talkBtn->Hidden());
    bar->setTalkBtnHidden(false);
    EXPECT_FALSE(bar->talkBtn->Hidden());

    // The bar does not keep its delegate.
    rec.reset();
    bar->talkBtn->SendActions(kTouchDown);
    EXPECT_NE(bar->talkBtn->CurrentImage().find("voice_mail_talk_selected"), std::string::npos);
}

}  // namespace
