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
#include "app/devices/HistoricalViewController.h"
#include "app/devices/VerificationVC.h"
#include "app/live/LiveScreens.h"
#include "app/media/AlbumEntries.h"
#include "app/media/MediaScreens.h"
#include "app/playback/PlaybackScreens.h"
#include "app/settings/AboutSettingViewController.h"
#include "app/shell/AlarmNetManager.h"
#include "app/shell/PhotoBrowserScreen.h"
#include "app/shell/ScreenMaker.h"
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
    // The album's synthesis of chosen clips.
    InstallMediaScreens();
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
    if (!ScreenMaker::Has("MZForgetPasswordVC"))
        ScreenMaker::Install("MZForgetPasswordVC", [] { return std::make_shared<MZForgetPasswordVC>(); });
    if (!ScreenMaker::Has("MZRegisterVC"))
        ScreenMaker::Install("MZRegisterVC", [] { return std::make_shared<MZRegisterVC>(); });
    // The device list's share and publish buttons: the publish screen takes
    // the device's serial and reports the serial it published.
    ScreenMaker::Install("ShareViewController", [] { return std::make_shared<ShareViewController>(); });
    ScreenMaker::Install("PublicVC", [](const ScreenMaker::Opening& opening) {
        return std::make_shared<PublicVC>(opening.serial, opening.done);
    });
    // The personal centre's "My uploads" row.
    ScreenMaker::Install("myUploadViewController", [] { return std::make_shared<myUploadViewController>(); });
    if (!LoginAccountVC::AlarmNetInitHook())
        LoginAccountVC::AlarmNetInitHook() = [](const std::optional<std::string>& token,
                                                const std::optional<std::string>& user,
                                                const std::optional<std::string>& password) {
            AlarmNetManager::getInstance().alarmNetinit(token, user, password);
        };
    // The album's two uploads; the smart socket camera page's upload of its
    // chosen snapshots.
    ScreenMaker::Install("UpLoadingVC", [](const ScreenMaker::Opening& opening) {
        const album_entries::VideoUpload in = album_entries::VideoUploadOf(opening);
        return std::make_shared<UpLoadingVC>(
            UpLoadingVC::Video{in.name, in.ges, in.time, in.image, in.fileImage, in.videoFile});
    });
    ScreenMaker::Install("PhotoUPLoadVC", [](const ScreenMaker::Opening& opening) {
        return std::make_shared<PhotoUPLoadVC>(opening.paths);
    });
    // The device picture, download and alarm screens' photo browser: the one
    // with the share bar.
    photo_browser::Screen() = [](const std::string& path,
                                 int index) -> std::shared_ptr<platform::ViewController> {
        auto picture = platform::ReadFile(path);
        if (!picture) return nullptr;
        return std::make_shared<SharePhotoBrowser>(
            std::vector<std::shared_ptr<BrowserPhoto>>{
                std::make_shared<BrowserPhoto>(BrowserPhoto{std::move(*picture), false})},
            index);
    };
    // The share tool behind the album's, the device share's and the device
    // list's share sheets; the album's full-screen viewer of picture files.
    ScreenMaker::Install("ZVShareTool", [](const ScreenMaker::Opening& opening) {
        return ZVShareTool::ShareSheet(opening.reading.AsDict(), opening.from.lock(), opening.anchor);
    });
    ShareViewController::ShareSheet() = [](const platform::PValue::Dict& request,
                                           platform::ViewController& from, platform::View* sender) {
        ZVShareTool::presentShareViewController(request, from, sender);
    };
    ScreenMaker::Install("MZImgShowVC", [](const ScreenMaker::Opening& opening) {
        auto viewer = std::make_shared<MZImgShowVC>();
        viewer->setImgShowModel(1, opening.paths, opening.index);
        return viewer;
    });
}
