// SportsNavigation: the sports camera screen's ways to other screens. The
// title bar's back button opens the personal centre and its settings button
// the camera's settings (not while recording or slow motion runs); the mode
// panel's other-function popup opens the recordings' playback (after the
// 2G/3G tip) or the picture gallery; the guide buttons open the guide and
// mark it read; a network change closes the live video and logs out through
// the personal centre. What it needs of the screen comes through the hooks
// its owner installs. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "app/account/PersonalCenterViewController.h"
#include "platform/Controllers.h"
#include "platform/Views.h"

class AppContext;

class SportsNavigation : public std::enable_shared_from_this<SportsNavigation> {
public:
    // The bar's left button: the account's personal centre, as the device list's (nothing lies
    // behind this screen to go back to).
    static constexpr int kBackButtonTag = 9001;
    static constexpr int kSettingsButtonTag = 9002;

    struct Hooks {
        // The screen that presents the others.
        std::function<platform::ViewController&()> screen;
        // The personal centre's logout goes to the screen.
        std::function<std::shared_ptr<personalDelegate>()> personal;
        // Recording or slow motion runs: no settings.
        std::function<bool()> filming;
        // The 2G/3G tip over the screen; true when shown (the playback waits).
        std::function<bool()> tip2G3G;
        // The network changed: the live video closes.
        std::function<void()> closeLive;
    };

    // |context| is the screen's.
    SportsNavigation(AppContext& context, Hooks hooks) : context_(context), hooks_(std::move(hooks)) {}

    // The title bar with the personal centre's and the settings' buttons in |v|.
    void BuildTitleBar(platform::View& v);
    // The guide buttons above the video (top |y|) in |v|: the first one until
    // the guide has been read, the second after.
    void BuildGuide(platform::View& v, double y);

    void OpenPersonalCentre();
    void Settings();
    // The popup's choice: 0 the recordings' playback, 1 the gallery.
    void Choose(int choice);
    void OpenFunctionPopup();
    void OpenGuide();
    void NetworkChanged();

private:
    platform::ViewController& Screen() const { return hooks_.screen(); }

    AppContext& context_;
    Hooks hooks_;
    std::shared_ptr<platform::Button> guideBtn_, guideBtn2_;
    std::shared_ptr<platform::ImageView> guideImage_, guideImage2_;
};
