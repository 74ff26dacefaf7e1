// The discovery tab, fourth tab of the root screen: a full picture with
// four tiles that open the product verification, the shop page, the forum
// page and the company web site, and a text picture near the bottom. Every
// picture has a Chinese and an English version, chosen by the preferred
// language when the view is built. The tiles' screens live in higher
// folders and are made through ScreenMaker ("VerificationVC",
// "ZVScWebViewController", "MyWebViewController", "ZVwebsiteVC"). Main
// thread.
#pragma once

#include <memory>

#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class DiscoveryVC : public BaseViewController {
public:
    void ViewDidLoad() override;

    void gotoverification();
    void ZVscClicked();
    void btnCommunityZVClicked();
    void btnzvclicked();

private:
    friend class DiscoveryProbe;

    std::shared_ptr<platform::ImageView> background, textPicture;
    std::shared_ptr<platform::Button> verificationTile, shopTile, forumTile, siteTile;

    void Open(const char* screen, bool animated);
};
