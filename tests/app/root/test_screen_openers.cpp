// The screens that the launched application's lower screens open through
// the makers installed at start-up: the smart socket camera page's upload
// of its chosen snapshots opens the cloud-album upload screen, its settings
// buttons the settings list, the sports camera's popup its playback, and
// the alarm screen the photo browser with the share bar.
#include <filesystem>
#include <string>
#include <vector>

#include "RootFixture.h"
#include "app/albums/CloudAlbums.h"
#include "app/albums/PhotoBrowserBar.h"
#include "app/playback/RemoteVCProbe.h"
#include "app/settings/NewSocketSettingVC.h"
#include "app/shell/AlarmNetManager.h"
#include "app/shell/AlarmSettingViewController.h"
#include "app/shell/ScreenMaker.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "app/sports/SportsViews.h"
#include "platform/Alerts.h"
#include "platform/Gestures.h"
#include "platform/Image.h"
#include "platform/PList.h"
#include "platform/Storage.h"

using namespace root_test;
using platform::PValue;

namespace {

std::string Jpeg(uint8_t shade) {
    platform::Image img(16, 12, platform::AlphaMode::NoneSkipLast);
    for (auto& b : img.MutableBytes()) b = shade;
    return *platform::EncodeJpeg(img, 90);
}

// |v| as found in the view tree under |root|, null when it is not there.
platform::Control* InTree(platform::View& root, const platform::View* v) {
    if (&root == v) return dynamic_cast<platform::Control*>(&root);
    for (auto& sub : root.Subviews())
        if (platform::Control* found = InTree(*sub, v)) return found;
    return nullptr;
}

class ScreenOpenersTest : public RootTest {
protected:
    // Presents |vc| over the root screen and lets its transition end.
    void Present(std::shared_ptr<platform::ViewController> vc) {
        platform::ViewController* top = &Main();
        while (top->PresentedViewController()) top = top->PresentedViewController();
        ASSERT_TRUE(top->PresentViewController(std::move(vc), false));
        Settle();
    }
    void Settle() {
        clock_->Advance(platform::kTransitionMs + 1);
        clock_->RunUntilIdle();
    }
};

// The camera page's upload of its chosen snapshots (which the smart screen's
// own tests press) goes through the opener installed at start-up: it
// presents the cloud-album upload screen with exactly those paths, in order.
TEST_F(ScreenOpenersTest, CameraStripUploadOpensTheCloudAlbumUploadScreen) {
    Launch();
    LoginShowControl::getInstance().setLoginType(0);
    SetNet("HomeNet");
    ScreenMaker::Opening socket;
    socket.reading = PValue(PValue::Dict{});
    socket.name = "socket";
    socket.deviceType = 1;
    auto opened = ScreenMaker::Make("IntelligentControlVC", socket);
    auto screen = std::dynamic_pointer_cast<IntelligentControlVC>(opened);
    ASSERT_TRUE(screen);
    Present(screen);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++) {
        paths.push_back(dir_.File("snap" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(platform::WriteFileAtomically(paths.back(), Jpeg(static_cast<uint8_t>(40 * i))));
    }
    ASSERT_TRUE(IntelligentControlVC::UploadOpener());
    IntelligentControlVC::UploadOpener()(*screen, {paths[0], paths[2]});
    Settle();
    auto* upload = dynamic_cast<PhotoUPLoadVC*>(screen->PresentedViewController());
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->selectPicArray, (std::vector<std::string>{paths[0], paths[2]}));
}

// The settings hit area of the panel's pages and the camera page's
// settings button present the accessory's settings list with the screen's
// name and kind; the live picture is to be started again afterwards.
TEST_F(ScreenOpenersTest, SocketSettingsButtonsOpenTheSettingsList) {
    Launch();
    ScreenMaker::Opening socket;
    socket.reading = PValue(PValue::Dict{});
    socket.name = "kitchen";
    socket.deviceType = 1;
    auto screen =
        std::dynamic_pointer_cast<IntelligentControlVC>(ScreenMaker::Make("IntelligentControlVC", socket));
    ASSERT_TRUE(screen);
    Present(screen);
    const IntelligentControlProbe probe(*screen);
    ASSERT_TRUE(probe.SettingsArea());
    ASSERT_TRUE(probe.CameraBar());
    for (const platform::Button* button :
         {probe.SettingsArea(), static_cast<const platform::Button*>(probe.CameraBar()->btnRight.get())}) {
        ASSERT_FALSE(probe.NeedsReplay());
        platform::Control* control = InTree(*screen->GetView(), button);
        ASSERT_NE(control, nullptr) << "not in the screen's view tree";
        control->SendActions(platform::kTouchUpInside);
        Settle();
        auto* settings = dynamic_cast<NewSocketSettingVC*>(screen->PresentedViewController());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->name, "kitchen");
        EXPECT_EQ(settings->type, 1);
        EXPECT_TRUE(probe.NeedsReplay());
        settings->DismissViewController(false);
        Settle();
        ASSERT_EQ(screen->PresentedViewController(), nullptr);
        // Shown again: the play button is back and the picture counts as closed.
        EXPECT_FALSE(probe.NeedsReplay());
        EXPECT_FALSE(probe.PlayOpen());
    }
}

// The sports camera screen's way to its playback: the mode panel's left
// button opens the function popup, whose video button presents the
// playback of the camera at its hotspot address.
TEST_F(ScreenOpenersTest, SportsCameraFunctionPopupOpensThePlayback) {
    Launch();
    LoginShowControl::getInstance().setLoginType(1);
    auto screen = std::make_shared<SportsVideoCameraVC>();
    Present(screen);
    std::shared_ptr<SportsCameraFunctionView> panel;
    for (const auto& v : screen->GetView()->Subviews())
        if (auto p = std::dynamic_pointer_cast<SportsCameraFunctionView>(v)) panel = p;
    ASSERT_TRUE(panel);
    panel->otherBtn->SendActions(platform::kTouchUpInside);
    Settle();
    std::shared_ptr<DevFunctionView> popup;
    for (const auto& v : screen->GetView()->Subviews())
        if (auto p = std::dynamic_pointer_cast<DevFunctionView>(v)) popup = p;
    ASSERT_TRUE(popup);
    popup->videoButton->SendActions(platform::kTouchUpInside);
    Settle();
    auto* playback = dynamic_cast<RemoteVC*>(screen->PresentedViewController());
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(RemoteVCProbe(*playback).Source().devID, "192.168.10.1");
    EXPECT_EQ(RemoteVCProbe(*playback).Source().channelNum, 0);
    EXPECT_EQ(popup->Superview(), nullptr) << "the popup is gone";
}

// An alarm picture already on the phone: selecting its row presents the
// browser with the share bar holding the file's bytes; a tap on the
// picture closes it.
TEST_F(ScreenOpenersTest, AlarmPictureOpensTheBrowserWithTheShareBar) {
    Launch();
    const std::string serial = "0123456789abcdef";
    auto screen = AlarmSettingViewController::initWithDevId(serial);
    Present(screen);
    PushWarningJson rec;
    rec.parseJsonData(R"({"AlarmInfo": {"Event": "MotionDetect", "StartTime": "2016-05-04 08:00:02",)"
                      R"( "Status": "Start"}, "ID": "4294967297", "picSize": 900})");
    ASSERT_TRUE(rec.Parsed());
    const std::string path = AlarmNetManager::getAlaramFilePath(serial, rec.getImageId());
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string picture = Jpeg(200);
    ASSERT_TRUE(platform::WriteFileAtomically(path, picture));
    platform::ProgressHud::Shared().Dismiss();  // the search it started on opening
    screen->alarmArrayP = {rec};
    screen->tableV->ReloadData();
    screen->tableV->SelectRow({0, 1});
    Settle();
    EXPECT_EQ(screen->browser, nullptr) << "not the plain browser";
    auto* browser = dynamic_cast<SharePhotoBrowser*>(screen->PresentedViewController());
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->photos.size(), 1u);
    EXPECT_EQ(browser->photos[0]->picture, picture);
    ASSERT_TRUE(browser->toolbar);
    EXPECT_TRUE(browser->toolbar->shareBtn);
    EXPECT_TRUE(browser->toolbar->saveImageBtn->Enabled());
    browser->pages->Tap({10, 10});
    Settle();
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
}

}  // namespace
