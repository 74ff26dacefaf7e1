// Helpers of the device layer's tests beyond the shared kit (tests/support):
// the runtime start, device records, the LAN search kept on loopback, and
// recording doubles of the services the higher layers install.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace dev_test {

inline void StartRuntime() {
    InitXBase(5);
}

// Points the LAN search of registries made from now on at loopback ports of
// their own, so no test datagram leaves the machine. Set once per process and
// kept: the registries' background searches run on detached threads that read
// these settings at any time.
inline void KeepLanSearchOnLoopback() {
    static std::once_flag once;
    std::call_once(once, [] {
        DeploySettings().lanSearchBroadcastAddr = "127.0.0.1";
        DeploySettings().lanSearchPort = 0;
        DeploySettings().lanSearchLocalPort = 0;
    });
}

// A device record with the login name "admin" and port 34567.
inline SDBDeviceInfo Dev(const char* mac, const char* name = "", const char* psw = "", const char* ip = "") {
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof(d.Devmac), "%s", mac);
    snprintf(d.Devname, sizeof(d.Devname), "%s", name);
    snprintf(d.devIP, sizeof(d.devIP), "%s", ip);
    snprintf(d.loginName, sizeof(d.loginName), "admin");
    snprintf(d.loginPsw, sizeof(d.loginPsw), "%s", psw);
    d.nPort = 34567;
    return d;
}

// Stands for an object of a higher layer: records what it is sent and does
// nothing with it (no system-message handling either).
class CNullObj : public support::CRecorder {
public:
    int OnMsg(XMSG* msg) override {
        Add(support::SGot::Of(msg));
        return 0;
    }
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (const support::SGot& g : Got()) ids.push_back(g.id);
        return ids;
    }
    std::vector<int> Params() {
        std::vector<int> params;
        for (const support::SGot& g : Got()) params.push_back(g.param1);
        return params;
    }
};

// The calls a double received, as texts.
class CallLog {
public:
    void Record(const std::string& s) {
        std::lock_guard<std::mutex> g(mu);
        calls.push_back(s);
    }
    // Calls that begin with |prefix|.
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> g(mu);
        int n = 0;
        for (auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(mu);
        return calls;
    }

protected:
    std::mutex mu;
    std::vector<std::string> calls;
};

// Recording doubles of the higher layers' services.
class FakeAccount : public IDevAccountServices, public CallLog {
public:
    int CreateServer(const char* serverList, int port) override {
        Record("CreateServer " + std::string(serverList ? serverList : "") + ":" + std::to_string(port));
        auto* obj = new CNullObj();
        return obj->GetHandle();
    }
    void QueryHlsUrl(const char* serial, int a, int b) override {
        Record("QueryHlsUrl " + std::string(serial) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void RemoveAuthCode(const char* id) override { Record("RemoveAuthCode " + std::string(id)); }
    void ClearAuthCodes() override { Record("ClearAuthCodes"); }
    void RemoveAuthClientValues(const char* id) override {
        Record("RemoveAuthClientValues " + std::string(id));
    }
    void SetClientMessagePath(int, const char* folder) override {
        Record("SetClientMessagePath " + std::string(folder));
    }
    void RequestClientMessages() override { Record("RequestClientMessages"); }
    int StartTestAppUpdate(XMSG* msg) override {
        Record("StartTestAppUpdate " + std::to_string(msg->seq) + " " + std::to_string(msg->target));
        return 0;
    }
};

class FakeCloud : public IDevCloudServices, public CallLog {
public:
    int CreateUpgradeObj(const char* folder) override {
        Record("CreateUpgradeObj " + std::string(folder));
        upgrade = new CNullObj();
        return upgrade->GetHandle();
    }
    int QueryStatus(const char* ids, int hAnswer, int hReceiver, int a, int b) override {
        Record("QueryStatus " + std::string(ids) + " " + std::to_string(a) + " " + std::to_string(b));
        lastAnswer = hAnswer;
        lastReceiver = hReceiver;
        return 0;
    }
    void PrintStatus(const char* id) override { Record("PrintStatus " + std::string(id)); }
    void ClearAllStatus() override { Record("ClearAllStatus"); }
    void QueryDevServerIPsAsync(const char* domain, const char* serials, const char* host, int port,
                                const char*, int timeoutMs) override {
        Record("QueryDevServerIPsAsync " + std::string(domain) + " " + serials + " " + host + " " +
               std::to_string(port) + " " + std::to_string(timeoutMs));
    }

    CNullObj* upgrade = nullptr;  // read after a barrier
    std::atomic<int> lastAnswer{0};
    std::atomic<int> lastReceiver{0};
};

class FakeMedia : public IDevMediaServices {
public:
    void ReleaseDecDriver() override { ++released; }
    std::atomic<int> released{0};
};

}  // namespace dev_test
