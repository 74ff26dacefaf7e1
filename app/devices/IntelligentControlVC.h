// Stand-in for the control screen of a socket, bulb or bulb socket, which
// the device list opens after reading the accessory's "OPPowerSocketGet":
// it keeps what it was given and shows the accessory's name.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/PList.h"

class IntelligentControlVC : public BaseViewController {
public:
    void setMySocketD(platform::PValue d) { mySocketD = std::move(d); }
    void setIfNeedSetTime(bool b) { ifNeedSetTime = b; }
    void setName(std::string n) { name = std::move(n); }
    void setDectype(int t) { dectype = t; }

    platform::PValue mySocketD;
    bool ifNeedSetTime = false;
    std::string name;
    int dectype = 0;

    void LoadView() override;
};
