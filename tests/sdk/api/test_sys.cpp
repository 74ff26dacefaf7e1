// SDK start-up and shut-down through the function API, the log client, the
// language table, attributes (of any object and of the data centre), the
// reconnect of every device, and old-file removal. Each test starts the SDK
// afresh (TearDown resets the SDK's process-wide state); the program runs in a private network namespace
// because the data centre's LAN search broadcasts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <future>

#include "DevEmu.h"
#include "LogSrv.h"
#include "api_test_util.h"
#include "netns/NetNs.h"
#include "sdk/account/ACDataCenter.h"
#include "sdk/api/SdkReset.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/XLogClient.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XThread.h"
#include "sdk/runtime/XWndSink.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/Threads.h"
#include "support/Wait.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

// Reaches the auth client's value lists, which no SDK operation fills yet.
struct CACDataCenterTestAccess {
    static void Add(CACDataCenter* dc, int list, const char* key) {
        auto* obj = new XData("x", 1);
        obj->AddRef();  // the list's reference
        std::lock_guard<std::mutex> g(dc->m_lock);
        dc->m_lstValues[list].push_back({key, obj});
    }
    static size_t Count(CACDataCenter* dc) {
        std::lock_guard<std::mutex> g(dc->m_lock);
        size_t n = 0;
        for (auto& l : dc->m_lstValues) n += l.size();
        return n;
    }
};

namespace {

// Moves the wall clock the SDK reads for the scope.
class WallShift {
public:
    explicit WallShift(int64_t ms) : m_ms(ms) { XClock::ShiftWallMs(ms); }
    ~WallShift() { XClock::ShiftWallMs(-m_ms); }
    WallShift(const WallShift&) = delete;
    WallShift& operator=(const WallShift&) = delete;

private:
    int64_t m_ms;
};

constexpr int64_t kDayMs = 86400 * 1000LL;

int DataCenter() {
    return CDataCenter::Instance() ? CDataCenter::Instance()->GetHandle() : 0;
}

class SysTest : public ::testing::Test {
protected:
    void SetUp() override { SetSdkMainQueue(PlatformMainQueue()); }
    void TearDown() override {
        if (CDataCenter::Instance()) KIV_UnInit();
        main.RunUntilIdle();
        ResetSdkState();
    }

    // KIV_Init as the application calls it; returns once the network
    // layer's server endpoint has started.
    void Start(int loginTypeIndex = 5) {
        InitXBase(5);
        support::LogLines log;
        SInitParam init{};
        init.nLoginTypeIndex = loginTypeIndex;
        snprintf(init.szSource, sizeof(init.szSource), "verodu");
        // The peer-to-peer endpoint's set-up without a server (three tries
        // and their pauses on the SDK clock) at a faster clock.
        support::ClockAtLeast fast(20);
        ASSERT_EQ(KIV_Init(nullptr, &init, 0, "", 0), 0);
        ASSERT_TRUE(log.WaitFor("KivSDK Version Time["));
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        ASSERT_NE(CDataCenter::Instance(), nullptr);
    }

    PlatformScope main;
};

TEST_F(SysTest, BeforeInitNothingRunsAndInitRunsOnceWithFiveWorkers) {
    REQUIRE_PRIVATE_NETNS();
    EXPECT_EQ(KIV_SysInitNet(0, "", 0), -1);
    KIV_UnInit();
    KIV_SysSendCrashLog("report");
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(KIV_SysGetStrAttr(EKIV_ATTR_DEV_DB_TEXT, buf, sizeof buf), 0);
    EXPECT_EQ(KIV_SysSetIntAttr(EKIV_ATTR_NOTICE_HANDLE, 5), EE_OBJ_NOT_EXIST);
    EXPECT_EQ(KIV_SysReconnectAll(0), -1);
    EXPECT_EQ(GetSDKDriver(), nullptr);
    // Results have nowhere to go before the bridge is installed, and the
    // device layer reaches no layer above it.
    EXPECT_EQ(SendIntResultToWnd(1, 1, 0, 0), -1);
    EXPECT_EQ(DevMediaServices(), nullptr);
    EXPECT_EQ(DevAccountServices(), nullptr);

    ASSERT_EQ(KIV_Init(nullptr, nullptr, 0, "", 0), 0);
    ASSERT_NE(GetSDKDriver(), nullptr);
    EXPECT_EQ(GetSDKDriver()->GetThreadCount(), 5);
    CDataCenter* center = CDataCenter::Instance();
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->GetLoginTypeIndex(), 4);  // no start-up record
    EXPECT_NE(DevMediaServices(), nullptr);
    EXPECT_NE(DevAccountServices(), nullptr);

    // A second call with other arguments changes nothing.
    SInitParam other{};
    other.nLoginTypeIndex = 9;
    EXPECT_EQ(KIV_Init(nullptr, &other, 3, "elsewhere", 99), 0);
    EXPECT_EQ(CDataCenter::Instance(), center);
    EXPECT_EQ(center->GetLoginTypeIndex(), 4);
    KIV_SysSendCrashLog("report");
}

TEST_F(SysTest, InitInstallsTheBridgeOnTheApplicationsMainQueue) {
    REQUIRE_PRIVATE_NETNS();
    Start();
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    EXPECT_EQ(SendIntResultToWnd(h.get(), 7, 3, 1), 0);
    ASSERT_TRUE(main.RunUntil([&] { return r.Count() == 1; }));
    EXPECT_EQ(r.Got()[0].seq, 3);

    // A main queue handed over later replaces the installed one at once.
    int viaNew = 0;
    SetSdkMainQueue([&](MainQueueJob job) {
        ++viaNew;
        platform::RunLoop::Main().Post(std::move(job));
    });
    EXPECT_EQ(SendIntResultToWnd(h.get(), 8, 4, 1), 0);
    ASSERT_TRUE(main.RunUntil([&] { return r.Count() == 2; }));
    EXPECT_EQ(viaNew, 1);
    SetSdkMainQueue(PlatformMainQueue());
}

TEST_F(SysTest, UnInitStopsTheNetworkLayerAndInitNetStartsItAgain) {
    REQUIRE_PRIVATE_NETNS();
    Start();
    CDataCenter* center = CDataCenter::Instance();
    const int hDev = center->GetDevice("SERIAL0001");
    ASSERT_NE(hDev, 0);
    for (int list = 0; list < CACDataCenter::kValueLists; ++list)
        CACDataCenterTestAccess::Add(CACDataCenter::Instance().get(), list, "SERIAL0001");
    {
        support::LogLines log;
        KIV_UnInit();
        EXPECT_TRUE(log.Sync());
        EXPECT_EQ(log.Count("CDataCenter::UnInitNetSDK"), 1);
    }
    // The auth client's values are cleared; the data centre stays, its
    // device objects are gone.
    EXPECT_EQ(CACDataCenterTestAccess::Count(CACDataCenter::Instance().get()), 0u);
    EXPECT_EQ(CDataCenter::Instance(), center);
    EXPECT_EQ(center->GetDevice0("SERIAL0001"), 0);
    support::LogLines log;
    EXPECT_EQ(KIV_SysInitNet(0, "", 0), 0);
    EXPECT_TRUE(log.WaitFor("CDataCenter::InitNetSDK"));
    EXPECT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
}

// Every message the start posts has a receiver that handles it: the
// manager, which takes only its own system messages, warns on standard
// output about any other.
TEST_F(SysTest, StartLeavesTheManagerNoMessageItDoesNotHandle) {
    REQUIRE_PRIVATE_NETNS();
    testing::internal::CaptureStdout();
    Start();
    // The manager takes its queue in order: a delayed message posted now
    // reaches the recorder after the manager has handled all the start gave it.
    support::CRecorder* r = new support::CRecorder();
    PostDelayMsg(r->GetHandle(), new XMSG(-1, 77), 0);
    const bool delivered = r->WaitId(77);
    const std::string out = testing::internal::GetCapturedStdout();
    DestroyObj(r->GetHandle());
    ASSERT_TRUE(delivered);
    EXPECT_EQ(out.find("NO DEAL MSG"), std::string::npos) << out;
}

// KIV_UnInit leaves none of the SDK's passing threads running: the threads
// that destroy the device objects it lets go, the background search, connect
// threads. The process then has the threads it had after the first
// shut-down (the worker pools stay), however often the SDK starts and stops.
TEST_F(SysTest, UnInitJoinsTheSdksThreadsAndRestartsAddNone) {
    REQUIRE_PRIVATE_NETNS();
    Start();
    KIV_UnInit();
    EXPECT_EQ(RunningCountedThreads(), 0);
    const int threads = support::ThreadsOfProcess();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        support::LogLines log;
        SInitParam init{};
        ASSERT_EQ(KIV_Init(nullptr, &init, 0, "", 0), 0);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        // Device objects, which the shut-down hands to the manager to destroy.
        CDataCenter* center = CDataCenter::Instance();
        ASSERT_NE(center->GetDevice("SERIAL0001"), 0);
        ASSERT_NE(center->GetDevice("SERIAL0002"), 0);
        KIV_UnInit();
        EXPECT_EQ(center->GetDevice0("SERIAL0001"), 0);
        EXPECT_EQ(RunningCountedThreads(), 0);
        EXPECT_EQ(support::ThreadsOfProcess(), threads);
    }
}

namespace {

// A NAT server that takes the requests sent to 127.0.0.1:|port| and never
// answers.
class SilentUdpServer {
public:
    explicit SilentUdpServer(int port) : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SilentUdpServer() {
        if (m_fd >= 0) close(m_fd);
    }
    SilentUdpServer(const SilentUdpServer&) = delete;
    SilentUdpServer& operator=(const SilentUdpServer&) = delete;

    bool Bound() const { return m_bound; }
    // Waits for a request (at most |ms|) and takes it.
    bool WaitRequest(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        char buf[2048];
        return recv(m_fd, buf, sizeof buf, 0) >= 0;
    }

private:
    int m_fd;
    bool m_bound = false;
};

}  // namespace

// The peer-to-peer endpoint's set-up waits on the NAT server for seconds
// and, while none answers, tries again without end. The shut-down ends it at
// once: KIV_UnInit returns promptly and the endpoint, whose destruction
// waits for its set-up, is gone.
TEST_F(SysTest, UnInitEndsTheServerSetUpThatNoServerAnswersAtOnce) {
    REQUIRE_PRIVATE_NETNS();
    SilentUdpServer nat(8000);
    ASSERT_TRUE(nat.Bound());
    InitXBase(5);
    SInitParam init{};
    ASSERT_EQ(KIV_Init(nullptr, &init, 0, "127.0.0.1", 8000), 0);
    // The set-up asks for the server list and waits for the answer.
    ASSERT_TRUE(nat.WaitRequest(60000));
    const int endpoint = ZIreRUV_GetServer(NET_SERVER_P2P);
    ASSERT_NE(endpoint, 0);
    const auto asked = std::chrono::steady_clock::now();
    auto uninit = std::async(std::launch::async, [] { KIV_UnInit(); });
    // The bound is a last guard only (the set-up's own bounds add up to more).
    ASSERT_EQ(uninit.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Not stopped, it would wait out the rest of the server list's 6 s and
    // then the tries after it (19 s); stopped, it ends at once. 4 s leaves a
    // loaded machine room without hiding the fault.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(4000));
    EXPECT_FALSE(IsObjValid(endpoint));
    EXPECT_EQ(RunningCountedThreads(), 0);
}

// The log client as the log-server settings configure it: type 2 writes the
// file and sends to the server, 3 also forwards each line to the receiver
// through the bridge, 4 keeps lines from the file and the server.
TEST_F(SysTest, LogServerTypesTwoThreeAndFour) {
    REQUIRE_PRIVATE_NETNS();
    Start();
    logsrv::LogSrv srv;
    ASSERT_TRUE(srv.Start());
    support::TempDir dir;
    const std::string file = dir.File("logs/log.txt");
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    auto* asker = new support::CRecorder();
    // Every line logged so far was handled when the client answers a file
    // upload of a missing file (which never reaches the server).
    auto sync = [&](int n) {
        PostMsg(GetLogClientHandle(),
                new XMSG(asker->GetHandle(), XLOGCLIENT_MSG_SEND_FILE, 0, 0, n, nullptr, "/nonexistent"));
        ASSERT_TRUE(asker->WaitFor([n](const support::SGot& g) { return g.param3 == n; }));
    };
    auto serverHas = [&](const std::string& text) {
        for (auto& p : srv.Packets())
            if (p.payload.find(text) != std::string::npos) return true;
        return false;
    };
    struct SCase {
        int type;
        bool file, server, forwarded;
    };
    const SCase cases[] = {{2, true, true, false}, {3, true, true, true}, {4, false, false, false}};
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        ASSERT_EQ(KIV_InitLogServer(h.get(), "127.0.0.1", srv.Port(), file.c_str(), c.type), 0);
        const std::string marker = "log-type-" + std::to_string(c.type);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", marker.c_str());
        sync(++n);
        if (c.server) {
            EXPECT_TRUE(support::WaitUntil([&] { return serverHas(marker); }));
        }
        EXPECT_EQ(support::ReadFile(file).find(marker) != std::string::npos, c.file);
        const size_t before = r.Count();
        main.RunUntilIdle();
        bool forwarded = false;
        for (size_t i = before; i < r.Count(); ++i) {
            const SDelivered d = r.Got()[i];
            forwarded |= d.id == 1 && d.str.find(marker) != std::string::npos;
        }
        EXPECT_EQ(forwarded, c.forwarded);
    }
    sync(++n);
    EXPECT_FALSE(serverHas("log-type-4"));
    EXPECT_EQ(srv.BadBytes(), 0u);
    KIV_InitLogServer(0, "", 0, "", XLOG_FLAG_NO_SERVER);
    sync(++n);
    DestroyObj(asker->GetHandle());
}

TEST(ApiLanguage, LoadsFilesUpToTwoMebibytesAndFallsBackToDefaultsThenKeys) {
    support::TempDir dir;
    const std::string good = dir.File("lang.txt");
    ASSERT_TRUE(support::WriteFile(good, "Cancel=Abbrechen\nrefresh=Neu laden\n"));
    const std::string empty = dir.File("empty.txt");
    ASSERT_TRUE(support::WriteFile(empty, ""));
    const std::string line = "key=value\n";
    std::string limit = line + std::string(2097152 - line.size(), 'x');
    ASSERT_EQ(limit.size(), 2097152u);
    ASSERT_TRUE(support::WriteFile(dir.File("limit.txt"), limit));
    ASSERT_TRUE(support::WriteFile(dir.File("over.txt"), limit + "x"));

    struct SCase {
        std::string path;
        int result;
    };
    const SCase cases[] = {{good, 1},
                           {dir.File("missing.txt"), 0},
                           {empty, 0},
                           {dir.File("limit.txt"), 1},
                           {dir.File("over.txt"), 0}};
    for (const SCase& c : cases) {
        ASSERT_EQ(KIV_InitLanguage(good.c_str()), 1);
        EXPECT_EQ(KIV_InitLanguage(c.path.c_str()), c.result) << c.path;
        // Each load replaces the table; a failed one leaves it empty.
        EXPECT_STREQ(KIV_TS("Cancel", "dflt"), c.path == good ? "Abbrechen" : "dflt") << c.path;
    }
    EXPECT_EQ(KIV_InitLanguage(nullptr), 0);
    ASSERT_EQ(KIV_InitLanguage(good.c_str()), 1);
    EXPECT_STREQ(KIV_TS("refresh", nullptr), "Neu laden");
    EXPECT_STREQ(KIV_TS("absent", "Default"), "Default");
    EXPECT_STREQ(KIV_TS("absent", nullptr), "absent");
}

// An object with a text attribute, as any SDK object may have.
class CAttrObject : public CMSGObject {
public:
    int GetAttr(int nKey, void* pBuf) override {
        if (nKey != 77 || !pBuf) return CMSGObject::GetAttr(nKey, pBuf);
        static_cast<int*>(pBuf)[0] = 1280;
        static_cast<int*>(pBuf)[1] = 720;
        return 0;
    }
};

TEST(ApiAttributes, ReadsOfLiveAndDeadHandlesAndShortBuffers) {
    InitXBase(5);
    auto* obj = new CAttrObject();
    const int h = obj->GetHandle();
    const std::string text = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    ASSERT_EQ(SetObjStrAttr(h, 3, text.c_str()), 0);
    ASSERT_EQ(SetObjIntAttr(h, 4, 42), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return KIV_GetIntAttr(h, 4) == 42; }));
    ASSERT_TRUE(support::WaitUntil([&] { return KIV_GetStrAttr(h, 3, nullptr, 0) == 20; }));

    char buf[32];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(KIV_GetStrAttr(h, 3, buf, 8), 20);
    EXPECT_EQ(std::string(buf, 8), std::string("ABCDEFG\0", 8));
    EXPECT_EQ(buf[8], 'x');  // nothing beyond the given size
    // A size below 1 writes nothing and still gives the length.
    for (int size : {0, -1, INT_MIN}) {
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(KIV_GetStrAttr(h, 3, buf, size), 20);
        EXPECT_EQ(buf[0], 'x');
    }
    // A text that fits: the rest of the buffer is zero-filled.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(KIV_GetStrAttr(h, 3, buf, sizeof buf), 20);
    EXPECT_EQ(std::string(buf), text);
    for (size_t i = 20; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0) << i;
    int wh[2] = {0, 0};
    EXPECT_EQ(KIV_GetAttrData(h, 77, wh), 0);
    EXPECT_EQ(wh[0], 1280);
    EXPECT_EQ(wh[1], 720);

    DestroyObj(h);
    for (int dead : {h, 0, -1}) {
        SCOPED_TRACE(dead);
        EXPECT_EQ(KIV_GetIntAttr(dead, 4), EE_OBJ_NOT_EXIST);
        EXPECT_EQ(KIV_GetAttrData(dead, 77, wh), EE_OBJ_NOT_EXIST);
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(KIV_GetStrAttr(dead, 3, buf, sizeof buf), 0);
        EXPECT_EQ(buf[0], 0);
    }
}

// The cloud services of the data centre as a double: the firmware-file
// object it makes records what it gets.
class CCloudDouble : public IDevCloudServices {
public:
    int CreateUpgradeObj(const char* folder) override {
        std::lock_guard<std::mutex> g(mu);
        folders.push_back(folder);
        return upgrade ? upgrade->GetHandle() : 0;
    }
    int QueryStatus(const char*, int, int, int, int) override { return 0; }
    void PrintStatus(const char*) override {}
    void ClearAllStatus() override {}
    void QueryDevServerIPsAsync(const char*, const char*, const char*, int, const char*, int) override {}
    std::vector<std::string> Folders() {
        std::lock_guard<std::mutex> g(mu);
        return folders;
    }
    std::mutex mu;
    std::vector<std::string> folders;
    support::CRecorder* upgrade = nullptr;
};

TEST_F(SysTest, DataCentreAttributesSetThroughTheApi) {
    REQUIRE_PRIVATE_NETNS();
    Start();
    CCloudDouble cloud;
    cloud.upgrade = new support::CRecorder();
    SetDevCloudServices(&cloud);
    support::TempDir dir;
    const int hCenter = DataCenter();

    // Text 3: the first firmware folder creates the firmware-file object;
    // int 5 then reaches it as 4039.
    EXPECT_EQ(KIV_SysSetStrAttr(EKIV_ATTR_UPDATE_FILE_PATH, dir.File("UpgradeFiles/").c_str()), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return CDataCenter::Instance()->GetUpgradeObj(0) != 0; }));
    EXPECT_EQ(cloud.Folders(), std::vector<std::string>{dir.File("UpgradeFiles/")});
    EXPECT_EQ(KIV_SysSetIntAttr(EKIV_ATTR_AUTO_DOWNLOAD, 2), 0);
    support::SGot got;
    ASSERT_TRUE(cloud.upgrade->WaitId(EMSG_UPGRADE_AUTO_DOWNLOAD, &got));
    EXPECT_EQ(got.param1, 2);

    // Int 6 and 7 are kept by the data centre.
    EXPECT_EQ(KIV_SysSetIntAttr(EKIV_ATTR_NOTICE_HANDLE, 4242), 0);
    EXPECT_EQ(KIV_SysSetIntAttr(EKIV_ATTR_SET_NET_TYPE, 1), 0);
    EXPECT_TRUE(support::WaitUntil([&] {
        return KIV_GetIntAttr(hCenter, EKIV_ATTR_NOTICE_HANDLE) == 4242 &&
               KIV_GetIntAttr(hCenter, EKIV_ATTR_SET_NET_TYPE) == 1;
    }));

    // Text 9 makes the temporary folder; text 2 (without its "/") the
    // configuration folder with the device database that text 4 reads.
    EXPECT_EQ(KIV_SysSetStrAttr(EKIV_ATTR_TEMP_PATH, dir.File("TempFiles/").c_str()), 0);
    EXPECT_EQ(KIV_SysSetStrAttr(EKIV_ATTR_CONFIG_PATH, dir.File("Configs").c_str()), 0);
    EXPECT_TRUE(support::WaitUntil([&] { return support::FileExists(dir.File("TempFiles")); }));
    ASSERT_TRUE(support::WaitUntil([&] { return support::FileExists(dir.File("Configs")); }));
    SDBDeviceInfo dev{};
    snprintf(dev.Devmac, sizeof dev.Devmac, "%s", "0123456789abcdef");
    CDataCenter::Instance()->AddDevInfo(&dev);
    std::vector<char> db(40960);
    int len = 0;
    EXPECT_TRUE(support::WaitUntil([&] {
        len = KIV_SysGetStrAttr(EKIV_ATTR_DEV_DB_TEXT, db.data(), static_cast<int>(db.size()));
        return len > 0;
    }));
    EXPECT_EQ(len, static_cast<int>(strlen(db.data())));
    EXPECT_EQ(db[0], '{');
    SetDevCloudServices(nullptr);
    DestroyObj(cloud.upgrade->GetHandle());
}

// Every registered device object is told to connect again: devices that
// are not logged in log in.
TEST_F(SysTest, ReconnectAllConnectsEveryDevice) {
    REQUIRE_PRIVATE_NETNS();
    Start();
    support::TempDir dir;
    std::vector<std::unique_ptr<devemu::DevEmu>> emus;
    for (int i = 0; i < 2; ++i) {
        devemu::Options o;
        o.port = 0;
        o.logPath = dir.File("devemu" + std::to_string(i) + ".log");
        emus.push_back(std::make_unique<devemu::DevEmu>(o));
        ASSERT_TRUE(emus.back()->Start());
        const std::string id = "127.0.0.1:" + std::to_string(emus.back()->Port());
        SDBDeviceInfo rec{};
        snprintf(rec.Devmac, sizeof rec.Devmac, "%s", id.c_str());
        snprintf(rec.loginName, sizeof rec.loginName, "admin");
        CDataCenter::Instance()->AddDevInfo(&rec);
        ASSERT_NE(CDataCenter::Instance()->GetDevice(id.c_str()), 0);
    }
    for (auto& emu : emus) EXPECT_EQ(emu->Requests().size(), 0u);

    EXPECT_EQ(KIV_SysReconnectAll(0), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(emus[i]->WaitForRequests(DEVPTL_LOGIN_REQ, 1, 30000)) << i;
        emus[i]->Stop();
        const std::string log = support::ReadFile(dir.File("devemu" + std::to_string(i) + ".log"));
        EXPECT_NE(log.find("\"msgId\":" + std::to_string(DEVPTL_LOGIN_REQ) + ","), std::string::npos) << log;
    }
}

class DeleteOldFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(5);
        for (const char* name : {"a.jpg", "b.JPG", "c.txt", "sub/d.jpg"}) Make(name);
    }
    void Make(const std::string& name) {
        if (name.find('/') != std::string::npos)
            mkdir(dir.File(name.substr(0, name.find('/'))).c_str(), 0700);
        ASSERT_TRUE(support::WriteFile(dir.File(name), "data"));
    }
    std::vector<std::string> Left() {
        std::vector<std::string> out;
        for (const char* name : {"a.jpg", "b.JPG", "c.txt", "sub", "sub/d.jpg"})
            if (support::FileExists(dir.File(name))) out.push_back(name);
        return out;
    }
    support::TempDir dir;
};

TEST_F(DeleteOldFilesTest, AgeIsTheStatusChangeBeforeNowMinusTheDays) {
    using V = std::vector<std::string>;
    // Changed this second: not older than "now" with 0 days.
    {
        WallShift back(-2000);
        EXPECT_EQ(KIV_DeleteOldFiles(dir.Path().c_str(), 0, nullptr), 0);
    }
    // Six days on, nothing is seven days old.
    {
        WallShift on(6 * kDayMs);
        EXPECT_EQ(KIV_DeleteOldFiles(dir.Path().c_str(), 7, ".jpg"), 0);
    }
    EXPECT_EQ(Left(), (V{"a.jpg", "b.JPG", "c.txt", "sub", "sub/d.jpg"}));
    support::LogLines log;
    {
        WallShift on(7 * kDayMs + 2000);
        // The ending is compared byte by byte; sub-folders stay.
        EXPECT_EQ(KIV_DeleteOldFiles(dir.Path().c_str(), 7, ".jpg"), 1);
        EXPECT_EQ(Left(), (V{"b.JPG", "c.txt", "sub", "sub/d.jpg"}));
        // An empty ending takes every old file (of this folder only).
        EXPECT_EQ(KIV_DeleteOldFiles(dir.Dir().c_str(), 7, ""), 2);
        EXPECT_EQ(Left(), (V{"sub", "sub/d.jpg"}));
    }
    EXPECT_TRUE(log.Sync());
    EXPECT_EQ(log.Count("Dir:" + dir.Path() + ",nDaysAgo:7"), 1);
    EXPECT_EQ(log.Count("Dir:" + dir.Dir() + ",nDaysAgo:7"), 1);
    EXPECT_EQ(log.Count("Remove file[" + dir.File("a.jpg") + "]"), 1);
    EXPECT_EQ(log.Count("Remove file[" + dir.File("c.txt") + "]"), 1);
    EXPECT_EQ(log.Count("Remove file["), 3);
}

TEST_F(DeleteOldFilesTest, ZeroDaysTakesEveryFileChangedBeforeThisSecond) {
    WallShift on(2000);
    EXPECT_EQ(KIV_DeleteOldFiles(dir.File("sub").c_str(), 0, nullptr), 1);
    EXPECT_EQ(KIV_DeleteOldFiles(dir.Path().c_str(), 0, nullptr), 3);
    EXPECT_EQ(Left(), std::vector<std::string>{"sub"});
    EXPECT_EQ(KIV_DeleteOldFiles(dir.File("missing").c_str(), 0, nullptr), 0);
    EXPECT_EQ(KIV_DeleteOldFiles(nullptr, 0, nullptr), 0);
    EXPECT_EQ(KIV_DeleteOldFiles("", 0, nullptr), 0);
    // Day counts beyond any date: nothing is that old; negative: everything is.
    Make("e.jpg");
    EXPECT_EQ(KIV_DeleteOldFiles(dir.Path().c_str(), LONG_MAX, nullptr), 0);
    EXPECT_EQ(KIV_DeleteOldFiles(dir.Path().c_str(), LONG_MIN, nullptr), 1);
}

}  // namespace
