// The discovery tab, fourth tab of the root screen. For now a titled page;
// its rows come with the discovery screen's own work. Main thread.
#pragma once

#include "app/shell/BaseViewController.h"

class DiscoveryVC : public BaseViewController {
public:
    void LoadView() override;
};
