#include "app/root/ScreenMakers.h"

#include "app/account/BindPhoneVC.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/account/ZVwebsiteVC.h"
#include "app/albums/VideoSquareVC.h"
#include "app/devices/HistoricalViewController.h"
#include "app/shell/ScreenMaker.h"

void InstallScreenMakers() {
    ScreenMaker::Install("ZVwebsiteVC", [] { return std::make_shared<ZVwebsiteVC>(); });
    ScreenMaker::Install("ZVScWebViewController", [] { return std::make_shared<ZVScWebViewController>(); });
    ScreenMaker::Install("MyWebViewController", [] { return std::make_shared<MyWebViewController>(); });
    ScreenMaker::Install("BindPhoneVC", [] { return std::make_shared<BindPhoneVC>(); });
    ScreenMaker::Install("MZChangePasswordVC", [] { return std::make_shared<MZChangePasswordVC>(); });
    ScreenMaker::Install("HistoricalViewController",
                         [] { return std::make_shared<HistoricalViewController>(); });
}
