// The video square tab and the shop page. For now plain titled pages: the
// square marks itself for a refresh when the account logs out; the shop
// page closes itself. Main thread.
#pragma once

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

class ZVScWebViewController : public BaseViewController {
public:
    void LoadView() override;
    void leftAction() { DismissViewController(true); }
};
