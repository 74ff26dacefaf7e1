// Configuration and command requests of a device object against the
// emulated device: reads (5128), writes (5129), device commands (5131),
// attribute reads (5109), firmware checks (5125) and the uploaded-data
// subscription (5135).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/runtime/XStrings.h"

#include "test_req_util.h"

using namespace req_test;

namespace {

// Sends messages to a device object with Request and checks both ends: the answer that Result
// finds by message and sequence number, and the packets the emulated device recorded, which
// Received gives by command code. Settings of the emulated device are made before the request that
// meets them. Most tests log in first through LoginByRead, which itself leaves one config read on
// record. The firmware tests also have the object keep this text, because the serial number,
// software version and build date in it go into or decide the firmware check.
constexpr const char* kSystemInfo =
    R"({"SerialNo": "0123456789abcdef", "SoftWareVersion": "V4.02.R11.00000520.10010.131500.0000000",
  "HardWareVersion": "HW-1", "BuildTime": "2020-01-02 03:04:05", "VideoInChannel": 0, "DigChannel": 2,
  "ExtraChannel": 1, "AlarmInChannel": 3, "TalkInChannel": 1, "DeviceRunTime": "0x0000002a",
  "HardWare": "HI3518E", "UpdataTime": "2021-05-06 07:08:09"})";

class ConfigTest : public ReqTest {
protected:
    // Has the device object read (and keep) the device's "SystemInfo".
    void ReadSystemInfo(int seq) {
        emu->SetConfig("SystemInfo", kSystemInfo);
        Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "SystemInfo", ConfigPayload(-1), seq);
        // The 1 holds for the first read of an object: a repeated one is answered from the kept
        // text with its length instead, so a test calls this once. A failed assertion here ends
        // this helper, not the calling test.
        ASSERT_EQ(Result(EMSG_DEV_GET_CONFIG_JSON, seq).param1, 1);
    }
};

TEST_F(ConfigTest, ReadNamesTheChannelAndReportsOneWithTheText) {
    ASSERT_EQ(LoginByRead().param1, 1);
    emu->SetConfig("Camera.Param.[0]", R"({"PictureFlip": "0x00000001"})");
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, 0, 0, "Camera.Param", ConfigPayload(0), 11);
    SGot r = Result(EMSG_DEV_GET_CONFIG_JSON, 11);
    EXPECT_EQ(r.param1, 1);
    EXPECT_EQ(r.param2, 0);
    EXPECT_EQ(r.param3, DEVPTL_CONFIG_GET_REQ);
    EXPECT_EQ(r.sender, hDev);
    EXPECT_EQ(r.text, "Camera.Param");
    EXPECT_TRUE(r.pDataIsPayload);
    Json answer(r.body);
    EXPECT_NE(answer.Get("Camera.Param.[0]"), nullptr) << r.body;

    // The device was asked for the suffixed name; without a channel for the name itself.
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "Camera.Param", ConfigPayload(-1), 12);
    Result(EMSG_DEV_GET_CONFIG_JSON, 12);
    std::vector<devemu::Packet> reads = Received(DEVPTL_CONFIG_GET_REQ);
    ASSERT_EQ(reads.size(), 3u);
    // Index 0 is the read made by the login, so this test's own reads start at 1.
    EXPECT_EQ(Json(reads[1].Text()).Str("Name"), "Camera.Param.[0]");
    EXPECT_EQ(Json(reads[2].Text()).Str("Name"), "Camera.Param");

    // A name the device does not hold: the device's refusal (Ret 607).
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "No.Such", ConfigPayload(-1), 13);
    EXPECT_EQ(Result(EMSG_DEV_GET_CONFIG_JSON, 13).param1, -11406);

    // A name with its channel is cut to 63 characters.
    const std::string longName(60, 'N');
    // 60 characters and ".[12]" make 65; the cut to 63 drops "2]" and leaves ".[1".
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, 12, 0, longName, ConfigPayload(12), 14);
    Result(EMSG_DEV_GET_CONFIG_JSON, 14);
    reads = Received(DEVPTL_CONFIG_GET_REQ);
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(Json(reads[4].Text()).Str("Name"), longName + ".[1");
}

TEST_F(ConfigTest, UsersAreReadWithoutAName) {
    ASSERT_EQ(LoginByRead().param1, 1);
    emu->SetConfig("Users", R"([{"Name": "admin"}])");
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, 3, 0, "Users", ConfigPayload(3), 21);
    EXPECT_EQ(Result(EMSG_DEV_GET_CONFIG_JSON, 21).param1, 1);
    std::vector<devemu::Packet> got = Received(DEVPTL_USERS_REQ);
    ASSERT_EQ(got.size(), 1u);
    Json body(got[0].Text());
    ASSERT_NE(body.Root(), nullptr);
    EXPECT_EQ(body.Get("Name"), nullptr);
    EXPECT_EQ(cJSON_GetArraySize(body.Root()), 1) << "only the session id";
}

TEST_F(ConfigTest, EmptyOrWriteOnlyNamesAreParameterErrors) {
    ASSERT_EQ(LoginByRead().param1, 1);
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "", ConfigPayload(-1), 31);
    // The password name can be written, as the password test below shows, but a read of it is
    // refused with EE_PARAM, like a read without a name.
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "ModifyPassword", ConfigPayload(-1), 32);
    EXPECT_EQ(Result(EMSG_DEV_GET_CONFIG_JSON, 31).param1, EE_PARAM);
    EXPECT_EQ(Result(EMSG_DEV_GET_CONFIG_JSON, 32).param1, EE_PARAM);
    EXPECT_EQ(Received(0).size(), 0u);
}

// The first read goes to the device and answers 1; the second is served from the kept text and
// answers its length. A caller therefore has to take a positive param1 as success, not 1 alone.
// The attribute record is then filled from the same kept text.
TEST_F(ConfigTest, SystemInfoIsKeptAndAttributesComeFromIt) {
    ASSERT_EQ(LoginByRead().param1, 1);
    emu->SetConfig("SystemInfo", kSystemInfo);
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "SystemInfo", ConfigPayload(-1), 41);
    SGot first = Result(EMSG_DEV_GET_CONFIG_JSON, 41);
    EXPECT_EQ(first.param1, 1);
    EXPECT_EQ(first.param2, 2) << "the link kind: direct";
    EXPECT_EQ(first.param3, DEVPTL_SYSINFO_REQ);

    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "SystemInfo", ConfigPayload(-1), 42);
    SGot cached = Result(EMSG_DEV_GET_CONFIG_JSON, 42);
    const std::string text = first.body.c_str();  // the answer's bytes end with the text's NUL
    EXPECT_EQ(cached.param1, static_cast<int>(text.size())) << "the length of the kept text";
    EXPECT_EQ(cached.param2, 2) << "direct link";
    EXPECT_EQ(cached.body, text);
    EXPECT_TRUE(cached.pDataIsPayload);
    EXPECT_EQ(Received(DEVPTL_SYSINFO_REQ).size(), 1u) << "answered without asking the device";

    SDevAttrRequest attr{0, 4, 816, 5000};
    // The type, 4, stands both in the message and in the payload and comes back in param3; 816 is
    // the room offered for the answer and comes back in param1.
    Request(EMSG_DEV_GET_ATTR, 0, 0, 4, addr, Bytes(attr), 43);
    SGot a = Result(EMSG_DEV_GET_ATTR, 43);
    ASSERT_EQ(a.param1, 816);
    EXPECT_EQ(a.param2, 2);
    EXPECT_EQ(a.param3, 4);
    ASSERT_EQ(a.body.size(), sizeof(SDeviceInfoRecord));
    SDeviceInfoRecord rec;
    // The body is a plain run of bytes, so it is copied into a record instead of being read
    // through a cast pointer, which could break alignment and aliasing rules.
    memcpy(&rec, a.body.data(), sizeof rec);
    EXPECT_STREQ(rec.sSerialNumber, "0123456789abcdef");
    EXPECT_EQ(DevFieldText(rec.sSoftWareVersion), "V4.02.R11.00000520.10010.131500.0000000");
    EXPECT_EQ(rec.tmBuildTime.year, 2020);
    EXPECT_EQ(rec.tmBuildTime.month, 1);
    EXPECT_EQ(rec.tmBuildTime.second, 5);
    EXPECT_EQ(rec.nVideoInChanNum, 1) << "at least one";
    EXPECT_EQ(rec.iDigChannel, 2);
    EXPECT_EQ(rec.nAlarmInPortNum, 3);
    // The run time is hexadecimal text: 0x2a is 2 * 16 + 10 = 42.
    EXPECT_EQ(rec.uiDeviceRunTime, 42);
    EXPECT_EQ(rec.deviceType, 2) << "IPC";
    EXPECT_EQ(DevFieldText(rec.uUpdataTime), "2021-05-06 07:08:09");

    // Too small an answer buffer, an unknown type.
    attr.nAnswerSize = 100;
    // 100 bytes cannot hold the record that took 816 above. The request fails whole: the loop
    // below expects no body, not a cut record.
    Request(EMSG_DEV_GET_ATTR, 0, 0, 4, addr, Bytes(attr), 44);
    attr.nType = 7;
    attr.nAnswerSize = 0;
    Request(EMSG_DEV_GET_ATTR, 0, 0, 7, addr, Bytes(attr), 45);
    for (int seq : {44, 45}) {
        SGot bad = Result(EMSG_DEV_GET_ATTR, seq);
        EXPECT_EQ(bad.param1, EE_FAILED);
        EXPECT_TRUE(bad.body.empty());
    }
}

TEST_F(ConfigTest, WriteWrapsTheTextUnderItsName) {
    ASSERT_EQ(LoginByRead().param1, 1);
    Request(EMSG_DEV_SET_CONFIG_JSON, 0, 0, 0, "Camera.Param", ConfigPayload(0, R"({"AeSensitivity": 3})"),
            51);
    SGot r = Result(EMSG_DEV_SET_CONFIG_JSON, 51);
    EXPECT_EQ(r.param1, 1);
    EXPECT_EQ(r.param3, DEVPTL_CONFIG_SET_REQ);
    std::vector<devemu::Packet> got = Received(DEVPTL_CONFIG_SET_REQ);
    ASSERT_EQ(got.size(), 1u);
    Json body(got[0].Text());
    ASSERT_NE(body.Root(), nullptr) << got[0].Text();
    // The members are walked in order, because a lookup by name would not show that "Name" comes
    // first, then the object under that same name, then the session id.
    const cJSON* first = body.Root()->child;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->string, "Name");
    EXPECT_STREQ(first->valuestring, "Camera.Param.[0]");
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->string, "Camera.Param.[0]");
    EXPECT_EQ(cJSON_GetObjectItem(first->next, "AeSensitivity")->valueint, 3);
    EXPECT_STREQ(first->next->next->string, "SessionID");
    std::string stored;
    EXPECT_TRUE(emu->GetConfig("Camera.Param.[0]", &stored));

    // A text that names itself goes as it is; a text that is no JSON
    // object becomes a string value.
    Request(EMSG_DEV_SET_CONFIG_JSON, 0, -1, 0, "Camera.Param",
            ConfigPayload(-1, R"({"Name": "Other.Name", "Other.Name": {"X": 1}})"), 52);
    Request(EMSG_DEV_SET_CONFIG_JSON, 0, -1, 0, "General.Location", ConfigPayload(-1, "plain words"), 53);
    EXPECT_EQ(Result(EMSG_DEV_SET_CONFIG_JSON, 52).param1, 1);
    EXPECT_EQ(Result(EMSG_DEV_SET_CONFIG_JSON, 53).param1, 1);
    got = Received(DEVPTL_CONFIG_SET_REQ);
    ASSERT_EQ(got.size(), 3u);
    // The name inside the text wins over the "Camera.Param" given with the request.
    EXPECT_EQ(Json(got[1].Text()).Str("Name"), "Other.Name");
    EXPECT_EQ(Json(got[2].Text()).Str("General.Location"), "plain words");
}

TEST_F(ConfigTest, PasswordChangeGoesUnchangedAndIsNeverLoggedInTheClear) {
    support::LogLines log;
    ASSERT_EQ(LoginByRead().param1, 1);
    // The device takes the change whatever the old password (it checks it otherwise).
    emu->SetRet(DEVPTL_MODIFY_PASSWORD_REQ, 100);
    // Both passwords contain "s3cr3t", so one search finds either of them.
    const std::string text =
        R"({"EncryptType": "MD5", "NewPassWord": "n3w-s3cr3t", "PassWord": "0ld-s3cr3t", "UserName": "admin"})";
    testing::internal::CaptureStdout();
    Request(EMSG_DEV_SET_CONFIG_JSON, 0, -1, 0, "ModifyPassword", ConfigPayload(-1, text), 61);
    // Waiting for the answer before the capture is ended keeps output written while the request is
    // handled inside the captured text.
    SGot r = Result(EMSG_DEV_SET_CONFIG_JSON, 61);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.param1, 1);
    std::vector<devemu::Packet> got = Received(DEVPTL_MODIFY_PASSWORD_REQ);
    ASSERT_EQ(got.size(), 1u);
    Json body(got[0].Text());
    EXPECT_EQ(body.Str("NewPassWord"), "n3w-s3cr3t") << "the device gets what it expects";
    // A plain write gains a "Name" member; this one must not.
    EXPECT_EQ(body.Get("Name"), nullptr);
    // The request must have left its line in the log, and its config number on stdout further
    // down. Without these two checks an empty log or output would pass the searches for the
    // password.
    EXPECT_TRUE(log.Has("SET_CONFIG_JSON Recv["));
    EXPECT_EQ(log.Leaks("s3cr3t").size(), 0u);
    EXPECT_NE(out.find("nConfigID: 1488"), std::string::npos);
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
}

TEST_F(ConfigTest, DeviceCommandByNameOrWithData) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // The last field is nLength, the count of data bytes after the struct. With 0 the command goes
    // out by its name alone.
    SDevCmdRequest cmd{DEVPTL_SYS_MANAGER_REQ, -1, 0, 5000, 0};
    Request(EMSG_DEV_CMD_EN, 0, 0, 0, "OPMachine", Bytes(cmd), 71);
    SGot r = Result(EMSG_DEV_CMD_EN, 71);
    EXPECT_EQ(r.param1, 1);
    EXPECT_GT(r.param2, 0) << "length of the answer";
    EXPECT_EQ(r.text, "OPMachine");
    std::vector<devemu::Packet> got = Received(DEVPTL_SYS_MANAGER_REQ);
    ASSERT_EQ(got.size(), 1u);
    Json body(got[0].Text());
    EXPECT_EQ(body.Str("Name"), "OPMachine");
    EXPECT_EQ(cJSON_GetArraySize(body.Root()), 2) << "the name and the session id";

    // Binary data goes as it is.
    const std::string data("\x01\x00\x02\xff", 4);
    cmd = {1600, -1, 1, 5000, 4};
    Request(EMSG_DEV_CMD_EN, 0, 0, 0, "RawData", Bytes(cmd) + data, 72);
    EXPECT_EQ(Result(EMSG_DEV_CMD_EN, 72).param1, 1);
    got = Received(1600);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, data);

    // A refusal, an empty name, a length beyond the payload.
    emu->SetRet(DEVPTL_SYS_MANAGER_REQ, 106);
    cmd = {DEVPTL_SYS_MANAGER_REQ, -1, 0, 5000, 0};
    Request(EMSG_DEV_CMD_EN, 0, 0, 0, "OPMachine", Bytes(cmd), 73);
    Request(EMSG_DEV_CMD_EN, 0, 0, 0, "", Bytes(cmd), 74);
    // The payload then announces 64 bytes of data but carries two, and the answer is EE_PARAM.
    cmd.nLength = 64;
    Request(EMSG_DEV_CMD_EN, 0, 0, 0, "OPMachine", Bytes(cmd) + "{}", 75);
    SGot refused = Result(EMSG_DEV_CMD_EN, 73);
    // Ret 106 comes out as -11301, the same value a login refused with 203 gives below, so this
    // number does not tell the two apart.
    EXPECT_EQ(refused.param1, -11301);
    EXPECT_EQ(refused.param2, 0);
    EXPECT_EQ(Result(EMSG_DEV_CMD_EN, 74).param1, EE_PARAM);
    EXPECT_EQ(Result(EMSG_DEV_CMD_EN, 75).param1, EE_PARAM);
}

// There is no login step here: the request makes the object log in, and when that is refused the
// request ends with the login's result. The last check makes sure neither the read nor the write
// went out to the device.
TEST_F(ConfigTest, LoggedOutRequestsAnswerTheLoginResult) {
    emu->SetRet(DEVPTL_LOGIN_REQ, 203);  // wrong password
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "General.General", ConfigPayload(-1), 81);
    SGot r = Result(EMSG_DEV_GET_CONFIG_JSON, 81);
    EXPECT_EQ(r.param1, -11301);
    Request(EMSG_DEV_SET_CONFIG_JSON, 0, -1, 0, "General.General", ConfigPayload(-1, "{}"), 82);
    EXPECT_EQ(Result(EMSG_DEV_SET_CONFIG_JSON, 82).param1, -11301);
    EXPECT_EQ(Received(DEVPTL_CONFIG_GET_REQ).size() + Received(DEVPTL_CONFIG_SET_REQ).size(), 0u);
}

TEST_F(ConfigTest, FirmwareFromTheDeviceListIsReportedAndUpgraded) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // The kept build date, 2020-01-02, is what the listed version's date is held against;
    // 2030-01-02 is newer, so the version is reported to the screen.
    ReadSystemInfo(91);
    sim->SetVersionList(
        R"([{"VersionName": "General_V5.bin", "VersionDate": "2030-01-02", "Length": 4321}])");
    Request(EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, "", "", 92);
    // The report carries sequence number 0, not the 92 of the request, so it is looked up by 0.
    SGot r = Result(EMSG_DEV_CHECK_UPGRADE, 0);
    EXPECT_EQ(r.param1, 1);
    EXPECT_EQ(r.param2, -1);
    EXPECT_EQ(r.param3, DEVPTL_VERSION_LIST_REQ);
    EXPECT_NE(r.body.find("General_V5.bin"), std::string::npos);
    EXPECT_EQ(Received(DEVPTL_VERSION_LIST_REQ).size(), 1u);

    // The upgrade asks the device to fetch that version and reports its progress.
    Request(EMSG_DEV_START_UPGRADE, 0, 0, 0, "", "", 93);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_REQ_VERSION_REQ, 1, 10000));
    Json req(Received(DEVPTL_REQ_VERSION_REQ)[0].Text());
    const cJSON* op = req.Get("OPReqVersion");
    EXPECT_STREQ(cJSON_GetObjectItem(op, "VersionName")->valuestring, "General_V5.bin");
    EXPECT_STREQ(cJSON_GetObjectItem(op, "VersionDate")->valuestring, "2030-01-02");
    EXPECT_EQ(cJSON_GetObjectItem(op, "Length")->valueint, 4321);
    EXPECT_TRUE(support::WaitUntil([&] { return sink.Count(EMSG_DEV_UPGRADE_PROGRESS) >= 2; }));
    std::vector<SGot> progress;
    for (const SGot& x : sink.Got())
        if (x.id == EMSG_DEV_UPGRADE_PROGRESS) progress.push_back(x);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0].param1, 3);
    EXPECT_EQ(progress[0].param2, 50);
    EXPECT_EQ(progress[1].param1, 10);
    EXPECT_EQ(progress[1].param2, 0);
}

TEST_F(ConfigTest, FirmwareFoundByTheDeviceIsReportedAndUpgraded) {
    // A device that checks for firmware itself says so among its abilities,
    // which the login reads.
    emu->SetConfig("SystemFunction", R"({"OtherFunction": {"SupportCfgCloudupgrade": true}})");
    // The ability has to be set before this, since it is read during the login; the check below
    // counts that one read.
    ASSERT_EQ(LoginByRead().param1, 1);
    ASSERT_EQ(Received(DEVPTL_ABILITY_GET_REQ).size(), 1u);
    ReadSystemInfo(95);
    sim->SetVersionRep(R"({"DevID": "dev-key-7", "FileName": "cloud_fw.bin", "Date": "2030-05-06"})");
    Request(EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, "", "", 96);
    SGot r = Result(EMSG_DEV_CHECK_UPGRADE, 0);
    EXPECT_EQ(r.param1, 1);
    EXPECT_EQ(r.param3, DEVPTL_VERSION_REQ);
    Json rep(r.text);
    EXPECT_EQ(rep.Str("FileName"), "cloud_fw.bin") << "the text is the version the device found";

    std::vector<devemu::Packet> got = Received(DEVPTL_VERSION_REQ);
    ASSERT_EQ(got.size(), 1u);
    Json body(got[0].Text());
    const cJSON* req = body.Get("OPVersionReq");
    char key[64];
    // The DevID of the check is derived from the software version, so the expected key is computed
    // here from the version in kSystemInfo.
    GetVersionKey("V4.02.R11.00000520.10010.131500.0000000", key);
    EXPECT_STREQ(cJSON_GetObjectItem(req, "UUID")->valuestring, "0123456789abcdef");
    EXPECT_STREQ(cJSON_GetObjectItem(req, "DevID")->valuestring, key);
    EXPECT_EQ(cJSON_GetObjectItem(req, "DevType")->valueint, 2);
    EXPECT_STREQ(cJSON_GetObjectItem(req, "CurVersion")->valuestring, "2020-01-02");
    EXPECT_STREQ(cJSON_GetObjectItem(req, "Language")->valuestring, "CHS");
    EXPECT_EQ(cJSON_GetObjectItem(req, "Manual")->valueint, 1);

    // The upgrade asks the device for that version (mode 2).
    Request(EMSG_DEV_START_UPGRADE, 0, 0, 0, "", "", 97);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_START_UPGRADE_REQ, 1, 10000));
    Json start(Received(DEVPTL_START_UPGRADE_REQ)[0].Text());
    const cJSON* op = start.Get("OPStartUpgradeReq");
    EXPECT_STREQ(cJSON_GetObjectItem(op, "UUID")->valuestring, "0123456789abcdef");
    // The upgrade sends the DevID the device answered with, not the key computed for the check;
    // the UUID is still the serial number from the kept text.
    EXPECT_STREQ(cJSON_GetObjectItem(op, "DevID")->valuestring, "dev-key-7");
    EXPECT_STREQ(cJSON_GetObjectItem(op, "FileName")->valuestring, "cloud_fw.bin");
    EXPECT_STREQ(cJSON_GetObjectItem(op, "VerDate")->valuestring, "2030-05-06");
    EXPECT_EQ(cJSON_GetObjectItem(op, "Manual")->valueint, 1);
    EXPECT_TRUE(support::WaitUntil([&] { return sink.Count(EMSG_DEV_UPGRADE_PROGRESS) >= 2; }));
}

TEST_F(ConfigTest, FirmwareNotNewerIsHandedToTheUpgradeObject) {
    // The list may already hold ids from earlier tests, so the search below starts behind the
    // entries counted here.
    const size_t before = UpgradeObjIds().size();
    ASSERT_EQ(LoginByRead().param1, 1);
    ReadSystemInfo(101);
    // 2019-12-31 is before the build date 2020-01-02, so this version is not newer.
    sim->SetVersionList(R"([{"VersionName": "Old.bin", "VersionDate": "2019-12-31", "Length": 1}])");
    Request(EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, "", "", 102);
    EXPECT_TRUE(support::WaitUntil([&] {
        std::vector<int> ids = UpgradeObjIds();
        for (size_t i = before; i < ids.size(); ++i)
            if (ids[i] == EMSG_DEV_CHECK_UPGRADE) return true;
        return false;
    }));
    // This is checked after the hand-over was seen; earlier, a zero count would prove nothing.
    EXPECT_EQ(sink.Count(EMSG_DEV_CHECK_UPGRADE), 0) << "the upgrade object answers the screen itself";
}

TEST_F(ConfigTest, UploadedDataSubscription) {
    ASSERT_EQ(LoginByRead().param1, 1);
    Request(EMSG_DEV_START_UPLOAD_DATA, 2, 0, 0, "", "", 111);
    // Success is 0 here, where the config requests answer 1, and the answer again carries sequence
    // number 0. The type, 2, is looked up once the answer is in.
    EXPECT_EQ(Result(EMSG_DEV_START_UPLOAD_DATA, 0).param1, 0);
    EXPECT_EQ(sim->UploadTypes().count(2), 1u);
}

}  // namespace
