// Address types, tables and the file-query builders of the device layer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "device_test_util.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DevFileQuery.h"
#include "sdk/net/DevPtl.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XTime.h"

// DEV_ADDR_IP is the fallback type, so getting it does not prove that the text is a dotted
// address: a host name and a 15-digit serial get it too. A serial is 16 lower-case hexadecimal
// digits, and a long id is 20 letters or digits, so one '-' at the end is enough to lose that
// type.
TEST(DevAddr, AddressTypes) {
    struct {
        const char* text;
        int type;
    } cases[] = {
        {"0123456789abcdef", DEV_ADDR_SERIAL},
        {"0123456789ABCDEF", DEV_ADDR_IP},  // neither serial nor address nor 20-character id
        {"0123456789abcde", DEV_ADDR_IP},
        {"192.168.1.10", DEV_ADDR_IP},
        {" 192.168.1.10", DEV_ADDR_IP},
        {"192.168.1.10 ", DEV_ADDR_IP},
        {"192.168.01.1", DEV_ADDR_IP},  // by the last rule
        {"abcdefghij0123456789", DEV_ADDR_LONGID},
        {"abcdefghij012345678-", DEV_ADDR_IP},
        {"cam.example.net", DEV_ADDR_IP},
        {"", DEV_ADDR_IP},
    };
    for (auto& c : cases) EXPECT_EQ(GetDevAddrType(c.text), c.type) << c.text;
    // Null takes the same fallback as text that matches no rule.
    EXPECT_EQ(GetDevAddrType(nullptr), DEV_ADDR_IP);
}

// Exactly four numbers from 0 to 255 are needed, without a leading zero, a sign or a trailing dot.
// Surrounding blanks are accepted, even two on a side.
TEST(DevAddr, IsIPAddress) {
    struct {
        const char* text;
        int ip;
    } cases[] = {
        {"10.0.0.1", 1},        {"10.0.0", 0},        {"10.0.0.1.", 0},    {"10.0.0.256", 0}, {"0.0.0.0", 1},
        {"255.255.255.255", 1}, {"192.168.01.1", 0},  {"1.2.3.4.5", 0},    {"1..2.3", 0},     {"a.b.c.d", 0},
        {" 1.2.3.4 ", 1},       {"  10.0.10.1  ", 1}, {" 10.10.10.1 ", 1}, {"1.2.3.-4", 0},   {"", 0},
    };
    for (auto& c : cases) EXPECT_EQ(IsIPAddress(c.text), c.ip) << "[" << c.text << "]";
    // 14 characters with a blank on both sides: the length limit counts the blanks.
    EXPECT_EQ(IsIPAddress(" 192.168.10.10 "), 1);   // 15
    EXPECT_EQ(IsIPAddress(" 192.168.100.10 "), 0);  // 16
    EXPECT_EQ(IsIPAddress(nullptr), 0);
}

// An address type of DEV_ADDR_LONGID overrides the kind: kind 0 otherwise gives 0 and kind 2
// otherwise gives 1, yet both give 6 with a long id.
TEST(DevAddr, ConnKindAndTables) {
    for (int kind : {1, 2, 3, 12, 13, -1, 100}) EXPECT_EQ(GetDevConnKind(kind, 0), 1) << kind;
    for (int kind : {0, 4, 5, 8, 11}) EXPECT_EQ(GetDevConnKind(kind, 1), 0) << kind;
    EXPECT_EQ(GetDevConnKind(0, DEV_ADDR_LONGID), 6);
    EXPECT_EQ(GetDevConnKind(2, DEV_ADDR_LONGID), 6);

    const char* names[] = {"DVRIP-Web",     "",
                           "DVRIP-Upgrade", "D264_AVI_LOGIN_TYPE_PCCLIENT",
                           "DVRIP-Mobile",  "DVRIP-Calderwyn",
                           "DVRIP-Zv417",   "DVRIP-MirVasko"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(LoginTypeName(i), names[i]);
    // An index outside the table, above or below, falls back to the name at index 4.
    EXPECT_STREQ(LoginTypeName(9), "DVRIP-Mobile");
    EXPECT_STREQ(LoginTypeName(-1), "DVRIP-Mobile");

    struct {
        const char* name;
        int forWrite;
        int id;
    } ids[] = {{"ChannelTitle", 1, DEVPTL_FILE_QUERY_REQ},
               {"ChannelTitle", 0, DEVPTL_CHANNEL_TITLE_GET_REQ},
               {"SystemInfo", 1, 0},
               {"SystemInfo", 0, DEVPTL_SYSINFO_REQ},
               {"Camera.Param", 0, DEVPTL_CONFIG_GET_REQ},
               {"Camera.Param", 1, DEVPTL_CONFIG_SET_REQ},
               {"ModifyPassword", 0, 0},
               {"ModifyPassword", 1, DEVPTL_MODIFY_PASSWORD_REQ},
               {"OPBackupQuery", 1, DEVPTL_BACKUP_QUERY_REQ},
               {"systeminfo", 0, DEVPTL_CONFIG_GET_REQ}};
    // The write flag selects between two ids for one name. SystemInfo has no write id and
    // ModifyPassword no read id, which is reported as 0. A name without an entry of its own gets
    // the general configuration ids, and since names are matched with their case, "systeminfo"
    // ends up there as well.
    for (auto& c : ids) EXPECT_EQ(GetConfigMsgId(c.name, c.forWrite), c.id) << c.name << c.forWrite;

    char type[kDeviceTypeNameSize];
    EXPECT_STREQ(GetDeviceTypeName(2, type), "IPC");
    EXPECT_STREQ(GetDeviceTypeName(6, type), "DVR");
    // An index without a type name gives "DVR", the same text as index 6, so the name cannot
    // always be turned back into its index.
    EXPECT_STREQ(GetDeviceTypeName(-1, type), "DVR");
    EXPECT_EQ(GetDeviceTypeName(1, nullptr), nullptr);
    // The second argument is returned when the name is not found. With -7 a miss cannot be
    // confused with an index, and the lower-case name shows that case matters.
    EXPECT_EQ(GetDeviceTypeIndex("MVR", -7), 5);
    EXPECT_EQ(GetDeviceTypeIndex("mvr", -7), -7);
}

namespace {

// The caller owns the returned tree and must pass it to cJSON_Delete. A parse error is recorded
// with the text but does not stop the test, so the result can be null.
cJSON* ParseQuery(const SZString& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    EXPECT_NE(root, nullptr) << text.c_str();
    return root;
}

// Joins the names of the direct children in document order, so one comparison checks the names,
// their order and that no extra key is there. An object with Name and OPFileQuery gives
// "Name,OPFileQuery,". Null gives an empty string. The argument must be an object, because array
// elements have no name to copy.
std::string Keys(const cJSON* obj) {
    std::string out;
    for (const cJSON* c = obj ? obj->child : nullptr; c; c = c->next) out += std::string(c->string) + ",";
    return out;
}

}  // namespace

TEST(DevAddr, FileQueryJson) {
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = 3;
    find.startTime = {2024, 2, 5, 0, 0, 0};
    find.endTime = {2024, 2, 5, 23, 59, 59};
    find.StreamType = 1;
    struct {
        int fileType;
        const char* event;
        // With 0xFF in the high byte, the low byte is a set of flags: 0x0A has two bits set and
        // gives two letters, 0x1E has four and gives four, and 0x00 gives none. The small values
        // are plain codes that select an event and a file type together, such as 12 for "M" and
        // "jpg".
        const char* type;
    } cases[] = {{0xFF0A, "RA", "h264"}, {0xFF1E, "RMAH", "h264"}, {0xFF00, "", "h264"}, {7, "", "h264"},
                 {12, "M", "jpg"},       {15, "*", "idximg"},      {0, "*", "h264"},     {5, "K", "h264"},
                 {10, "*", "jpg"},       {4, "H", "h264"},         {14, "H", "jpg"},     {16, "", "jpg"}};
    for (auto& c : cases) {
        // Only the file type changes between rows, so the times, channel and masks checked below
        // must come out the same for each one.
        find.nFileType = c.fileType;
        SZString out;
        BuildFileQueryJson(out, &find);
        cJSON* root = ParseQuery(out);
        EXPECT_EQ(Keys(root), "Name,OPFileQuery,");
        EXPECT_STREQ(JsonGetStr(root, "Name", "").c_str(), "OPFileQuery");
        cJSON* q = cJSON_GetObjectItem(root, "OPFileQuery");
        EXPECT_EQ(Keys(q), "BeginTime,EndTime,Channel,DriverTypeMask,StreamType,Event,Type,");
        // The default "?" matches no expected event, so a missing key is told apart from an event
        // that is present but empty.
        EXPECT_STREQ(JsonGetStr(q, "Event", "?").c_str(), c.event) << std::hex << c.fileType;
        EXPECT_STREQ(JsonGetStr(q, "Type", "?").c_str(), c.type) << std::hex << c.fileType;
        EXPECT_STREQ(JsonGetStr(q, "BeginTime", "").c_str(), "2024-02-05 00:00:00");
        EXPECT_STREQ(JsonGetStr(q, "EndTime", "").c_str(), "2024-02-05 23:59:59");
        EXPECT_EQ(JsonGetInt(q, "Channel", -1), 3);
        EXPECT_STREQ(JsonGetStr(q, "DriverTypeMask", "").c_str(), "0x0000FFFF");
        // Masks are sent as text with eight hexadecimal digits, so stream type 1 becomes
        // "0x00000001", while Channel stays a number.
        EXPECT_STREQ(JsonGetStr(q, "StreamType", "").c_str(), "0x00000001");
        cJSON_Delete(root);
    }
}

TEST(DevAddr, FileQueryByTimeJson) {
    SDK_SearchByTime find{};
    find.HighChannel = 0;
    find.LowChannel = 5;
    find.nFileType = 13;
    // The fourth value is the weekday, so 1, 2, 3 are hour, minute and second and give "01:02:03".
    find.stBeginTime = {2023, 12, 31, 0, 1, 2, 3, 0};
    find.stEndTime = {2024, 1, 1, 0, 4, 5, 6, 0};
    find.Sync = 1;
    find.HighStreamType = 0;
    find.LowStreamType = 0x10;
    SZString out;
    BuildFileQueryByTimeJson(out, &find);
    cJSON* root = ParseQuery(out);
    cJSON* q = cJSON_GetObjectItem(root, "OPFileQuery");
    // This builder writes Type before Event, the reverse of the other one, and splits the channel
    // and the stream type into high and low halves.
    EXPECT_EQ(Keys(q),
              "BeginTime,EndTime,HighChannel,LowChannel,HighStreamType,LowStreamType,Sync,Type,Event,");
    EXPECT_STREQ(JsonGetStr(q, "BeginTime", "").c_str(), "2023-12-31 01:02:03");
    EXPECT_STREQ(JsonGetStr(q, "EndTime", "").c_str(), "2024-01-01 04:05:06");
    EXPECT_STREQ(JsonGetStr(q, "LowStreamType", "").c_str(), "0x00000010");
    EXPECT_STREQ(JsonGetStr(q, "Type", "").c_str(), "jpg");
    EXPECT_STREQ(JsonGetStr(q, "Event", "?").c_str(), "R");
    cJSON_Delete(root);
}

TEST(DevAddr, ParseFileQueryItem) {
    const char* json = R"({"BeginTime":"2015-10-20 08:00:01","EndTime":"2015-10-20 08:10:02",
        "FileLength":"0x00000a2c","FileName":"/idea0/2015-10-20/003/08.00.01-08.10.02[R][@bff](1).h264"})";
    cJSON* item = cJSON_Parse(json);
    D264_AVI_FILE_DATA data{};
    // No weekday has the value 9, so finding it again after the call proves that the parser left
    // the field alone.
    data.stBeginTime.wday = 9;
    ASSERT_EQ(ParseFileQueryItem(item, &data), 1);
    EXPECT_EQ(data.size, 0xa2c);
    // The channel comes from the directory "003" in the file name and is counted from zero: 3 - 1
    // = 2. The stream type is read from the name too, as no other key of the item carries it.
    EXPECT_EQ(data.ch, 2);
    EXPECT_EQ(data.StreamType, 1);
    EXPECT_EQ(data.stBeginTime.year, 2015);
    EXPECT_EQ(data.stBeginTime.second, 1);
    EXPECT_EQ(data.stBeginTime.wday, 9);  // untouched
    EXPECT_EQ(data.stEndTime.minute, 10);
    EXPECT_STREQ(data.sFileName, "/idea0/2015-10-20/003/08.00.01-08.10.02[R][@bff](1).h264");
    cJSON_Delete(item);

    // A name that fills the whole field is cut and stays terminated.
    std::string longName = "/idea0/2015-10-20/001/" + std::string(200, 'n');
    cJSON* big = cJSON_CreateObject();
    // The item has neither times nor a length, and parsing still succeeds. The name has 22 + 200 =
    // 222 characters, more than the field holds.
    cJSON_AddStringToObject(big, "FileName", longName.c_str());
    D264_AVI_FILE_DATA cut{};
    ASSERT_EQ(ParseFileQueryItem(big, &cut), 1);
    EXPECT_EQ(strlen(cut.sFileName), sizeof(cut.sFileName) - 1);
    EXPECT_EQ(cut.ch, 0);
    cJSON_Delete(big);
    EXPECT_EQ(ParseFileQueryItem(nullptr, &cut), 0);
}

TEST(DevAddr, DateTimeConversions) {
    // The conversions work in local time, so the zone is fixed before the first one to make the
    // expected seconds hold on any machine. The setting stays in force for the rest of the
    // process.
    setenv("TZ", "UTC", 1);
    tzset();
    SDateTimeFields f{2016, 7, 5, 13, 25, 12};
    const time_t t = DateTimeToSeconds(&f);
    EXPECT_EQ(t, 1467725112);
    SDateTimeFields back{};
    SecondsToDateTime(t, &back);
    EXPECT_EQ(back.dwYear, 2016);
    EXPECT_EQ(back.dwMonth, 7);
    EXPECT_EQ(back.dwDay, 5);
    EXPECT_EQ(back.dwSecond, 12);
    // 5 July 2016 was a Tuesday, so the 3 given here is a wrong weekday and must not change the
    // result.
    SDK_SYSTEM_TIME st{2016, 7, 5, 3, 13, 25, 12, 1};  // weekday and DST flag are not read
    EXPECT_EQ(SystemTimeToSeconds(&st), t);
    EXPECT_EQ(TimeTextToSeconds("2016-07-05 13:25:12"), t);
}

TEST(DevAddr, ListDirFiles) {
    support::TempDir dir;
    support::WriteFile(dir.File("a.mp4"), "1");
    support::WriteFile(dir.File("b.jpg"), "1");
    support::WriteFile(dir.File(".hidden.mp4"), "1");
    // A directory whose name ends in the wanted extension must not be listed, just as the hidden
    // file is not. That leaves two entries without a filter and one with ".mp4".
    mkdir(dir.File("sub.mp4").c_str(), 0700);
    std::list<SZString> all, mp4;
    // The listed paths start with the folder text as passed, so the slash at its end is what
    // separates it from the file name.
    const std::string folder = dir.Path() + "/";
    EXPECT_EQ(ListDirFiles(folder.c_str(), all, nullptr), 2);
    EXPECT_EQ(ListDirFiles(folder.c_str(), mp4, ".mp4"), 1);
    EXPECT_STREQ(mp4.front().c_str(), (folder + "a.mp4").c_str());
    std::list<SZString> none;
    // A folder that does not exist counts as empty and gives 0, not a negative error.
    EXPECT_EQ(ListDirFiles((folder + "missing/").c_str(), none, nullptr), 0);
}
