// The SDK started as the application starts it, in cloud mode with the
// account server object's double, a status double that answers each asked
// serial with its scripted state (or holds its answers), and the device
// list loaded and observing the app-wide notifications.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api_sdk_fixture.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "support/screen_kit.h"

namespace devices_test {

using namespace api_test;

// Answers each serial of a state request ("a;b;") on its own, with the
// scripted state (default 1), unless answers are held.
class StatusDouble : public CCloudDouble {
public:
    int QueryStatus(const char* ids, int hAnswer, int hReceiver, int, int) override {
        std::string text = ids ? ids : "";
        std::map<std::string, int> masks;
        {
            std::lock_guard<std::mutex> g(mu);
            queried.push_back(text);
            masks = mask;
        }
        support::Signal::Get().Notify();
        if (hold) return 0;
        size_t start = 0;
        for (size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1) {
            const std::string id = text.substr(start, semi - start);
            auto it = masks.find(id);
            PostMsg(hAnswer, new XMSG(-1, EMSG_ON_DEV_STATUS, it == masks.end() ? 1 : it->second, 0, 0,
                                      nullptr, id.c_str(), nullptr, 0, hReceiver));
        }
        return 0;
    }
    void Set(const std::string& id, int m) {
        std::lock_guard<std::mutex> g(mu);
        mask[id] = m;
    }
    std::map<std::string, int> mask;
    std::atomic<bool> hold{false};
};

inline SDBDeviceInfo Rec(const std::string& serial, const std::string& name, int type = 0) {
    SDBDeviceInfo d;
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.Devmac, sizeof d.Devmac, "%s", serial.c_str());
    std::snprintf(d.Devname, sizeof d.Devname, "%s", name.c_str());
    std::snprintf(d.loginName, sizeof d.loginName, "admin");
    d.nPort = 34567;
    d.nType = type;
    return d;
}

class DeviceListTest : public ApiSdkTest {
protected:
    // The status double stands in for the fixture's cloud double.
    DeviceListTest() {
        delete cloud;
        cloud = &status;
    }
    void SetUp() override {
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        ASSERT_EQ(KIV_SysInitAsCloud("acc.example", 15010), 0);
        server = account->Last();
        ASSERT_NE(server, nullptr);
        LoginShowControl::getInstance().setLoginType(2);
        list = std::make_shared<DeviceListVC>();
        list->GetView();
        list->resignNSNotification();
    }
    void TearDown() override {
        if (list) list->removeNotification();
        list.reset();
        ApiSdkTest::TearDown();
        LoginShowControl::ResetForTests();
    }
    // Posts "NFDevListUpdate" with copies of |recs| that die right after
    // the post (their bytes overwritten first).
    void Login(std::vector<SDBDeviceInfo> recs) {
        GUI::SendMessag(AppNotification::kNFDevListUpdate, recs.empty() ? nullptr : recs.data(),
                        static_cast<int>(recs.size()));
        if (!recs.empty()) std::memset(recs.data(), 0x5a, recs.size() * sizeof(SDBDeviceInfo));
    }
    void Add(const char* name, SDBDeviceInfo rec) {
        GUI::SendMessag(name, &rec, 0);
        std::memset(&rec, 0x5a, sizeof rec);
    }
    std::vector<int> States() {
        std::vector<int> s;
        for (auto& i : Rows()) s.push_back(i->state);
        return s;
    }
    bool RunUntilStates(const std::vector<int>& want) {
        return main.RunUntil([&] { return States() == want; }, 30000);
    }
    std::vector<int> ServerIds() {
        std::vector<int> ids;
        for (auto& r : server->Got()) ids.push_back(r.msg.id);
        return ids;
    }
    void SetSsid(const std::string& ssid) {
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.ssid = ssid;
        platform::NetworkFacts::Current().Apply(f);
    }
    // The list's rows, read through its probe.
    std::vector<std::shared_ptr<const TableItemInfo>> Rows() const { return DeviceListProbe(*list).Rows(); }
    // The list comes on screen while the phone is on the Wi-Fi network |ssid|.
    void Appear(const std::string& ssid) {
        SetSsid(ssid);
        list->ViewWillAppear(false);
        ASSERT_EQ(DeviceListProbe(*list).Ssid(), ssid);
    }
    // The list's table as a person reaches it (pulled, scrolled).
    platform::TableView& Table() {
        return *screen_kit::Find<platform::TableView>(*list, *DeviceListProbe(*list).Table());
    }
    template <class T>
    std::shared_ptr<T> Cell(int section) {
        return std::dynamic_pointer_cast<T>(DeviceListProbe(*list).Table()->CellForRow({section, 0}));
    }

    StatusDouble& status = *new StatusDouble();  // lives as long as the process, as the SDK may call it
    CServerDouble* server = nullptr;
    std::shared_ptr<DeviceListVC> list;
};

}  // namespace devices_test
