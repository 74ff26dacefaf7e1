// Device configuration records: every fixture answer parses, reads, takes one
// change and prints back with only that change; and every record declares
// exactly its keys, kinds and order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "sdk/runtime/ConfigAlarmStorage.h"
#include "sdk/runtime/ConfigPicture.h"
#include "sdk/runtime/ConfigSystem.h"
#include "sdk/runtime/JsonNode.h"
#include "tests/support/TreePaths.h"

namespace {

// Builds a record whose default name does not fit the reply, such as a JObjArray, which starts
// with an empty name. Parse needs the configuration's key, so the name is set before the object is
// handed out through its base type.
template <class T>
std::unique_ptr<JObject> Named(const char* name) {
    auto a = std::make_unique<T>();
    a->SetName(name);
    return a;
}

// The tables below handle records as plain JObject references. This cast to a reference throws
// std::bad_cast when a row names the wrong type, instead of giving a null that would be followed.
template <class T>
T& As(JObject& o) {
    return dynamic_cast<T&>(o);
}

// The file is named after the configuration, dots included. A missing file records a failure and
// gives an empty text, which the parse assertion in the test then rejects.
std::string Fixture(const std::string& config) {
    std::ifstream in(support::SourcePath(DEVCONFIG_FIXTURES) + "/" + config + ".json");
    EXPECT_TRUE(in.good()) << config;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives cJSON's formatted layout, the one ToString is compared with. The buffer is copied and
// released here, and a failed print becomes an empty text.
std::string Printed(const cJSON* node) {
    char* p = cJSON_Print(node);
    std::string s = p ? p : "";
    cJSON_free(p);
    return s;
}

// Node at a "/"-separated path; numeric parts index arrays.
cJSON* At(cJSON* node, const std::string& path) {
    std::stringstream ss(path);
    std::string part;
    // The walk stops with null at the first part that is missing. Keys are matched by exact case,
    // unlike the records' own binding, so the paths in the table must be spelled as in the
    // fixture. For "0/MainFormat/Video", item 0 of the array is taken first, then the two keys.
    while (node && std::getline(ss, part, '/'))
        node = cJSON_IsArray(node) ? cJSON_GetArrayItem(node, std::stoi(part))
                                   : cJSON_GetObjectItemCaseSensitive(node, part.c_str());
    return node;
}

// One row drives the whole test for one configuration. The change is given twice, once as a call
// on the bound member and once as a path with a JSON value, so the record's result can be compared
// with an edit made by cJSON alone.
struct RoundTrip {
    const char* config;
    // A function rather than an object, because the test needs two separate records: one to change
    // and one to read the answer back.
    std::function<std::unique_ptr<JObject>()> make;
    // Assertions inside these functions leave only the function itself, so the test asks
    // afterwards whether one of them failed.
    std::function<void(JObject&)> reads;
    // Kept apart from the change so that the same member can be found again in the second record.
    std::function<JObject&(JObject&)> field;  // the member that is changed
    std::function<void(JObject&)> change;     // applied to that member
    const char* path;                         // of the changed value inside the configuration
    const char* value;                        // its new JSON value
};

const RoundTrip kRoundTrips[] = {
    {"Simplify.Encode", [] { return Named<JObjArray<Simplify_Encode>>("Simplify.Encode"); },
     [](JObject& o) {
         auto& a = As<JObjArray<Simplify_Encode>>(o);
         // The count is asserted first because GetAt returns null past the end and the lines below
         // follow its result at once.
         ASSERT_EQ(a.GetCount(), 2);
         EXPECT_STREQ(a.GetAt(0)->MainFormat.Video.Resolution.Value(), "1080P");
         EXPECT_EQ(a.GetAt(0)->MainFormat.Video.FPS.Value(), 25);
         EXPECT_EQ(a.GetAt(0)->MainFormat.Video.GOP.Value(), 2);
         EXPECT_EQ(a.GetAt(1)->MainFormat.Video.BitRate.Value(), 1024);
         EXPECT_FALSE(a.GetAt(1)->ExtraFormat.AudioEnable.Value());
         EXPECT_TRUE(a.GetAt(1)->ExtraFormat.VideoEnable.Value());
         EXPECT_STREQ(a.GetAt(1)->ExtraFormat.Video.Compression.Value(), "H.264");
     },
     [](JObject& o) -> JObject& {
         // The configuration itself is an array, so both the member and the path start with an
         // element: item 0, then down to its main bit rate.
         return As<JObjArray<Simplify_Encode>>(o).GetAt(0)->MainFormat.Video.BitRate;
     },
     [](JObject& m) { As<JIntObj>(m).SetValue(2048); }, "0/MainFormat/Video/BitRate", "2048"},

    {"EncodeCapability", [] { return std::make_unique<EncodeCapability>(); },
     [](JObject& o) {
         auto& r = As<EncodeCapability>(o);
         // The member is a hex one: its node holds text with a "0x" prefix, and Value gives the
         // scanned number, here 192.
         EXPECT_EQ(r.Compression.Value(), 0xC0);
         ASSERT_EQ(r.EncodeInfo.GetCount(), 3);
         EXPECT_EQ(r.EncodeInfo.GetAt(1)->ResolutionMask.Value(), 6);
         EXPECT_STREQ(r.EncodeInfo.GetAt(1)->StreamType.Value(), "EXTRA_STREAM");
         EXPECT_FALSE(r.EncodeInfo.GetAt(2)->Enable.Value());
         ASSERT_EQ(r.CombEncodeInfo.GetCount(), 2);
         EXPECT_EQ(r.CombEncodeInfo.GetAt(0)->CompressionMask.Value(), 0x80);
         ASSERT_EQ(r.ExImageSizePerChannelEx.GetCount(), 2);
         // The inner arrays have different lengths, 7 and 2, so each one has to take its size from
         // its own JSON array.
         EXPECT_EQ(r.ExImageSizePerChannelEx.GetAt(0)->GetCount(), 7);
         ASSERT_EQ(r.ExImageSizePerChannelEx.GetAt(1)->GetCount(), 2);
         EXPECT_EQ(r.ExImageSizePerChannelEx.GetAt(1)->GetAt(1)->Value(), 2);
         EXPECT_EQ(r.ImageSizePerChannel.GetAt(0)->Value(), 0x80000);
         EXPECT_EQ(r.MaxEncodePowerPerChannel.GetAt(0)->Value(), 0x1FA400);
         EXPECT_EQ(r.MaxBitrate.Value(), 4096);
     },
     [](JObject& o) -> JObject& { return As<EncodeCapability>(o).EncodeInfo.GetAt(0)->Enable; },
     [](JObject& m) { As<JBoolObj>(m).SetValue(0); }, "EncodeInfo/0/Enable", "false"},

    {"Camera.Param", [] { return std::make_unique<Camera_Param>(); },
     [](JObject& o) {
         auto& r = As<Camera_Param>(o);
         EXPECT_EQ(r.DncThr.Value(), 30);
         EXPECT_EQ(r.EsShutter.Value(), 2);
         EXPECT_EQ(r.mExposureParam.LeastTime.Value(), 0x100);
         EXPECT_EQ(r.mExposureParam.MostTime.Value(), 0x10000);
         EXPECT_EQ(r.mGainParam.Gain.Value(), 50);
         EXPECT_EQ(r.mGainParam.AutoGain.Value(), 1);
     },
     [](JObject& o) -> JObject& { return As<Camera_Param>(o).PictureFlip; },
     [](JObject& m) { As<JIntHex>(m).SetHexValue(1); }, "PictureFlip", "\"0x1\""},

    {"Camera.ParamEx", [] { return std::make_unique<Camera_ParamEx>(); },
     [](JObject& o) {
         auto& r = As<Camera_ParamEx>(o);
         EXPECT_EQ(r.mBroadTrends.Gain.Value(), 50);
         // Declared as text in this record, so it reads back as "0x100". LeastTime in Camera.Param
         // is a hex member and gives the number 0x100.
         EXPECT_STREQ(r.ExposureTime.Value(), "0x100");
         EXPECT_STREQ(r.Style.Value(), "type1");
     },
     [](JObject& o) -> JObject& { return As<Camera_ParamEx>(o).Style; },
     [](JObject& m) { As<JStrObj>(m).SetValue("type2"); }, "Style", "\"type2\""},

    {"Camera.ClearFog", [] { return std::make_unique<Camera_ClearFog>(); },
     [](JObject& o) {
         auto& r = As<Camera_ClearFog>(o);
         EXPECT_FALSE(r.enable.Value());
         EXPECT_EQ(r.level.Value(), 50);
     },
     [](JObject& o) -> JObject& { return As<Camera_ClearFog>(o).enable; },
     [](JObject& m) { As<JBoolObj>(m).SetValue(1); }, "enable", "true"},

    {"AVEnc.VideoWidget", [] { return std::make_unique<AVEnc_VideoWidget>(); },
     [](JObject& o) {
         auto& r = As<AVEnc_VideoWidget>(o);
         // The C++ member is called mChannelTitle while the key is "ChannelTitle"; the path in
         // this row uses the key.
         EXPECT_STREQ(r.mChannelTitle.Name.Value(), "CAM01");
         EXPECT_TRUE(r.mChannelTitleAttribute.EncodeBlend.Value());
         EXPECT_EQ(r.CoversNum.Value(), 4);
         ASSERT_EQ(r.Covers.GetCount(), 4);
         // The covers are plain objects without declared members, so there is nothing to read one
         // by one. The whole element is printed and compared with a literal that went through the
         // same printer; key order counts in this comparison.
         cJSON* cover = cJSON_Parse(
             R"({"BackColor": "0x80000000", "EncodeBlend": false, "FrontColor": "0xF0FFFFFF",
                 "PreviewBlend": false, "RelativePos": [100, 100, 150, 150]})");
         EXPECT_EQ(r.Covers.GetAt(1)->ToString(), Printed(cover));
         cJSON_Delete(cover);
         ASSERT_EQ(r.mTimeTitleAttribute.RelativePos.GetCount(), 4);
         EXPECT_EQ(r.mTimeTitleAttribute.RelativePos.GetAt(0)->Value(), 1024);
     },
     [](JObject& o) -> JObject& { return As<AVEnc_VideoWidget>(o).mChannelTitle.Name; },
     [](JObject& m) { As<JStrObj>(m).SetValue("Front door"); }, "ChannelTitle/Name", "\"Front door\""},

    {"General.Location", [] { return std::make_unique<General_Location>(); },
     [](JObject& o) {
         auto& r = As<General_Location>(o);
         // Start and end have the same set of members under different keys, so two different
         // months, 5 and 10, show that each is bound to its own object.
         EXPECT_EQ(r.mDSTStart.Month.Value(), 5);
         EXPECT_EQ(r.mDSTEnd.Month.Value(), 10);
         EXPECT_EQ(r.mDSTEnd.Year.Value(), 2024);
         EXPECT_STREQ(r.DateFormat.Value(), "YYMMDD");
         EXPECT_STREQ(r.Language.Value(), "English");
         EXPECT_EQ(r.WorkDay.Value(), 62);
     },
     [](JObject& o) -> JObject& { return As<General_Location>(o).TimeFormat; },
     [](JObject& m) { As<JStrObj>(m).SetValue("12"); }, "TimeFormat", "\"12\""},

    {"Detect.MotionDetect", [] { return std::make_unique<Detect_MotionDetect>(); },
     [](JObject& o) {
         auto& r = As<Detect_MotionDetect>(o);
         EXPECT_TRUE(r.Enable.Value());
         EXPECT_EQ(r.Level.Value(), 3);
         ASSERT_EQ(r.Region.GetCount(), 18);
         EXPECT_EQ(r.Region.GetAt(17)->Value(), 0x3FFFFF);
         EXPECT_EQ(r.mEventHandler.RecordMask.Value(), 1);
         EXPECT_EQ(r.mEventHandler.RecordLatch.Value(), 30);
         EXPECT_TRUE(r.mEventHandler.MessageEnable.Value());
         ASSERT_EQ(r.mEventHandler.TimeSection.GetCount(), 7);
         // All seven rows are checked before the last one is read at index 5; a short row would
         // give null there.
         for (int d = 0; d < 7; ++d) ASSERT_EQ(r.mEventHandler.TimeSection.GetAt(d)->GetCount(), 6);
         EXPECT_STREQ(r.mEventHandler.TimeSection.GetAt(0)->GetAt(0)->Value(), "1 00:00:00-24:00:00");
         EXPECT_STREQ(r.mEventHandler.TimeSection.GetAt(6)->GetAt(5)->Value(), "0 00:00:00-24:00:00");
     },
     [](JObject& o) -> JObject& {
         // Here the changed member is an array element rather than a named member, so the pointer
         // from GetAt is followed: row 2, entry 0, as in the path.
         return *As<Detect_MotionDetect>(o).mEventHandler.TimeSection.GetAt(2)->GetAt(0);
     },
     [](JObject& m) { As<JStrObj>(m).SetValue("1 08:00:00-18:00:00"); }, "EventHandler/TimeSection/2/0",
     "\"1 08:00:00-18:00:00\""},

    // "Level" is not a key of this record: it goes back untouched.
    {"Detect.LossDetect", [] { return std::make_unique<Detect_LossDetect>(); },
     [](JObject& o) {
         auto& r = As<Detect_LossDetect>(o);
         EXPECT_FALSE(r.Enable.Value());
         EXPECT_EQ(r.mEventHandler.AlarmOutLatch.Value(), 10);
     },
     [](JObject& o) -> JObject& { return As<Detect_LossDetect>(o).Enable; },
     [](JObject& m) { As<JBoolObj>(m).SetValue(1); }, "Enable", "true"},

    {"Detect.BlindDetect", [] { return std::make_unique<Detect_BlindDetect>(); },
     [](JObject& o) {
         auto& r = As<Detect_BlindDetect>(o);
         EXPECT_EQ(r.Level.Value(), 3);
         EXPECT_EQ(r.mEventHandler.SnapShotMask.Value(), 1);
     },
     [](JObject& o) -> JObject& { return As<Detect_BlindDetect>(o).Level; },
     [](JObject& m) { As<JIntObj>(m).SetValue(5); }, "Level", "5"},

    {"Record", [] { return std::make_unique<RecordCfg>(); },
     [](JObject& o) {
         auto& r = As<RecordCfg>(o);
         ASSERT_EQ(r.Mask.GetCount(), 7);
         ASSERT_EQ(r.Mask.GetAt(0)->GetCount(), 6);
         // Mask is an array of arrays whose innermost elements are hex texts, so one element can
         // be changed without touching the rest of its row.
         EXPECT_EQ(r.Mask.GetAt(0)->GetAt(0)->Value(), 7);
         EXPECT_EQ(r.PacketLength.Value(), 60);
         EXPECT_EQ(r.PreRecord.Value(), 5);
         EXPECT_STREQ(r.RecordMode.Value(), "ConfigRecord");
         EXPECT_FALSE(r.Redundancy.Value());
         EXPECT_EQ(r.TimeSection.GetCount(), 7);
     },
     [](JObject& o) -> JObject& { return *As<RecordCfg>(o).Mask.GetAt(6)->GetAt(0); },
     [](JObject& m) { As<JIntHex>(m).SetHexValue(0); }, "Mask/6/0", "\"0x0\""},

    {"NetWork.CloudStorage", [] { return std::make_unique<CloudStorage>(); },
     [](JObject& o) {
         auto& r = As<CloudStorage>(o);
         EXPECT_EQ(r.AlarmRecTypeMsk.Value(), 3);
         EXPECT_EQ(r.EnableMsk.Value(), 0);
         ASSERT_EQ(r.TimeSection.GetCount(), 7);
         EXPECT_STREQ(r.TimeSection.GetAt(0)->GetAt(0)->Value(), "0 00:00:00-24:00:00");
         // The first two rows differ in their leading digit, so a mix-up of the outer index would
         // be noticed.
         EXPECT_STREQ(r.TimeSection.GetAt(1)->GetAt(0)->Value(), "1 00:00:00-24:00:00");
     },
     [](JObject& o) -> JObject& { return As<CloudStorage>(o).EnableMsk; },
     [](JObject& m) { As<JIntObj>(m).SetValue(1); }, "EnableMsk", "1"},

    {"StorageInfo", [] { return Named<JObjArray<StorageInfo>>("StorageInfo"); },
     [](JObject& o) {
         auto& a = As<JObjArray<StorageInfo>>(o);
         ASSERT_EQ(a.GetCount(), 1);
         EXPECT_EQ(a.GetAt(0)->PartNumber.Value(), 2);
         ASSERT_EQ(a.GetAt(0)->Partition.GetCount(), 2);
         // A reference into the record's elements; it is good only while this binding lasts, since
         // a new parse makes new elements.
         Partition& p0 = *a.GetAt(0)->Partition.GetAt(0);
         EXPECT_EQ(p0.RemainSpace.Value(), 4096);
         EXPECT_EQ(p0.TotalSpace.Value(), 0xEE4B);
         EXPECT_TRUE(p0.IsCurrent.Value());
         // The key is spelled this way in the device's reply. Binding goes by the key, so a
         // different spelling would leave the member unbound and reading 0.
         EXPECT_EQ(a.GetAt(0)->Partition.GetAt(1)->DirverType.Value(), 4);
         EXPECT_STREQ(a.GetAt(0)->Partition.GetAt(1)->NewEndTime.Value(), "2024-03-05 10:10:02");
     },
     [](JObject& o) -> JObject& {
         return As<JObjArray<StorageInfo>>(o).GetAt(0)->Partition.GetAt(1)->IsCurrent;
     },
     [](JObject& m) { As<JBoolObj>(m).SetValue(1); }, "0/Partition/1/IsCurrent", "true"},

    {"StorageGlobal", [] { return std::make_unique<StorageGlobal>(); },
     [](JObject& o) { EXPECT_TRUE(As<StorageGlobal>(o).KeyOverWrite.Value()); },
     [](JObject& o) -> JObject& { return As<StorageGlobal>(o).KeyOverWrite; },
     [](JObject& m) { As<JBoolObj>(m).SetValue(0); }, "KeyOverWrite", "false"},

    {"General.General", [] { return std::make_unique<General_General>(); },
     [](JObject& o) {
         auto& r = As<General_General>(o);
         EXPECT_STREQ(r.MachineName.Value(), "LocalHost");
         EXPECT_EQ(r.FontSize.Value(), 24);
         EXPECT_EQ(r.ScreenAutoShutdown.Value(), 10);
         EXPECT_STREQ(r.VideoOutPut.Value(), "Auto");
     },
     [](JObject& o) -> JObject& { return As<General_General>(o).OverWrite; },
     [](JObject& m) { As<JStrObj>(m).SetValue("StopRecord"); }, "OverWrite", "\"StopRecord\""},

    // "UpdataType" comes as a number: a hex member scans text only.
    {"SystemInfo", [] { return std::make_unique<SystemInfo>(); },
     [](JObject& o) {
         auto& r = As<SystemInfo>(o);
         EXPECT_EQ(r.VideoInChannel.Value(), 1);
         EXPECT_EQ(r.DigChannel.Value(), 0);
         EXPECT_STREQ(r.SerialNo.Value(), "3f9c2a7b51d04e86");
         EXPECT_STREQ(r.SoftWareVersion.Value(), "V5.00.R02.000529B2.10010.040400.0020000");
         EXPECT_EQ(r.DeviceRunTime.Value(), 0xA8C3);
         // The number node gives 0 through the hex reading, but the text reading below still shows
         // the 3 that was sent. Printing leaves the node as it came.
         EXPECT_EQ(r.UpdataType.Value(), 0);
         EXPECT_STREQ(r.UpdataType.JStrObj::Value(), "3");
     },
     [](JObject& o) -> JObject& { return As<SystemInfo>(o).TalkOutChannel; },
     [](JObject& m) { As<JIntObj>(m).SetValue(2); }, "TalkOutChannel", "2"},

    // "OtherFunction" lacks "SupportSlowMotion".
    {"SystemFunction", [] { return std::make_unique<SystemFunction>(); },
     [](JObject& o) {
         auto& r = As<SystemFunction>(o);
         EXPECT_TRUE(r.mAlarmFunction.MotionDetect.Value());
         EXPECT_FALSE(r.mAlarmFunction.NetAlarm.Value());
         EXPECT_TRUE(r.mEncodeFunction.DoubleStream.Value());
         EXPECT_TRUE(r.mInputMethod.NoSupportChinese.Value());
         EXPECT_TRUE(r.mNetServerFunction.NetPlatPelora.Value());
         EXPECT_TRUE(r.mNetServerFunction.ZVHeartBeat.Value());
         EXPECT_TRUE(r.mNetServerFunction.NetPlatPelora.IsBound());
         // Value alone cannot tell a false sent by the device from a key that is absent, as both
         // read false. The IsBound checks separate them: Net3G is present and false,
         // SupportSlowMotion is missing.
         EXPECT_FALSE(r.mNetServerFunction.Net3G.Value());
         EXPECT_TRUE(r.mNetServerFunction.Net3G.IsBound());
         EXPECT_TRUE(r.mOtherFunction.SupportLowLuxMode.Value());
         EXPECT_TRUE(r.mOtherFunction.USBsupportRecord.IsBound());
         EXPECT_FALSE(r.mOtherFunction.SupportSlowMotion.IsBound());
         EXPECT_FALSE(r.mOtherFunction.SupportSlowMotion.Value());
         EXPECT_TRUE(r.mTipShow.NoFTPTipShow.Value());
     },
     [](JObject& o) -> JObject& { return As<SystemFunction>(o).mTipShow.NoBeepTipShow; },
     [](JObject& m) { As<JBoolObj>(m).SetValue(1); }, "TipShow/NoBeepTipShow", "true"},

    {"System.KeySefDefine",
     [] { return Named<JObjArray<JObjArray<System_KeySefDefine>>>("System.KeySefDefine"); },
     [](JObject& o) {
         // Two levels of arrays without a key between them: the outer elements are arrays
         // themselves, with 3 and 2 records in this fixture.
         auto& a = As<JObjArray<JObjArray<System_KeySefDefine>>>(o);
         ASSERT_EQ(a.GetCount(), 2);
         ASSERT_EQ(a.GetAt(0)->GetCount(), 3);
         ASSERT_EQ(a.GetAt(1)->GetCount(), 2);
         EXPECT_EQ(a.GetAt(0)->GetAt(1)->Action.Value(), 2);
         EXPECT_EQ(a.GetAt(0)->GetAt(1)->Keymode.Value(), 1);
         EXPECT_EQ(a.GetAt(1)->GetAt(0)->Action.Value(), 3);
     },
     [](JObject& o) -> JObject& {
         // The path "1/1/Action" mirrors the two GetAt calls, an index for the outer array and
         // then one for the inner array.
         return As<JObjArray<JObjArray<System_KeySefDefine>>>(o).GetAt(1)->GetAt(1)->Action;
     },
     [](JObject& m) { As<JIntObj>(m).SetValue(4); }, "1/1/Action", "4"},

    {"FbExtraStateCtrl", [] { return std::make_unique<FbExtraStateCtrl>(); },
     [](JObject& o) { EXPECT_EQ(As<FbExtraStateCtrl>(o).ison.Value(), 1); },
     [](JObject& o) -> JObject& { return As<FbExtraStateCtrl>(o).ison; },
     [](JObject& m) { As<JIntObj>(m).SetValue(0); }, "ison", "0"},

    {"ModifyPassword", [] { return std::make_unique<ModifyPassword>(); },
     [](JObject& o) {
         auto& r = As<ModifyPassword>(o);
         EXPECT_STREQ(r.UserName.Value(), "admin");
         EXPECT_STREQ(r.EncryptType.Value(), "MD5");
     },
     [](JObject& o) -> JObject& { return As<ModifyPassword>(o).NewPassWord; },
     [](JObject& m) { As<JStrObj>(m).SetValue("n3wPass"); }, "NewPassWord", "\"n3wPass\""},

    {"Users", [] { return std::make_unique<UsersInfo>(); },
     [](JObject& o) {
         auto& r = As<UsersInfo>(o);
         // The record called "Users" holds a list under a key that is also "Users", bound to the
         // member userList. The path below therefore begins with "Users" although paths start
         // inside the configuration.
         ASSERT_EQ(r.userList.GetCount(), 3);
         ASSERT_EQ(r.userList.GetAt(0)->AuthorityList.GetCount(), 5);
         EXPECT_STREQ(r.userList.GetAt(0)->AuthorityList.GetAt(4)->Value(), "StorageManager");
         EXPECT_TRUE(r.userList.GetAt(0)->Reserved.Value());
         // NoMD5 and Reserved are both booleans of the same user with opposite values, which would
         // expose two swapped keys.
         EXPECT_FALSE(r.userList.GetAt(0)->NoMD5.Value());
         EXPECT_STREQ(r.userList.GetAt(1)->Name.Value(), "guest");
         EXPECT_STREQ(r.userList.GetAt(1)->Group.Value(), "user");
     },
     [](JObject& o) -> JObject& { return As<UsersInfo>(o).userList.GetAt(2)->Memo; },
     [](JObject& m) { As<JStrObj>(m).SetValue("viewer"); }, "Users/2/Memo", "\"viewer\""},

    {"Status.NatInfo", [] { return std::make_unique<Status_NatInfo>(); },
     [](JObject& o) { EXPECT_STREQ(As<Status_NatInfo>(o).NatStatus.Value(), "Conneted"); },
     [](JObject& o) -> JObject& { return As<Status_NatInfo>(o).NaInfoCode; },
     [](JObject& m) { As<JStrObj>(m).SetValue("0x00000001"); }, "NaInfoCode", "\"0x00000001\""},

    {"OPDefaultConfig", [] { return std::make_unique<OPDefaultConfig>(); },
     [](JObject& o) {
         // These switches are numbers, not booleans: they are read as 0 or 1, and the change below
         // has to print as 1 rather than true.
         auto& r = As<OPDefaultConfig>(o);
         EXPECT_EQ(r.Encode.Value(), 1);
         EXPECT_EQ(r.Alarm.Value(), 1);
         EXPECT_EQ(r.CameraPARAM.Value(), 1);
         EXPECT_EQ(r.General.Value(), 0);
     },
     [](JObject& o) -> JObject& { return As<OPDefaultConfig>(o).General; },
     [](JObject& m) { As<JIntObj>(m).SetValue(1); }, "General", "1"},
};

class RecordRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The record and cJSON make the same change to the same reply independently, and the two prints
// must agree to the byte. That catches lost keys, a changed order and values that were rewritten
// on the way.
TEST_P(RecordRoundTrip, ChangesOneValueAndNothingElse) {
    const RoundTrip& t = GetParam();
    std::string text = Fixture(t.config);
    std::unique_ptr<JObject> rec = t.make();
    // Parse looks for the record's name as a key in the reply, so a wrong name is reported here
    // before it can show up as a failed parse.
    ASSERT_STREQ(rec->name.c_str(), t.config);
    ASSERT_EQ(rec->Parse(text.c_str()), 0);
    t.reads(*rec);
    // A fatal failure inside reads returns only from that function. Without this check the next
    // line could follow a null element from an array that came out too short.
    if (HasFatalFailure()) return;
    t.change(t.field(*rec));
    // Copied into a string of its own, so the text can be compared again after the record has been
    // used further.
    std::string printed = rec->ToString();

    // The device's configuration with just that value replaced, in cJSON's
    // formatted layout and the device's key order.
    cJSON* reply = cJSON_Parse(text.c_str());
    ASSERT_NE(reply, nullptr);
    cJSON* config = cJSON_GetObjectItemCaseSensitive(reply, t.config);
    std::string path = t.path;
    size_t slash = path.rfind('/');
    // A path without a slash names a direct child of the configuration, so the configuration is
    // the parent. For "EventHandler/TimeSection/2/0" the parent is row 2 and the last part is "0",
    // which is used as an array index.
    cJSON* parent = slash == std::string::npos ? config : At(config, path.substr(0, slash));
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    ASSERT_NE(parent, nullptr) << path;
    cJSON* value = cJSON_Parse(t.value);
    ASSERT_NE(value, nullptr) << t.value;
    // Taken before the node is handed to the tree. It is the form a leaf's ToString gives: the
    // JSON value false becomes "0", and a quoted text loses its quotes.
    std::string valueText = JsonToStr(value, "").c_str();
    // Replacing keeps the node's place among its neighbours, so the key order stays the device's.
    // The old node is freed and the tree takes over the new one, which goes with the reply and
    // must not be deleted separately.
    ASSERT_TRUE(cJSON_IsArray(parent) ? cJSON_ReplaceItemInArray(parent, std::stoi(last), value)
                                      : cJSON_ReplaceItemInObjectCaseSensitive(parent, last.c_str(), value));
    EXPECT_EQ(printed, Printed(config));
    cJSON_Delete(reply);

    // What goes back to the device parses again with the change.
    std::string answer =
        std::string("{\"Name\": \"") + t.config + "\", \"" + t.config + "\": " + printed + "}";
    // A second, untouched record, so a value left over in the first one cannot make the check
    // pass.
    std::unique_ptr<JObject> again = t.make();
    ASSERT_EQ(again->Parse(answer.c_str()), 0);
    EXPECT_STREQ(t.field(*again).ToString(), valueText.c_str());
    // Printing what was just parsed from a print gives the same text, so sending a configuration
    // back repeatedly does not alter it.
    EXPECT_EQ(again->ToString(), printed);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RecordRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, so "Camera.Param" becomes "Camera_Param". Names must also be
                             // unique, which means a second row for the same configuration would
                             // need a different suffix.
                             std::string n = info.param.config;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// ---- Name tables: each record's keys, kinds and order.
//
// A list is "Key:kind ..."; kinds: i int, s text, h hex int, b bool,
// o plain object, r{list} record, a<kind> array of that kind.

struct Peek : JObject {
    // A derived class may name the protected _items through itself, and the resulting member
    // pointer then works on a JObject of whatever type. The list holds the registered children in
    // order, including the elements an array has made.
    static const std::vector<JObject*>& Items(const JObject& o) { return o.*(&Peek::_items); }
};

// The pointer form of dynamic_cast gives null on a mismatch, so the three tests can be joined. Hex
// members need no test of their own because a JIntHex is also a JStrObj.
bool IsLeaf(JObject* o) {
    return dynamic_cast<JIntObj*>(o) || dynamic_cast<JStrObj*>(o) || dynamic_cast<JBoolObj*>(o);
}

// Gives the smallest JSON text that fits the kind at p and moves p past the entire kind. "aah"
// gives a text inside two pairs of brackets, and a record gives an empty object, because its
// members are checked apart from this text.
std::string Sample(const char*& p) {
    switch (*p++) {
        case 'i':
            return "1";
        case 's':
            return "\"x\"";
        case 'h':
            return "\"0x1\"";
        case 'b':
            return "true";
        case 'o':
            return "{}";
        case 'a':
            return "[" + Sample(p) + "]";
        case 'r':
            // Records may contain records, so the braces are counted and the loop ends at the one
            // that closes the first. In "r{Video:r{FPS:i} VideoEnable:b}" the depth goes 1, 2, 1,
            // 0, and the inner brace does not end the skip.
            for (int depth = 0; *p; ++p) {
                if (*p == '{') ++depth;
                if (*p == '}' && --depth == 0) {
                    // Steps over the closing brace before leaving, so the caller goes on with what
                    // follows the record.
                    ++p;
                    break;
                }
            }
            return "{}";
    }
    // The switch has already moved past the letter, hence p - 1. The null returned is still valid
    // JSON, so the caller's text can be parsed.
    ADD_FAILURE() << "bad kind at " << p - 1;
    return "null";
}

// Declared ahead because the two checks call each other: a record's kind leads to its list, and
// each entry in a list leads to a kind.
void CheckList(JObject* o, const char*& p, const std::string& where);

// Checks one object against the kind at p and leaves p just behind that kind. The trace adds the
// path of the member to the messages, since the same few lines run for many members.
void CheckKind(JObject* o, const char*& p, const std::string& where) {
    SCOPED_TRACE(where);
    char kind = *p++;
    switch (kind) {
        case 'i':
            EXPECT_TRUE(dynamic_cast<JIntObj*>(o));
            break;
        case 's':
            // A hex member is a text member by inheritance, so it has to be ruled out here or a
            // wrong 'h' declaration would pass as 's'.
            EXPECT_TRUE(dynamic_cast<JStrObj*>(o) && !dynamic_cast<JIntHex*>(o));
            break;
        case 'h':
            EXPECT_TRUE(dynamic_cast<JIntHex*>(o));
            break;
        case 'b':
            EXPECT_TRUE(dynamic_cast<JBoolObj*>(o));
            break;
        case 'o':
            // The exact type is compared because a cast to JObject would succeed for records,
            // arrays and leaves alike.
            EXPECT_TRUE(typeid(*o) == typeid(JObject));
            break;
        case 'r':
            // A record type has no common base to test for, so it is recognised by not being a
            // leaf and by its members matching the list between the braces.
            EXPECT_FALSE(IsLeaf(o));
            ASSERT_EQ(*p, '{');
            ++p;
            CheckList(o, p, where);
            ASSERT_EQ(*p, '}');
            ++p;
            break;
        case 'a': {
            EXPECT_FALSE(IsLeaf(o));
            // Remembers where the element kind starts. Sample moves p behind it, and the element
            // check below has to read the same letters again.
            const char* elem = p;
            std::string items = "[" + Sample(p) + "]";
            // An array makes exactly one element, of the element kind, for a
            // one-item JSON array.
            cJSON* holder = cJSON_CreateObject();
            // The array is bound through its parent object, so the sample is stored in a holder
            // under the array's own name. From here the holder owns the parsed items.
            cJSON_AddItemToObject(holder, o->name.c_str(), cJSON_Parse(items.c_str()));
            o->Bind(nullptr, -1);  // drops the elements of any earlier binding
            // Counted after the unbinding, so the difference shows what the next Bind adds and
            // nothing from earlier.
            size_t before = Peek::Items(*o).size();
            EXPECT_EQ(o->Bind(holder, -1), 0);
            if (Peek::Items(*o).size() == before + 1) {
                // The new element is the last one registered. Checking it with the saved kind
                // handles nested arrays too: for "aas" this call sees "as", binds the inner array
                // to a holder of its own, and ends at a text element.
                CheckKind(Peek::Items(*o).back(), elem, where + "[]");
            } else {
                ADD_FAILURE() << "no array";
            }
            // The elements point into the holder, so they have to be dropped before it is deleted;
            // the other order would leave them with freed nodes.
            o->Bind(nullptr, -1);
            cJSON_Delete(holder);
            break;
        }
        default:
            FAIL() << "bad kind " << kind;
    }
    // A leaf holds a single value, so children registered under it would mean that a member was
    // declared with the wrong parent.
    if (IsLeaf(o)) {
        EXPECT_TRUE(Peek::Items(*o).empty());
    }
}

// Walks the key list and the registered members side by side, so a key that is missing, added or
// out of place shows up at its position. It stops at the end of the text or at the brace closing
// the enclosing record, which CheckKind then consumes.
void CheckList(JObject* o, const char*& p, const std::string& where) {
    const std::vector<JObject*>& items = Peek::Items(*o);
    size_t n = 0;
    while (*p && *p != '}') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // The key is the text from p up to the next colon. In "EnableMsk:i StreamType:i" the first
        // round takes "EnableMsk", leaves p at 'i' for the kind check, and comes back to the
        // blank.
        const char* colon = strchr(p, ':');
        ASSERT_NE(colon, nullptr);
        std::string key(p, colon);
        p = colon + 1;
        if (n >= items.size()) {
            ADD_FAILURE() << where << ": no member for " << key;
            // Skips the kind that has no member to be checked against, so the walk can go on and
            // report the other missing keys as well.
            Sample(p);
            continue;
        }
        JObject* m = items[n++];
        // Spelling is compared with case although parsing ignores it, so a change in capitals is
        // noticed here even where the fixtures would still bind.
        EXPECT_STREQ(m->name.c_str(), key.c_str()) << where << " member " << n;
        CheckKind(m, p, where + "/" + key);
    }
    // Reached when the list has ended: members left over were declared in the record but are not
    // in the table.
    EXPECT_EQ(n, items.size()) << where << ": more members than keys";
}

// Describes what a record declares, without a fixture. The round trips cannot show a declared
// member whose key is absent from the reply, nor the order of declaration; this table does.
struct NameTable {
    const char* what;
    std::function<std::unique_ptr<JObject>()> make;
    // For a record this is the list of its members without an outer "r{}"; for an array it is the
    // array's kind, starting with 'a'.
    const char* keys;
};

// The order in each list is the order in which the members are registered, which need not be
// alphabetical: CloudStorage has StreamType before AlarmRecTypeMsk. A member added to a record
// needs its key at the same place here, otherwise the following names no longer line up.
const NameTable kNameTables[] = {
    {"Camera_Param", [] { return std::make_unique<Camera_Param>(); },
     "AeSensitivity:i ApertureMode:h BLCMode:h DayNightColor:h Day_nfLevel:i DncThr:i "
     "ElecLevel:i EsShutter:h ExposureParam:r{LeastTime:h Level:i MostTime:h} "
     "GainParam:r{AutoGain:i Gain:i} IRCUTMode:i IrcutSwap:i Night_nfLevel:i PictureFlip:h "
     "PictureMirror:h RejectFlicker:h WhiteBalance:h"},
    {"Camera_ParamEx", [] { return std::make_unique<Camera_ParamEx>(); },
     "AeMeansure:i BroadTrends:r{AutoGain:i Gain:i} Dis:i ExposureTime:s Ldc:i LowLuxMode:i "
     "Style:s"},
    {"Camera_ClearFog", [] { return std::make_unique<Camera_ClearFog>(); }, "enable:b level:i"},
    {"AVEnc_VideoWidget", [] { return std::make_unique<AVEnc_VideoWidget>(); },
     "ChannelTitle:r{Name:s SerialNo:s} ChannelTitleAttribute:r{BackColor:s EncodeBlend:b "
     "FrontColor:s PreviewBlend:b RelativePos:ai} Covers:ao CoversNum:i "
     "TimeTitleAttribute:r{BackColor:s EncodeBlend:b FrontColor:s PreviewBlend:b RelativePos:ai}"},
    {"EncodeCapability", [] { return std::make_unique<EncodeCapability>(); },
     "ChannelMaxSetSync:i CombEncodeInfo:ar{CompressionMask:h Enable:b HaveAudio:b "
     "ResolutionMask:h StreamType:s} Compression:h EncodeInfo:ar{CompressionMask:h Enable:b "
     "HaveAudio:b ResolutionMask:h StreamType:s} ExImageSizePerChannel:ah "
     "ExImageSizePerChannelEx:aah ImageSizePerChannel:ah MaxBitrate:i MaxEncodePower:i "
     "MaxEncodePowerPerChannel:ah"},
    {"General_Location", [] { return std::make_unique<General_Location>(); },
     "DSTEnd:r{Day:i Hour:i Minute:i Month:i Week:i Year:i} DSTRule:s DSTStart:r{Day:i Hour:i "
     "Minute:i Month:i Week:i Year:i} DateFormat:s DateSeparator:s Language:s TimeFormat:s "
     "VideoFormat:s WorkDay:i"},
    {"Detect_MotionDetect", [] { return std::make_unique<Detect_MotionDetect>(); },
     "Enable:b EventHandler:r{AlarmInfo:s AlarmOutEnable:b AlarmOutLatch:i AlarmOutMask:h "
     "BeepEnable:b EventLatch:i FTPEnable:b LogEnable:b MailEnable:b MatrixEnable:b MatrixMask:h "
     "MessageEnable:b MsgtoNetEnable:b MultimediaMsgEnable:b PtzEnable:b RecordEnable:b "
     "RecordLatch:i RecordMask:h ShortMsgEnable:b ShowInfo:b ShowInfoMask:h SnapEnable:b "
     "SnapShotMask:h TimeSection:aas TipEnable:b TourEnable:b TourMask:h VoiceEnable:b} Level:i "
     "Region:ah"},
    {"Detect_LossDetect", [] { return std::make_unique<Detect_LossDetect>(); },
     "Enable:b EventHandler:r{AlarmInfo:s AlarmOutEnable:b AlarmOutLatch:i AlarmOutMask:h "
     "BeepEnable:b EventLatch:i FTPEnable:b LogEnable:b MailEnable:b MatrixEnable:b MatrixMask:h "
     "MessageEnable:b MsgtoNetEnable:b MultimediaMsgEnable:b PtzEnable:b RecordEnable:b "
     "RecordLatch:i RecordMask:h ShortMsgEnable:b ShowInfo:b ShowInfoMask:h SnapEnable:b "
     "SnapShotMask:h TimeSection:aas TipEnable:b TourEnable:b TourMask:h VoiceEnable:b}"},
    {"Detect_BlindDetect", [] { return std::make_unique<Detect_BlindDetect>(); },
     "Enable:b EventHandler:r{AlarmInfo:s AlarmOutEnable:b AlarmOutLatch:i AlarmOutMask:h "
     "BeepEnable:b EventLatch:i FTPEnable:b LogEnable:b MailEnable:b MatrixEnable:b MatrixMask:h "
     "MessageEnable:b MsgtoNetEnable:b MultimediaMsgEnable:b PtzEnable:b RecordEnable:b "
     "RecordLatch:i RecordMask:h ShortMsgEnable:b ShowInfo:b ShowInfoMask:h SnapEnable:b "
     "SnapShotMask:h TimeSection:aas TipEnable:b TourEnable:b TourMask:h VoiceEnable:b} Level:i"},
    {"RecordCfg", [] { return std::make_unique<RecordCfg>(); },
     "Mask:aah PacketLength:i PreRecord:i RecordMode:s Redundancy:b TimeSection:aas"},
    {"CloudStorage", [] { return std::make_unique<CloudStorage>(); },
     "EnableMsk:i StreamType:i AlarmRecTypeMsk:i TimeSection:aas"},
    {"StorageGlobal", [] { return std::make_unique<StorageGlobal>(); }, "KeyOverWrite:b"},
    {"OPStorageManager", [] { return std::make_unique<OPStorageManager>(); },
     "Action:s PartNo:i SerialNo:i Type:s"},
    {"General_General", [] { return std::make_unique<General_General>(); },
     "AutoLogout:i FontSize:i IranCalendarEnable:i LocalNo:i MachineName:s OverWrite:s "
     "ScreenAutoShutdown:i ScreenSaveTime:i SnapInterval:i VideoOutPut:s"},
    {"SystemInfo", [] { return std::make_unique<SystemInfo>(); },
     "AlarmInChannel:i AlarmOutChannel:i AudioInChannel:i BuildTime:s CombineSwitch:i "
     "DeviceRunTime:h DigChannel:i EncryptVersion:s ExtraChannel:i HardWare:s HardWareVersion:s "
     "SerialNo:s SoftWareVersion:s TalkInChannel:i TalkOutChannel:i UpdataTime:s UpdataType:h "
     "VideoInChannel:i VideoOutChannel:i"},
    {"SystemFunction", [] { return std::make_unique<SystemFunction>(); },
     "AlarmFunction:r{AlarmConfig:b BlindDetect:b IPCAlarm:b LossDetect:b MotionDetect:b "
     "NetAbort:b NetAbortExtend:b NetAlarm:b NetIpConflict:b StorageFailure:b StorageLowSpace:b "
     "StorageNotExist:b VideoAnalyze:b} CommFunction:r{CommRS232:b CommRS485:b} "
     "EncodeFunction:r{CombineStream:b DoubleStream:b SnapStream:b WaterMark:b} "
     "InputMethod:r{NoSupportChinese:b} MobileDVR:r{CarPlateSet:b DVRBootType:b DelaySet:b "
     "GpsTiming:b StatusExchange:b} NetServerFunction:r{MACProtocol:b MonitorPlatform:b "
     "NATProtocol:b Net3G:b NetARSP:b NetAlarmCenter:b NetAnJuP2P:b NetBaiduCloud:b NetBjlThy:b "
     "NetDAS:b NetDDNS:b NetDHCP:b NetDNS:b NetEmail:b NetFTP:b NetGodEyeAlarm:b NetIPFilter:b "
     "NetKaiCong:b NetKeyboard:b NetLocalSdkPlatform:b NetMobile:b NetMobileWatch:b "
     "NetMutliCast:b NetNTP:b NetNat:b NetOpenVPN:b NetPMS:b NetPPPoE:b NetPhoneMultimediaMsg:b "
     "NetPhoneShortMsg:b NetPlatMega:b NetPlatShiSou:b NetPlatPelora:b NetPlatXingWang:b "
     "NetRTSP:b NetSPVMN:b NetTUTKIOTC:b NetUPNP:b NetVPN:b NetWifi:b PlatFormGBeyes:b "
     "ZVHeartBeat:b} OtherFunction:r{AlterDigitalName:b DownLoadPause:b HddLowSpaceUseMB:b "
     "HideDigital:b MusicFilePlay:b NOHDDRECORD:b NotSupportAH:b NotSupportAV:b NotSupportTalk:b "
     "SDsupportRecord:b ShowAlarmLevelRegion:b ShowFalseCheckTime:b SupportAbnormitySendMail:b "
     "SupportBT:b SupportC7Platform:b SupportCamareStyle:b SupportCustomOemInfo:b "
     "SupportDigitalEncode:b SupportDigitalPre:b SupportDimenCode:b SupportExtRecord:b "
     "SupportMailTest:b SupportMaxPlayback:b SupportNVR:b SupportNetLocalSearch:b "
     "SupportOSDInfo:b SupportOnvifClient:b SupportPOS:b SupportPlayBackExactSeek:b "
     "SupportResumePtzState:b SupportSetDigIP:b SupportShowConnectStatus:b "
     "SupportShowProductType:b SupportSnapCfg:b SupportTimeZone:b SupportWriteLog:b "
     "Supportonviftitle:b TitleAndStateUpload:b USBsupportRecord:b SupportLowLuxMode:b "
     "SupportSlowMotion:b} PreviewFunction:r{GUISet:b Tour:b} TipShow:r{NoBeepTipShow:b "
     "NoEmailTipShow:b NoFTPTipShow:b}"},
    {"FbExtraStateCtrl", [] { return std::make_unique<FbExtraStateCtrl>(); }, "ison:i"},
    {"ModifyPassword", [] { return std::make_unique<ModifyPassword>(); },
     "EncryptType:s NewPassWord:s PassWord:s SessionID:s UserName:s"},
    {"UsersInfo", [] { return std::make_unique<UsersInfo>(); },
     "Users:ar{AuthorityList:as Group:s Memo:s Name:s NoMD5:b Password:s Reserved:b Sharable:b}"},
    {"Status_NatInfo", [] { return std::make_unique<Status_NatInfo>(); }, "NaInfoCode:s NatStatus:s"},
    {"OPDefaultConfig", [] { return std::make_unique<OPDefaultConfig>(); },
     "General:i Encode:i Record:i CommPtz:i NetServer:i NetCommon:i Alarm:i Account:i Preview:i "
     "CameraPARAM:i"},
    {"Simplify.Encode", [] { return Named<JObjArray<Simplify_Encode>>("Simplify.Encode"); },
     "ar{ExtraFormat:r{AudioEnable:b Video:r{BitRate:i BitRateControl:s Compression:s FPS:i "
     "GOP:i Quality:i Resolution:s} VideoEnable:b} MainFormat:r{AudioEnable:b Video:r{BitRate:i "
     "BitRateControl:s Compression:s FPS:i GOP:i Quality:i Resolution:s} VideoEnable:b}}"},
    {"StorageInfo", [] { return Named<JObjArray<StorageInfo>>("StorageInfo"); },
     "ar{PartNumber:i Partition:ar{DirverType:i IsCurrent:b LogicSerialNo:i NewEndTime:s "
     "NewStartTime:s OldEndTime:s OldStartTime:s RemainSpace:h Status:i TotalSpace:h} "
     "PlysicalNo:i}"},
    {"System.KeySefDefine",
     [] { return Named<JObjArray<JObjArray<System_KeySefDefine>>>("System.KeySefDefine"); },
     "aar{Action:i Keymode:i}"},
    {"EncodeFunction", [] { return std::make_unique<EncodeFunction>(); },
     "CombineStream:b DoubleStream:b SnapStream:b WaterMark:b"},
};

TEST(RecordNames, KeysKindsAndOrder) {
    for (const NameTable& t : kNameTables) {
        std::unique_ptr<JObject> rec = t.make();
        const char* p = t.keys;
        // A leading 'a' marks a top-level array. A record whose first key began with a small 'a'
        // would be taken for one, so such a list could not be written without changing this test.
        if (*p == 'a')
            CheckKind(rec.get(), p, t.what);
        else
            CheckList(rec.get(), p, t.what);
        // Everything must have been read; a stray closing brace would end the walk early and be
        // left at p.
        EXPECT_EQ(*p, '\0') << t.what;
    }
}

// The name given by the default constructor is the key that Parse looks for, so a wrong one makes
// the record miss its part of the reply. Types with an empty name need SetName, as in the array
// rows above, when they are to be found under a key.
TEST(RecordNames, DefaultNames) {
    const struct {
        std::unique_ptr<JObject> rec;
        const char* name;
    } cases[] = {
        {std::make_unique<Simplify_Encode>(), "Simplify.Encode"},
        {std::make_unique<EncodeInfo>(), "EncodeInfo"},
        {std::make_unique<CombEncodeInfo>(), "CombEncodeInfo"},
        {std::make_unique<StorageInfo>(), "StorageInfo"},
        {std::make_unique<Partition>(), "Partition"},
        {std::make_unique<System_KeySefDefine>(), "System.KeySefDefine"},
        {std::make_unique<EncodeFunction>(), "EncodeFunction"},
        {std::make_unique<UserInfos>(), ""},
        {std::make_unique<JObjArray<JStrObj>>(), ""},
        {std::make_unique<OPStorageManager>(), "OPStorageManager"},
        {std::make_unique<Camera_ClearFog>(), "Camera.ClearFog"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.rec->name.c_str(), c.name);
}

// This record is bound without a parse: it starts with a tree holding its four keys, empty texts
// and zeros. The setters below need those nodes, since on an unbound record they change nothing.
TEST(Records, StorageManagerCommandIsBoundFromBirth) {
    OPStorageManager cmd;
    // Parsed and printed only to get the expected text in the same layout; the keys must be in the
    // order in which the command prints them.
    cJSON* empty = cJSON_Parse(R"({"Action": "", "PartNo": 0, "SerialNo": 0, "Type": ""})");
    EXPECT_EQ(cmd.ToString(), Printed(empty));
    cJSON_Delete(empty);
    cmd.Action.SetValue("Clear");
    cmd.PartNo.SetValue(1);
    cmd.Type.SetValue("Data");
    // SerialNo was not set, so it is still sent, with its starting value 0.
    cJSON* filled = cJSON_Parse(R"({"Action": "Clear", "PartNo": 1, "SerialNo": 0, "Type": "Data"})");
    EXPECT_EQ(cmd.ToString(), Printed(filled));
    cJSON_Delete(filled);
}

TEST(Records, ClearFogKeysMatchIgnoringCase) {
    Camera_ClearFog fog;
    // The members are declared as "enable" and "level", while this reply capitalises both keys.
    // The round trip covers the lower-case spelling.
    fog.Parse(R"({"Camera.ClearFog": {"Enable": true, "Level": 70}})");
    EXPECT_TRUE(fog.enable.Value());
    EXPECT_EQ(fog.level.Value(), 70);
}

// SystemFunction contains this type as one of its parts. Used alone, it finds its content under
// its own default name.
TEST(Records, EncodeFunctionAlone) {
    EncodeFunction f;
    f.Parse(R"({"EncodeFunction": {"DoubleStream": true, "SnapStream": false}})");
    EXPECT_TRUE(f.DoubleStream.Value());
    EXPECT_FALSE(f.SnapStream.Value());
    // WaterMark is absent from the reply and stays unbound, whereas the false of SnapStream was
    // really sent.
    EXPECT_FALSE(f.WaterMark.IsBound());
}

}  // namespace
