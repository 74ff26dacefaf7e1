// Device requests through the function API, end to end: the application's
// calls, the device object of the registry, the emulated device (devemu with
// its request handlers) on loopback, and the answers through the result
// bridge on the main loop. Also the LAN search against emulated devices
// answering the broadcast, the Wi-Fi write and setup, the firmware-file
// rows against a recording firmware object, downloads against recording
// download objects, and which rows put their device first in line.
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "DevEmu.h"
#include "LanSearch.h"
#include "ReqSim.h"
#include "api_device_fixture.h"
#include "sdk/net/NetP2P.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "support/TempDir.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

constexpr const char* kSystemInfo =
    R"({"SerialNo": "0123456789abcdef", "SoftWareVersion": "V4.02.R11.00000520.10010.131500.0000000",
  "HardWareVersion": "HW-1", "BuildTime": "2020-01-02 03:04:05", "VideoInChannel": 4})";

// A JSON text's member, or null; the tree is freed with the holder.
class Json {
public:
    explicit Json(const std::string& text) : m_root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(m_root); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    const cJSON* Get(const char* key) const { return cJSON_GetObjectItemCaseSensitive(m_root, key); }
    std::string Str(const char* key) const {
        const cJSON* n = Get(key);
        return cJSON_IsString(n) ? n->valuestring : "";
    }

private:
    cJSON* m_root;
};

class DeviceTest : public ApiDeviceTest {
protected:
    void StartWithDevice() { ApiDeviceTest::StartWithDevice(4, "SystemInfo", kSystemInfo); }

    // The answer |id| with |seq|; a failed expectation when none comes.
    SDelivered Result(int id, int seq) {
        SDelivered d;
        EXPECT_TRUE(RunUntilResult(r, id, seq, &d)) << "no answer " << id << " seq " << seq;
        return d;
    }
    std::vector<devemu::Packet> Received(int msgId) {
        std::vector<devemu::Packet> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == msgId) out.push_back(rec.packet);
        return out;
    }
};

}  // namespace

// The device login hash the password screens send (vectors computed with
// python3 hashlib: MD5, then the 62-character fold), written with its NUL;
// a buffer too small for both is left alone.
TEST(ApiDevPassword, HashesAsTheDeviceLoginDoes) {
    const struct {
        const char* pw;
        const char* hash;
    } cases[] = {{nullptr, "tlJwpbo6"},
                 {"", "tlJwpbo6"},
                 {"admin", "6QNMIQGe"},
                 {"p\xc3\xa4ss w\xc3\xb6rd", "mN0O2xGU"}};
    for (const auto& c : cases) {
        char out[12];
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(KIV_DevPasswordHash(c.pw, out, 9), 8);
        EXPECT_STREQ(out, c.hash);
        EXPECT_EQ(out[9], 'Z') << "wrote past the terminator";
    }
    char small[8];
    memset(small, 'Z', sizeof small);
    EXPECT_EQ(KIV_DevPasswordHash("admin", small, sizeof small), -1);
    EXPECT_EQ(std::string(small, sizeof small), std::string(8, 'Z'));
    EXPECT_EQ(KIV_DevPasswordHash("admin", nullptr, 9), -1);
}

TEST(ApiDeviceBeforeInit, SearchAnswersFailureAndRequestsHaveNoTarget) {
    REQUIRE_PRIVATE_NETNS();
    EXPECT_EQ(KIV_DevSearchDevice(1, 0, 0), -100000);
    EXPECT_EQ(KIV_DevGetConfigJson(1, "127.0.0.1", "Camera.Param", 1024, 0, 5000, 0), -1);
    EXPECT_EQ(KIV_SysCheckDevUpgrade(1, "SN", 0), -1);
    EXPECT_EQ(KIV_SysDeleteDevObj(0, "SN"), 0);
}

// Reads name a channel as "%s.[%d]"; the answer's text is the name asked.
// Writes carry exactly the given length; the command variant its text's.
TEST_F(DeviceTest, ConfigurationReadsAndWritesReachTheDevice) {
    StartWithDevice();
    emu->SetConfig("Camera.Param.[0]", R"({"PictureFlip": "0x00000001"})");
    emu->SetConfig("Camera.Param", R"({"PictureFlip": "0x00000000"})");
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, 0, 5000, 11), 0);
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 5000, 12), 0);
    SDelivered a = Result(5128, 11);
    EXPECT_GE(a.param1, 0);
    EXPECT_EQ(a.param2, 0);
    EXPECT_EQ(a.str, "Camera.Param");
    EXPECT_NE(a.payload.find("Camera.Param.[0]"), std::string::npos) << a.payload;
    SDelivered b = Result(5128, 12);
    EXPECT_GE(b.param1, 0);
    EXPECT_EQ(b.param2, -1);
    std::vector<devemu::Packet> reads = Received(DEVPTL_CONFIG_GET_REQ);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(Json(reads[0].Text()).Str("Name"), "Camera.Param.[0]");
    EXPECT_EQ(Json(reads[1].Text()).Str("Name"), "Camera.Param");

    // Only the given length of the text goes.
    const std::string json = R"({"AeSensitivity": 3}{"Junk": 1})";
    EXPECT_EQ(KIV_DevSetConfigJson(w, kAddr, "Camera.Param", json.c_str(), 20, 0, 5000, 13), 0);
    SDelivered set = Result(5129, 13);
    EXPECT_GE(set.param1, 0);
    EXPECT_EQ(set.str, "Camera.Param");
    // The command variant: its sequence number is the seventh argument.
    EXPECT_EQ(
        KIV_DevSetConfigJsonCmd(w, kAddr, "Camera.Param", R"({"AeSensitivity": 5})", -1, 1460, 14, 99, 5000),
        0);
    EXPECT_GE(Result(5129, 14).param1, 0);
    std::vector<devemu::Packet> writes = Received(DEVPTL_CONFIG_SET_REQ);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Text().find("Junk"), std::string::npos) << writes[0].Text();
    Json first(writes[0].Text());
    EXPECT_EQ(first.Str("Name"), "Camera.Param.[0]");
    EXPECT_EQ(cJSON_GetObjectItem(first.Get("Camera.Param.[0]"), "AeSensitivity")->valueint, 3);
    Json second(writes[1].Text());
    EXPECT_EQ(second.Str("Name"), "Camera.Param");
    EXPECT_EQ(cJSON_GetObjectItem(second.Get("Camera.Param"), "AeSensitivity")->valueint, 5);
}

// General commands: a text given without a length goes with its NUL; binary
// data exactly as long as given; without data the header alone goes with
// the given length, which the device object refuses rather than read past
// the buffer.
// KIV_UnInit, then KIV_Init again in the same process (as a test program
// that runs all its cases in one process does): the SDK starts again and
// the device answers through it as before.
TEST_F(DeviceTest, InitAfterUnInitStartsTheSdkAgain) {
    StartWithDevice();
    emu->SetConfig("Camera.Param", R"({"PictureFlip": "0x00000000"})");
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 5000, 11), 0);
    EXPECT_GE(Result(5128, 11).param1, 0);

    KIV_UnInit();
    main.RunUntilIdle();
    EXPECT_EQ(RunningCountedThreads(), 0);
    Start();  // KIV_Init; waits for the network layer's start
    if (HasFatalFailure()) return;
    ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
    snprintf(d.Devname, sizeof d.Devname, "cam");
    snprintf(d.loginName, sizeof d.loginName, "admin");
    d.nPort = emu->Port();
    ASSERT_EQ(KIV_SysAdd_Device(w, &d, "", "", 9002), 0);
    Result(5004, 9002);
    const size_t before = Received(DEVPTL_CONFIG_GET_REQ).size();
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 5000, 12), 0);
    SDelivered again = Result(5128, 12);
    EXPECT_GE(again.param1, 0);
    EXPECT_NE(again.payload.find("PictureFlip"), std::string::npos) << again.payload;
    EXPECT_EQ(Received(DEVPTL_CONFIG_GET_REQ).size(), before + 1);
}

// Deleting a device object answers, as cancelled and once, each request it
// owes an answer: one parked while its login waits for a device that does not
// answer the login, and one sent to the device that holds its reply. A
// request that gets no answer anyway (PTZ) still gets none.
TEST_F(DeviceTest, DeletingTheDeviceObjectAnswersWhatItOwesAsCancelled) {
    StartWithDevice();
    if (HasFatalFailure()) return;
    // Sent: the device is logged in, and holds the read's reply.
    ASSERT_EQ(KIV_DevGetConfigJson(w, kAddr, "SystemInfo", 4096, -1, 60000, 41), 0);
    ASSERT_GE(Result(5128, 41).param1, 0);
    emu->SetSilent(DEVPTL_CONFIG_GET_REQ, true);
    // Counted before the read goes: the device may have it before the count.
    const size_t reads = Received(DEVPTL_CONFIG_GET_REQ).size();
    ASSERT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 60000, 42), 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_CONFIG_GET_REQ, reads + 1, 30000));
    ASSERT_EQ(KIV_SysDeleteDevObj(0, kAddr), 0);
    // Parked: a new object for the device, whose login the device does not answer.
    emu->SetSilent(DEVPTL_LOGIN_REQ, true);
    const size_t logins = Received(DEVPTL_LOGIN_REQ).size();
    ASSERT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 60000, 43), 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_LOGIN_REQ, logins + 1, 30000));
    ASSERT_EQ(KIV_DevPTZControl(w, kAddr, 0, 1, 0, 4, 44), 0);
    ASSERT_EQ(KIV_SysDeleteDevObj(0, kAddr), 0);
    main.RunUntilIdle();

    for (int seq : {42, 43}) {
        int answers = 0;
        for (const SDelivered& d : r.Got()) {
            if (d.seq != seq) continue;
            ++answers;
            EXPECT_EQ(d.id, 5128) << seq;
            EXPECT_EQ(d.param1, EE_MSG_CANCELLED) << seq;
        }
        EXPECT_EQ(answers, 1) << seq;
    }
    for (const SDelivered& d : r.Got()) EXPECT_NE(d.seq, 44) << "PTZ answered with " << d.param1;
}

// A logout while a connect is under way to an address that never answers
// (a listening socket whose queue is full drops the handshake): KIV_UnInit
// cuts the connect short, so it returns with no connect thread left, well
// before its own wait for them (30 s) or the connect's time-out (120 s)
// would end.
TEST_F(DeviceTest, UnInitCutsAConnectUnderWayShort) {
    Start();
    if (HasFatalFailure()) return;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    const int port = ntohs(sa.sin_port);
    // Fill the accept queue: a connect made now waits for an answer that
    // does not come.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(s, 0);
        connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(s);
    }
    const int probe = SKT_Connect("127.0.0.1", port, 300);
    if (probe >= 0) close(probe);
    ASSERT_LT(probe, 0) << "the queue is not full; the connect would not wait";

    auto* asker = new support::CRecorder();
    ASSERT_EQ(SKT_ConnectAsyn(asker->GetHandle(), "127.0.0.1", port, 0, 77, 120000), 1);
    // The connect's thread, and the background search's while its rounds last.
    EXPECT_GE(RunningCountedThreads(), 1);
    const uint64_t before = XClock::NowMs();
    KIV_UnInit();
    EXPECT_EQ(RunningCountedThreads(), 0);
    EXPECT_LT(XClock::NowMs() - before, 30000u);
    support::SGot got;
    ASSERT_TRUE(asker->WaitIdSeq(EMSG_SKT_CONNECT_RESULT, 77, &got));
    EXPECT_LT(got.param1, 0);  // failed, no socket
    DestroyObj(asker->GetHandle());
    for (int s : fillers) close(s);
    close(listener);
}

TEST_F(DeviceTest, GeneralCommandsCarryTheirDataAndLengths) {
    StartWithDevice();
    const char* text = R"({"Name": "OPTest", "OPTest": {"A": 1}})";
    EXPECT_EQ(KIV_DevCmdGeneral(w, kAddr, 1660, "OPTest", 1, 5000, text, 0, -1, 21), 0);
    const char bin[] = {'A', 'B', '\0', 'C', 'D', 'E'};
    EXPECT_EQ(KIV_DevCmdGeneral(w, kAddr, 1662, "OPBin", 1, 5000, bin, 5, -1, 22), 0);
    EXPECT_EQ(KIV_DevCmdGeneral(w, kAddr, 1664, "OPName", 0, 5000, nullptr, 0, -1, 23), 0);
    EXPECT_EQ(KIV_DevCmdGeneral(w, kAddr, 1666, "OPNone", 0, 5000, nullptr, 10, -1, 24), 0);
    for (int seq : {21, 22, 23}) EXPECT_GE(Result(5131, seq).param1, 0) << seq;
    // The refusal returns the request itself: param2 is the command id.
    SDelivered refused = Result(5131, 24);
    EXPECT_EQ(refused.param1, -99999);
    EXPECT_EQ(refused.param2, 1666);
    ASSERT_EQ(Received(1660).size(), 1u);
    EXPECT_EQ(Received(1660)[0].body, std::string(text, strlen(text) + 1));
    ASSERT_EQ(Received(1662).size(), 1u);
    EXPECT_EQ(Received(1662)[0].body.substr(0, 5), std::string(bin, 5));
    ASSERT_EQ(Received(1664).size(), 1u);
    EXPECT_EQ(Json(Received(1664)[0].Text()).Str("Name"), "OPName");
    EXPECT_TRUE(Received(1666).empty());
}

// Pictures: the request follows the 20-byte header; the text is the local
// path the picture is stored under. The stop is taken by the device object.
TEST_F(DeviceTest, PictureRequestsStoreUnderTheirPath) {
    StartWithDevice();
    const std::string picture = "\xFF\xD8" + std::string(3000, 'p') + "\xFF\xD9";
    sim->SetPicture(picture);
    const std::string request =
        R"({"Name": "OPCompressPic", "OPCompressPic": {"FileName": "/idea0/a.jpg", "Width": 320}})";
    const std::string path = dir.File("a.jpg");
    LogLines log;
    EXPECT_EQ(KIV_DevSearchPic(w, kAddr, 1448, 30000, 2000, request.c_str(), static_cast<int>(request.size()),
                               10, -1, path.c_str(), 31),
              0);
    SDelivered d = Result(5133, 31);
    EXPECT_EQ(d.param1, 0);
    EXPECT_EQ(d.str, path);
    EXPECT_EQ(support::ReadFile(path), picture);
    ASSERT_EQ(sim->PictureRequests().size(), 1u);
    EXPECT_NE(sim->PictureRequests()[0].find("/idea0/a.jpg"), std::string::npos);

    // Without a request the header's length field is 0.
    EXPECT_EQ(
        KIV_DevSearchPic(w, kAddr, 1448, 30000, 2000, nullptr, 50, 10, -1, dir.File("b.jpg").c_str(), 32), 0);
    Result(5133, 32);
    EXPECT_EQ(log.With("EMSG_DEV_SEARCH_PIC nCmdReq[1448], nParamLen[0], pInParam[(null)]").size(), 1u);
    EXPECT_EQ(KIV_DevStopPic(w, kAddr, 33), 0);
    EXPECT_EQ(KIV_DevStopPic(w, nullptr, 34), -1);
}

TEST_F(DeviceTest, FileSearchesReachTheDevice) {
    StartWithDevice();
    std::vector<devemu::ReqSim::File> files(3);
    for (int i = 0; i < 3; ++i) {
        files[i].channel = 0;
        files[i].begin = "2024-03-01 10:0" + std::to_string(2 * i) + ":00";
        files[i].end = "2024-03-01 10:0" + std::to_string(2 * i + 1) + ":00";
        files[i].length = 0x400;
    }
    sim->SetFiles(files);
    D264_AVI_FINDINFO find{};
    find.startTime = {2024, 3, 1, 0, 0, 0};
    find.endTime = {2024, 3, 1, 23, 59, 59};
    EXPECT_EQ(KIV_DevFindFile(w, kAddr, &find, 64, 10000, 41), 0);
    SDelivered d = Result(5101, 41);
    EXPECT_EQ(d.param1, 3);
    EXPECT_EQ(d.payload.size(), 3 * sizeof(D264_AVI_FILE_DATA));
    // The device object pages on from the latest end; the first page is ours.
    ASSERT_GE(Received(DEVPTL_FILE_QUERY_REQ).size(), 1u);
    EXPECT_NE(Received(DEVPTL_FILE_QUERY_REQ)[0].Text().find("2024-03-01 00:00:00"), std::string::npos);

    SDK_SearchByTime byTime{};
    byTime.LowChannel = 1;
    byTime.stBeginTime = {2024, 3, 1, 0, 0, 0, 0, 0};
    byTime.stEndTime = {2024, 3, 1, 0, 23, 59, 59, 0};
    EXPECT_EQ(KIV_DevFindFileByTime(w, kAddr, &byTime, 2000, 42), 0);
    // The device object answers the by-time search with the device's own
    // sequence number (0), not the caller's.
    EXPECT_GE(Result(5102, 0).param1, 0);
    EXPECT_EQ(Received(DEVPTL_FILE_QUERY_BY_TIME_REQ).size(), 1u);
    EXPECT_EQ(KIV_DevFindFile(w, kAddr, nullptr, 64, 10000, 43), -99999);
}

// PTZ, attributes (the text is the serial), the data upload and the
// options: what the caller passed is copied, so its buffers may go at once.
TEST_F(DeviceTest, PtzAttributesUploadAndOptionsReachTheDevice) {
    StartWithDevice();
    // PTZ has no answer: the device sees it.
    EXPECT_EQ(KIV_DevPTZControl(w, kAddr, 1, 0 /* up */, 0, 4, 51), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return sim->PtzCommands().size() == 1; }));
    EXPECT_EQ(sim->PtzCommands()[0].command, "DirectionUp");
    EXPECT_EQ(sim->PtzCommands()[0].channel, 1);
    EXPECT_EQ(sim->PtzCommands()[0].step, 4);

    EXPECT_EQ(KIV_DevGetAttr(w, kAddr, 4, 816, 0, 5000, 52), 0);
    SDelivered attr = Result(5109, 52);
    EXPECT_EQ(attr.param1, 816);
    EXPECT_EQ(attr.param3, 4);
    EXPECT_EQ(attr.str, kAddr);
    ASSERT_EQ(attr.payload.size(), 816u);

    EXPECT_EQ(KIV_DevStartUploadData(w, kAddr, 4, 53), 0);
    EXPECT_TRUE(support::WaitUntil([&] { return sim->UploadTypes() == std::set<int>{4}; }));

    // A free device command through the option record (type 10): the
    // caller's data and text are gone before the device object runs.
    auto data = std::make_unique<std::string>(R"({"Name": "OPMachine", "OPMachine": {"Action": "Reboot"}})");
    auto name = std::make_unique<std::string>("OPMachine");
    SDevOption opt{};
    opt.hReceiver = w;
    opt.nType = 10;
    opt.p1 = 1450;
    opt.p3 = 1000;
    opt.pText = name->c_str();
    opt.pData = data->data();
    opt.nDataLen = static_cast<int>(data->size());
    opt.nSeq = 54;
    LogLines log;
    EXPECT_EQ(KIV_DevOption(kAddr, &opt), 0);
    const std::string sent = *data;
    data->assign(data->size(), 'x');
    name->assign("xxxxxxxxx");
    data.reset();
    name.reset();
    SDelivered o = Result(5122, 54);
    EXPECT_GE(o.param1, 0);
    EXPECT_EQ(o.param3, 10);
    EXPECT_EQ(o.str, "OPMachine");
    ASSERT_EQ(Received(DEVPTL_SYS_MANAGER_REQ).size(), 1u);
    Json got(Received(DEVPTL_SYS_MANAGER_REQ)[0].Text());
    EXPECT_EQ(got.Str("Name"), "OPMachine");
    EXPECT_STREQ(cJSON_GetObjectItem(got.Get("OPMachine"), "Action")->valuestring, "Reboot");
    const std::string len = std::to_string(sent.size());
    EXPECT_EQ(log.With("KIV_DevOption[" + len + "]").size(), 1u);
    EXPECT_EQ(log.With("KIV_DevOption  [" + len + "]").size(), 1u);

    // The argument form; a length without data keeps the record's layout
    // and is refused by the device object.
    EXPECT_EQ(KIV_DevOptionArgs(w, kAddr, 9, sent.c_str(), static_cast<int>(sent.size()), 1450, 0, 1000,
                                "OPMachine", 55),
              0);
    EXPECT_GE(Result(5122, 55).param1, 0);
    EXPECT_EQ(KIV_DevOptionArgs(w, kAddr, 9, nullptr, 64, 1450, 0, 1000, "OPMachine", 56), 0);
    EXPECT_EQ(Result(5122, 56).param1, -99999);
    EXPECT_EQ(Received(DEVPTL_SYS_MANAGER_REQ).size(), 2u);
    EXPECT_EQ(KIV_DevOption(kAddr, nullptr), -99999);
}

// The firmware check asks the device for its versions; the upgrade then
// has it fetch the newer one.
TEST_F(DeviceTest, FirmwareCheckAndUpgradeReachTheDevice) {
    StartWithDevice();
    sim->SetVersionList(
        R"([{"VersionName": "General_V5.bin", "VersionDate": "2030-01-02", "Length": 4321}])");
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "SystemInfo", 4096, -1, 5000, 60), 0);
    Result(5128, 60);
    EXPECT_EQ(KIV_DevCheckUpgrade(w, kAddr, 61), 0);
    ASSERT_TRUE(main.RunUntil([&] {
        for (const SDelivered& d : r.Got())
            if (d.id == 5125) return true;
        return false;
    }));
    EXPECT_EQ(Received(2000).size(), 1u);
    EXPECT_EQ(KIV_DevStartUpgrade(w, kAddr, 1, 62), 0);
    EXPECT_TRUE(emu->WaitForRequests(2002, 1, 15000));
    EXPECT_TRUE(main.RunUntil([&] {
        for (const SDelivered& d : r.Got())
            if (d.id == EMSG_DEV_UPGRADE_PROGRESS) return true;
        return false;
    }));
}

// 5052, 5053 and 5059 go to the firmware-file object with the serial as
// text; before the firmware folder is known there is none.
TEST_F(DeviceTest, FirmwareFileRowsGoToTheFirmwareObject) {
    Start();
    EXPECT_EQ(KIV_SysCheckDevUpgrade(1, "0123456789abcdef", 1), -1);
    ASSERT_EQ(KIV_SysSetStrAttr(EKIV_ATTR_UPDATE_FILE_PATH, dir.File("UpgradeFiles/").c_str()), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return Center()->GetUpgradeObj(0) != 0; }));
    CTestReceiver rr;
    WndScope h(KIV_RegWnd(&rr));
    EXPECT_EQ(KIV_SysCheckDevUpgrade(h.get(), "0123456789abcdef", 71), 0);
    EXPECT_EQ(KIV_SysStartDownUpgradeFile(h.get(), "0123456789abcdef", 72), 0);
    EXPECT_EQ(KIV_SysStopDownUpgradeFile(h.get(), "0123456789abcdef", 73), 0);
    CAnsweringObject* upgrade = cloud->upgrade.load();
    ASSERT_TRUE(upgrade->WaitCount(3));
    const int ids[] = {5052, 5053, 5059};
    for (int i = 0; i < 3; ++i) {
        const SRequest q = upgrade->Got()[i];
        EXPECT_EQ(q.msg.id, ids[i]);
        EXPECT_EQ(q.msg.text, "0123456789abcdef");
        EXPECT_EQ(q.msg.target, h.get());
        EXPECT_EQ(q.msg.seq, 71 + i);
        EXPECT_EQ(q.kind, "none");
    }
    ASSERT_TRUE(RunUntilCount(rr, 3));
}

// 5126: the data centre searches the LAN (5000 ms for a time-out below 1)
// and answers with the records found.
TEST_F(DeviceTest, LanSearchAnswersTheDevicesFound) {
    Start();
    devemu::LanOptions lo;
    lo.sn = "fedcba9876543210";
    lo.tcpPort = 34567;
    devemu::LanResponder lan(lo);
    ASSERT_TRUE(lan.Start());
    CTestReceiver rr;
    WndScope h(KIV_RegWnd(&rr));
    {
        support::ClockSpeed fast(4.0);
        const uint64_t start = XClock::NowMs();
        EXPECT_EQ(KIV_DevSearchDevice(h.get(), 0, 81), 0);
        SDelivered d;
        ASSERT_TRUE(RunUntilResult(rr, 5126, 81, &d));
        EXPECT_GE(XClock::NowMs() - start, 5000u);
        ASSERT_GE(d.param2, 1);
        EXPECT_EQ(d.param1, d.param2 * static_cast<int>(sizeof(SSearchDevInfo)));
        ASSERT_GE(d.payload.size(), static_cast<size_t>(d.param1));
        bool found = false;
        for (int i = 0; i < d.param2; ++i) {
            SSearchDevInfo rec;
            memcpy(&rec, d.payload.data() + i * sizeof rec, sizeof rec);
            found |= DevFieldText(rec.SN) == "fedcba9876543210";
        }
        EXPECT_TRUE(found);
    }
    lan.Stop();
}

// 5127: the record and the device login go to the data centre, which tries
// the device's hotspot login; the password stays out of the log.
TEST_F(DeviceTest, WifiWriteGoesToTheDataCentre) {
    Start();
    CTestReceiver rr;
    WndScope h(KIV_RegWnd(&rr));
    SDK_NetWifiConfig wifi{};
    LogLines log;
    // The data centre keeps trying the hotspot login for a while.
    support::ClockSpeed fast(10.0);
    EXPECT_EQ(KIV_DevSetWifiConfig(h.get(), &wifi, sizeof wifi, "admin", "HotPw99x", 34567, 91), 0);
    SDelivered d;
    ASSERT_TRUE(RunUntilResult(rr, 5127, 91, &d));
    EXPECT_EQ(d.param1, -1);
    EXPECT_EQ(log.With("EMSG_DEV_SET_WIFI_CFG[34567][admin,***]").size(), 1u);
    EXPECT_TRUE(log.Leaks("HotPw99x").empty());
    EXPECT_EQ(KIV_DevSetWifiConfig(h.get(), nullptr, 284, "admin", "", 34567, 92), -99999);
}

// Functions that open a device first put its connection ahead of others.
TEST_F(DeviceTest, PriorityRowsPutTheirDeviceFirst) {
    Start();
    D264_AVI_FINDINFO find{};
    SDK_SearchByTime byTime{};
    D264_AVI_FILE_DATA file{};
    struct SRow {
        std::function<void(const char*)> call;
        bool priority;
    };
    const std::vector<SRow> rows = {
        {[&](const char* s) { KIV_DevGetConfigJson(0, s, "General.General", 1024, -1, 1000, 0); }, true},
        {[&](const char* s) { KIV_DevSetConfigJson(0, s, "General.General", "{}", 2, -1, 1000, 0); }, true},
        {[&](const char* s) { KIV_DevSetConfigJsonCmd(0, s, "General.General", "{}", -1, 0, 0, 0, 1000); },
         true},
        {[&](const char* s) { KIV_DevCmdGeneral(0, s, 1660, "OPTest", 0, 1000, nullptr, 0, 0, 0); }, true},
        {[&](const char* s) { KIV_DevFindFile(0, s, &find, 64, 1000, 0); }, true},
        {[&](const char* s) { KIV_DevFindFileByTime(0, s, &byTime, 1000, 0); }, true},
        {[&](const char* s) { KIV_DevDownloadFile(0, s, &file, "/tmp/x.h264", 0); }, true},
        {[&](const char* s) { KIV_DevDownloadByTime(0, s, &find, "/tmp/x.h264", 0); }, true},
        {[&](const char* s) { KIV_DevPTZControl(0, s, 0, 0, 0, 4, 0); }, false},
        {[&](const char* s) { KIV_DevGetAttr(0, s, 4, 816, 0, 1000, 0); }, false},
        {[&](const char* s) { KIV_DevSearchPic(0, s, 1448, 100, 1000, nullptr, 0, 10, -1, "", 0); }, false},
        {[&](const char* s) { KIV_DevStartUploadData(0, s, 4, 0); }, false},
        {[&](const char* s) { KIV_DevOptionArgs(0, s, 1, nullptr, 0, 0, 0, 0, "", 0); }, false},
        {[&](const char* s) { KIV_DevCheckUpgrade(0, s, 0); }, false},
        {[&](const char* s) { KIV_DevStartUpgrade(0, s, 1, 0); }, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string serial = "PRIO" + std::to_string(1000 + i);
        ZIreRUV::SetPriorityDevice("BEFORE");
        rows[i].call(serial.c_str());
        EXPECT_STREQ(ZIreRUV::GetPriorityDevice().c_str(), rows[i].priority ? serial.c_str() : "BEFORE")
            << "row " << i;
        KIV_SysDeleteDevObj(0, serial.c_str());
    }
}

// A download of a path that ends exactly in ".jpg" goes over the device
// object's connection; any other over one bound to the serial. Each is
// started with 5501 for the caller and stopped by destroying it.
TEST_F(DeviceTest, DownloadsBindPicturesToTheDeviceObject) {
    Start();
    D264_AVI_FILE_DATA file{};
    snprintf(file.sFileName, sizeof file.sFileName,
             "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264");
    const int hJpg = KIV_DevDownloadFile(7, "127.0.0.1", &file, "/tmp/a.jpg", 101);
    const int hCaps = KIV_DevDownloadFile(7, "127.0.0.1", &file, "/tmp/b.JPG", 102);
    const int hVideo = KIV_DevDownloadFile(7, "127.0.0.1", &file, "/tmp/c.h264", 103);
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = 2;
    const int hTime = KIV_DevDownloadByTime(7, "127.0.0.2", &find, "/tmp/d.h264", 104);
    for (int h : {hJpg, hCaps, hVideo, hTime}) EXPECT_GT(h, 0);
    const std::vector<CDownloadsDouble::SMade> made = downloads->Made();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].hDevice, Center()->GetDevice0("127.0.0.1"));
    EXPECT_NE(made[0].hDevice, 0);
    EXPECT_EQ(made[1].hDevice, 0) << "the ending is compared byte by byte";
    EXPECT_EQ(made[2].hDevice, 0);
    EXPECT_TRUE(made[3].byTime);
    EXPECT_NE(Center()->GetDevice0("127.0.0.2"), 0) << "the device object is made for the time span";
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].hOwner, 7);
        EXPECT_EQ(made[i].seq, 101 + static_cast<int>(i));
        EXPECT_EQ(made[i].serial, i == 3 ? "127.0.0.2" : "127.0.0.1");
        EXPECT_EQ(made[i].record, i == 3 ? std::string(reinterpret_cast<char*>(&find), sizeof find)
                                         : std::string(reinterpret_cast<char*>(&file), sizeof file));
        SRequest start;
        ASSERT_TRUE(made[i].obj->WaitCount(1, &start));
        EXPECT_EQ(start.msg.id, 5501);
        EXPECT_EQ(start.msg.target, 7);
        EXPECT_EQ(start.msg.seq, 101 + static_cast<int>(i));
    }
    KIV_DevStopDownload(hVideo);
    EXPECT_EQ(KIV_GetIntAttr(hVideo, 0), EE_OBJ_NOT_EXIST);
    KIV_DevStopDownload(hVideo);  // already gone: nothing happens
    EXPECT_EQ(KIV_DevDownloadFile(7, "127.0.0.1", nullptr, "/tmp/e.jpg", 105), 0);
    SetApiDownloads(nullptr);
    EXPECT_EQ(KIV_DevDownloadFile(7, "127.0.0.1", &file, "/tmp/f.jpg", 106), 0);
    SetApiDownloads(downloads);
}

// Deleting a device object gives 0; the next request makes a new one.
TEST_F(DeviceTest, DeletedDeviceObjectIsMadeAgainByTheNextRequest) {
    StartWithDevice();
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "SystemInfo", 4096, -1, 5000, 111), 0);
    const int hFirst = Result(5128, 111).sender;
    ASSERT_EQ(hFirst, Center()->GetDevice0(kAddr));
    EXPECT_EQ(KIV_SysDeleteDevObj(12345, kAddr), 0);
    EXPECT_EQ(Center()->GetDevice0(kAddr), 0);
    EXPECT_EQ(KIV_GetIntAttr(hFirst, 0), EE_OBJ_NOT_EXIST);
    EXPECT_EQ(KIV_DevGetConfigJson(w, kAddr, "SystemInfo", 4096, -1, 5000, 112), 0);
    SDelivered again = Result(5128, 112);
    EXPECT_GE(again.param1, 0);
    EXPECT_NE(again.sender, hFirst);
    EXPECT_EQ(again.sender, Center()->GetDevice0(kAddr));
}

// The Wi-Fi setup gets the mode last (packed with the time-out); one runs
// at a time.
TEST_F(DeviceTest, WifiSetupTakesTheModeLastAndRunsOnce) {
    Start();
    const uint8_t mac[6] = {0x10, 0x22, 0x33, 0x44, 0x55, 0x66};
    LogLines log;
    // A stop waits for the set-up's LAN search round to end.
    support::ClockSpeed fast(10.0);
    EXPECT_EQ(KIV_DevStartAPConfig(1, 3, "Home Net", "S:Home NetP:Pa55w0rdT:1", "gateway:127.0.0.1",
                                   "127.0.0.1", 1, 0, mac, 0),
              1);
    EXPECT_TRUE(log.WaitFor("WifiMac[10:22:33:44:55:66]"));
    EXPECT_TRUE(log.WaitFor("二代配置33333333333333333333"));
    EXPECT_EQ(KIV_DevStartAPConfig(1, 3, "Other", "", "", "", 1, 0, mac, 0), -99992);
    EXPECT_EQ(log.With("EE_OBJ_EXIST EEEEEEEEEEEEEEE").size(), 1u);
    KIV_DevStopAPConfig();
    KIV_DevStopAPConfig();  // none runs: nothing happens
    EXPECT_EQ(KIV_DevStartAPConfig(1, 0, "Home Net", "S:Home NetP:Pa55w0rdT:1", "gateway:127.0.0.1",
                                   "127.0.0.1", 1, 0, mac, 60000),
              1);
    EXPECT_TRUE(log.WaitFor("二代配置00000000 0000000000000"));
    KIV_DevStopAPConfig();
}
