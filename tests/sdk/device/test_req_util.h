// Fixture of the device request tests: a device object of the registry that
// logs in over loopback to an emulated device (devemu with its media side and
// its request handlers), a recording result sink standing for the screens,
// and helpers that post requests the way the function API does.
//
// The registry runs LAN-search rounds, so the programs run in a private
// network namespace. Local times are computed in a fixed zone without
// daylight saving (one hour east of UTC), so local/UTC mix-ups show.
#pragma once

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "DevEmu.h"
#include "DeviceProbe.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "device_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/net/net_test_util.h"
#include "sdk/runtime/XObjTable.h"

namespace req_test {

using support::ResultSink;
using support::SGot;

// The screens' receiver handle (the sink records every handle).
constexpr int kWnd = 0x7001;

inline void UseTestTimeZone() {
    setenv("TZ", "CET-1", 1);
    tzset();
}

// Bytes of a record.
template <class T>
std::string Bytes(const T& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof(T));
}

// A JSON text's member, or null; the tree is freed with the holder.
class Json {
public:
    explicit Json(const std::string& text) : m_root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(m_root); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    const cJSON* Root() const { return m_root; }
    const cJSON* Get(const char* key) const { return cJSON_GetObjectItemCaseSensitive(m_root, key); }
    std::string Str(const char* key) const {
        const cJSON* n = Get(key);
        return cJSON_IsString(n) ? n->valuestring : "";
    }

private:
    cJSON* m_root;
};

// The cloud services of the higher layers: recorded calls, a firmware-upgrade
// object that only records, and the DSS states the tests give.
class ReqCloud : public dev_test::FakeCloud {
public:
    int CreateUpgradeObj(const char* folder) override {
        const int h = FakeCloud::CreateUpgradeObj(folder);
        upgradeObj.store(upgrade);
        return h;
    }
    int GetDssStatus(const char*) override { return dss.load(); }
    int GetDssChannelStatus(const char*, int) override { return dssChannel.load(); }
    std::atomic<int> dss{0};
    std::atomic<int> dssChannel{0};
    std::atomic<dev_test::CNullObj*> upgradeObj{nullptr};
};

inline ReqCloud& Cloud() {
    static ReqCloud* cloud = new ReqCloud;  // installed for the whole process
    return *cloud;
}

class ReqTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseTestTimeZone();
        dev_test::StartRuntime();
        if (!center()) {
            SInitParam init{};
            init.nLoginTypeIndex = 5;
            // The start sets up the peer-to-peer endpoint on a worker (tries
            // with pauses, on the SDK clock); the tests begin once it has
            // answered, so that it is done before the process ends.
            support::LogLines log;
            support::ClockSpeed fast(50.0);
            CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
            log.WaitFor("ECMD_START_STARTSERVER", 60000);
        }
        SetDevCloudServices(&Cloud());
        if (center()->GetUpgradeObj(0) == 0) {
            // The registry makes the firmware-upgrade object when it learns its folder.
            static support::TempDir folder;
            auto* attr = new XMSG(-1, EMSG_SYS_SET_STR_ATTR, EKIV_ATTR_UPDATE_FILE_PATH, 0, 0, nullptr,
                                  (folder.Path() + "/").c_str());
            attr->AddRef();
            PostMsg(center()->GetHandle(), attr);
            attr->Release();
            support::WaitUntil(
                [] { return center()->GetUpgradeObj(0) != 0 && Cloud().upgradeObj.load() != nullptr; });
        }
    }

    // The network layer stops before the process ends, so that nothing of it
    // still runs while the process's statics go.
    static void TearDownTestSuite() {
        if (center()) center()->UnInitNetSDK();
    }

    // Ids the firmware-upgrade object received so far.
    static std::vector<int> UpgradeObjIds() {
        dev_test::CNullObj* obj = Cloud().upgradeObj.load();
        return obj ? obj->Ids() : std::vector<int>{};
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        static int counter = 0;
        addr = "127.0.0." + std::to_string(2 + counter++);
        devemu::Options opt;
        opt.bindAddr = addr;
        opt.port = 0;
        opt.channelNum = 4;
        emu = std::make_unique<devemu::DevEmu>(opt);
        media = std::make_unique<devemu::MediaSim>(*emu);
        sim = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
        SDBDeviceInfo d = dev_test::Dev(addr.c_str(), "cam");
        d.nPort = emu->Port();
        center()->AddDevInfo(&d);
        // Made here rather than by the registry, so that tests can look at
        // its state between requests.
        dev = new CDeviceProbe(addr.c_str(), 1);
        hDev = dev->GetHandle();
        ASSERT_GT(hDev, 0);
    }

    void TearDown() override {
        if (hDev > 0) DestroyObj(hDev);
        hDev = 0;
        dev = nullptr;
        if (center() && !addr.empty()) center()->DelDevInfo(addr.c_str());
        if (emu) emu->Stop();
        Cloud().dss = 0;
        Cloud().dssChannel = 0;
        sim.reset();
        media.reset();
        emu.reset();
        XClock::SetSpeed(1.0);
    }

    static CDataCenter* center() { return CDataCenter::Instance(); }

    // Posts a request as the function API does: sender -1, reply handle =
    // the screen, the payload as an XData with pData at its bytes.
    void Request(int id, int p1, int p2, int p3, const std::string& text, const std::string& payload, int seq,
                 int target = kWnd, int sender = -1) {
        XData* data = payload.empty() ? nullptr : new XData(payload.data(), static_cast<int>(payload.size()));
        auto* msg =
            new XMSG(sender, id, p1, p2, p3, data ? data->m_pBuf : nullptr, text.c_str(), data, seq, target);
        msg->AddRef();
        PostMsg(hDev, msg);
        msg->Release();
    }

    // The result |id| with |seq| that reached the screens.
    SGot Result(int id, int seq, int ms = 15000) {
        SGot r;
        EXPECT_TRUE(sink.WaitIdSeq(id, seq, &r, ms)) << "no result " << id << " seq " << seq;
        return r;
    }

    // Logs the device in by a first configuration read (which waits for
    // the login) and returns its result.
    SGot LoginByRead() {
        emu->SetConfig("General.General", R"({"MachineName": "cam"})");
        Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "General.General", ConfigPayload(-1), 9000);
        return Result(EMSG_DEV_GET_CONFIG_JSON, 9000);
    }

    static std::string ConfigPayload(int channel, const std::string& json = "", int timeoutMs = 5000) {
        SDevConfigRequest r{channel, 0, static_cast<int>(json.size()), timeoutMs};
        return Bytes(r) + json;
    }

    // Requests of |msgId| the device has received so far.
    std::vector<devemu::Packet> Received(int msgId) {
        std::vector<devemu::Packet> out;
        for (auto& r : emu->Requests())
            if (r.packet.msgId == msgId) out.push_back(r.packet);
        return out;
    }

    std::string addr;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::ReqSim> sim;
    ResultSink sink;
    // Its state is read and set through dev->Run, on its own worker.
    CDeviceProbe* dev = nullptr;
    int hDev = 0;
};

}  // namespace req_test
