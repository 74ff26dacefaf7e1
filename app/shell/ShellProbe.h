// Read-only looks at the shell's screens and views for tests: each probe
// reads what its screen keeps (what was handed over, what the SDK answered)
// and hands out its views for reading only; tests act on a screen through
// its views, found again in the screen's view tree, and through the SDK's
// answers. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/AlarmSettingViewController.h"
#include "app/shell/ClickPicViewController.h"
#include "app/shell/DiscoveryVC.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/SmallViews.h"

class AlarmSettingProbe {
public:
    explicit AlarmSettingProbe(const AlarmSettingViewController& screen) : s_(screen) {}

    const platform::TableView& Table() const { return *s_.tableV; }
    // The alarms as the search answered them, newest first.
    const std::vector<PushWarningJson>& Alarms() const { return s_.alarmArrayP; }
    // The push switch of row 0 (null before the row was made).
    const platform::Switch* PushSwitch() const { return s_.swch.get(); }
    const platform::RefreshControl& Refresh() const { return *s_.refreshControl; }
    // The indicator of a picture's download (null before the first).
    const platform::ActivityIndicator* Indicator() const { return s_.indicatorV.get(); }
    // The platform's browser last shown (null while none was).
    std::shared_ptr<const PhotoBrowser> Browser() const { return s_.browser; }

private:
    const AlarmSettingViewController& s_;
};

class AlarmPushCellProbe {
public:
    explicit AlarmPushCellProbe(const AlarmPushCell& cell) : c_(cell) {}

    const platform::Label& Title() const { return *c_.myTitle; }
    const platform::ImageView& Picture() const { return *c_.imgView; }

private:
    const AlarmPushCell& c_;
};

class SelectedLanguageProbe {
public:
    explicit SelectedLanguageProbe(const SelectedLanguageViewController& screen) : s_(screen) {}

    // The language list (null before the view loaded).
    const platform::TableView* List() const { return s_.tableView.get(); }

private:
    const SelectedLanguageViewController& s_;
};

class MainCellProbe {
public:
    explicit MainCellProbe(const MainCell& cell) : c_(cell) {}

    const platform::Label& Title() const { return *c_.titleLabel; }
    const platform::Label& Info() const { return *c_.infoLabel; }
    const platform::ImageView& Picture() const { return *c_.imgView; }

private:
    const MainCell& c_;
};

class AttachedCellProbe {
public:
    explicit AttachedCellProbe(const AttachedCell& cell) : c_(cell) {}

    const platform::Switch& Switch() const { return *c_.mySwitch; }

private:
    const AttachedCell& c_;
};

class HeaderViewProbe {
public:
    explicit HeaderViewProbe(const HeaderVIew& header) : h_(header) {}

    const platform::Switch& Switch() const { return *h_.mySwitch; }

private:
    const HeaderVIew& h_;
};

class MZHeadViewProbe {
public:
    explicit MZHeadViewProbe(const MZHeadView& header) : h_(header) {}

    const platform::Label& Title() const { return *h_.titleLabel; }

private:
    const MZHeadView& h_;
};

class DiscoveryProbe {
public:
    explicit DiscoveryProbe(const DiscoveryVC& screen) : s_(screen) {}

    const platform::ImageView& Background() const { return *s_.background; }
    // The picture of the line of text under the tiles.
    const platform::ImageView& TextPicture() const { return *s_.textPicture; }
    const platform::Button& VerificationTile() const { return *s_.verificationTile; }
    const platform::Button& ShopTile() const { return *s_.shopTile; }
    const platform::Button& ForumTile() const { return *s_.forumTile; }
    const platform::Button& SiteTile() const { return *s_.siteTile; }

private:
    const DiscoveryVC& s_;
};

class LogConsoleProbe {
public:
    explicit LogConsoleProbe(const ClickPicViewController& screen) : s_(screen) {}

    // The log's text as shown.
    const platform::TextView& Text() const { return *s_.textview; }

private:
    const ClickPicViewController& s_;
};

class LogServerProbe {
public:
    explicit LogServerProbe(const ConfigureViewController& screen) : s_(screen) {}

    const platform::TextField& AddressField() const { return *s_.textfield1; }
    const platform::TextField& PortField() const { return *s_.textfield2; }
    // The outputs: the phone's log, the log file, the server's print.
    const platform::Switch& PhoneLogSwitch() const { return *s_.switch3; }
    const platform::Switch& FileSwitch() const { return *s_.switch4; }
    const platform::Switch& ServerSwitch() const { return *s_.switch5; }

private:
    const ConfigureViewController& s_;
};

class NavigationBarProbe {
public:
    explicit NavigationBarProbe(const MyNavigationBar& bar) : b_(bar) {}

    // Whether showMyNavBar was called.
    bool Shown() const { return b_.ifShow; }
    // The views the bar added at its last drawing.
    const std::vector<std::shared_ptr<platform::View>>& Drawn() const { return b_.arrayRubbish; }

private:
    const MyNavigationBar& b_;
};
