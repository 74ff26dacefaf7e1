// The sports camera's guide: four full-screen pictures paged sideways; a
// tap anywhere closes it. Portrait only. Main thread.
#pragma once

#include <memory>

#include "platform/Controllers.h"
#include "platform/ScrollView.h"

class SportsVideoCameraScrollerViewVC : public platform::ViewController, public platform::ScrollViewDelegate {
public:
    static constexpr int kPages = 4;
    void ViewDidLoad() override;
    // Dismisses the guide, animated (once, however many taps).
    void gotoback();
    static bool shouldAutorotate() { return true; }
    static unsigned supportedInterfaceOrientations() { return 2; }  // portrait
    static bool shouldAutorotateToInterfaceOrientation(int o) { return o == 1; }

private:
    std::shared_ptr<platform::ScrollView> SV;
    bool leaving_ = false;
};
