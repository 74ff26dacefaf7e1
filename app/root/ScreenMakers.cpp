#include "app/root/ScreenMakers.h"

#include "app/account/BindPhoneVC.h"
#include "app/account/LoginAccountVC.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/account/MZForgetPasswordVC.h"
#include "app/account/MZRegisterVC.h"
#include "app/account/ZVwebsiteVC.h"
#include "app/albums/CloudAlbums.h"
#include "app/albums/MZImgShowVC.h"
#include "app/albums/PhotoBrowserBar.h"
#include "app/albums/ShareViewController.h"
#include "app/albums/UpLoadingVC.h"
#include "app/albums/VideoSquareVC.h"
#include "app/albums/ZVShareTool.h"
#include "app/albums/myUploadViewController.h"
#include "app/daylist/DownloadViewController.h"
#include "app/devices/DeviceListVC.h"
#include "app/devices/HistoricalViewController.h"
#include "app/devices/VerificationVC.h"
#include "app/live/LiveScreens.h"
#include "app/media/AlbumEntries.h"
#include "app/playback/PlaybackScreens.h"
#include "app/settings/AboutSettingViewController.h"
#include "app/shell/AlarmNetManager.h"
#include "app/shell/PhotoBrowserScreen.h"
#include "app/shell/ScreenMaker.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/smart/SmartScreens.h"
#include "app/sports/SportsVideoCameraScrollerViewVC.h"
#include "app/sports/burst/PaperImageViewController.h"
#include "app/sports/pictures/SportCaptureViewController.h"
#include "platform/PList.h"

void InstallScreenMakers() {
    ScreenMaker::Install("ZVwebsiteVC", [] { return std::make_shared<ZVwebsiteVC>(); });
    ScreenMaker::Install("ZVScWebViewController", [] { return std::make_shared<ZVScWebViewController>(); });
    ScreenMaker::Install("MyWebViewController", [] { return std::make_shared<MyWebViewController>(); });
    ScreenMaker::Install("BindPhoneVC", [] { return std::make_shared<BindPhoneVC>(); });
    ScreenMaker::Install("MZChangePasswordVC", [] { return std::make_shared<MZChangePasswordVC>(); });
    // The device list's live view and accessory screen; the playback screens
    // of the device list, the live view and the sports camera; the live
    // view's picture download screen.
    InstallLiveScreens();
    InstallSmartScreens();
    InstallPlaybackScreens();
    // The socket's compact settings list's "about" row.
    ScreenMaker::Install("AboutSettingViewController",
                         [] { return std::make_shared<AboutSettingViewController>(); });
    // The live view's record day list (after the mobile-network tip).
    ScreenMaker::Install("DownloadViewController", [] { return std::make_shared<DownloadViewController>(); });
    ScreenMaker::Install("VerificationVC", [] { return std::make_shared<VerificationVC>(); });
    ScreenMaker::Install("HistoricalViewController",
                         [] { return std::make_shared<HistoricalViewController>(); });
    // The sports camera's guide, opened by the sports camera and live screens.
    ScreenMaker::Install("SportsVideoCameraScrollerViewVC",
                         [] { return std::make_shared<SportsVideoCameraScrollerViewVC>(); });
    // The sports camera's picture gallery; it takes the camera in use itself.
    ScreenMaker::Install("SportCaptureViewController",
                         [] { return std::make_shared<SportCaptureViewController>(); });
    // Its burst and time-lapse groups open the group screen.
    PaperImageViewController::InstallAsGroupScreen();
    // The login screen's way to the account screens and to the alarm push,
    // unless something was installed before the launch.
    if (!LoginAccountVC::ForgetPasswordFactory())
        LoginAccountVC::ForgetPasswordFactory() = [] { return std::make_shared<MZForgetPasswordVC>(); };
    if (!LoginAccountVC::RegisterFactory())
        LoginAccountVC::RegisterFactory() = [] { return std::make_shared<MZRegisterVC>(); };
    // The device list's share and publish buttons.
    ScreenMaker::Install("ShareViewController", [] { return std::make_shared<ShareViewController>(); });
    ScreenMaker::Install("PublicVC", [] { return std::make_shared<PublicVC>(); });
    // The personal centre's "My uploads" row.
    ScreenMaker::Install("myUploadViewController", [] { return std::make_shared<myUploadViewController>(); });
    DeviceListVC::PublicScreen() = [](const std::string& serial,
                                      std::function<void(const std::string&)> done) {
        auto vc = std::make_shared<PublicVC>();
        vc->setPublicstring(serial);
        vc->setName(std::move(done));
        return vc;
    };
    if (!LoginAccountVC::AlarmNetInitHook())
        LoginAccountVC::AlarmNetInitHook() = [](const std::optional<std::string>& token,
                                                const std::optional<std::string>& user,
                                                const std::optional<std::string>& password) {
            AlarmNetManager::getInstance().alarmNetinit(token, user, password);
        };
    // The album's two uploads.
    album_entries::VideoUploadScreen() = [](const album_entries::VideoUpload& in) {
        auto vc = std::make_shared<UpLoadingVC>();
        vc->setName(in.name);
        vc->setGes(in.ges);
        vc->setTime(in.time);
        vc->setImage(in.image);
        vc->setFileImage(in.fileImage);
        vc->setVideoFile(in.videoFile);
        return vc;
    };
    album_entries::PhotoUploadScreen() = [](const std::vector<std::string>& paths) {
        auto vc = std::make_shared<PhotoUPLoadVC>();
        vc->setSelectPicArray(paths);
        return vc;
    };
    // The device picture, download and alarm screens' photo browser: the one
    // with the share bar.
    photo_browser::Screen() = [](const std::string& path,
                                 int index) -> std::shared_ptr<platform::ViewController> {
        auto picture = platform::ReadFile(path);
        if (!picture) return nullptr;
        auto vc = std::make_shared<SharePhotoBrowser>();
        vc->photos.push_back(std::make_shared<BrowserPhoto>(BrowserPhoto{std::move(*picture), false}));
        vc->currentPhotoIndex = index;
        return vc;
    };
    // The smart socket camera page's upload of its chosen snapshots.
    IntelligentControlVC::UploadOpener() = [](IntelligentControlVC& from, std::vector<std::string> paths) {
        auto vc = std::make_shared<PhotoUPLoadVC>();
        vc->setSelectPicArray(std::move(paths));
        from.PresentViewController(vc, true);
    };
    // The share tool behind the album's, the device share's and the device
    // list's share sheets; the album's full-screen picture viewer.
    album_entries::ShareTool() = [](const platform::PValue::Dict& request, platform::ViewController& from,
                                    platform::View* sender) {
        ZVShareTool::presentShareViewController(request, from, sender);
    };
    ShareViewController::ShareSheet() = [](const platform::PValue::Dict& request,
                                           platform::ViewController& from, platform::View* sender) {
        ZVShareTool::presentShareViewController(request, from, sender);
    };
    DeviceListVC::ShareSheet() = [](const platform::PValue::Dict& request, platform::ViewController& from,
                                    platform::View& sender) {
        ZVShareTool::presentShareViewController(request, from, &sender);
    };
    album_entries::PictureViewer() = [](int model, const std::vector<std::string>& paths, int index,
                                        platform::ViewController&) {
        auto viewer = std::make_shared<MZImgShowVC>();
        viewer->setImgShowModel(model, paths, index);
        viewer->show();
    };
}
