// The alarm record and the alarm-centre requests against the emulated alarm
// centre (tests/peers/alarmsrv).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <list>
#include <string>
#include <vector>

#include "AlarmSrv.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/AlarmCenter.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/Wait.h"

namespace {

// The fixture's code source below pairs this serial with kCode and gives an empty code for any
// other serial, so requests pass the emulated centre's check only with these two together.
const char kDev[] = "0123456789abcdef";
const char kCode[] = "pms-code-5a61c2";

// Owns the parsed tree from construction to destruction, so an object must not be copied: two
// owners would free the same tree. Text that does not parse leaves root null, which the lookups
// and cJSON_Delete accept.
struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    // Reads member a of the root, or member b inside a. A missing member and one that is not a
    // text both give "<absent>", so comparing with "0" also proves that the value was written as a
    // text and not as a number.
    std::string Str(const char* a, const char* b = nullptr) const {
        const cJSON* o = cJSON_GetObjectItemCaseSensitive(root, a);
        if (b) o = cJSON_GetObjectItemCaseSensitive(o, b);
        return cJSON_IsString(o) ? o->valuestring : "<absent>";
    }
    // Walks the children in the order they stand in the text, so comparing the result with a
    // vector checks the order of the keys as well as their presence. A missing object gives an
    // empty list.
    std::vector<std::string> Names(const char* a = nullptr) const {
        const cJSON* o = a ? cJSON_GetObjectItemCaseSensitive(root, a) : root;
        std::vector<std::string> out;
        for (const cJSON* c = o ? o->child : nullptr; c; c = c->next) out.push_back(c->string);
        return out;
    }
    cJSON* root;
};

// ---- the alarm record ----

struct SRecordCase {
    const char* name;
    const char* element;  // JSON of the alarm element
    // Expected part of AlarmEvent before the colon; picSize is the expected part after it.
    const char* event;
    const char* picSize;
    const char* extInfo;  // null: no "ExtInfo"
};

TEST(AlarmRecord, FieldsInOrderWithDefaultsAndTheEventSplit) {
    // The picture address in each record is built from these two settings, so they must be set
    // before the first MakeAlarmRecord call.
    DeploySettings().alarmPicHost = "pic.example";
    DeploySettings().alarmPicPort = 8082;
    // The cases pin the split at the colon and its limits. "VideoLoss:12 34" gives the event
    // "VideoLoss" and the size "12", since a blank ends the size. The 36-character event keeps its
    // first 29 characters, the 26 letters and "012", and a 40-digit size keeps 31. An event
    // without a size reads as "0".
    const SRecordCase cases[] = {
        {"name and size", R"({"AlarmID":"77","AlarmEvent":"MotionDetect:4096","AlarmMsg":"x"})",
         "MotionDetect", "4096", "x"},
        {"size ends at a blank", R"({"AlarmEvent":"VideoLoss:12 34"})", "VideoLoss", "12", nullptr},
        {"no colon", R"({"AlarmEvent":"LocalIO"})", "LocalIO", "0", nullptr},
        {"nothing after the colon", R"({"AlarmEvent":"LocalIO:"})", "LocalIO", "0", nullptr},
        {"leading colon", R"({"AlarmEvent":":55"})", "", "55", nullptr},
        {"long event cut to 29", R"({"AlarmEvent":"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"})",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "0", nullptr},
        {"long size cut to 31", R"({"AlarmEvent":"E:1234567890123456789012345678901234567890"})", "E",
         "1234567890123456789012345678901", nullptr},
        {"empty message: no ExtInfo", R"({"AlarmEvent":"E:1","AlarmMsg":""})", "E", "1", nullptr},
        {"all defaults", R"({})", "invalid event", "0", nullptr},
        {"not texts read as absent", R"({"AlarmEvent":5,"AlarmMsg":7})", "invalid event", "0", nullptr},
    };
    for (const SRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        cJSON* e = cJSON_Parse(c.element);
        ASSERT_NE(e, nullptr);
        const std::string text = MakeAlarmRecord(e, kCode, kDev);
        cJSON_Delete(e);
        Json r(text);
        ASSERT_NE(r.root, nullptr) << text;
        EXPECT_EQ(text.find('\n') != std::string::npos, true) << "formatted print";
        EXPECT_EQ(r.Names(), (std::vector<std::string>{"ID", "AlarmInfo", "picSize"}));
        // ExtInfo is expected last, and only when AlarmMsg is a text that is not empty; otherwise
        // the key is missing altogether rather than present with an empty value.
        std::vector<std::string> info = {"Channel", "Event", "StartTime", "Status", "Pic"};
        if (c.extInfo) info.push_back("ExtInfo");
        EXPECT_EQ(r.Names("AlarmInfo"), info);
        EXPECT_EQ(r.Str("AlarmInfo", "Event"), c.event);
        EXPECT_EQ(r.Str("picSize"), c.picSize);
        if (c.extInfo) {
            EXPECT_EQ(r.Str("AlarmInfo", "ExtInfo"), c.extInfo);
        }
        // The picture name is checked against the record's own ID, so the case with AlarmID "77"
        // must end in /77.jpg, and the cases without an AlarmID in /0.jpg.
        const std::string id = r.Str("ID");
        EXPECT_EQ(r.Str("AlarmInfo", "Pic"),
                  std::string("http://pic.example:8082/download/") + kCode + "/" + kDev + "/" + id + ".jpg");
    }
    // Defaults of the other keys.
    cJSON* e = cJSON_Parse("{}");
    Json r(MakeAlarmRecord(e, kCode, kDev));
    cJSON_Delete(e);
    EXPECT_EQ(r.Str("ID"), "0");
    EXPECT_EQ(r.Str("AlarmInfo", "Channel"), "00");
    EXPECT_EQ(r.Str("AlarmInfo", "StartTime"), "0000-00-00 00:00:00");
    EXPECT_EQ(r.Str("AlarmInfo", "Status"), "Start");
}

TEST(AlarmRecord, LogFormMasksTheAuthCode) {
    cJSON* e = cJSON_Parse(R"({"AlarmID":"9"})");
    const std::string masked = MaskAlarmRecord(MakeAlarmRecord(e, kCode, kDev));
    cJSON_Delete(e);
    // The code stands in the path of the picture address. The first check wants it gone from the
    // whole text, the second wants the rest of the address, serial and picture name, still
    // readable.
    EXPECT_EQ(masked.find(kCode), std::string::npos);
    EXPECT_NE(masked.find(std::string("/download/***/") + kDev + "/9.jpg"), std::string::npos);
}

// ---- requests ----

class AlarmCenter : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(2);
        srv.SetCodeSource(
            [](const std::string& s) { return s == kDev ? std::string(kCode) : std::string(); });
        ASSERT_TRUE(srv.Start());
    }
    // Any request the server refused fails the test, even if the client's result looked right. A
    // test that provokes a refusal clears checkRefusals first.
    void TearDown() override {
        if (checkRefusals)
            for (const std::string& e : srv.Errors()) ADD_FAILURE() << "refused: " << e;
        srv.Stop();
    }
    int Subscribe(SZString& out, const char* code = kCode) {
        return AS_AlarmSubscribe(srv.Host().c_str(), srv.CenterPort(), kDev, code, "tok-1", "IOS:com.x",
                                 "English", out);
    }
    int Unsubscribe(SZString& out) {
        return AS_AlarmUnSubscribe(srv.Host().c_str(), srv.CenterPort(), kDev, kCode, "tok-1", out);
    }
    int Query(int offset, int number, int* total, std::list<std::string>& list) {
        return AS_AlarmSearchInfo_Cloud(srv.Host().c_str(), srv.CenterPort(), kDev, kCode, offset, number,
                                        total, list);
    }
    alarmsrv::AlarmSrv srv;
    bool checkRefusals = true;
};

TEST_F(AlarmCenter, SubscribeAndUnsubscribeChangeTheServersList) {
    SZString out;
    ASSERT_EQ(Subscribe(out), 0);
    // On success the caller gets the complete reply; on a refusal the same parameter carries only
    // the refusal text, as the next test shows.
    EXPECT_NE(std::string(out.c_str()).find("\"ErrorNum\""), std::string::npos) << "the whole reply";
    EXPECT_EQ(srv.Subscribers(kDev), (std::set<std::string>{"tok-1"}));
    const alarmsrv::Entry e = srv.Log("subscribe").back();
    // The members are compared as an ordered list of pairs, so a change in their order fails here
    // just like a wrong value.
    EXPECT_EQ(e.members, (std::vector<std::pair<std::string, std::string>>{{"SerialNumber", kDev},
                                                                           {"AuthCode", kCode},
                                                                           {"AppToken", "tok-1"},
                                                                           {"AppType", "IOS:com.x"},
                                                                           {"AppLanguage", "English"}}));
    ASSERT_EQ(Unsubscribe(out), 0);
    EXPECT_TRUE(srv.Subscribers(kDev).empty());
}

TEST_F(AlarmCenter, RefusalsMapToTheirCodes) {
    struct SCase {
        const char* name;
        alarmsrv::Scripted script;
        int subscribe;
        int unsubscribe;
    };
    alarmsrv::Scripted refused404;
    refused404.errorNum = 404;
    alarmsrv::Scripted noNum;
    noNum.noErrorNum = true;
    alarmsrv::Scripted notJson;
    notJson.raw = true;
    notJson.body = "<html>busy</html>";
    alarmsrv::Scripted empty;
    empty.raw = true;
    empty.body = "";
    alarmsrv::Scripted huge;
    huge.errorNum = -300000;  // would make a positive, success-looking code
    // A refusal's code is the request's base minus ErrorNum: -221000 - 404 = -221404 for
    // subscribing, -222000 - 404 = -222404 for unsubscribing. With -300000 the sum would be
    // -221000 + 300000 = 79000, so an out-of-range number must give the bare base. A reply without
    // a usable ErrorNum has bases of its own, and an empty one counts as no connection.
    const SCase cases[] = {
        {"ErrorNum 404", refused404, -221404, -222404},
        {"ErrorNum far out of range", huge, -221000, -222000},
        {"no ErrorNum", noNum, -121000, -122000},
        {"not JSON", notJson, -121000, -122000},
        {"no content", empty, EE_NO_CONNECT, EE_NO_CONNECT},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SZString out("<untouched>");
        srv.ScriptCenter(c.script);
        EXPECT_EQ(Subscribe(out), c.subscribe);
        srv.ScriptCenter(c.script);
        EXPECT_EQ(Unsubscribe(out), c.unsubscribe);
    }
    // The refusal text reaches the caller.
    SZString out;
    srv.ScriptCenter(refused404);
    Subscribe(out);
    EXPECT_STREQ(out.c_str(), "refused");
}

TEST_F(AlarmCenter, QueryTurnsAPageIntoRecordsAndSendsNumbersAsTexts) {
    for (int i = 0; i < 5; ++i) {
        alarmsrv::Alarm a;
        a.id = std::to_string(100 + i);
        a.event = "MotionDetect:" + std::to_string(1000 + i);
        a.msg = i == 2 ? "door" : "";
        srv.AddAlarm(kDev, a);
    }
    // The old entry and the -1 show that a successful query replaces the list's contents and
    // writes the total.
    std::list<std::string> list{"old"};
    int total = -1;
    ASSERT_EQ(Query(1, 3, &total, list), 0);
    // The total counts all five stored alarms, not the three on the page. Offset 1 skips alarm
    // 100, so the page holds 101 to 103.
    EXPECT_EQ(total, 5);
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> ids;
    for (const std::string& t : list) ids.push_back(Json(t).Str("ID"));
    EXPECT_EQ(ids, (std::vector<std::string>{"101", "102", "103"}));
    EXPECT_EQ(Json(list.front()).Str("picSize"), "1001");
    // Only the alarm made with i == 2, ID 102, has a message, and it is second on this page.
    EXPECT_EQ(Json(*std::next(list.begin())).Str("AlarmInfo", "ExtInfo"), "door");
    const alarmsrv::Entry e = srv.Log("query").back();
    EXPECT_EQ(e.members[2], (std::pair<std::string, std::string>{"AlarmOffset", "1"}));
    EXPECT_EQ(e.members[3], (std::pair<std::string, std::string>{"AlarmNumber", "3"}));
}

TEST_F(AlarmCenter, AFailedQueryLeavesTheListAndTotal) {
    alarmsrv::Scripted refused;
    refused.errorNum = 500;
    srv.ScriptCenter(refused);
    std::list<std::string> list{"kept"};
    int total = 42;
    // Queries share the base of unsubscribing: -222000 - 500 = -222500.
    EXPECT_EQ(Query(0, 10, &total, list), -222500);
    EXPECT_EQ(list, std::list<std::string>{"kept"});
    EXPECT_EQ(total, 42);
    // 200 without a body: success, an empty list, the total untouched.
    alarmsrv::Scripted bare;
    bare.raw = true;
    bare.body = R"({"AlarmCenter":{"Header":{"ErrorNum":200}}})";
    srv.ScriptCenter(bare);
    EXPECT_EQ(Query(0, 10, &total, list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(total, 42);
    // No server at all.
    srv.Stop();
    // The successful query above emptied the list, so it is filled again to show that a failed
    // connection leaves it alone. The server is already stopped here, and TearDown stops it once
    // more.
    list = {"kept"};
    EXPECT_EQ(Query(0, 10, &total, list), EE_NO_CONNECT);
    EXPECT_EQ(list, std::list<std::string>{"kept"});
}

// The subscription's 8000 ms: an answer 7.5 s after the request arrives, one
// after 8.1 s is a receive failure. The answers are held and let go at those
// SDK times with the clock slowed from there, so that a busy machine's delays
// in reading them do not move them across the time-out; the 500 ms before it
// leave room for the test's own delay in seeing the request come.
TEST_F(AlarmCenter, AnswerJustInsideAndJustOutsideTheTimeOut) {
    const struct {
        int atMs;
        int result;
    } cases[] = {{7500, 0}, {8100, EE_RECV}};
    // WaitRequests is given a running count over the whole test, 1 in the first round and 2 in the
    // second, so the second round cannot be satisfied by the first round's request.
    size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atMs);
        alarmsrv::Scripted held;
        held.hold = true;
        srv.ScriptCenter(held);
        // Subscribing blocks until the held answer is released or the time-out passes, so it runs
        // on a thread of its own while this one controls the clock and the release.
        auto result = std::async(std::launch::async, [this] {
            SZString out;
            return Subscribe(out);
        });
        // The moment of release is counted from here, so the request must have reached the server
        // first.
        ASSERT_TRUE(srv.WaitRequests("subscribe", ++asked));
        {
            support::SlowedAt at(XClock::NowMs() + static_cast<uint64_t>(c.atMs));
            ASSERT_TRUE(at.Reached());
            srv.Release();
            // The result is awaited inside this block so that the slowed clock still applies while
            // the client reads the answer. The 60 seconds are real time, not SDK time.
            ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        }
        EXPECT_EQ(result.get(), c.result);
    }
}

TEST_F(AlarmCenter, AWrongCodeIsRefusedByTheServer) {
    // The refusal is intended, so TearDown must not report it. The server answers with 400, giving
    // -221000 - 400 = -221400, and must have recorded exactly this one error.
    checkRefusals = false;
    SZString out;
    EXPECT_EQ(Subscribe(out, "wrong"), -221400);
    ASSERT_EQ(srv.Errors().size(), 1u);
}

}  // namespace
