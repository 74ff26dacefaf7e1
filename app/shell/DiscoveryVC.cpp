/*
 * Builds the tab's picture and tiles once, when the view has loaded, and opens a screen by name
 * for each tile. Each tile's handler calls its own method, and these all go through Open, which
 * asks ScreenMaker for a new screen and presents it. The language and the screen sizes are read
 * only during the build, so a later change does not reach tiles already made.
 */
#include "app/shell/DiscoveryVC.h"

#include "app/shell/ScreenMaker.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

namespace {

std::shared_ptr<Button> Tile(double size, const std::string& picture) {
    auto b = std::make_shared<Button>(Rect{0, 0, size, size});
    b->SetImage(picture);
    return b;
}

}  // namespace

void DiscoveryVC::ViewDidLoad() {
    auto view = GetView();
    const bool zh = LoginShowControl::languageIsChinese();
    const double W = kScreenWidth;
    const double B = kScreenHeight + 20 - kStatusBarHeight;
    // Half the view's width, used for heights as well: at width 320 it is 160, which puts the
    // verification tile's centre at (240, 100), the site tile's at (240, 320) and the forum tile's
    // at (80, 410).
    const double C = view->Frame().width / 2;
    std::weak_ptr<ViewController> self = weak_from_this();

    background = std::make_shared<ImageView>(Rect{0, 0, W, view->Frame().height - 44}, "3001.png");
    view->AddSubview(background);

    verificationTile = Tile(100, zh ? "newverfication.png" : "enNewVer.png");
    verificationTile->SetCenter({C + 80, C - 60});
    verificationTile->AddTarget(self, kTouchUpInside, [this](Control&) { gotoverification(); });
    view->AddSubview(verificationTile);

    shopTile = std::make_shared<Button>(Rect{15, B / 2 - 150, 130, 130});
    shopTile->SetImage(zh ? "newzvsc.png" : "enNewZvsc.png");
    // Overrides the position given in the frame above; only the 130-point size remains from it.
    shopTile->SetCenter({W / 2 - 80, B / 2 - 90});
    shopTile->AddTarget(self, kTouchUpInside, [this](Control&) { ZVscClicked(); });
    view->AddSubview(shopTile);

    forumTile = Tile(100, zh ? "newzvmf.png" : "enNewZvsq.png");
    forumTile->SetCenter({W / 2 - 80, C + 250});
    forumTile->AddTarget(self, kTouchUpInside, [this](Control&) { btnCommunityZVClicked(); });
    view->AddSubview(forumTile);

    textPicture = std::make_shared<ImageView>(Rect{0, 0, 216, 25}, zh ? "life.png" : "Elife.png");
    textPicture->SetCenter({W / 2, B - 100});
    view->AddSubview(textPicture);

    siteTile = Tile(100, zh ? "newzvoffilial.png" : "enNewZvoff.png");
    siteTile->SetCenter({C + 80, C + 160});
    siteTile->AddTarget(self, kTouchUpInside, [this](Control&) { btnzvclicked(); });
    view->AddSubview(siteTile);

    BaseViewController::ViewDidLoad();
}

void DiscoveryVC::Open(const char* screen, bool animated) {
    PresentViewController(ScreenMaker::Make(screen), animated);
}

void DiscoveryVC::gotoverification() {
    Open("VerificationVC", true);
}

void DiscoveryVC::ZVscClicked() {
    Open("ZVScWebViewController", false);
}

void DiscoveryVC::btnCommunityZVClicked() {
    Open("MyWebViewController", false);
}

void DiscoveryVC::btnzvclicked() {
    Open("ZVwebsiteVC", false);
}
