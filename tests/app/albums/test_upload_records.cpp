// What the my-uploads screens read from the account service's list replies:
// when a reply counts, the records of its "data" text, the local dates of
// update times (calendar year, whole seconds), counters and date texts as
// shown, and the address a video plays from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>

#include "app/albums/UploadCells.h"
#include "app/albums/myUploadViewController.h"
#include "app/shell/common/XValue.h"

namespace {

using platform::PValue;
using namespace cloud_media;

// Local time in a zone east of UTC for the test's length.
class InZone {
public:
    explicit InZone(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~InZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

PValue Record(const std::string& json) {
    return XValue::ToDictionary(json.c_str()).value_or(PValue());
}

TEST(UploadRecords, AReplyCountsOnlyWithSuccessAndItsDataTextMustHoldAnArray) {
    struct Case {
        const char* reply;
        int records;  // -1: the reply does not count
    };
    const Case cases[] = {
        {R"({"message":"success","data":"[{\"id\":1},{\"id\":2}]"})", 2},
        {R"({"message":"success","data":"[]"})", 0},
        {R"({"message":"success","data":"{\"id\":1}"})", 0},
        {R"({"message":"success","data":[{"id":1}]})", 0},
        {R"({"message":"success","data":"[{\"id\":1}"})", 0},
        {R"({"message":"success"})", 0},
        {R"({"message":"fail","data":"[{\"id\":1}]"})", -1},
        {R"({"data":"[{\"id\":1}]"})", -1},
        {R"(["success"])", -1},
        {"not json", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto got = ParseListReply(c.reply);
        if (c.records < 0) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->size(), static_cast<size_t>(c.records));
        }
    }
}

TEST(UploadRecords, DatesAreLocalCalendarDatesOfWholeSeconds) {
    InZone zone("Asia/Shanghai");  // UTC+8, no summer time
    struct Case {
        const char* record;
        const char* day;    // "yyyy-MM-dd"
        const char* month;  // "yyyy-MM"
        const char* plain;  // "yyyyMMdd"
    };
    const Case cases[] = {
        // 2018-12-31 08:00 local: the week-based year would say 2019.
        {R"({"updateTime":{"time":1546214400000}})", "2018-12-31", "2018-12", "20181231"},
        {R"({"updateTime":{"time":1546214400999.0}})", "2018-12-31", "2018-12", "20181231"},
        // 2018-12-31 23:59:59.999 local: the milliseconds never round up.
        {R"({"updateTime":{"time":1546271999999}})", "2018-12-31", "2018-12", "20181231"},
        {R"({"updateTime":{"time":"1546214400000"}})", "2018-12-31", "2018-12", "20181231"},
        {R"({"updateTime":{"time":0}})", "1970-01-01", "1970-01", "19700101"},
        {R"({"updateTime":{"time":-1}})", "", "", ""},
        {R"({"updateTime":{"time":"soon"}})", "", "", ""},
        {R"({"updateTime":{}})", "", "", ""},
        {R"({"updateTime":"2019-01-02"})", "", "", ""},
        {R"({})", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const int64_t ms = UpdateTimeMs(Record(c.record));
        EXPECT_EQ(LocalDate(ms, "%Y-%m-%d"), c.day);
        EXPECT_EQ(LocalDate(ms, "%Y-%m"), c.month);
        EXPECT_EQ(LocalDate(ms, "%Y%m%d"), c.plain);
    }
}

TEST(UploadRecords, CountersShowInFullAndDateTextsAreCutToTenCharacters) {
    const PValue r =
        Record(R"({"a":12345,"b":12345.0,"c":"007","d":2.5,"e":true,"f":null,"g":[1],"h":123456789012345})");
    const std::pair<const char*, const char*> cases[] = {
        {"a", "12345"}, {"b", "12345"},           {"c", "007"},    {"d", "2.5"}, {"e", "1"}, {"f", ""},
        {"g", ""},      {"h", "123456789012345"}, {"missing", ""},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(TextForm(XValue::GetObjValue(&r, key)), text) << key;
    EXPECT_EQ(FirstCharacters("2019-01-02 10:00:00", 10), "2019-01-02");
    EXPECT_EQ(FirstCharacters("2019-1-2", 10), "2019-1-2");
    EXPECT_EQ(
        FirstCharacters("\xe4\xba\x8c\xe3\x80\x87\xe4\xb8\x80\xe4\xb9\x9d\xe5\xb9\xb4\xe4\xb8\x80\xe6\x9c"
                        "\x88\xe4\xba\x8c\xe6\x97\xa5\xe5\x8d\x81\xe4\xb8\x80",
                        10),
        "\xe4\xba\x8c\xe3\x80\x87\xe4\xb8\x80\xe4\xb9\x9d\xe5\xb9\xb4\xe4\xb8\x80\xe6\x9c\x88\xe4\xba\x8c\xe6"
        "\x97\xa5\xe5\x8d\x81");
    EXPECT_EQ(DecodedText(Record(R"({"title":"a &lt;b&gt; &amp;amp; &#38; &#x4e2d;"})"), "title"),
              "a <b> &amp; & \xe4\xb8\xad");
    EXPECT_EQ(IdValue(nullptr), 0);
    const PValue ids = Record(R"({"n":42,"t":"43","r":44.9})");
    EXPECT_EQ(IdValue(XValue::GetObjValue(&ids, "n")), 42);
    EXPECT_EQ(IdValue(XValue::GetObjValue(&ids, "t")), 43);
    EXPECT_EQ(IdValue(XValue::GetObjValue(&ids, "r")), 44);
}

TEST(UploadRecords, AVideoAddressIsPercentEscapedAsUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h:8080/v/a.mp4?x=1&y=2#t", "http://h:8080/v/a.mp4?x=1&y=2#t"},
        {"http://h/v/my clip.mp4", "http://h/v/my%20clip.mp4"},
        {"http://h/v/\xe4\xb8\xad.mp4", "http://h/v/%E4%B8%AD.mp4"},
        {"http://h/v/100%.mp4", "http://h/v/100%25.mp4"},
        {"http://h/v/\"<x>\".mp4", "http://h/v/%22%3Cx%3E%22.mp4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EscapedVideoAddress(in), out) << in;
}

TEST(UploadRecords, APicturePathStaysOnItsServer) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"http://pic.example", "/photos/1.jpg", "http://pic.example/photos/1.jpg"},
        {"http://pic.example/", "photos/1.jpg", "http://pic.example/photos/1.jpg"},
        {"http://pic.example", ".other.example/1.jpg", ""},
        {"http://pic.example", "@other.example/1.jpg", ""},
        {"http://pic.example", ":8080/1.jpg", ""},
        {"http://pic.example", "", ""},
        {"", "/1.jpg", "/1.jpg"},
    };
    for (const auto& [base, path, address] : cases) EXPECT_EQ(PictureAddress(base, path), address) << path;
}

}  // namespace
