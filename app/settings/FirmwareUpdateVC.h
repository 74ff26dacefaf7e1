// The firmware screen of one device. For now it shows the device's serial,
// version and build date and closes with its back button; the upgrade
// itself comes with the device settings screens. Main thread.
#pragma once

#include <string>

#include "app/shell/BaseViewController.h"

class FirmwareUpdateVC : public BaseViewController {
public:
    std::string version;       // the device's software version
    std::string buildTime;     // year-month-day
    std::string Serialnumber;  // the device's serial

    void LoadView() override;
    void leftAction();
};
