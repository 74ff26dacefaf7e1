// SportsSim: devemu as a sports camera on its own hotspot.
//
// Its store gets the camera's status configurations beside the recorded
// ones: "Dev.ElectCapacity" (battery level code "percent" 0-7, "electable"
// charging flag) and "NetWork.OperationMode" ("OpMode", "OpStatus",
// "OpValue"), answered by the device's usual 1042 reads; the
// remote-control configurations "System.ManageRemote" and
// "Consumer.CommDevCfg" are stored too, unless already there. The uploads the
// phone registers for with "OPTUpData" 1610 (kinds 4 and 5) are pushed on
// command: the operation mode as 2022 and the battery report (with the
// card's free space "freecapacity", hexadecimal megabytes) as 2024, each on
// every logged-in link, only for the kinds registered and not stopped.
// The shooting command "ManualSnapMode" 2016 is answered 2017 with the Ret
// scripted for 2016 (100 by default); an accepted start or stop of
// recording, time-lapse or slow motion sets the operation mode it reports.
// Login (with its password check), keep-alive, 1020/1360 reads, the clock
// command 1450 and the live stream are the other simulators'.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "DevEmu.h"
#include "MediaSim.h"

namespace devemu {

class SportsSim {
public:
    struct Status {
        int opMode = 0, opStatus = 0, opValue = 0;
        int percent = 7, electable = 0;
        std::string freeCapacity = "0x00003A98";  // 15000 MB
    };

    // Installs itself on |emu| (before Start): seeds the store and wraps
    // the upload registration so that it knows the kinds registered.
    SportsSim(DevEmu& emu, MediaSim& media);
    SportsSim(const SportsSim&) = delete;
    SportsSim& operator=(const SportsSim&) = delete;

    void SetStatus(const Status& s);
    Status GetStatus() const;
    // Pushes the mode (kind 4) and the battery report (kind 5) of the
    // current status to the kinds registered; returns how many were sent.
    int Push();
    std::set<int> Registered() const;

    static const char* ControlHelp();
    // Control lines starting with "sports"; true when taken.
    bool Control(const std::string& line, std::string* answer);

    // The two answers as the camera writes them.
    static std::string ModeJson(const Status& s, uint32_t session);
    static std::string BatteryJson(const Status& s, uint32_t session);

private:
    DevEmu& m_emu;
    MediaSim& m_media;
    mutable std::mutex m_mu;
    Status m_status;
    std::set<int> m_registered;
};

}  // namespace devemu
