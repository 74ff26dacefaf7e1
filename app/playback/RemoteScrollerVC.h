// The playback help pager: three full-screen pictures side by side; a tap
// anywhere closes it. Main thread.
#pragma once

#include <memory>

#include "platform/Controllers.h"
#include "platform/ScrollView.h"

class RemoteScrollerVC : public platform::ViewController {
public:
    void ViewDidLoad() override;
    void gotoback();

private:
    friend class RemoteScrollerProbe;

    std::shared_ptr<platform::ScrollView> sv;
    std::shared_ptr<platform::ImageView> imageView;  // the page created last
};
