// The screens that the launched application's lower screens open through
// the makers installed at start-up: the smart socket camera page's upload
// of its chosen snapshots opens the cloud-album upload screen and its
// settings buttons the settings list, the album's and the device list's
// hand-overs reach their screens, the sports camera's popup opens its
// playback, and the alarm screen the photo browser with the share bar.
#include <filesystem>
#include <string>
#include <vector>

#include "RootFixture.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/CloudAlbums.h"
#include "app/albums/MZImgShowVC.h"
#include "app/albums/PhotoBrowserBar.h"
#include "app/albums/ShareViewController.h"
#include "app/albums/UpLoadingVC.h"
#include "app/media/AlbumEntries.h"
#include "app/playback/RemoteVCProbe.h"
#include "app/settings/NewSocketSettingVC.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/AlarmNetManager.h"
#include "app/shell/AlarmSettingViewController.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/ShellProbe.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "app/sports/SportsViewsProbe.h"
#include "platform/Alerts.h"
#include "platform/Device.h"
#include "platform/Gestures.h"
#include "platform/Image.h"
#include "platform/PList.h"
#include "platform/SocialShare.h"
#include "platform/Storage.h"
#include "sdk/api/ResultBridge.h"
#include "sdk/cloud/MpsRecords.h"
#include "sdk/runtime/XMSG.h"
#include "support/screen_kit.h"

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

// The screens the smart socket camera page, the album and the device list
// open by name with a hand-over (their own tests install doubles and read
// the opening; here are the makers installed at start-up): each opening
// reaches its screen whole. The camera page's upload presents the
// cloud-album upload screen with exactly the chosen paths, in order.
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
    ScreenMaker::Opening upload;
    upload.paths = {paths[0], paths[2]};
    ASSERT_TRUE(screen->PresentViewController(ScreenMaker::Make("PhotoUPLoadVC", upload), false));
    Settle();
    auto* photos = dynamic_cast<PhotoUPLoadVC*>(screen->PresentedViewController());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(PhotoUploadProbe(*photos).Pictures(), (std::vector<std::string>{paths[0], paths[2]}));
}

TEST_F(ScreenOpenersTest, HandOversReachTheUploadViewerPublishAndShareScreens) {
    Launch();
    album_entries::VideoUpload in{
        "clip.mp4",
        "mp4",
        "2016-03-08 10:00:00.",
        std::make_shared<platform::Image>(16, 12, platform::AlphaMode::NoneSkipLast),
        dir_.File("clip.jpg"),
        dir_.File("clip.mp4")};
    auto video = std::dynamic_pointer_cast<UpLoadingVC>(
        ScreenMaker::Make("UpLoadingVC", album_entries::VideoUploadOpening(in)));
    ASSERT_TRUE(video);
    const UpLoadingVC::Video& handed = UpLoadingProbe(*video).Video();
    EXPECT_EQ(handed.name, in.name);
    EXPECT_EQ(handed.Ges, in.ges);
    EXPECT_EQ(handed.time, in.time);
    EXPECT_EQ(handed.image, in.image);
    EXPECT_EQ(handed.fileImage, in.fileImage);
    EXPECT_EQ(handed.videoFile, in.videoFile);

    ScreenMaker::Opening pictures;
    pictures.paths = {"/a.jpg", "/b.jpg", "/c.jpg"};
    pictures.index = 2;
    auto viewer = std::dynamic_pointer_cast<MZImgShowVC>(ScreenMaker::Make("MZImgShowVC", pictures));
    ASSERT_TRUE(viewer);
    const MZImgShowProbe viewerProbe(*viewer);
    EXPECT_EQ(viewerProbe.Mode(), 1) << "pictures of files";
    EXPECT_EQ(viewerProbe.Index(), 2);
    ASSERT_EQ(viewerProbe.Entries().size(), 3u);
    EXPECT_EQ(viewerProbe.Entries()[2].path, "/c.jpg");

    ScreenMaker::Opening publish;
    publish.serial = "0123456789abcdef";
    std::string published;
    publish.done = [&](const std::string& serial) { published = serial; };
    auto publicVC = std::dynamic_pointer_cast<PublicVC>(ScreenMaker::Make("PublicVC", publish));
    ASSERT_TRUE(publicVC);
    const PublicProbe publicProbe(*publicVC);
    EXPECT_EQ(publicProbe.Serial(), publish.serial);
    ASSERT_TRUE(publicProbe.Done());
    publicProbe.Done()("x");
    EXPECT_EQ(published, "x");

    // The share sheet shares through its opener; on a tablet it points at
    // the anchor. Without an opener there is no sheet.
    auto from = std::make_shared<platform::ViewController>();
    auto anchor = std::make_shared<platform::View>(platform::Rect{5, 6, 7, 8});
    from->GetView()->AddSubview(anchor);
    ScreenMaker::Opening share;
    share.reading = PValue::Dict{{"ZVShareTitleKey", "设备分享"}, {"ZVShareContentKey", "0123456789abcdef"}};
    share.from = from;
    share.anchor = anchor.get();
    platform::SetUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
    auto sheet =
        std::dynamic_pointer_cast<platform::ActivityViewController>(ScreenMaker::Make("ZVShareTool", share));
    platform::SetUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->Items().size(), 1u);
    EXPECT_EQ(sheet->Items()[0].value, "0123456789abcdef");
    EXPECT_EQ(sheet->Activities().size(), 5u);
    platform::PopoverPresentation* pop = sheet->PopoverPresentationController();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->sourceView.lock(), from->GetView());
    EXPECT_EQ(pop->sourceRect.x, 5);
    EXPECT_EQ(pop->sourceRect.height, 8);
    share.from.reset();
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreenMaker::StandInPage>(ScreenMaker::Make("ZVShareTool", share)));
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
         {probe.SettingsArea(), &SmartWidgetsProbe::RightButton(*probe.CameraBar())}) {
        ASSERT_FALSE(probe.NeedsReplay());
        platform::Control* control = InTree(*screen->GetView(), button);
        ASSERT_NE(control, nullptr) << "not in the screen's view tree";
        control->SendActions(platform::kTouchUpInside);
        Settle();
        auto* settings = dynamic_cast<NewSocketSettingVC*>(screen->PresentedViewController());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(NewSocketSettingProbe(*settings).Name(), "kitchen");
        EXPECT_EQ(NewSocketSettingProbe(*settings).Type(), 1);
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
    ASSERT_TRUE(screen_kit::Press(*screen, ModePanelProbe(*panel).OtherButton()));
    Settle();
    std::shared_ptr<DevFunctionView> popup;
    for (const auto& v : screen->GetView()->Subviews())
        if (auto p = std::dynamic_pointer_cast<DevFunctionView>(v)) popup = p;
    ASSERT_TRUE(popup);
    ASSERT_TRUE(screen_kit::Press(*screen, DevFunctionProbe(*popup).VideoButton()));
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
    const std::string record =
        R"({"AlarmInfo": {"Event": "MotionDetect", "StartTime": "2016-05-04 08:00:02",)"
        R"( "Status": "Start"}, "ID": "4294967297", "picSize": 900})";
    PushWarningJson rec;
    rec.parseJsonData(record);
    ASSERT_TRUE(rec.Parsed());
    const std::string path = AlarmNetManager::getAlaramFilePath(serial, rec.getImageId());
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string picture = Jpeg(200);
    ASSERT_TRUE(platform::WriteFileAtomically(path, picture));
    platform::ProgressHud::Shared().Dismiss();  // the search it started on opening
    // The search answers with the one record, as the push client hands it over.
    const std::string bytes = record + '\0';
    auto* data = new XData(bytes.data(), static_cast<int>(bytes.size()));
    XMSG* m = new XMSG(-1, EMSG_MC_SearchAlarmInfo, 0, 0, 1, data->m_pBuf, "", data, 0, screen->MsgHandle());
    m->AddRef();
    SWndMsg answer{
        m->sender, m->id, m->param1, m->param2, m->param3, m->szStr, static_cast<const char*>(m->pData),
        m->seq,    m};
    screen->OnKivSDKResult(&answer);
    m->Release();
    ASSERT_EQ(AlarmSettingProbe(*screen).Alarms().size(), 1u);
    ASSERT_TRUE(screen_kit::SelectRow(*screen, AlarmSettingProbe(*screen).Table(), 1));
    Settle();
    EXPECT_EQ(AlarmSettingProbe(*screen).Browser(), nullptr) << "not the plain browser";
    auto* browser = dynamic_cast<SharePhotoBrowser*>(screen->PresentedViewController());
    ASSERT_NE(browser, nullptr);
    const SharePhotoBrowserProbe browserProbe(*browser);
    ASSERT_EQ(browserProbe.Photos().size(), 1u);
    EXPECT_EQ(browserProbe.Photos()[0]->picture, picture);
    ASSERT_TRUE(browserProbe.Toolbar());
    EXPECT_TRUE(PhotoToolbarProbe(*browserProbe.Toolbar()).ShareButton());
    EXPECT_TRUE(PhotoToolbarProbe(*browserProbe.Toolbar()).SaveButton().Enabled());
    // A tap on the picture, on the pages the browser's tree holds.
    auto* pages =
        dynamic_cast<platform::ScrollView*>(browser->GetView()->FindById(browserProbe.Pages().Id()));
    ASSERT_NE(pages, nullptr);
    pages->Tap({10, 10});
    Settle();
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
}

}  // namespace
