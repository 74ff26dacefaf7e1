// Fixture of the request-family tests of the function API: the SDK started
// with KIV_Init as the application starts it, results delivered through the
// real result bridge on the platform's main loop (manual clock), the SDK's
// log lines, and recording doubles: of the account server object (the real
// one runs against the emulated web servers in its own test), and of the
// layers not in this build (the cloud services with the firmware-file
// object and the status checker, the download objects).
//
// Each test starts the SDK afresh: TearDown resets every process-wide state
// of the SDK after KIV_UnInit, so the tests of a program share a process.
// The programs run in a private network namespace because the data
// centre's LAN search broadcasts.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "netns/NetNs.h"
#include "sdk/api/ApiDownloads.h"
#include "sdk/api/SdkReset.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/runtime/XLog.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace api_test {

using support::LogLines;

// What a double saw of one request.
struct SRequest {
    support::SGot msg;
    std::string kind;                // "none", "XData", "XString", "XRefObjS(XString,XData)", ...
    std::vector<std::string> texts;  // of the XString (alone or in the bundle)
    std::string record;              // bytes of the XData (alone or in the bundle)
    bool pDataNull = true;
};

inline SRequest Describe(const XMSG* m) {
    SRequest r;
    r.msg = support::SGot::Of(m);
    r.pDataNull = m->pData == nullptr;
    auto take = [&](IReferable* part) -> std::string {
        if (auto* s = dynamic_cast<XString*>(part)) {
            for (int i = 0; i < s->m_nCount; ++i) r.texts.emplace_back(s->m_ppStr[i]);
            return "XString";
        }
        if (auto* d = dynamic_cast<XData*>(part)) {
            r.record.assign(d->m_pBuf, d->m_nLen);
            return "XData";
        }
        return part ? "other" : "";
    };
    if (!m->pObject) {
        r.kind = "none";
    } else if (auto* bundle = dynamic_cast<XRefObjS*>(m->pObject)) {
        r.kind = "XRefObjS(";
        for (int i = 0; i < 4 && bundle->m_pObjs[i]; ++i) r.kind += (i ? "," : "") + take(bundle->m_pObjs[i]);
        r.kind += ")";
    } else {
        r.kind = take(m->pObject);
    }
    return r;
}

// A message object that records every request and answers it through the
// bridge with the request's id and sequence number, param1 from |answers|
// (default 0).
class CAnsweringObject : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_got.push_back(Describe(m));
        }
        support::Signal::Get().Notify();
        if (m->target != 0) Answer(m);
        return CMSGObject::OnMsg(m);
    }
    virtual void Answer(XMSG* m) { SendIntResultToWnd(m->target, m->id, m->seq, ParamFor(m->id)); }

    std::vector<SRequest> Got() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_got;
    }
    // Waits for the |n|-th request (from 1) and returns it.
    bool WaitCount(size_t n, SRequest* out = nullptr) {
        const bool ok = support::WaitUntil([&] { return Got().size() >= n; });
        if (ok && out) *out = Got()[n - 1];
        return ok;
    }
    void SetAnswer(int id, int param1) {
        std::lock_guard<std::mutex> g(m_mu);
        m_answers[id] = param1;
    }

protected:
    int ParamFor(int id) {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_answers.find(id);
        return it == m_answers.end() ? 0 : it->second;
    }

private:
    std::mutex m_mu;
    std::vector<SRequest> m_got;
    std::map<int, int> m_answers;
};

// The account server object as the account services create it in cloud
// mode: the account requests are answered as the account server object
// answers them (the server's "code" 10001 gives 0, any other code -(code %
// 100) minus the request's base; the text is the reply's "data" or "msg"),
// the device list with the scripted records and their count.
class CServerDouble : public CAnsweringObject {
public:
    void Answer(XMSG* m) override {
        static const std::map<int, int> kBase = {{5010, 210000}, {5011, 210100}, {5014, 210400},
                                                 {5015, 210600}, {5016, 210500}, {5048, 214200},
                                                 {5050, 214400}, {5051, 214500}};
        if (m->id == 5000) {
            std::lock_guard<std::mutex> g(m_listMu);
            const int n = static_cast<int>(devices.size());
            SendResultToWnd(GetHandle(), m->target, m->id, n, 0, 0, nullptr, n ? devices.data() : nullptr,
                            n * static_cast<int>(sizeof(SDBDeviceInfo)), m->seq);
            return;
        }
        auto base = kBase.find(m->id);
        if (base == kBase.end()) return CAnsweringObject::Answer(m);
        const int code = serverCode.load();
        const int result = code == 10001 ? 0 : -(code % 100) - base->second;
        const bool withText = m->id == 5014 || m->id == 5015 || m->id == 5016 || m->id == 5048 ||
                              m->id == 5050 || m->id == 5051;
        SendResultToWnd(GetHandle(), m->target, m->id, result, 0, 0, withText ? "server text" : nullptr,
                        nullptr, 0, m->seq);
    }
    std::mutex m_listMu;
    std::vector<SDBDeviceInfo> devices;
    std::atomic<int> serverCode{10001};
};

// The account services with a recording server object; the other calls do nothing.
class CAccountDouble : public IDevAccountServices {
public:
    int CreateServer(const char* serverList, int port) override {
        auto* server = new CServerDouble();
        std::lock_guard<std::mutex> g(mu);
        created.push_back({serverList ? serverList : "(null)", port, server->GetHandle()});
        last = server;
        return server->GetHandle();
    }
    void QueryHlsUrl(const char*, int, int) override {}
    void RemoveAuthCode(const char*) override {}
    void ClearAuthCodes() override {}
    void RemoveAuthClientValues(const char*) override {}
    void SetClientMessagePath(int, const char*) override {}
    void RequestClientMessages() override {}

    struct SCreated {
        std::string list;
        int port;
        int handle;
    };
    std::vector<SCreated> Created() {
        std::lock_guard<std::mutex> g(mu);
        return created;
    }
    CServerDouble* Last() {
        std::lock_guard<std::mutex> g(mu);
        return last;
    }
    std::mutex mu;
    std::vector<SCreated> created;
    CServerDouble* last = nullptr;
};

// The cloud services: a firmware-file object that records what it gets, a
// status checker that answers each asked id with |statusMask|, and counts.
class CCloudDouble : public IDevCloudServices {
public:
    int CreateUpgradeObj(const char*) override {
        upgrade = new CAnsweringObject();
        return upgrade.load()->GetHandle();
    }
    int QueryStatus(const char* ids, int hAnswer, int hReceiver, int, int) override {
        {
            std::lock_guard<std::mutex> g(mu);
            queried.emplace_back(ids ? ids : "");
        }
        // The checker's answer for the one id asked (4044 to the data centre).
        PostMsg(hAnswer, new XMSG(-1, EMSG_ON_DEV_STATUS, statusMask.load(), 0, 0, nullptr, ids, nullptr, 0,
                                  hReceiver));
        return 0;
    }
    void PrintStatus(const char*) override {}
    void ClearAllStatus() override { ++cleared; }
    void QueryDevServerIPsAsync(const char*, const char*, const char*, int, const char*, int) override {}
    std::vector<std::string> Queried() {
        std::lock_guard<std::mutex> g(mu);
        return queried;
    }
    std::atomic<CAnsweringObject*> upgrade{nullptr};
    std::atomic<int> statusMask{0};
    std::atomic<int> cleared{0};
    std::mutex mu;
    std::vector<std::string> queried;
};

// Download objects that record their creation and what they are sent.
class CDownloadsDouble : public IApiDownloads {
public:
    struct SMade {
        bool byTime;
        int hOwner;
        int hDevice;
        std::string serial;
        std::string record;
        std::string path;
        int seq;
        CAnsweringObject* obj;
    };
    int CreateFileDownload(int hOwner, int hDevice, const char* serial, const D264_AVI_FILE_DATA* file,
                           const char* localPath, int seq) override {
        return Make({false, hOwner, hDevice, serial ? serial : "",
                     std::string(reinterpret_cast<const char*>(file), sizeof(*file)),
                     localPath ? localPath : "", seq, nullptr});
    }
    int CreateTimeDownload(int hOwner, const char* serial, const D264_AVI_FINDINFO* find,
                           const char* localPath, int seq) override {
        return Make({true, hOwner, 0, serial ? serial : "",
                     std::string(reinterpret_cast<const char*>(find), sizeof(*find)),
                     localPath ? localPath : "", seq, nullptr});
    }
    std::vector<SMade> Made() {
        std::lock_guard<std::mutex> g(mu);
        return made;
    }

private:
    int Make(SMade m) {
        m.obj = new CAnsweringObject();
        std::lock_guard<std::mutex> g(mu);
        made.push_back(m);
        return m.obj->GetHandle();
    }
    std::mutex mu;
    std::vector<SMade> made;
};

// The SDK started as the application starts it, with the doubles installed
// over the layers not in this build (they live until TearDown's reset).
class ApiSdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        SetSdkMainQueue(PlatformMainQueue());
    }
    void TearDown() override {
        if (CDataCenter::Instance()) KIV_UnInit();
        main.RunUntilIdle();
        ResetSdkState();
        main.RunUntilIdle();
        // Nothing reaches the doubles once the hooks are out.
        delete account;
        delete cloud;
        delete downloads;
        account = nullptr;
        cloud = nullptr;
        downloads = nullptr;
    }

    // KIV_Init as the application calls it; returns once the network
    // layer's server endpoint has started. Then the doubles go in; with
    // |accountDouble| false the account services KIV_Init installed stay.
    void Start(bool accountDouble = true) {
        InitXBase(5);  // for the log recorder; KIV_Init's own start is then a no-op
        LogLines log;
        // Without a server named, the peer-to-peer endpoint's set-up fails
        // after its three tries and their pauses (1.2 s of SDK time): run
        // them at a faster clock.
        support::ClockAtLeast fast(20);
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        snprintf(init.szSource, sizeof(init.szSource), "verodu");
        ASSERT_EQ(KIV_Init(nullptr, &init, 0, "", 0), 0);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        ASSERT_NE(CDataCenter::Instance(), nullptr);
        if (accountDouble) SetDevAccountServices(account);
        SetDevCloudServices(cloud);
        SetApiDownloads(downloads);
    }

    CDataCenter* Center() { return CDataCenter::Instance(); }
    // Runs the main loop until the receiver has |n| results.
    bool RunUntilCount(CTestReceiver& r, size_t n) {
        return main.RunUntil([&] { return r.Count() >= n; }, 30000);
    }
    // Runs the main loop until a result with this id and seq came.
    bool RunUntilResult(CTestReceiver& r, int id, int seq, SDelivered* out = nullptr) {
        auto find = [&](SDelivered* d) {
            for (const SDelivered& x : r.Got())
                if (x.id == id && x.seq == seq) {
                    if (d) *d = x;
                    return true;
                }
            return false;
        };
        return main.RunUntil([&] { return find(nullptr); }, 30000) && find(out);
    }

    PlatformScope main;
    CAccountDouble* account = new CAccountDouble();
    CCloudDouble* cloud = new CCloudDouble();
    CDownloadsDouble* downloads = new CDownloadsDouble();
};

}  // namespace api_test
