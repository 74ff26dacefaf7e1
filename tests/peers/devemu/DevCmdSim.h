// DevCmdSim: the device's clock and storage commands, plugged into a DevEmu.
//
// - "OPTimeQuery" 1452 answers 1453 with the clock as "yyyy-MM-dd HH:mm:ss"
//   under "OPTimeQuery".
// - 1450 answers 1451; an "OPTimeSetting" whose text has that shape sets the
//   clock to it (any other text is refused with Ret 102, the clock kept).
// - "OPStorageManager" 1460 answers 1461 and keeps every request; "Clear"
//   of partition "PartNo" of disk "SerialNo" frees it in the stored
//   "StorageInfo" (RemainSpace becomes TotalSpace); a partition the store
//   lacks is refused with Ret 102.
//
// Scripted Ret values (DevEmu::SetRet) refuse a request and change nothing.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "DevEmu.h"

namespace devemu {

class DevCmdSim {
public:
    // Installs its handlers on |emu|. Destroy it only after emu.Stop() (or
    // before Start()).
    explicit DevCmdSim(DevEmu& emu);
    ~DevCmdSim();
    DevCmdSim(const DevCmdSim&) = delete;
    DevCmdSim& operator=(const DevCmdSim&) = delete;

    void SetClock(std::string text);
    std::string Clock() const;
    struct StorageRequest {
        std::string action, type;
        int serialNo = -1, partNo = -1;
    };
    std::vector<StorageRequest> StorageRequests() const;

private:
    void OnTimeQuery(DevEmu& emu, Link& link, const Packet& req);
    void OnSysManager(DevEmu& emu, Link& link, const Packet& req);
    void OnStorage(DevEmu& emu, Link& link, const Packet& req);

    DevEmu& m_emu;
    mutable std::mutex m_mu;
    std::string m_clock = "2024-03-05 10:12:40";
    std::vector<StorageRequest> m_storage;
};

}  // namespace devemu
