// What the my-uploads screens read from the account service's list replies:
// when a reply counts, the records of its "data" text, the local dates of
// update times (calendar year, whole seconds), counters and date texts as
// shown, and the address a video plays from; how a video tile lays out its
// counters and the pictures drawn beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>

#include "api_test_util.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/UploadCells.h"
#include "app/albums/myUploadViewController.h"
#include "app/shell/common/XValue.h"
#include "platform/Icons.h"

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

// A video tile of the list (half a 320-point screen less its margins): each counter is as wide as
// its number at the text measure (a 20-point box cut "12345"), beside its icon, none over another or
// past the tile; the likes and their heart lie on the cover, on a dark strip under their white.
TEST(UploadRecords, AVideoTileShowsItsCountersWholeBesideTheirIcons) {
    using platform::Rect;
    api_test::PlatformScope main;
    const double w = 320.0 / 2 - 15, h = 3 * 320.0 / 8;
    const char* cases[] = {
        R"({"praiseQuantity":7,"playQuantity":0,"reviewQuantity":3,"updateTime":"2019-01-06 10:00:00"})",
        R"({"praiseQuantity":12345,"playQuantity":12345,"reviewQuantity":12345,"updateTime":"2019-01-06"})",
        R"({"praiseQuantity":1234567,"playQuantity":99999,"reviewQuantity":100000,"updateTime":"2019-01-06"})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        VideoCollectionViewCell cell(Rect{0, 0, w, h});
        cell.refreshWithDictionary(Record(json));
        const VideoCellProbe probe(cell);
        const Rect cover = probe.Cover().Frame();
        auto within = [](const Rect& in, const Rect& r) {
            return r.x >= in.x - 0.01 && r.y >= in.y - 0.01 && r.x + r.width <= in.x + in.width + 0.01 &&
                   r.y + r.height <= in.y + in.height + 0.01;
        };
        const std::pair<const platform::ImageView*, const platform::Label*> counters[] = {
            {&probe.LikesIcon(), &probe.Likes()},
            {&probe.VisitsIcon(), &probe.Visits()},
            {&probe.CommentsIcon(), &probe.Comments()},
        };
        for (const auto& [icon, label] : counters) {
            SCOPED_TRACE(label->Text());
            const Rect i = icon->Frame(), l = label->Frame();
            EXPECT_GE(l.width, platform::TextWidth(label->Text(), label->GetFont()));
            EXPECT_GE(l.height, 1.2 * label->GetFont().size);
            EXPECT_TRUE(within({0, 0, w, h}, l) && within({0, 0, w, h}, i));
            // The icon just before its number, on its line.
            EXPECT_LE(i.x + i.width, l.x + 0.01);
            EXPECT_LE(l.x - (i.x + i.width), 3);
            EXPECT_NEAR(i.y + i.height / 2, l.y + l.height / 2, 1.5);
        }
        EXPECT_TRUE(within(cover, probe.Likes().Frame()) && within(cover, probe.LikesIcon().Frame()));
        const Rect shade = probe.LikesShade().Frame();
        EXPECT_TRUE(within(cover, shade) && within(shade, probe.Likes().Frame()));
        EXPECT_LT(probe.LikesShade().BackgroundColor().r, 0.3);
        EXPECT_GE(probe.LikesShade().BackgroundColor().a, 0.5);
        // The line under the title: date, plays, comments, one after another.
        const Rect row[] = {probe.Date().Frame(), probe.VisitsIcon().Frame(), probe.Visits().Frame(),
                            probe.CommentsIcon().Frame(), probe.Comments().Frame()};
        EXPECT_GE(row[0].width, platform::TextWidth(probe.Date().Text(), probe.Date().GetFont()));
        for (size_t k = 1; k < std::size(row); k++)
            EXPECT_LE(row[k - 1].x + row[k - 1].width, row[k].x + 0.01) << k;
    }
}

// The free-standing video tile (half a 320-point screen less 12 points): its counters as wide as
// their numbers at the text measure (its plays and comments once had 15-point boxes that squeezed
// "12345" to a smudge), each beside its icon, none over another or past the tile; the plays and the
// likes lie on the picture, on a dark strip under their white.
TEST(UploadRecords, AVideoTileShowsItsCountersWholeOverADarkStrip) {
    using platform::Rect;
    api_test::PlatformScope main;
    const char* cases[] = {
        R"({"praiseQuantity":7,"playQuantity":0,"reviewQuantity":3,"updateTime":"2019-01-06 10:00:00"})",
        R"({"praiseQuantity":12345,"playQuantity":12345,"reviewQuantity":12345,"updateTime":"2019-01-06"})",
        R"({"praiseQuantity":1234567,"playQuantity":7654321,"reviewQuantity":1000000,"updateTime":"2019-01-06"})",
    };
    auto within = [](const Rect& in, const Rect& r) {
        return r.x >= in.x - 0.01 && r.y >= in.y - 0.01 && r.x + r.width <= in.x + in.width + 0.01 &&
               r.y + r.height <= in.y + in.height + 0.01;
    };
    auto apart = [](const Rect& a, const Rect& b) {
        return a.x + a.width <= b.x + 0.01 || b.x + b.width <= a.x + 0.01 || a.y + a.height <= b.y + 0.01 ||
               b.y + b.height <= a.y + 0.01;
    };
    // A view's frame in the tile's points.
    auto inTile = [](const platform::View& tile, const platform::View& v) {
        Rect r = v.Frame();
        for (const platform::View* p = v.Superview(); p && p != &tile; p = p->Superview()) {
            r.x += p->Frame().x;
            r.y += p->Frame().y;
        }
        return r;
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        ShareVideoImageView tile;
        tile.refreshWithDictionary(Record(json));
        const VideoTileProbe probe(tile);
        const Rect box = tile.Bounds(), picture = probe.Picture().Frame();
        EXPECT_NEAR(box.width, 320.0 / 2 - 12, 0.01);
        const std::pair<const platform::ImageView*, const platform::Label*> counters[] = {
            {&probe.LikesIcon(), &probe.Likes()},
            {&probe.PlaysIcon(), &probe.Plays()},
            {&probe.CommentsIcon(), &probe.Comments()},
        };
        std::vector<Rect> taken = {inTile(tile, probe.Date())};
        EXPECT_GE(taken[0].width, platform::TextWidth(probe.Date().Text(), probe.Date().GetFont()));
        for (const auto& [icon, label] : counters) {
            SCOPED_TRACE(label->Text());
            const Rect i = inTile(tile, *icon), l = inTile(tile, *label);
            EXPECT_GE(l.width, platform::TextWidth(label->Text(), label->GetFont()));
            EXPECT_GE(l.height, 1.2 * label->GetFont().size);
            EXPECT_GE(i.width, 12);
            EXPECT_TRUE(within(box, l) && within(box, i));
            EXPECT_LE(i.x + i.width, l.x + 0.01);
            EXPECT_LE(l.x - (i.x + i.width), 3);
            EXPECT_NEAR(i.y + i.height / 2, l.y + l.height / 2, 1.5);
            for (const Rect& other : taken) EXPECT_TRUE(apart(other, i) && apart(other, l));
            taken.push_back(i);
            taken.push_back(l);
        }
        const Rect shade = inTile(tile, probe.Shade());
        EXPECT_TRUE(within(picture, shade));
        for (const platform::Label* l : {&probe.Likes(), &probe.Plays()}) {
            EXPECT_TRUE(within(shade, inTile(tile, *l)));
            EXPECT_GT(l->TextColor().r, 0.9);
        }
        EXPECT_LT(probe.Shade().BackgroundColor().r, 0.3);
        EXPECT_GE(probe.Shade().BackgroundColor().a, 0.5);
        // The title and the date under the picture.
        EXPECT_GE(probe.Title().Frame().y, picture.y + picture.height - 0.01);
        EXPECT_GE(probe.Date().Frame().y, probe.Title().Frame().y + probe.Title().Frame().height - 0.01);
    }
}

// The pictures beside an upload's counts (a video tile, a photo's detail) draw a heart for its likes,
// an eye for its views and a speech bubble for its comments: the table once drew the words of their
// names, a touchpad ("hand"), a padlock ("auth") and a letter ("msg").
TEST(UploadRecords, CountPicturesDrawAHeartAnEyeAndASpeechBubble) {
    api_test::PlatformScope main;
    VideoCollectionViewCell cell(platform::Rect{0, 0, 145, 120});
    const VideoCellProbe probe(cell);
    const std::pair<std::string, const char*> cases[] = {
        {probe.LikesIcon().Image(), "emblems/emblem-favorite"},
        {probe.VisitsIcon().Image(), "actions/view-reveal"},
        {probe.CommentsIcon().Image(), "status/user-available"},
        {"icon_hand", "emblems/emblem-favorite"},    // the photo's detail
        {"album_list_auth", "actions/view-reveal"},  // the photo's detail; an album's "visible to all"
        {"album_list_auth.png", "actions/view-reveal"},
        {"icon_hand.png", "emblems/emblem-favorite"},  // the photo editor
        {"icon_msg.png", "status/user-available"},
        {"icon_msg", "status/user-available"},
        {"selecteye.png", "actions/view-reveal"},
        {"icon_hand_white.png", "emblems/emblem-favorite"},
    };
    for (const auto& [name, icon] : cases) {
        const platform::IconChoice got = platform::ResolveIcon(name);
        EXPECT_TRUE(got.known) << name;
        EXPECT_EQ(got.icon, icon) << name;
    }
}

// The upload screen's tile that adds pictures draws a plus (the word "upload" in its name drew the
// upload's page with an arrow), and the mark beside a new album's empty name a warning (the word
// "album" drew a folder).
TEST(UploadRecords, AddAndWarningPicturesDrawAPlusAndAWarning) {
    const std::pair<const char*, const char*> cases[] = {
        {"upload_imglist_add.png", "actions/list-add"},
        {"Album01.png", "status/dialog-warning"},
    };
    for (const auto& [name, icon] : cases) EXPECT_EQ(platform::ResolveIcon(name).icon, icon) << name;
}

}  // namespace
