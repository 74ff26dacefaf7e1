// The local album, second tab of the root screen. For now it counts the
// local pictures and videos; the album's pages come with the album screens.
// Main thread.
#pragma once

#include <memory>

#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class PandVViewController : public BaseViewController {
public:
    // Scrolls to the page of the selected segment (one page for now).
    void updatedata() { updates++; }
    // Reloads the lists when the new-media mark is 1 and sets it to 0.
    void ViewWillAppear(bool animated) override;
    void LoadView() override;

    int reloads = 0;
    int updates = 0;

private:
    void Reload();
    std::shared_ptr<platform::Label> summary_;
};
