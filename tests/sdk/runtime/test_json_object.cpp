// JSON binding objects: binding, value kinds, printing back, re-parsing and
// ownership of trees and elements (run under ASan).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdk/runtime/ConfigAlarmStorage.h"
#include "sdk/runtime/ConfigPicture.h"
#include "sdk/runtime/ConfigSystem.h"
#include "sdk/runtime/JObject.h"

namespace {

// Gives the reference text for ToString: parsing and printing through cJSON brings a hand-written
// literal into the same formatted layout.
std::string Print(const char* text) {
    cJSON* t = cJSON_Parse(text);
    EXPECT_NE(t, nullptr) << text;
    char* p = cJSON_Print(t);
    std::string s = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(t);
    return s;
}

// A small record of every leaf kind.
class Sample : public JObject {
public:
    // The name is the key that Parse looks up in the top-level object, so the texts below wrap the
    // record's content in "Sample".
    explicit Sample(JObject* parent = nullptr, const char* name = "Sample") : JObject(parent, name) {}
    J_INT(Count);
    J_STR(Title);
    J_HEX(Mask);
    J_BOOL(Enable);
    // Written out because the macros above cover single values; the array is given its parent and
    // its key by hand.
    JObjArray<JIntObj> List{this, "List"};
};

TEST(JObject, NamedRecordBindsTopLevelMemberIgnoringCase) {
    Sample s;
    ASSERT_EQ(s.Parse(R"({"Name": "Sample", "sample": {"count": 3, "TITLE": "a", "Title": "b", "mask": "0x10",
                          "ENABLE": true, "list": [1, 2]}})"),
              0);
    EXPECT_EQ(s.Count.Value(), 3);
    EXPECT_STREQ(s.Title.Value(), "a");  // the first of two matching keys
    EXPECT_EQ(s.Mask.Value(), 16);
    EXPECT_TRUE(s.Enable.Value());
    ASSERT_EQ(s.List.GetCount(), 2);
    EXPECT_EQ(s.List.GetAt(1)->Value(), 2);
    EXPECT_EQ(s.List.GetAt(2), nullptr);
}

TEST(JObject, PrintsBackOnlyTheChangedValueInDeviceOrder) {
    const char* inner =
        R"({"Zeta": 1, "Title": "old", "Count": 7, "Extra": {"deep": [1, "x", null]}, "Mask": "0x0000000A",
                           "Enable": false, "List": [3, 4], "Tail": "t"})";
    Sample s;
    ASSERT_EQ(s.Parse((std::string(R"({"Name": "Sample", "Sample": )") + inner + "}").c_str()), 0);
    // One value changes while "Zeta", "Extra" and "Tail", which the record does not declare, must
    // come back in their places. The print therefore comes from the device's own tree, not from
    // the list of members.
    s.Count.SetValue(8);
    std::string want = Print(inner);
    // The 10 characters replaced are the quoted key (7), the colon, the tab and the digit.
    want.replace(want.find("\"Count\":\t7"), 10, "\"Count\":\t8");
    EXPECT_EQ(s.ToString(), want);
}

// A hex member scans its text only after a lower-case "0x", so "A", "10" and "0X0A" all read 0.
// JsonTextToInt is wider and accepts "0X" too.
TEST(JObject, IntHexReadsOnlyLowerCasePrefix) {
    const struct {
        const char* text;
        int want;
    } cases[] = {{"0x0000000A", 10}, {"A", 0}, {"0X0A", 0}, {"0xffffffff", -1}, {"0x", 0}, {"10", 0}};
    for (const auto& c : cases) {
        Sample s;
        s.Parse((std::string(R"({"Sample": {"Mask": ")") + c.text + "\"}}").c_str());
        EXPECT_EQ(s.Mask.Value(), c.want) << c.text;
    }
    Sample s;
    s.Parse(R"({"Sample": {"Mask": "0x0000000A", "Count": "5"}})");
    // Setting a value rewrites the text without the device's padding: "0x0000000A" becomes "0xa".
    // The qualified JStrObj::Value call reads that text, since the member's own Value returns the
    // number.
    s.Mask.SetHexValue(10);
    EXPECT_STREQ(s.Mask.JStrObj::Value(), "0xa");
    s.Mask.SetIntValue(-1);
    EXPECT_STREQ(s.Mask.JStrObj::Value(), "0xffffffff");
    // The bool setter does not reduce its argument to 0 or 1; 255 is stored as "0xff".
    s.Mask.SetBoolValue(255);
    EXPECT_STREQ(s.Mask.JStrObj::Value(), "0xff");
    EXPECT_EQ(s.Mask.Value(), 255);
}

TEST(JObject, SettersKeepTheNodeKind) {
    Sample s;
    s.Parse(R"({"Sample": {"Count": "12", "Title": 5, "Mask": 7, "Enable": 3}})");
    EXPECT_EQ(s.Count.Value(), 12);
    EXPECT_STREQ(s.Title.Value(), "5");
    EXPECT_EQ(s.Mask.Value(), 0);  // a number node has no "0x" text
    EXPECT_TRUE(s.Enable.Value());

    s.Count.SetValue(13);     // string node: "13"
    s.Title.SetValue("34x");  // number node: 34
    s.Mask.SetHexValue(10);   // number node: atoi("0xa") = 0
    s.Enable.SetValue(1);     // number node: 1
    EXPECT_EQ(std::string(s.ToString()), Print(R"({"Count": "13", "Title": 34, "Mask": 0, "Enable": 1})"));
    // The node is still a number, so a text without digits is stored as 0.
    s.Title.SetValue("abc");
    EXPECT_EQ(s.Title.ToInt(), 0);

    s.Parse(R"({"Sample": {"Enable": true, "Count": null, "Title": [1]}})");
    s.Enable.SetValue(0);
    EXPECT_FALSE(s.Enable.Value());
    s.Enable.SetStrValue("yes");
    EXPECT_TRUE(s.Enable.Value());
    // Null and array nodes accept neither an integer nor a text, so the print below shows them
    // unchanged.
    s.Count.SetValue(4);
    s.Title.SetValue("x");
    EXPECT_EQ(std::string(s.ToString()), Print(R"({"Enable": true, "Count": null, "Title": [1]})"));
    EXPECT_EQ(s.Count.Value(), 0);
}

TEST(JObject, UnboundGivesDefaultsAndSettersChangeNothing) {
    Sample s;
    EXPECT_STREQ(s.ToString(), "");
    EXPECT_EQ(s.Count.Value(), 0);
    EXPECT_STREQ(s.Title.Value(), "");
    EXPECT_EQ(s.Mask.Value(), 0);
    EXPECT_FALSE(s.Enable.Value());
    EXPECT_EQ(s.List.GetCount(), 0);

    // The record binds, but its declared members find no keys. Their setters do not add any, so a
    // device is not sent keys it did not report.
    s.Parse(R"({"Sample": {"Other": 1}})");
    s.Count.SetValue(5);
    s.Title.SetValue("kept");
    s.Mask.SetHexValue(1);
    EXPECT_STREQ(s.ToString(), Print(R"({"Other": 1})").c_str());
    EXPECT_FALSE(s.Title.IsBound());
    EXPECT_STREQ(s.Title.Value(), "");  // the stored text gives way to the default
}

TEST(JObject, ShapeMismatches) {
    Sample s;
    // The record itself is bound to the array, yet its members are looked up by key and find
    // nothing there.
    s.Parse(R"({"Sample": [{"Count": 1}]})");  // array where an object is expected
    EXPECT_TRUE(s.IsBound());
    EXPECT_FALSE(s.Count.IsBound());
    s.Parse(R"({"Sample": {"List": {"a": 1}}})");  // object where an array is expected
    EXPECT_TRUE(s.List.IsBound());
    EXPECT_EQ(s.List.GetCount(), 0);
    s.Parse(R"({"Sample": {"List": []}})");
    EXPECT_EQ(s.List.GetCount(), 0);
}

TEST(JObject, ParseResults) {
    Sample s;
    EXPECT_EQ(s.Parse("not json"), -1);
    EXPECT_EQ(s.Parse(R"({"Other": {}})"), -1);
    EXPECT_EQ(s.Parse(nullptr), -1);
    EXPECT_FALSE(s.IsBound());

    // A record that knows only the plain configuration name.
    Camera_Param cam;
    // The look-up uses the record's own name, not the "Name" field of the reply, so a key with an
    // index suffix is not found.
    EXPECT_EQ(cam.Parse(R"({"Name": "Camera.Param.[0]", "Camera.Param.[0]": {"DncThr": 30}})"), -1);
    EXPECT_EQ(cam.Parse(R"({"Name": "Camera.Param", "Camera.Param": {"DncThr": 30}})"), 0);
    EXPECT_EQ(cam.DncThr.Value(), 30);

    // Unnamed: binds to the root, members to the root's keys.
    JObject root;
    JIntObj ret(&root, "Ret");
    EXPECT_EQ(root.Parse("[1"), -1);
    EXPECT_EQ(root.Parse(R"({"Ret": 100, "Other": 1})"), 0);
    EXPECT_EQ(ret.Value(), 100);
    EXPECT_EQ(std::string(root.ToString()), Print(R"({"Ret": 100, "Other": 1})"));
}

// The failed parse must drop the earlier binding as well; otherwise Count would still read 1 from
// the text before.
TEST(JObject, FailedReparseLeavesNothingBound) {
    Sample s;
    s.Parse(R"({"Sample": {"Count": 1, "List": [1, 2, 3]}})");
    EXPECT_EQ(s.Parse("{broken"), -1);
    EXPECT_FALSE(s.Count.IsBound());
    EXPECT_EQ(s.Count.Value(), 0);
    EXPECT_EQ(s.List.GetCount(), 0);
    s.Count.SetValue(3);  // no tree to write into
}

// Re-parsing gives what a fresh record parsed once from that text gives.
void ExpectSameAsFresh(Detect_MotionDetect& reused, const std::string& text) {
    Detect_MotionDetect fresh;
    fresh.Parse(text.c_str());
    reused.Parse(text.c_str());
    EXPECT_STREQ(reused.ToString(), fresh.ToString());
    EXPECT_EQ(reused.Region.GetCount(), fresh.Region.GetCount());
    auto& a = reused.mEventHandler.TimeSection;
    auto& b = fresh.mEventHandler.TimeSection;
    // Equal counts are asserted before the loops because GetAt gives null past the end. A fatal
    // failure leaves this helper, not the test that called it.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        ASSERT_EQ(a.GetAt(i)->GetCount(), b.GetAt(i)->GetCount());
        for (int j = 0; j < a.GetAt(i)->GetCount(); ++j)
            EXPECT_STREQ(a.GetAt(i)->GetAt(j)->Value(), b.GetAt(i)->GetAt(j)->Value());
    }
    EXPECT_EQ(reused.Level.Value(), fresh.Level.Value());
    EXPECT_EQ(reused.mEventHandler.RecordLatch.Value(), fresh.mEventHandler.RecordLatch.Value());
    EXPECT_EQ(reused.mEventHandler.IsBound(), fresh.mEventHandler.IsBound());
}

// Builds a reply whose sizes follow the arguments. MotionText(2, 3, true) gives Level 2, Region
// "0x1" and "0x2", and two TimeSection rows, the first holding "0-0", "0-1" and "0-2". The closing
// braces at the end belong to the record and to the reply around it.
std::string MotionText(int rows, int cols, bool handler) {
    std::string ts = "[";
    for (int i = 0; i < rows; ++i) {
        ts += i ? ",[" : "[";
        for (int j = 0; j < cols; ++j)
            ts += (j ? ",\"" : "\"") + std::to_string(i) + "-" + std::to_string(j) + "\"";
        ts += "]";
    }
    ts += "]";
    std::string region = "[";
    for (int i = 0; i < rows; ++i)
        region += std::string(i ? "," : "") + "\"0x" + std::to_string(i + 1) + "\"";
    region += "]";
    std::string body = R"({"Enable": true, "Level": )" + std::to_string(rows) + R"(, "Region": )" + region;
    if (handler) body += R"(, "EventHandler": {"RecordLatch": 30, "TimeSection": )" + ts + "}";
    return R"({"Name": "Detect.MotionDetect", "Detect.MotionDetect": )" + body + "}}";
}

// The same record shrinks, grows, loses its handler, becomes empty and grows again, so elements
// left over from an earlier binding would show up as a difference from a fresh record.
TEST(JObject, ReparseWithShorterAndLongerArrays) {
    Detect_MotionDetect rec;
    ExpectSameAsFresh(rec, MotionText(7, 6, true));
    // Keep pointers into the old binding alive in the test's view: they must
    // not be used; the new binding gives new elements.
    ExpectSameAsFresh(rec, MotionText(2, 3, true));
    ExpectSameAsFresh(rec, MotionText(9, 8, true));
    ExpectSameAsFresh(rec, MotionText(3, 1, false));  // handler gone: its arrays emptied
    EXPECT_EQ(rec.mEventHandler.TimeSection.GetCount(), 0);
    EXPECT_FALSE(rec.mEventHandler.RecordLatch.IsBound());
    ExpectSameAsFresh(rec, MotionText(0, 0, true));
    ExpectSameAsFresh(rec, MotionText(7, 6, true));
    // Writes through the last element of the newest binding; finding the text in the print proves
    // that the element points into the live tree.
    rec.mEventHandler.TimeSection.GetAt(6)->GetAt(5)->SetValue("changed");
    EXPECT_NE(std::string(rec.ToString()).find("changed"), std::string::npos);
}

TEST(JObject, ReparseOfTopLevelArrayRebindsElements) {
    JObjArray<StorageInfo> disks;
    // An array object starts without a name, so the key has to be set before the first parse.
    disks.SetName("StorageInfo");
    disks.Parse(R"({"StorageInfo": [{"PartNumber": 2, "Partition": [{"Status": 1}, {"Status": 2}]}]})");
    ASSERT_EQ(disks.GetCount(), 1);
    ASSERT_EQ(disks.GetAt(0)->Partition.GetCount(), 2);
    // Each element is bound anew: the first loses one of its two partitions, and the second and
    // third did not exist before.
    disks.Parse(R"({"StorageInfo": [{"Partition": [{"Status": 5}]}, {"Partition": []}, {"PartNumber": 1}]})");
    ASSERT_EQ(disks.GetCount(), 3);
    ASSERT_EQ(disks.GetAt(0)->Partition.GetCount(), 1);
    EXPECT_EQ(disks.GetAt(0)->Partition.GetAt(0)->Status.Value(), 5);
    EXPECT_EQ(disks.GetAt(1)->Partition.GetCount(), 0);
    EXPECT_EQ(disks.GetAt(2)->PartNumber.Value(), 1);
    disks.Parse(R"({"StorageInfo": []})");
    EXPECT_EQ(disks.GetCount(), 0);
    EXPECT_STREQ(disks.ToString(), "[]");
}

TEST(JObject, ReparseFromItsOwnText) {
    Sample s;
    s.Parse(R"({"Sample": {"Title": "a", "List": [1]}})");
    // This copies the printed text before the change, so parsing it brings "a" back and discards
    // "b".
    std::string envelope = std::string(R"({"Sample": )") + s.ToString() + "}";
    s.Title.SetValue("b");
    EXPECT_EQ(s.Parse(envelope.c_str()), 0);
    EXPECT_STREQ(s.Title.Value(), "a");

    JObject root;
    JStrObj title(&root, "Title");
    root.Parse(R"({"Title": "x"})");
    // The argument lies in a buffer that the parse is about to replace, so it must be read before
    // the old state is released.
    EXPECT_EQ(root.Parse(root.ToString()), 0);  // the text held by the object itself
    EXPECT_STREQ(title.Value(), "x");
    title.SetValue(title.Value());  // its own text
    EXPECT_STREQ(title.Value(), "x");
}

TEST(JObject, SetNameBeforeParse) {
    JObjArray<Simplify_Encode> enc;
    EXPECT_STREQ(enc.name.c_str(), "");
    // The dotted name is one key of the reply, not a path through nested objects.
    enc.SetName("Simplify.Encode");
    EXPECT_EQ(enc.Parse(R"({"Simplify.Encode": [{"MainFormat": {"Video": {"FPS": 25}}}]})"), 0);
    EXPECT_EQ(enc.GetAt(0)->MainFormat.Video.FPS.Value(), 25);
    // A missing record leaves the records nested in it unbound as well, so reading deeper still
    // gives defaults.
    EXPECT_FALSE(enc.GetAt(0)->ExtraFormat.IsBound());
    EXPECT_FALSE(enc.GetAt(0)->ExtraFormat.Video.IsBound());
    enc.SetName(nullptr);
    EXPECT_STREQ(enc.name.c_str(), "");
}

// Members keep a link to their parent and the parent to its members, so whichever dies first must
// undo the link. Without that, Parse would reach the deleted "A", or "B" would go on pointing into
// a freed tree.
TEST(JObject, MembersAndParentsDestroyedInEitherOrder) {
    auto parent = std::make_unique<JObject>(nullptr, "P");
    auto early = std::make_unique<JIntObj>(parent.get(), "A");
    auto late = std::make_unique<JIntObj>(parent.get(), "B");
    early.reset();
    EXPECT_EQ(parent->Parse(R"({"P": {"A": 1, "B": 2}})"), 0);
    EXPECT_EQ(late->Value(), 2);
    parent.reset();
    EXPECT_FALSE(late->IsBound());  // the tree went with its owner
    late.reset();
}

TEST(JObject, ClearUnbindsBeforeFreeingTheTree) {
    Sample s;
    s.Parse(R"({"Sample": {"Count": 4, "List": [1, 2]}})");
    // Members point into the tree, so they have to let go before it is freed. The reads afterwards
    // would touch freed memory if one of them still held its node.
    s.Clear();
    EXPECT_FALSE(s.IsBound());
    EXPECT_FALSE(s.Count.IsBound());
    EXPECT_EQ(s.Count.Value(), 0);
    EXPECT_EQ(s.List.GetCount(), 0);
}

TEST(JObject, ParseLogMasksPasswords) {
    UsersInfo users;
    testing::internal::CaptureStdout();
    // Parse writes the reply to standard output, so only this call is captured. Masking applies to
    // the logged text and must not reach the value that the record keeps.
    users.Parse(R"({"Name": "Users", "Users": {"Users": [{"Name": "admin", "Password": "tlJwpbo6"}]}})");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("tlJwpbo6"), std::string::npos) << log;
    EXPECT_STREQ(users.userList.GetAt(0)->Password.Value(), "tlJwpbo6");  // the record still has it
}

}  // namespace
