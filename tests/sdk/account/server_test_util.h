// Fixture of the account server object's tests: the device registry (in a
// private network namespace, for its LAN search), the account hooks, the
// emulated web servers and info server on loopback, a double of the cloud
// layer (push client and DNS), a recording result sink standing for the
// screens, and helpers that post requests as the function API does.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netns/NetNs.h"
#include "sdk/account/AccountHooks.h"
#include "sdk/account/Server.h"
#include "sdk/account/ServerHooks.h"
#include "sdk/device/DataCenter.h"
#include "sdk/net/NetServer.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XThread.h"
#include "support/Recorder.h"
#include "support/Wait.h"
#include "tests/peers/infosrv/InfoSrv.h"
#include "tests/sdk/account/websrv_test_util.h"

namespace server_test {

// The screens' receiver handle (the sink records every handle).
constexpr int kWnd = 0x7101;

// The cloud layer as the account server sees it: recorded calls, a push
// client that records its messages, and the DNS answer the test gives.
class CloudDouble : public IAccountCloudServices {
public:
    int InsertAlcServers(const char* serials, int count) override {
        Record("InsertAlcServers " + std::string(serials ? serials : "") + " " + std::to_string(count));
        return 0;
    }
    int UpdateAlcServers() override {
        Record("UpdateAlcServers");
        return 0;
    }
    int PushClientHandle() override {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_push == nullptr) m_push = new support::CRecorder();
        return m_push->GetHandle();
    }
    int QueryDevServerIP(const char* domain, const char* serial, SZString* out, const char* configHost,
                         int port, const char*, int timeoutMs) override {
        Record("QueryDevServerIP " + std::string(domain) + " " + serial + " " + configHost + " " +
               std::to_string(port) + " " + std::to_string(timeoutMs));
        std::lock_guard<std::mutex> g(m_mu);
        *out = m_dnsAnswer.c_str();
        return 0;
    }

    void SetDnsAnswer(const std::string& a) {
        std::lock_guard<std::mutex> g(m_mu);
        m_dnsAnswer = a;
    }
    support::CRecorder* Push() {
        PushClientHandle();
        std::lock_guard<std::mutex> g(m_mu);
        return m_push;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_calls;
    }
    int Count(const std::string& call) {
        std::lock_guard<std::mutex> g(m_mu);
        int n = 0;
        for (const std::string& c : m_calls) n += c == call;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_mu);
        m_calls.clear();
        if (m_push) m_push->Clear();
    }

private:
    void Record(const std::string& s) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_calls.push_back(s);
        }
        support::Signal::Get().Notify();
    }
    std::mutex m_mu;
    std::vector<std::string> m_calls;
    std::string m_dnsAnswer;
    support::CRecorder* m_push = nullptr;  // lives as long as the program
};

inline CloudDouble& Cloud() {
    static CloudDouble* cloud = new CloudDouble;  // installed for the whole program
    return *cloud;
}

// Bytes of a record.
template <class T>
std::string Bytes(const T& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof(T));
}

inline SDBDeviceInfo Dev(const char* mac, const char* name = "", const char* ip = "", int port = 34567,
                         int type = 0) {
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof d.Devmac, "%s", mac);
    snprintf(d.Devname, sizeof d.Devname, "%s", name);
    snprintf(d.devIP, sizeof d.devIP, "%s", ip);
    snprintf(d.loginName, sizeof d.loginName, "admin");
    snprintf(d.loginPsw, sizeof d.loginPsw, "dev-pw");
    d.nPort = port;
    d.nType = type;
    return d;
}

// The records of an answer's payload.
inline std::vector<SDBDeviceInfo> Records(const std::string& bytes) {
    std::vector<SDBDeviceInfo> out(bytes.size() / sizeof(SDBDeviceInfo));
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * sizeof(SDBDeviceInfo));
    return out;
}

inline std::string Gb(const std::string& utf8, int size = 512) {
    std::vector<char> buf(static_cast<size_t>(size));
    Utf8ToGB2312(utf8.c_str(), buf.data(), size);
    return buf.data();
}

class ServerTest : public account_test::WebServerTest {
protected:
    static CDataCenter* Center() { return CDataCenter::Instance(); }

    static void SetUpTestSuite() {
        InitXBase(4);
        // The registry searches the LAN from its start: on loopback ports of
        // its own, inside the program's private network namespace.
        DeploySettings().lanSearchBroadcastAddr = "127.0.0.1";
        DeploySettings().lanSearchPort = 0;
        DeploySettings().lanSearchLocalPort = 0;
        if (!Center()) {
            SInitParam init{};
            init.nLoginTypeIndex = 5;
            snprintf(init.szSource, sizeof init.szSource, "shop-test");
            CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
            PostMsg(Center()->GetHandle(), new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
        }
        InstallAccountHooks();
        SetAccountCloudServices(&Cloud());
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        account_test::WebServerTest::SetUp();
        info = std::make_unique<infosrv::InfoSrv>();
        ASSERT_TRUE(info->Start());
        Center()->SetDevInfoList(nullptr, 0);
        Cloud().Clear();
        h = NewServer("127.0.0.1", info->Port());
    }
    void TearDown() override {
        for (auto& kv : m_servers) DestroyObj(kv.first);
        // A device list's open-services job runs on a thread of its own and
        // reads the settings restored below: let it end first.
        EXPECT_TRUE(support::WaitUntil([] { return CServer::RunningServiceJobs() == 0; }, 30000));
        // So do the HLS warm-up and the app-update test (counted threads).
        EXPECT_TRUE(WaitCountedThreads(30000));
        if (info) info->Stop();
        account_test::WebServerTest::TearDown();
    }

    int NewServer(const char* list, int port) {
        CServer* obj = new CServer(list, port);
        m_servers[obj->GetHandle()] = obj;
        return obj->GetHandle();
    }

    // Posts a request as the function API does.
    void Post(int id, IReferable* payload, int seq, const char* text = "", int p1 = 0, int target = kWnd,
              int server = 0, int p2 = 0) {
        XData* d = dynamic_cast<XData*>(payload);
        ASSERT_EQ(PostMsg(server ? server : h,
                          new XMSG(-1, id, p1, p2, 0, d ? d->m_pBuf : nullptr, text, payload, seq, target)),
                  0);
    }
    support::SGot Answer(int id, int seq, int ms = 30000) {
        support::SGot g;
        EXPECT_TRUE(sink.WaitIdSeq(id, seq, &g, ms)) << "no answer " << id << " seq " << seq;
        return g;
    }
    // Posts and waits for the answer.
    support::SGot Ask(int id, IReferable* payload, const char* text = "", int p1 = 0, int server = 0) {
        const int seq = ++m_seq;
        Post(id, payload, seq, text, p1, kWnd, server);
        return Answer(id, seq);
    }
    support::SGot Ask(int id, std::initializer_list<const char*> strings, const char* text = "", int p1 = 0) {
        std::vector<const char*> v(strings);
        v.resize(8, nullptr);
        return Ask(id, new XString(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), text, p1);
    }
    // A device-list request of the known account.
    support::SGot DevList(int server = 0, const char* user = account_test::kUser,
                          const char* password = account_test::kPassword) {
        return Ask(EMSG_SYS_GET_DEV_LIST, new XString(user, password), "", 0, server);
    }
    support::SGot Add(const SDBDeviceInfo& rec) {
        return Ask(EMSG_SYS_ADD_DEVICE, new XRefObjS(new XString("", ""), new XData(&rec, sizeof rec)));
    }
    support::SGot Change(const SDBDeviceInfo& rec, const char* user = "", const char* password = "") {
        return Ask(EMSG_SYS_CHANGEDEVINFO,
                   new XRefObjS(new XString(user, password), new XData(&rec, sizeof rec)));
    }
    support::SGot Delete(const char* serial, const char* user = "", const char* password = "") {
        return Ask(EMSG_SYS_DELETE_DEV, new XString(serial, user, password));
    }

    // The state of a server the fixture made (they live until TearDown).
    int SetupState(int s = 0) { return m_servers.at(s ? s : h)->GetSetupState(); }
    int DevListMode(int s = 0) { return m_servers.at(s ? s : h)->GetDevListMode(); }
    CServer* Server(int s = 0) { return m_servers.at(s ? s : h); }

    support::ResultSink sink;
    std::unique_ptr<infosrv::InfoSrv> info;
    int h = 0;
    int m_seq = 0;

private:
    std::map<int, CServer*> m_servers;
};

}  // namespace server_test
