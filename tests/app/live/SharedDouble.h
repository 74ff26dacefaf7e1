// What the application delegate offers the screens, for screen tests: the
// device table, the serial in use, the current-device record, the
// connection value and the network class from the platform's facts.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/NetworkState.h"

namespace live_test {

class SharedDouble : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo* devs, int count) override {
        records.assign(devs, devs + (devs ? count : 0));
    }
    int GetDeviceCount() const override { return static_cast<int>(records.size()); }
    const SDBDeviceInfo* GetDevInfoByDevId(const char* serial) override {
        for (auto& r : records)
            if (std::strcmp(r.Devmac, serial) == 0) return &r;
        return &zero;
    }
    void setPushSerial(const std::string& s) override { pushSerial = s; }
    int GetCurNetModel() override { return DealInternet::getNetworkStatue() == "WIFI" ? 0 : 1; }
    std::string PushSerial() const override { return pushSerial; }
    std::shared_ptr<Device> CurrentDevice() override { return device; }
    int Netype() const override { return netype; }
    void SetNetype(int n) override { netype = n; }

    std::vector<SDBDeviceInfo> records;
    SDBDeviceInfo zero{};
    std::string pushSerial;
    std::shared_ptr<Device> device = std::make_shared<Device>();
    int netype = 0;
};

}  // namespace live_test
