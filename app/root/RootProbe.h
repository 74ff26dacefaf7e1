// Read-only looks into the root screen and the application delegate, for
// the tests: values and views to read; a test acts through the view tree
// (the tab bar's buttons, the advert's button) or the SDK's notices.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/root/AppDelegate.h"
#include "app/root/MainVC.h"
#include "platform/Views.h"

class DeviceListVC;
class LoginAccountVC;
class PandVViewController;

class MainVCProbe {
public:
    explicit MainVCProbe(const MainVC& vc) : vc_(vc) {}

    // The tab bar and the plain button of its item |index| (the whole of the
    // item's part of the bar).
    const MZTabbar& Tabbar() const { return *vc_.tb; }
    const platform::Button& TabButton(int index) const {
        return static_cast<const platform::Button&>(*vc_.tb->Subviews()[3 * index]);
    }
    // The tab shown; null before the first is chosen.
    const platform::ViewController* CurrentTab() const { return vc_.currentChild.get(); }
    // The login screen, made at the start check (null before), and the
    // device list tab (null until it is first shown); a test acts on them
    // through their views.
    LoginAccountVC* Login() const { return vc_.loginVC.get(); }
    DeviceListVC* DeviceList() const { return vc_.deviceList.get(); }
    // The album tab.
    const PandVViewController* Album() const { return vc_.album.get(); }
    // The advert over the window and its shop button; null once it is gone.
    const platform::ImageView* Advert() const { return vc_.adView.get(); }
    const platform::Button* AdvertButton() const { return vc_.zvscBtn.get(); }
    // The start check is still to come.
    bool StartCheckPending() const { return vc_.ifFirst; }

private:
    const MainVC& vc_;
};

class AppDelegateProbe {
public:
    explicit AppDelegateProbe(const AppDelegate& d) : d_(d) {}

    // The root screen under the window's navigation.
    MainVC& Root() const { return *d_.mainVC; }
    // The phone size class kept at the first launch.
    int SizeClass() const { return d_.iponeVersion; }
    // The notification category registered at launch.
    const std::string& CategoryIdentifier() const { return d_.categoryIdentifier; }
    // The alarms received, the newest first.
    const AlarmStore& Alarms() const { return d_.alarms; }
    // The network name last seen.
    const std::string& CurrentSSID() const { return d_.currentSSID; }
    // The first activation is still to come.
    bool FirstActivationPending() const { return d_.isFisrt; }
    // The advert is over (or timed out): alarms may be shown.
    bool AdvertOver() const { return d_.ifADPlayable; }

private:
    const AppDelegate& d_;
};
