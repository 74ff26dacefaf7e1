// The local album's guide: five full-screen pictures side by side, closed by
// a tap on any of them. Presented by the album. Main thread.
#pragma once

#include <memory>

#include "app/media/PageView.h"
#include "app/shell/BaseViewController.h"
#include "platform/Controllers.h"

class PandScrollerVC : public platform::ViewController, public PortraitOnly {
public:
    static constexpr int kPages = 5;

    void ViewDidLoad() override;
    // Dismisses the screen, animated.
    void gotoback();

private:
    friend class GuideProbe;

    std::shared_ptr<PageView> sv;                    // the pages
    std::shared_ptr<platform::ImageView> imageView;  // the page built last
};
