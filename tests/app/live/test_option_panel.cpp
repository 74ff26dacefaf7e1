// The live view's hidden option panel on its own, with fingers through hit
// testing: a press lights the lamp, the release puts it out once per press
// however the touch ends. (What reaches the device is the live view's test.)
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/live/LiveOptionPanel.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "support/AppWindow.h"

using namespace platform;
using P = TouchPhase;

namespace {

TEST(LiveOptionPanelTest, PressLightsTheLampAndAnyEndPutsItOutOnce) {
    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    support::AppWindow app(shared);
    auto panel = LiveOptionPanel::Make({[] { return 0; }, [] { return std::string("127.0.0.1"); }},
                                       app.Root(), {210, 120, 100, 150});
    EXPECT_TRUE(panel->Panel()->Hidden());
    EXPECT_EQ(panel->Panel()->Superview(), &app.Root());
    panel->Panel()->SetHidden(false);
    auto middle = [](View& v) { return v.ConvertToWindow(v.Bounds().Center()); };
    EXPECT_EQ(panel->Lamp()->Image(), "lightNormal.png");
    EXPECT_EQ(DeliverTouch(P::Began, {middle(*panel->Button(0))}).how, "control");
    EXPECT_EQ(panel->Lamp()->Image(), "Highlight.png");
    DeliverTouch(P::Ended, {{0, 470}});  // lifted outside
    EXPECT_EQ(panel->Lamp()->Image(), "lightNormal.png");
    panel->Lamp()->SetImage("marker.png");
    panel->Button(0)->SendActions(kTouchUpInside);  // a second release: nothing
    EXPECT_EQ(panel->Lamp()->Image(), "marker.png");
    DeliverTouch(P::Began, {middle(*panel->Button(1))});
    EXPECT_EQ(panel->Lamp()->Image(), "Highlight.png");
    // The other button's release does not end this press.
    panel->Button(0)->SendActions(kTouchUpInside);
    EXPECT_EQ(panel->Lamp()->Image(), "Highlight.png");
    DeliverTouch(P::Cancelled, {middle(*panel->Button(1))});
    EXPECT_EQ(panel->Lamp()->Image(), "lightNormal.png");
}

}  // namespace
