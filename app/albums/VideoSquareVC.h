// The video square tab and the shop and forum pages. For now the square is
// a plain titled page that marks itself for a refresh when the account logs
// out; the shop and forum pages are the web site screen with the addresses
// of the settings shopUrl and forumSiteUrl. Main thread.
#pragma once

#include "app/account/ZVwebsiteVC.h"
#include "app/shell/BaseViewController.h"

class VideoSquareVC : public BaseViewController {
public:
    VideoSquareVC();
    // "EMSG_SYS_LOGOUT": the square is refreshed when shown next.
    void emsgSysLoginout() { setRefresh(true); }
    void setRefresh(bool r) { refresh = r; }
    void LoadView() override;
    bool refresh = false;
};

class ZVScWebViewController : public ZVwebsiteVC {
public:
    ZVScWebViewController();
};

class MyWebViewController : public ZVwebsiteVC {
public:
    MyWebViewController();
};
