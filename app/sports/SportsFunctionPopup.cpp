// The sports camera screen's function popup: the way to the recordings'
// playback and to the picture gallery.
#include "app/sports/SportsVideoCameraVC.h"
#include "app/sports/SportsViews.h"
#include "platform/Application.h"

using namespace platform;

void SportsVideoCameraVC::openFunctionPopup() {
    auto popup = DevFunctionView::initWithFrame(Rect{0, 0, kScreenWidth, kScreenHeight});
    std::weak_ptr<SportsVideoCameraVC> self = Weak();
    std::weak_ptr<View> weakPopup = popup;
    popup->setFunctionClickedCallBack([self, weakPopup](int choice) {
        auto s = self.lock();
        if (!s) return;
        s->clickBtnWithType(choice);
        if (auto p = weakPopup.lock()) p->RemoveFromSuperview();
    });
    GetView()->AddSubview(popup);
}
