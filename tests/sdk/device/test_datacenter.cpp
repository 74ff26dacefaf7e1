// CDataCenter: the registry of device objects and download devices, the
// attributes, the login modes, the device-info list and its files, the
// device-state answers and the legacy Wi-Fi message.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "device_test_util.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XSettings.h"

using namespace dev_test;
using namespace support;

namespace {

// Tests CDataCenter both by direct calls on the object and by messages posted to its handle. The
// fixture installs recording doubles of the account, cloud and media services, then makes a
// registry of its own for each test and destroys it afterwards. Posted messages are handled on
// another thread, so a test first waits with Barrier or for an answer in the sink, and only then
// looks at the registry, the files or the doubles. Effects that come later still, such as the end
// of a device object or a delayed save, are polled with WaitUntil. The singleton test at the end
// works without the fixture, on the process-wide instance.
SSearchDevInfo Found(const char* mac, const char* sn, uint32_t ip, int tcpPort) {
    SSearchDevInfo s{};
    snprintf(s.MAC, sizeof(s.MAC), "%s", mac);
    snprintf(s.SN, sizeof(s.SN), "%s", sn);
    s.HostIP = ip;
    s.TCPPort = tcpPort;
    return s;
}

class DataCenterTest : public ::testing::Test {
protected:
    // The order matters: the loopback settings apply only to registries made after them, and the
    // doubles must be in place before the constructor or a posted message can call a service. The
    // last step posts the message that turns the background search off, so it takes effect once
    // the registry handles it.
    void SetUp() override {
        StartRuntime();
        KeepLanSearchOnLoopback();
        SetDevAccountServices(&account);
        SetDevCloudServices(&cloud);
        SetDevMediaServices(&media);
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        center = new CDataCenter(&init);
        h = center->GetHandle();
        Post(new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
    }
    // The registry goes first, while the doubles are still installed. The service pointers are
    // cleared next, because the doubles are members of the fixture and die right after TearDown.
    void TearDown() override {
        DestroyObj(h);
        SetDevAccountServices(nullptr);
        SetDevCloudServices(nullptr);
        SetDevMediaServices(nullptr);
        // Only what the tests change: background searches read the settings.
        DeploySettings().demoDeviceHost = SDeploySettings().demoDeviceHost;
        DeploySettings().demoDevicePassword = SDeploySettings().demoDevicePassword;
    }
    // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
    // failure recorded.
    void Post(XMSG* msg) { ASSERT_EQ(PostMsg(h, msg), 0); }
    // The attribute key travels in param1 and the value in param3; param2 stays 0.
    void SetInt(int key, int value) { Post(new XMSG(-1, EMSG_SYS_SET_INT_ATTR, key, 0, value)); }
    void SetStr(int key, const std::string& value) {
        Post(new XMSG(-1, EMSG_SYS_SET_STR_ATTR, key, 0, 0, nullptr, value.c_str()));
    }
    // Everything posted before has been handled when this returns.
    void Barrier() {
        // The numbers start at 100000 to keep clear of the small sequence numbers the tests choose
        // themselves (1 to 61), so a barrier never takes a test's answer for its own.
        static std::atomic<int> seq{100000};
        const int s = ++seq;
        // A state request with an empty id is answered at once with an error and needs no cloud
        // query, which makes it a cheap marker in the message queue. It covers only messages
        // posted before it: a message that a handler posts in turn may end up behind it.
        Post(new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr, "", nullptr, s, 999));
        ASSERT_TRUE(sink.WaitIdSeq(EMSG_SYS_GET_DEV_STATE, s));
    }
    void PostSearch(const std::vector<SSearchDevInfo>& recs) {
        const int bytes = static_cast<int>(recs.size() * sizeof(SSearchDevInfo));
        // The message points into the buffer of the XData object and carries that object along, so
        // the pointer does not depend on the caller's vector. The length in param1 is in bytes,
        // not in records.
        auto* data = new XData(recs.data(), bytes);
        Post(new XMSG(-1, EMSG_ON_SEARCH_DEVS, bytes, 0, 0, data->m_pBuf, nullptr, data));
    }

    // Receives the answers to the window numbers used in the tests (999, 4343 and so on). Tests
    // pick theirs by message id and sequence number.
    ResultSink sink;
    FakeAccount account;
    FakeCloud cloud;
    FakeMedia media;
    CDataCenter* center = nullptr;
    int h = 0;
};

}  // namespace

// GetDevice makes an object when the id has none, while GetDevice0 only looks one up and returns 0
// for an unknown id. An IP address serves as an id just as a serial does.
TEST_F(DataCenterTest, OneObjectPerSerialAndANewOneAfterDelDevice) {
    const int a = center->GetDevice("0123456789abcdef");
    ASSERT_NE(a, 0);
    EXPECT_EQ(center->GetDevice("0123456789abcdef"), a);
    EXPECT_EQ(center->GetDevice0("0123456789abcdef"), a);
    const int b = center->GetDevice("192.168.1.10");
    EXPECT_NE(b, a);
    EXPECT_EQ(GetObjStrAttr(b, EDEV_ATTR_SERIAL), SZString("192.168.1.10"));
    EXPECT_EQ(center->GetDevice(nullptr), 0);
    EXPECT_EQ(center->GetDevice0(nullptr), 0);
    EXPECT_EQ(center->GetDevice0("unknown"), 0);

    center->DelDevice("0123456789abcdef");
    EXPECT_FALSE(IsObjValid(a));  // destroyed in this thread
    EXPECT_EQ(center->GetDevice0("0123456789abcdef"), 0);
    const int c = center->GetDevice("0123456789abcdef");
    // The new object has a new handle, so a handle kept from before DelDevice does not reach it.
    EXPECT_NE(c, a);
    center->DelDevice("never-registered");
    // Deleting an id that was never registered leaves the other devices alone.
    EXPECT_TRUE(IsObjValid(b));
}

TEST_F(DataCenterTest, ConcurrentGetDeviceMakesOneObject) {
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<int> handles(8);
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { handles[i] = center->GetDevice("00000000000000aa"); });
    for (auto& t : threads) t.join();
    for (int hd : handles) EXPECT_EQ(hd, handles[0]);
    center->DelAllDevice();
    EXPECT_EQ(center->GetDevice0("00000000000000aa"), 0);
    // Here the test polls, while after DelDevice the handle is checked at once: DelAllDevice may
    // return before the objects are gone.
    EXPECT_TRUE(WaitUntil([&] { return !IsObjValid(handles[0]); }));
}

TEST_F(DataCenterTest, DownloadDevicesAreSharedAndReleasedFiveSecondsLater) {
    ClockSpeed speed(25);
    const char* sn = "0123456789abcdef";
    const int d = center->GetDownloadDevice(sn);
    EXPECT_EQ(center->GetDownloadDevice(sn), d);
    EXPECT_NE(center->GetDevice0(sn), d);  // never in the registry
    // Each GetDownloadDevice call counts as one use, so two calls need two releases before the
    // object can go.
    EXPECT_EQ(center->GetDownloadUseCount(sn), 2);

    center->ReleaseDownloadDevice(sn);
    // A release is not counted at once, hence the wait for 2 to become 1.
    ASSERT_TRUE(WaitUntil([&] { return center->GetDownloadUseCount(sn) == 1; }));
    EXPECT_TRUE(IsObjValid(d));
    // Taken before the release. The measured time can then only be longer than the real delay, and
    // the 5000 ms check cannot fail by a few milliseconds.
    const uint64_t released = XClock::NowMs();
    center->ReleaseDownloadDevice(sn);
    ASSERT_TRUE(WaitUntil([&] { return !IsObjValid(d); }));
    EXPECT_GE(XClock::NowMs() - released, 5000u);
    // With the object gone, the count reads -1 and not 0.
    EXPECT_EQ(center->GetDownloadUseCount(sn), -1);

    // A download that starts again within the 5 s reuses the object.
    const int e = center->GetDownloadDevice(sn);
    center->ReleaseDownloadDevice(sn);
    EXPECT_EQ(center->GetDownloadDevice(sn), e);
    // The release and the second get may take effect in either order, 1, 0, 1 or 1, 2, 1. Both end
    // at one use, with the same object.
    ASSERT_TRUE(WaitUntil([&] { return center->GetDownloadUseCount(sn) == 1; }));
    EXPECT_TRUE(IsObjValid(e));
}

// Kind 1 is Wi-Fi here and kind 2 a network without LAN. The first value set only records the
// kind; a later change reconnects the devices and empties the search cache.
TEST_F(DataCenterTest, NetworkKindReconnectsAndDropsTheSearchCache) {
    ClockSpeed speed(20);
    LogLines log;
    PostSearch({Found("00:11:22:33:44:55", "0123456789abcdef", 0x0A01A8C0, 34567),
                Found("00:11:22:33:44:66", "00000000000000bb", 0x0B01A8C0, 34567),
                Found("00:11:22:33:44:77", "00000000000000cc", 0x0C01A8C0, 0)});  // no TCP port: not kept
    SetInt(EKIV_ATTR_SET_NET_TYPE, 1);
    Barrier();
    Barrier();  // a 4058 posted while the value was set would be handled by now
    // Three records were posted and the one with TCP port 0 was dropped. The first network value
    // left the other two in place.
    EXPECT_EQ(center->GetSearchCacheCount(), 2);
    // The log is brought up to date first, since a line that is merely late would otherwise pass
    // for one that was never written.
    ASSERT_TRUE(log.Sync());
    EXPECT_FALSE(log.Has("[ReconnectAllDevice]"));  // the first value posts no 4058

    SetInt(EKIV_ATTR_SET_NET_TYPE, 2);
    Barrier();
    EXPECT_TRUE(log.WaitFor("[ReconnectAllDevice]"));
    // The cached LAN addresses belong to the network just left, so both records are gone.
    EXPECT_EQ(center->GetSearchCacheCount(), 0);
    EXPECT_TRUE(log.WaitFor("H264_Direct_Proxy[nProxy = 0]"));

    // Back on Wi-Fi after a time without LAN: a search runs at once.
    SetInt(EKIV_ATTR_SET_NET_TYPE, 1);
    Barrier();
    EXPECT_TRUE(log.WaitFor("EKIV_ATTR_SET_NET_TYPE Result["));
    EXPECT_TRUE(log.WaitFor("H264_Direct_Proxy[nProxy = 1]"));
    EXPECT_EQ(GetObjIntAttr(h, EKIV_ATTR_SET_NET_TYPE), 1);
}

TEST_F(DataCenterTest, SearchCacheAnswersFreshRecords) {
    const int dev = center->GetDevice("0123456789abcdef");
    (void)dev;
    // The address is held in network byte order: on a little-endian machine 0x0A01A8C0 lies in
    // memory as C0 A8 01 0A, which is 192.168.1.10.
    PostSearch({Found("00:11:22:33:44:55", "0123456789abcdef", 0x0A01A8C0, 34567)});
    Barrier();
    // The buffer works both ways: it brings the serial in and is overwritten with the address, so
    // it must be writable and have room for the longer of the two.
    char buf[64] = "0123456789abcdef";
    EXPECT_EQ(center->GetAttr(EKIV_ATTR_DEV_LAN_IP, buf), 0);
    EXPECT_STREQ(buf, "192.168.1.10");
    char viaTable[64] = "0123456789abcdef";
    // The same attribute asked for through the object's handle must give the same answer as the
    // direct call.
    EXPECT_EQ(GetObjAttr(h, EKIV_ATTR_DEV_LAN_IP, viaTable), 0);
    EXPECT_STREQ(viaTable, "192.168.1.10");
    SSearchDevInfo info{};
    EXPECT_EQ(center->GetSearchDevInfo("00000000000000ff", &info), EE_FAILED);

    // A search request with time-out 0 after a completed search answers from the cache.
    Post(new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 0, 0, 0, nullptr, nullptr, nullptr, 61, 4444));
    SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SEARCH_DEVICE, 61, &r));
    // param1 gives the size of the answer in bytes and param2 the number of records.
    EXPECT_EQ(r.param1, static_cast<int>(sizeof(SSearchDevInfo)));
    EXPECT_EQ(r.param2, 1);
    // Stops the test on a short body, because the next line reads it as a whole SSearchDevInfo.
    ASSERT_EQ(r.body.size(), sizeof(SSearchDevInfo));
    EXPECT_STREQ(reinterpret_cast<const SSearchDevInfo*>(r.body.data())->SN, "0123456789abcdef");
    Post(new XMSG(-1, EMSG_DEL_DEV_SEARCH, 0, 0, 0, nullptr, "0123456789abcdef"));
    Barrier();
    EXPECT_EQ(center->GetSearchDevInfo("0123456789abcdef", &info), EE_FAILED);
}

TEST_F(DataCenterTest, ConfigFolderSetsUpItsFilesAndWritesConfigOnce) {
    TempDir dir;
    const std::string folder = dir.File("cfg");  // no trailing separator
    EXPECT_STREQ(center->GetStrAttr(EKIV_ATTR_DEV_DB_TEXT), "");
    SetStr(EKIV_ATTR_CONFIG_PATH, folder);
    Barrier();
    const std::string config = folder + "/config.txt";
    ASSERT_TRUE(FileExists(config));
    EXPECT_NE(ReadFile(config).find("ServerConfig"), std::string::npos);
    // The folder was given without a separator at its end, and the registry passes it on with one
    // added.
    EXPECT_EQ(account.Count("SetClientMessagePath " + folder + "/"), 1);
    EXPECT_EQ(account.Count("RequestClientMessages"), 1);

    // Content that differs from what the registry writes, so that a second write would show.
    WriteFile(config, "{\"ServerConfig\":{}}");
    SetStr(EKIV_ATTR_CONFIG_PATH, folder + "/");
    Barrier();
    EXPECT_EQ(ReadFile(config), "{\"ServerConfig\":{}}");  // never rewritten
}

TEST_F(DataCenterTest, UpgradeObjectIsMadeOnce) {
    TempDir dir;
    SetStr(EKIV_ATTR_UPDATE_FILE_PATH, dir.File("up"));
    SetStr(EKIV_ATTR_UPDATE_FILE_PATH, dir.File("up2"));
    SetInt(EKIV_ATTR_AUTO_DOWNLOAD, 1);
    Barrier();
    // Two different folders were set, yet only the first one led to an upgrade object.
    EXPECT_EQ(cloud.Count("CreateUpgradeObj"), 1);
    // The pointer is set on the registry's thread and is not atomic; the barrier above makes it
    // readable here.
    ASSERT_NE(cloud.upgrade, nullptr);
    EXPECT_EQ(center->GetUpgradeObj(0), cloud.upgrade->GetHandle());
    EXPECT_EQ(center->GetUpgradeObj(1), 0);
    // The upgrade object handles its messages on its own, so the registry's barrier does not cover
    // them.
    ASSERT_TRUE(WaitUntil([&] { return !cloud.upgrade->Ids().empty(); }));
    EXPECT_EQ(cloud.upgrade->Ids()[0], EMSG_UPGRADE_AUTO_DOWNLOAD);
    // The value came in as param3 of the attribute message and is passed on as param1.
    EXPECT_EQ(cloud.upgrade->Params()[0], 1);
}

// The demo settings must stand before the file is named, because the demo entries are put in when
// the file is first made. TearDown resets both settings.
TEST_F(DataCenterTest, RememberedPasswordsAreScrambledOwnerOnlyAndFillTheList) {
    TempDir dir;
    DeploySettings().demoDeviceHost = "demo.test";
    DeploySettings().demoDevicePassword = "424242";
    const std::string file = dir.File("sub/passwords.txt");
    SetStr(EKIV_ATTR_SAVED_PSW_FILE, file);
    Barrier();
    ASSERT_TRUE(FileExists(file));
    EXPECT_EQ(FileMode(file), 0600);
    for (const char* id : {"demo.test:34565", "demo.test:34566", "demo.test:34678"})
        EXPECT_STREQ(center->GetSavedPassword(id).c_str(), "424242") << id;
    // The password can be read back through the registry but does not stand as plain text in the
    // file.
    EXPECT_EQ(ReadFile(file).find("424242"), std::string::npos);

    SDBDeviceInfo rec = Dev("0123456789abcdef", "door", "s3cret!");
    center->AddDevInfo(&rec);
    EXPECT_STREQ(center->GetSavedPassword("0123456789abcdef").c_str(), "s3cret!");
    EXPECT_EQ(ReadFile(file).find("s3cret!"), std::string::npos);

    // A new list takes the remembered password.
    SDBDeviceInfo fresh = Dev("0123456789abcdef", "door", "");
    center->SetDevInfoList(&fresh, 1);
    SDBDeviceInfo got{};
    ASSERT_EQ(center->GetDevInfo("0123456789abcdef", &got), 0);
    EXPECT_STREQ(got.loginPsw, "s3cret!");

    // Deleting the record forgets its remembered password as well.
    center->DelDevInfo("0123456789abcdef");
    EXPECT_STREQ(center->GetSavedPassword("0123456789abcdef").c_str(), "");
    // An existing file keeps its entries: the demo entries are not rewritten.
    // A file an older version left readable to others is made owner-only.
    chmod(file.c_str(), 0644);
    center->SetSavedPassword("0123456789abcdef", "again");
    EXPECT_EQ(FileMode(file), 0600);
    // A different password, so that rewritten demo entries would show as 999999 when the same file
    // is set again.
    DeploySettings().demoDevicePassword = "999999";
    SetStr(EKIV_ATTR_SAVED_PSW_FILE, file);
    Barrier();
    EXPECT_STREQ(center->GetSavedPassword("demo.test:34565").c_str(), "424242");
}

TEST_F(DataCenterTest, DeviceInfoList) {
    SDBDeviceInfo recs[] = {Dev("0123456789abcdef", "a", "p1"), Dev("192.168.1.10", "b", "p2"),
                            Dev("0123456789ABCDEF", "c", "p3")};
    const int d = center->GetDevice("0123456789abcdef");
    center->SetDevInfoList(recs, 3);
    EXPECT_TRUE(WaitUntil([&] { return !IsObjValid(d); }));  // the registry was emptied
    // The first and third ids differ only in the case of their letters and still count as two
    // records.
    EXPECT_EQ(center->GetDevInfoCount(), 3);
    SZString sn;
    // Only the first record gets into the serial list; the IP address and the upper-case spelling
    // are left out. Each serial ends with a semicolon, and the same text goes into the server
    // query checked below.
    EXPECT_EQ(center->GetSNList(sn), 1);
    EXPECT_STREQ(sn.c_str(), "0123456789abcdef;");
    EXPECT_EQ(cloud.Count(
                  "QueryDevServerIPsAsync hls.kivcloud.net 0123456789abcdef; config.kivcloud.net 8086 8000"),
              1);

    SDBDeviceInfo got{};
    EXPECT_EQ(center->GetDevInfo("no-such-id", &got), EE_FAILED);

    // Matched by Devname too: a record named after a stored id replaces it.
    SDBDeviceInfo byName = Dev("new-id", "192.168.1.10", "p9");
    EXPECT_EQ(center->ChangeDevInfo(&byName), 0);
    EXPECT_EQ(center->GetDevInfo("192.168.1.10", &got), EE_FAILED);
    ASSERT_EQ(center->GetDevInfo("new-id", &got), 0);
    EXPECT_STREQ(got.loginPsw, "p9");
    SDBDeviceInfo unknown = Dev("x", "y");
    EXPECT_EQ(center->ChangeDevInfo(&unknown), EE_FAILED);

    center->DelDevInfo("0123456789abcdef");
    // Of the three records, the renamed one and the upper-case one remain.
    EXPECT_EQ(center->GetDevInfoCount(), 2);
    EXPECT_EQ(account.Count("RemoveAuthClientValues 0123456789abcdef"), 1);
    EXPECT_EQ(account.Count("RemoveAuthCode 0123456789abcdef"), 1);
    center->DelDevInfo("not-there");
    EXPECT_EQ(center->GetDevInfoCount(), 2);
    // The account service is asked to drop the code even though the list has no such record.
    EXPECT_EQ(account.Count("RemoveAuthCode not-there"), 1);
}

// The hash is made once per device and kept. A changed password alone does not alter it; only
// UpdateDevPassHash makes a new one from the current record.
TEST_F(DataCenterTest, PasswordHashIsStoredUntilUpdated) {
    TempDir dir;
    SetStr(EKIV_ATTR_CONFIG_PATH, dir.Path());
    Barrier();
    SDBDeviceInfo rec = Dev("0123456789abcdef", "a", "first");
    center->SetDevInfoList(&rec, 1);
    SZString h1, h2, h3;
    ASSERT_EQ(center->GetDevPassHash(h1, "0123456789abcdef"), 0);
    EXPECT_EQ(h1.Length(), 8);
    EXPECT_EQ(FileMode(dir.File("ts_keys.txt")), 0600);
    rec = Dev("0123456789abcdef", "a", "second");
    center->ChangeDevInfo(&rec);
    center->GetDevPassHash(h2, "0123456789abcdef");
    // The password is now "second", but the hash made from "first" is still returned.
    EXPECT_STREQ(h2.c_str(), h1.c_str());
    ASSERT_EQ(center->UpdateDevPassHash(h3, "0123456789abcdef"), 0);
    EXPECT_STRNE(h3.c_str(), h1.c_str());
    SZString none;
    EXPECT_EQ(center->UpdateDevPassHash(none, "unknown"), -1);
}

TEST_F(DataCenterTest, DeviceRecordIsStoredAndSavedSixSecondsLater) {
    ClockSpeed speed(20);
    TempDir dir;
    SetStr(EKIV_ATTR_CONFIG_PATH, dir.Path());
    SetStr(EKIV_ATTR_UPDATE_FILE_PATH, dir.File("up"));
    Barrier();
    auto* rec = new SDeviceDB;
    rec->m_strName = "Front door";
    rec->m_strKey = "0123456789abcdef";
    rec->m_strVersion = "V4.02.R11";
    rec->m_nChnCount = 4;
    // Read before the message is posted, so the six seconds cannot come out too short.
    const uint64_t sent = XClock::NowMs();
    Post(new XMSG(-1, EMSG_ON_DEV_SYSINFO, 0, 0, 0, nullptr, "0123456789abcdef", rec));
    Barrier();
    // The record is in the text in memory as soon as the message is handled; the file follows
    // later.
    EXPECT_NE(std::string(center->GetStrAttr(EKIV_ATTR_DEV_DB_TEXT)).find("Front door"), std::string::npos);
    const std::string file = dir.File("DeviceDBEx.txt");
    ASSERT_TRUE(WaitUntil([&] { return FileExists(file); }));
    EXPECT_GE(XClock::NowMs() - sent, 6000u);
    // The file is written in place: wait until it is whole.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(file).find("\"ChnCount\"") != std::string::npos; }));
    EXPECT_NE(ReadFile(file).find("\"isAPModel\":\t0"), std::string::npos) << ReadFile(file);
    // The upgrade object gets the system information too. It exists because the update folder was
    // set above, and the barrier makes its pointer readable.
    ASSERT_TRUE(WaitUntil([&] {
        auto ids = cloud.upgrade->Ids();
        return std::find(ids.begin(), ids.end(), EMSG_ON_DEV_SYSINFO) != ids.end();
    }));

    // An empty version: logged, not stored.
    LogLines log;
    // The version is left unset on purpose; the name and the key are valid.
    auto* bad = new SDeviceDB;
    bad->m_strName = "Garage";
    bad->m_strKey = "00000000000000bb";
    Post(new XMSG(-1, EMSG_ON_DEV_SYSINFO, 0, 0, 0, nullptr, "00000000000000bb", bad));
    Barrier();
    EXPECT_TRUE(log.WaitFor("Device Info Error[name:Garage,ver:,sn:00000000000000bb]"));
    EXPECT_EQ(std::string(center->GetStrAttr(EKIV_ATTR_DEV_DB_TEXT)).find("Garage"), std::string::npos);
}

// Goes from cloud to local to hotspot mode. A change of mode destroys the previous server object,
// while asking again for the current mode keeps it.
TEST_F(DataCenterTest, LoginModes) {
    TempDir dir;
    const int d = center->GetDevice("0123456789abcdef");
    SDBDeviceInfo rec = Dev("0123456789abcdef");
    center->SetDevInfoList(&rec, 1);

    center->InitCloudServer("srv1;srv2", 8765);
    EXPECT_EQ(center->GetLoginType(), LOGIN_MODE_CLOUD);
    const int cloudServer = center->GetServerHandle();
    EXPECT_NE(cloudServer, 0);
    EXPECT_EQ(account.Count("CreateServer srv1;srv2:8765"), 1);
    // Entering cloud mode empties the device list, and the device objects go with it.
    EXPECT_EQ(center->GetDevInfoCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsObjValid(d); }));
    center->InitCloudServer("other", 1);  // already in cloud mode: nothing
    EXPECT_EQ(center->GetServerHandle(), cloudServer);
    EXPECT_EQ(account.Count("CreateServer"), 1);

    const std::string list = dir.File("LocailDeviceInfo.txt");
    center->InitLocalServer(list.c_str(), 0);
    EXPECT_EQ(center->GetLoginType(), LOGIN_MODE_LOCAL);
    EXPECT_FALSE(IsObjValid(cloudServer));  // destroyed at once
    const int local = center->GetServerHandle();
    EXPECT_TRUE(IsObjValid(local));
    center->InitLocalServer(list.c_str(), 0);
    EXPECT_EQ(center->GetServerHandle(), local);

    SDBDeviceInfo ap = Dev("192.168.10.1", "robot_cam_01");
    EXPECT_EQ(center->SetAPDevice(&ap), -1);  // only in hotspot mode
    center->InitLocalServer((list + ".ap").c_str(), 1);
    EXPECT_EQ(center->GetLoginType(), LOGIN_MODE_AP);
    EXPECT_FALSE(IsObjValid(local));
    EXPECT_EQ(center->SetAPDevice(&ap), 0);
    EXPECT_EQ(center->GetDevInfoCount(), 1);
    // The index is the 5 given to the constructor; the changes of mode do not touch it.
    EXPECT_EQ(center->GetLoginTypeIndex(), 5);
    SZString shop;
    center->GetShopName(shop);
    EXPECT_STREQ(shop.c_str(), "verodu");
}

// The registry's subjects used from many threads at once, mode changes
// included: under ThreadSanitizer this shows a race or two locks taken in
// opposite orders; everywhere it shows a deadlock. The list is whole after.
TEST_F(DataCenterTest, SubjectsUsedTogetherFromManyThreads) {
    TempDir dir;
    SetStr(EKIV_ATTR_SAVED_PSW_FILE, dir.File("passwords.txt"));
    Barrier();
    const std::string list = dir.File("LocailDeviceInfo.txt");
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    // Even rounds choose local mode and odd ones hotspot mode, each with its own list file.
    // SetAPDevice works only in hotspot mode, so its result is ignored. Every fifth round (0, 5,
    // up to 35) also enters cloud mode, which the next round leaves again.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            center->InitLocalServer((list + (i % 2 ? ".ap" : "")).c_str(), i % 2);
            SDBDeviceInfo ap = Dev("192.168.10.1", "robot_cam_01");
            center->SetAPDevice(&ap);
            if (i % 5 == 0) center->InitCloudServer("srv", 1);
        }
    });
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // The ids end in a0 and a1. The first is also the serial used by the search thread
            // below, so list, registry and search cache meet on one device. Results are not
            // checked here, since the mode thread can empty the list at any moment.
            const std::string id = "00000000000000a" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                SDBDeviceInfo rec = Dev(id.c_str(), "cam", "pw");
                center->AddDevInfo(&rec);
                center->GetDevice(id.c_str());
                center->SetSavedPassword(id.c_str(), "other");
                center->ChangeDevInfo(&rec);
                SZString sn;
                center->GetSNList(sn);
                center->DelDevInfo(id.c_str());
                center->DelDevice(id.c_str());
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            const SSearchDevInfo rec = Found("00:11:22:33:44:55", "00000000000000a0", 0x0100007F, 34567);
            // Called directly and not posted, so the cache is used from this thread while others
            // work on the registry.
            center->OnSearchDevs(&rec, 1);
            char buf[64] = "00000000000000a0";
            GetObjAttr(h, EKIV_ATTR_DEV_LAN_IP, buf);
            center->GetSearchCacheCount();
            center->OnDeleteDevsSearch("00000000000000a0");
        }
    });
    for (auto& t : threads) t.join();

    // The threads leave the list in no fixed state, so a known one is set before counting.
    SDBDeviceInfo recs[] = {Dev("0123456789abcdef", "a", "p1"), Dev("192.168.1.10", "b", "p2")};
    center->SetDevInfoList(recs, 2);
    EXPECT_EQ(center->GetDevInfoCount(), 2);
    // A null output pointer is allowed and only asks whether the record exists.
    EXPECT_EQ(center->GetDevInfo("192.168.1.10", nullptr), 0);
}

TEST_F(DataCenterTest, LogoutClearsStatusAndDevices) {
    const int d = center->GetDevice("0123456789abcdef");
    // Logout clears the cloud status and empties the registry, but the device object itself may
    // end a little later, hence the poll below.
    Post(new XMSG(-1, EMSG_SYS_LOGOUT));
    Barrier();
    EXPECT_EQ(cloud.Count("ClearAllStatus"), 1);
    EXPECT_EQ(center->GetDevice0("0123456789abcdef"), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsObjValid(d); }));
    Post(new XMSG(-1, EMSG_RELEASE_DEC_DRIVER));
    Barrier();
    EXPECT_EQ(media.released.load(), 1);
}

TEST_F(DataCenterTest, LegacyWifiConfigEndsWithMinusOneAfterTwentySeconds) {
    ClockSpeed speed(100);
    LogLines log;
    auto* record = new XData(nullptr, 128);
    auto* texts = new XString("admin", "hunter2-wifi");
    const uint64_t start = XClock::NowMs();
    // 128 is the size of the record in bytes, 33 the number that appears again in the log line, 5
    // the sequence number and 4242 the receiver. The record and the two texts travel together in
    // one XRefObjS.
    Post(new XMSG(-1, EMSG_DEV_SET_WIFI_CFG, 128, 0, 33, nullptr, nullptr, new XRefObjS(record, texts), 5,
                  4242));
    SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SET_WIFI_CFG, 5, &r));
    // Nothing answers this request, so it ends with -1 when its time is up.
    EXPECT_EQ(r.param1, -1);
    EXPECT_EQ(r.param2, 0);
    EXPECT_EQ(r.hWnd, 4242);
    EXPECT_GE(XClock::NowMs() - start, 20000u);
    EXPECT_TRUE(log.WaitFor("EMSG_DEV_SET_WIFI_CFG[33][admin,***]"));
    EXPECT_TRUE(log.WaitFor("UserName = admin, Password = ***"));
    // Checked last: the two waits above make sure that the lines which could hold the password
    // have been written.
    EXPECT_TRUE(log.Leaks("hunter2-wifi").empty());
}

TEST_F(DataCenterTest, DeviceStateAnswers) {
    TempDir dir;
    SetStr(EKIV_ATTR_CONFIG_PATH, dir.Path());
    SDBDeviceInfo rec = Dev("0123456789abcdef");
    center->SetDevInfoList(&rec, 1);

    Post(new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr, "", nullptr, 1, 4343));
    SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_SYS_GET_DEV_STATE, 1, &r));
    EXPECT_EQ(r.param1, EE_PARAM);
    Post(new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr, "0123456789abcdef", nullptr, 2, 4343));
    Barrier();
    // A known id is passed to the cloud service. The service answers to the registry, which is
    // given as the answer handle, and window 4343 goes along as the final receiver.
    EXPECT_EQ(cloud.Count("QueryStatus 0123456789abcdef 10 0"), 1);
    EXPECT_EQ(cloud.lastAnswer, h);
    EXPECT_EQ(cloud.lastReceiver, 4343);

    // The checker's answer: P2P and DSS.
    Post(new XMSG(-1, EMSG_ON_DEV_STATUS, 1 | 8, 0, 0, nullptr, "0123456789abcdef", nullptr, 2, 4343));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_SYS_GET_DEV_STATE, 2, &r));
    // 1 and 8 together make 9; the bits reach the receiver unchanged.
    EXPECT_EQ(r.param1, 9);
    EXPECT_EQ(r.sender, h);
    EXPECT_EQ(r.hWnd, 4343);
    // The receiver's answer may be sent before the handler has finished, so the side effects below
    // need a barrier of their own.
    Barrier();
    EXPECT_EQ(cloud.Count("PrintStatus 0123456789abcdef"), 1);
    EXPECT_NE(center->GetDevice0("0123456789abcdef"), 0);  // asked to log in
    EXPECT_EQ(account.Count("QueryHlsUrl 0123456789abcdef 0 1"), 1);
    EXPECT_NE(ReadFile(dir.File("dss_pre_ready.txt")).find("dss0=0123456789abcdef"), std::string::npos);

    // The same answer again starts no second query.
    Post(new XMSG(-1, EMSG_ON_DEV_STATUS, 8, 0, 0, nullptr, "0123456789abcdef", nullptr, 3, 4343));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_SYS_GET_DEV_STATE, 3));
    Barrier();
    // Counts by the prefix alone, so a query for any device would show here.
    EXPECT_EQ(account.Count("QueryHlsUrl"), 1);
    // A device not in the list gets no device object.
    Post(new XMSG(-1, EMSG_ON_DEV_STATUS, 1, 0, 0, nullptr, "00000000000000ee", nullptr, 4, 4343));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_SYS_GET_DEV_STATE, 4));
    EXPECT_EQ(center->GetDevice0("00000000000000ee"), 0);

    // A new list starts the queries of the recorded DSS devices.
    center->SetDevInfoList(&rec, 1);
    // The log keeps the earlier call, so 2 means exactly one new query.
    EXPECT_EQ(account.Count("QueryHlsUrl 0123456789abcdef 0 1"), 2);
}

// SetUserInfo adds to the text and does not replace it. A password is shown as three stars, an
// empty one as nothing.
TEST_F(DataCenterTest, UserTextAndKeyGroups) {
    // The tag goes with crash reports: the password never stands in it.
    center->SetUserInfo("alice", "x1");
    EXPECT_EQ(center->GetUserInfo(), "I_U_alice_***");
    center->SetUserInfo("bob", "");
    EXPECT_EQ(center->GetUserInfo(), "I_U_alice_***U_bob_");
    center->SetUserInfo(std::string(200, 'u').c_str(), "y");
    const std::string text = center->GetUserInfo();
    // The text held 19 characters before this call. Another 200 letters go past the limit, so it
    // is cut at 127.
    EXPECT_EQ(text.size(), 127u);
    EXPECT_EQ(text.find('y'), std::string::npos);
    EXPECT_EQ(center->GetKeyInt(1, "badge"), 0);
    center->SetKeyInt(1, "badge", 7);
    EXPECT_EQ(center->GetKeyInt(1, "badge"), 7);
    // The same key in another group is a separate value, and an unset one reads 0.
    EXPECT_EQ(center->GetKeyInt(2, "badge"), 0);
}

TEST(DataCenterSingleton, CreatedOnceWhateverTheLaterArguments) {
    KeepLanSearchOnLoopback();  // the registry searches the LAN from its start
    SInitParam init{};
    init.nLoginTypeIndex = 5;
    snprintf(init.szSource, sizeof(init.szSource), "shop-one");
    EXPECT_EQ(CDataCenter::CreateInstance(nullptr, &init, 0, "", 0), 0);
    CDataCenter* first = CDataCenter::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsObjValid(first->GetHandle()));
    SInitParam other{};
    other.nLoginTypeIndex = 7;
    // The second call reports success too, but its arguments are dropped: the index stays 5 and
    // does not become 7.
    EXPECT_EQ(CDataCenter::CreateInstance(nullptr, &other, 1, "x", 1), 0);
    EXPECT_EQ(CDataCenter::Instance(), first);
    EXPECT_EQ(first->GetLoginTypeIndex(), 5);
    SZString shop;
    first->GetShopName(shop);
    EXPECT_STREQ(shop.c_str(), "shop-one");
}
