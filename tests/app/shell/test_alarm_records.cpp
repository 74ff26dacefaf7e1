// The alarm records of the application: the push client's start record byte
// by byte, the push token's digits, the picture file names (with ids beyond
// 32 bits, and serials that would name another file), the stored switch and
// the alarm record reader.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "app/shell/AlarmNetManager.h"
#include "app/shell/common/ShellFixture.h"
#include "platform/Storage.h"
#include "sdk/runtime/XSettings.h"

namespace {

using shell_test::ShellTest;

class AlarmRecordsTest : public ShellTest {};

// Cuts |width| raw bytes out of the record. The explicit length keeps NULs, so a comparison also
// checks the padding behind a short text. Offset plus width must stay within the record's 328
// bytes.
std::string Field(const SMCInitInfo& info, size_t offset, size_t width) {
    return std::string(reinterpret_cast<const char*>(&info) + offset, width);
}

// Copies the bytes out instead of casting the pointer, so alignment and aliasing rules are
// respected. The value is read in the machine's own byte order.
int32_t IntAt(const SMCInitInfo& info, size_t offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&info) + offset, sizeof v);
    return v;
}

// Eight groups of eight digits, seven blanks and two brackets: 64 + 7 + 2 = 73 characters. kDigits
// holds the same digits with nothing between them.
const char kToken[] = "<0a1b2c3d 4e5f6071 8293a4b5 c6d7e8f9 01234567 89abcdef fedcba98 76543210>";
const char kDigits[] = "0a1b2c3d4e5f60718293a4b5c6d7e8f90123456789abcdeffedcba9876543210";

TEST_F(AlarmRecordsTest, StartRecordFieldsSitAtTheirOffsetsAndFullTextsHaveNoNul) {
    // The fields checked below fill the record without gaps: 64 + 64 + 128 + 4 + 4 + 64 = 328.
    // Padding or a widened field would change the size and stop the build here.
    static_assert(sizeof(SMCInitInfo) == 328);
    const std::string longUser(70, 'u');
    SMCInitInfo info = AlarmNetManager::MakeInitInfo(longUser, "", kDigits, false, "com.brindle.app");
    EXPECT_EQ(Field(info, 0, 64), std::string(64, 'u')) << "cut at 64, no NUL";
    EXPECT_EQ(Field(info, 64, 64), std::string(64, '\0')) << "no password";
    EXPECT_EQ(Field(info, 128, 128), std::string(kDigits) + std::string(64, '\0'));
    // The flag passed as false is stored as 1; the second record passes true and gets 2.
    EXPECT_EQ(IntAt(info, 256), 1);
    EXPECT_EQ(IntAt(info, 260), 101);
    EXPECT_EQ(Field(info, 264, 64), "com.brindle.app" + std::string(64 - 15, '\0'));

    // The password has exactly 64 characters and the last text 80, so both fill their fields to
    // the end. Code reading them must go by the field width, not by a terminator.
    info = AlarmNetManager::MakeInitInfo("alice", std::string(64, 'p'), kDigits, true, std::string(80, 'b'));
    EXPECT_EQ(Field(info, 0, 64), "alice" + std::string(59, '\0'));
    EXPECT_EQ(Field(info, 64, 64), std::string(64, 'p'));
    EXPECT_EQ(IntAt(info, 256), 2);
    EXPECT_EQ(Field(info, 264, 64), std::string(64, 'b'));
}

TEST_F(AlarmRecordsTest, PushTokenTextBecomesSixtyFourDigits) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {kToken, kDigits},
        {std::string("<") + kDigits + ">", kDigits},  // no blanks: the digits, at most 64
        {"<0a1b>", "0a1b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AlarmNetManager::PushTokenDigits(c.text), c.want) << c.text;
    // The placeholder has the platform's form and gives 64 hexadecimal digits.
    const std::string placeholder = DeploySettings().pushPlaceholderToken;
    ASSERT_EQ(placeholder.size(), 73u);
    const std::string digits = AlarmNetManager::PushTokenDigits(placeholder);
    EXPECT_EQ(digits.size(), 64u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << digits;
}

TEST_F(AlarmRecordsTest, PictureFileNamesKeepTheWholeIdAndRefuseSerialsThatLeaveTheFolder) {
    const std::string folder = Documents() + "/TempImages";
    // 4294967297 is 2^32 + 1, so an id cut to 32 bits would name the file of picture 1.
    EXPECT_EQ(AlarmNetManager::getAlaramFilePath("0123456789abcdef", 4294967297LL),
              folder + "/0123456789abcdef_4294967297.jpg");
    EXPECT_EQ(AlarmNetManager::getAlaramFilePath("SN", -5), folder + "/SN_-5.jpg");
    struct stat st {};
    EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "the folder is made";
    // A refused serial gives an empty path. The length 3 keeps the NUL inside the last text;
    // without it the string would be just "a" and would test nothing.
    for (std::string bad :
         {std::string("../x"), std::string("a/b"), std::string(".."), std::string("a\0b", 3)})
        EXPECT_EQ(AlarmNetManager::getAlaramFilePath(bad, 1), "") << bad;
    // A picture request for such a serial sends nothing.
    Xpms_Search_AlarmPic_Req req{};
    // Nine characters are copied without a terminator; req{} has zeroed the record, so the bytes
    // behind them are NUL.
    std::memcpy(req.ObjSn, "../../etc", 9);
    EXPECT_EQ(AlarmNetManager::getInstance().alarmNetSearchPic(req), EE_PARAM);
}

TEST_F(AlarmRecordsTest, StoredSwitchIsZeroUntilSetAndFollowsTheLastSetting) {
    AlarmNetManager& m = AlarmNetManager::getInstance();
    // A serial that was not set reads as 0, the same answer as for a switch turned off.
    EXPECT_EQ(m.getDevAlarmState("never"), 0);
    m.setDevAlarmState("SN1", true);
    EXPECT_EQ(m.getDevAlarmState("SN1"), 1);
    // The key is "AlarmState_SN_" plus the serial. Changing that form would lose the switches
    // already stored.
    EXPECT_EQ(platform::UserDefaults::Standard().IntegerForKey("AlarmState_SN_SN1"), 1);
    m.setDevAlarmState("SN1", false);
    EXPECT_EQ(m.getDevAlarmState("SN1"), 0);
    EXPECT_EQ(m.getDevAlarmState("SN2"), 0);
}

TEST_F(AlarmRecordsTest, HandleKeepsTheLastValueSet) {
    AlarmNetManager& m = AlarmNetManager::getInstance();
    m.setHandle(7);
    m.setHandle(9);
    EXPECT_EQ(m.handle(), 9);
    EXPECT_EQ(&m, &AlarmNetManager::getInstance());
}

TEST_F(AlarmRecordsTest, RecordReaderAnswersWhatTheTextHolds) {
    // The bundle translates one event and one status.
    ASSERT_TRUE(platform::MakeDirs(root_ + "/bundle/en.lproj"));
    // Written before any reader is asked, because the translations come from this file. "Other",
    // used further down, has no entry and so comes back unchanged.
    ASSERT_TRUE(platform::WriteFileAtomically(
        root_ + "/bundle/en.lproj/Localizable.strings",
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        R"(<key>MotionDetect</key><string>Motion</string><key>Start</key><string>Begins</string>)"
        R"(</dict></plist>)"));
    PushWarningJson full;
    full.parseJsonData(
        R"({"ID":"42949672970","AlarmInfo":{"Event":"MotionDetect","StartTime":"2016-05-04 10:00:00",)"
        R"("Status":"Start","Channel":"0","Pic":"http://p/x.jpg"},"picSize":"2048",)"
        R"("Vadezazorezo.PushInfo":{"Type":"Notification"}})");
    ASSERT_TRUE(full.Parsed());
    // 42949672970 is 10 * 2^32 + 10, so a 32-bit id would come out as 10. The id and the picture
    // size arrive as quoted text and are converted to numbers.
    EXPECT_EQ(full.getImageId(), 42949672970LL);
    EXPECT_EQ(full.getPicSize(), 2048);
    EXPECT_EQ(full.getEvent(), std::optional<std::string>("Motion"));
    EXPECT_EQ(full.getStatus(), std::optional<std::string>("Begins"));
    EXPECT_EQ(full.getStartTime(), std::optional<std::string>("2016-05-04 10:00:00"));
    // The type comes from the nested object whose key contains a dot; that key is one name, not a
    // path of two.
    EXPECT_EQ(full.getType(), std::optional<std::string>("Notification"));

    // Missing members do not spoil the record: a missing number reads as 0 and a missing text as
    // nullopt.
    PushWarningJson bare;
    bare.parseJsonData(R"({"ID":"7","AlarmInfo":{"Event":"Other"}})");
    EXPECT_EQ(bare.getPicSize(), 0) << "no picSize";
    EXPECT_EQ(bare.getImageId(), 7);
    EXPECT_EQ(bare.getEvent(), std::optional<std::string>("Other"));
    EXPECT_EQ(bare.getStatus(), std::nullopt);
    EXPECT_EQ(bare.getType(), std::nullopt);

    // Plain text, an array at the top, empty text and a cut-off object all fail to parse. The
    // getters may still be called then and give nullopt or 0.
    for (const char* bad : {"not json", "[1,2]", "", "{\"ID\":"}) {
        PushWarningJson r;
        r.parseJsonData(bad);
        EXPECT_FALSE(r.Parsed()) << bad;
        EXPECT_EQ(r.getEvent(), std::nullopt);
        EXPECT_EQ(r.getStartTime(), std::nullopt);
        EXPECT_EQ(r.getPicSize(), 0);
        EXPECT_EQ(r.getImageId(), 0);
    }
}

}  // namespace
