// The sports camera's picture gallery and viewer with the real SDK against
// devemu's picture store: a folder of ffmpeg-made JPEGs under camera-style
// names, burst "[B]" folders among them. The store's request log and its
// files are the oracle: the query chain, the pages of a day, the group
// pages, deletion on the camera, thumbnails and saved pictures compared
// byte for byte. Also the rules without screens (texts, names).
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "../ViewTree.h"
#include "PictureDeviceFixture.h"
#include "PictureStore.h"
#include "api_test_util.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/sports/pictures/PicturesProbe.h"
#include "app/sports/pictures/SportPictureRules.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/SocialShare.h"
#include "platform/Storage.h"
#include "support/screen_kit.h"

// Drives the gallery and the viewer through simulated taps and checks the result from three sides:
// what the screens hold, what the emulated camera was asked, and what lies on disk. The fixture
// writes pictures into a folder that the emulator serves, a test opens a year, and waiting on the
// progress HUD, an alert or a file lets the asynchronous answers arrive before anything is
// compared. Two tests feed result messages straight into a screen instead, to reach late or failed
// answers. The rules and the picture row are tested without the fixture. The screen, the store and
// the request log are shared through the fixture, so a camera path returned by a helper is the key
// for all later lookups.
BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using namespace picture_test;
namespace fs = std::filesystem;
namespace R = SportPictureRules;

namespace {

// Camera-style paths: "/DCIM/01/2016-05-09/001/08.05.03_1.jpg"; the date
// lies at 9 and the clock at 24 of the local name ("/" as "~").
std::string CameraDir(const std::string& date) {
    // There is no leading slash, because the result is joined to the store's folder in Put, which
    // adds the slash when it returns the camera's form of the path.
    return "DCIM/01/" + date + "/001";
}

std::string Clock(int seconds) {
    char b[16];
    // Plain division splits the seconds of the day: 29103 gives 8 hours, 5 minutes and 3 seconds,
    // so "08.05.03". The fields are padded to two digits, which keeps the clock at its fixed place
    // in the name.
    snprintf(b, sizeof b, "%02d.%02d.%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return b;
}

// A request's JSON member, as text ("" when missing).
std::string Member(const std::string& body, const char* object, const char* key) {
    // A body that does not parse gives a null root. cJSON's lookups and type checks accept null,
    // so such a body falls through to the empty text and needs no branch of its own.
    cJSON* root = cJSON_Parse(body.c_str());
    const cJSON* o = object ? cJSON_GetObjectItemCaseSensitive(root, object) : root;
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    // The text is copied into a string here because valuestring belongs to the tree that is
    // deleted next. Numbers go through valueint, so a month sent as 0 compares as "0".
    std::string out = cJSON_IsString(v)   ? v->valuestring
                      : cJSON_IsNumber(v) ? std::to_string(v->valueint)
                                          : "";
    cJSON_Delete(root);
    return out;
}

// Fixture with an emulated camera, a picture store on disk and a window with an empty root
// controller, on which the gallery is presented. Tests write files first and call OpenYear after,
// since the screen lists what the store holds when it asks. ASSERT macros inside the helpers leave
// the helper and not the test, so a test that depends on their result has to check it again.
class PicturesTest : public PictureDeviceTest {
protected:
    void SetUp() override {
        PictureDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the code below would go on with a device that was not set up.
        if (HasFatalFailure()) return;
        storeDir = dir.File("store");
        fs::create_directories(storeDir);
        store = std::make_unique<devemu::PictureStore>(*emu, *media, storeDir);
        shared.pushSerial = kAddr;
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        for (int i = 1; i <= 3; i++) {
            // Three different pictures (testsrc's frames differ).
            const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=1 -frames:v 3 '" +
                                    dir.File("frame%d.jpg") + "'";
            // One ffmpeg run writes all three frames through the "%d" pattern, so the command is
            // run in the first pass and the later passes just read frame2.jpg and frame3.jpg.
            if (i == 1) {
                ASSERT_EQ(std::system(cmd.c_str()), 0);
            }
            jpegs.push_back(support::ReadFile(dir.File("frame" + std::to_string(i) + ".jpg")));
            ASSERT_FALSE(jpegs.back().empty());
        }
        // The hook is static and outlives a test, so it is cleared here and again in TearDown.
        // Otherwise a lambda left by one test would be called in the next with references to dead
        // locals.
        SportCaptureViewController::GroupScreen() = nullptr;
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        // The test's own reference goes first, then the root dismisses what it presents. The clock
        // is moved past the transition time and the loop drained, so that the dismissal has run
        // its course before the window, the root and the base fixture are taken down.
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        SportCaptureViewController::GroupScreen() = nullptr;
        window.reset();
        root.reset();
        PictureDeviceTest::TearDown();
    }

    // A picture of the store; returns its camera path.
    std::string Put(const std::string& rel, int jpeg = 0) {
        // The path must stay relative: joining an absolute path with the filesystem operator would
        // discard the store's folder and write outside it.
        const fs::path p = fs::path(storeDir) / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete before the camera can be asked for it. The picture number
        // wraps around: with three JPEGs, number 6 gives the first again.
        std::ofstream(p, std::ios::binary) << jpegs[static_cast<size_t>(jpeg) % jpegs.size()];
        return "/" + rel;
    }
    std::string Picture(const std::string& date, int second, int n, int jpeg = 0) {
        // For example, date 2016-05-09, second 29103 and number 1 give
        // "/DCIM/01/2016-05-09/001/08.05.03_1.jpg".
        return Put(CameraDir(date) + "/" + Clock(second) + "_" + std::to_string(n) + ".jpg", jpeg);
    }
    // A burst group of |count| pictures one second apart from |second|.
    std::string Burst(const std::string& date, int second, int n, int count) {
        // The group is a folder whose name ends in "[B]". Its pictures lie inside with clocks of
        // their own, so picture i is found at second + i and has i as its number. The returned
        // path is the folder's, which is also the name under which the gallery lists the group.
        const std::string folder = CameraDir(date) + "/" + Clock(second) + "_" + std::to_string(n) + "[B]";
        fs::create_directories(fs::path(storeDir) / folder);
        for (int i = 0; i < count; i++)
            Put(folder + "/" + Clock(second + i) + "_" + std::to_string(i) + ".jpg", i);
        return "/" + folder;
    }

    // The gallery opened (its first query, for the current year, is answered
    // first), then the year tapped on the strip; waits for the chain's end.
    void OpenYear(int year) {
        screen = std::make_shared<SportCaptureViewController>();
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.RunUntilIdle();
        // An alert ends the wait too. Both the alert and the HUD are cleared afterwards, so that
        // the wait in ChooseYear sees just what the chosen year brings.
        ASSERT_TRUE(main.RunUntil([&] { return !ProgressHud::Shared().IsVisible() || TopAlert(); }));
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        ChooseYear(year);
    }
    void ChooseYear(int year) {
        // The strip's items count up from kFirstYear, so the item is the distance from that year,
        // and an earlier year would give a negative index.
        ASSERT_TRUE(screen_kit::SelectItem(*screen, Probe().YearStrip(),
                                           {0, year - SportCaptureViewController::kFirstYear}));
        ASSERT_TRUE(main.RunUntil([&] { return !ProgressHud::Shared().IsVisible() || TopAlert(); }, 30000));
    }
    // The probe is built anew from the current screen for each call, so OpenYear must have run
    // before it or any helper that uses it.
    SportCaptureProbe Probe() const { return SportCaptureProbe(*screen); }
    // A tap on the grid's item |p|.
    void TapItem(IndexPath p) {
        ASSERT_TRUE(Probe().Grid());
        ASSERT_TRUE(screen_kit::SelectItem(*screen, *Probe().Grid(), p));
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (auto& d : Probe().Days()) out.push_back(d->fileTime);
        return out;
    }
    std::vector<std::string> Bodies(int msgId) const {
        std::vector<std::string> out;
        // The log covers the whole test and keeps the order of arrival, including the query made
        // when the gallery opened. Callers therefore take the last entry, or compare sizes before
        // and after a step.
        for (auto& r : emu->Requests())
            if (r.packet.msgId == msgId) out.push_back(r.packet.Text());
        return out;
    }
    std::shared_ptr<const RecordInfo> Find(const std::string& cameraPath) const {
        // The match is on the camera's full path, so a burst is found by its folder and not by a
        // picture inside it. Null means that the gallery does not list it, which is how the
        // deletion test tells that an entry is gone.
        for (auto& d : Probe().Days())
            for (auto& r : d->dataArray)
                if (r->fileName == cameraPath) return r;
        return nullptr;
    }
    // The grid's place of a picture; {-1, -1} when it is not there.
    IndexPath At(const std::string& cameraPath) const {
        const auto& days = Probe().Days();
        for (size_t d = 0; d < days.size(); d++)
            for (size_t i = 0; i < days[d]->dataArray.size(); i++)
                if (days[d]->dataArray[i]->fileName == cameraPath)
                    return {static_cast<int>(d), static_cast<int>(i)};
        return {-1, -1};
    }
    std::string Thumb(const std::string& cameraPath) const {
        // The optional is dereferenced unchecked, so the path must be one that has a local name;
        // an empty path or ".." has none.
        return *R::ThumbnailPath(Sandbox::Current().Documents() + "/SportCaptureImage", cameraPath);
    }
    std::string Local(const std::string& cameraPath) const { return store->LocalPath(cameraPath); }

    std::string storeDir;
    std::unique_ptr<devemu::PictureStore> store;
    std::vector<std::string> jpegs;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<SportCaptureViewController> screen;
};

// ---- rules ----

TEST(SportPictureRules, NamesKindsAndTexts) {
    struct {
        std::string name;
        int kind;
    } kinds[] = {
        {"/a/PIC[K].jpg", 1}, {"/a/BUR[B]", 2}, {"/a/TL[L]", 3}, {"/a/P[B][K].jpg", 1}, {"/a/p.jpg", 0}};
    for (auto& k : kinds) EXPECT_EQ(R::CaptureTypeOfName(k.name), k.kind) << k.name;

    struct {
        std::string camera;
        std::optional<std::string> local;
    } names[] = {{"/DCIM/a.jpg", "~DCIM~a.jpg"},
                 {"", std::nullopt},
                 {".", std::nullopt},
                 {"..", std::nullopt},
                 {"/", "~"}};
    for (auto& n : names) EXPECT_EQ(R::LocalNameOf(n.camera), n.local) << n.camera;
    EXPECT_EQ(R::ThumbnailPath("/t", "/D/a.jpg"), "/t/~D~a.jpgPress.jpg");

    // The first name is long enough to hold a date at 9 and a clock at 24, so the saved name is
    // built from them, with the clock's dots turned into underscores. "~DCIM~short.jpg" ends
    // before either place, so the last part of the path is kept as it is.
    struct {
        std::string file;
        std::optional<std::string> saved;
    } saves[] = {{"/x/~DCIM~01~2016-05-09~001~08.05.03_1.jpg", "2016-05-09 08_05_03 38.jpg"},
                 {"/DCIM/short.jpg", "short.jpg"},
                 {"/DCIM/..", std::nullopt}};
    for (auto& s : saves) EXPECT_EQ(R::SavedNameOf(s.file), s.saved) << s.file;

    char field[108];
    memset(field, 'a', sizeof field);  // no NUL anywhere
    // With no NUL in the 108 bytes the reader must stop by itself. It gives 107 characters, so the
    // last byte of the field is never taken as part of the name.
    EXPECT_EQ(R::FieldName(field), std::string(107, 'a'));

    // Ordinary names give the bytes of the literal entry; others still parse back.
    EXPECT_EQ(R::RemoveEntryJson("/D/a.jpg", 0, 1), "{\"StrmType\":0,\"IsDir\":1,\"FileName\":\"/D/a.jpg\"}");
    // Names with a quote or a backslash would end the JSON string early if pasted in raw, and the
    // second one could even pass for a further member. Parsing the text back has to give one entry
    // with the same name.
    for (std::string odd : {"/D/a\"b.jpg", "/D/a\\\",\"x.jpg"}) {
        const std::string all = R::RemoveJson({R::RemoveEntryJson(odd, 0, 0)});
        cJSON* root = cJSON_Parse(all.c_str());
        const cJSON* list = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(root, "OPRemoveFile"), "FileNameList");
        ASSERT_EQ(cJSON_GetArraySize(list), 1) << all;
        EXPECT_EQ(std::string(
                      cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(list, 0), "FileName")->valuestring),
                  odd);
        cJSON_Delete(root);
        // In the entry's layout 35 characters come before the quoted name, so the rest is the
        // escaped name and the closing brace. Finding it in the picture request shows that both
        // builders escape a name alike.
        EXPECT_NE(R::CompressPicJson(odd).find(R::RemoveEntryJson(odd, 0, 0).substr(35)), std::string::npos);
    }

    // Dates: a day's count unpadded, a group's with two-digit month and day.
    EXPECT_NE(R::DayCountJson(2016, 5, 9).find("\"2016-5-9 00:00:00\""), std::string::npos);
    RecordInfo g;
    g.fileName = "/D/B[B]";
    g.timeBegin = {2016, 5, 9, 0, 8, 5, 3, 0};
    g.timeEnd = g.timeBegin;
    // The group's date is padded but its clock is not, so hour 8, minute 5 and second 3 give
    // "8:5:3". The end of the group query is the last second of the same day.
    EXPECT_EQ(Member(R::GroupCountJson(g), "SearchFileNum", "BeginTime"), "2016-05-09 8:5:3");
    EXPECT_EQ(Member(R::GroupQueryJson(g, g.timeBegin), "OPFileQuery", "EndTime"), "2016-05-09 23:59:59");

    // Mask[4] bits 0 and 30: 31 May, then 1 May.
    PValue masks(PValue::Array{0, 0, 0, 0, int64_t(1) | (int64_t(1) << 30), 0, 0, 0, 0, 0, 0, 0});
    // The index in the mask list is the month less one and the bit is the day less one: index 4,
    // bit 30 is 31 May. The days come out newest first, the order in which the gallery lists them,
    // and 5 * 100 + 31 gives the 531 compared below.
    auto days = R::DaysOfMasks(&masks);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].month * 100 + days[0].day, 531);
    EXPECT_EQ(days[1].month * 100 + days[1].day, 501);
}

// ---- the chain ----

TEST_F(PicturesTest, CalendarDaysCountsAndListsNewestDayFirst) {
    const std::string a = Picture("2016-05-01", 8 * 3600, 1);
    const std::string b = Picture("2016-05-31", 9 * 3600, 2);
    const std::string c = Picture("2016-05-31", 10 * 3600, 3);
    Picture("2015-05-31", 10 * 3600, 4);  // another year
    OpenYear(2016);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"2016-05-31", "2016-05-01"}));
    const CaptureCollectionView* grid = Probe().Grid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->NumberOfSections(), 2);
    EXPECT_EQ(grid->NumberOfItems(0), 2);
    EXPECT_EQ(grid->NumberOfItems(1), 1);
    // Four to a row: (W - 8) / 4 wide, 2 points in from the left.
    const Rect r0 = grid->RectForItem({0, 0});
    EXPECT_DOUBLE_EQ(r0.width, (kScreenWidth - 8) / 4);
    EXPECT_DOUBLE_EQ(r0.x, 2);
    EXPECT_EQ(Find(c)->capType, 0);

    auto calendars = Bodies(R::kCalendarCmd);
    ASSERT_FALSE(calendars.empty());
    // The last calendar request is the one for the tapped year, since opening the gallery had
    // already asked for the current one. Month 0 goes with a single request that brings days of
    // the whole year.
    EXPECT_EQ(Member(calendars.back(), "OPSCalendar", "Year"), "2016");
    EXPECT_EQ(Member(calendars.back(), "OPSCalendar", "Month"), "0");
    auto counts = Bodies(R::kDayCountCmd);
    // One count for each day found in 2016, newest first. The picture of 2015 adds none, and
    // neither does the query made on opening, whose year has no pictures in the store.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(Member(counts[0], "SearchFileNum", "BeginTime"), "2016-5-31 00:00:00");
    EXPECT_EQ(Member(counts[1], "SearchFileNum", "EndTime"), "2016-5-1 23:59:59");
    (void)a;
    (void)b;
}

// Messages carry the sequence number of the chain that asked for them. The year is tapped twice to
// get an outdated number, then answers bearing it are handed to the screen, which must leave its
// days, its cursor and the request log untouched.
TEST_F(PicturesTest, ANewQueryDropsTheAnswersOfTheChainBeforeIt) {
    const std::string only = Picture("2015-03-02", 8 * 3600, 9);
    OpenYear(2015);
    const int stale = Probe().ChainSeq();
    ChooseYear(2015);  // a pull or a year tap: a new chain
    ASSERT_NE(Probe().ChainSeq(), stale);
    auto asked = [&] {
        return Bodies(R::kCalendarCmd).size() + Bodies(R::kDayCountCmd).size() +
               Bodies(DEVPTL_FILE_QUERY_REQ).size();
    };
    const size_t requests = asked();
    // Late answers of the earlier chain: a calendar, a day count, a page.
    struct {
        int id;
        const char* name;
        const char* json;
    } late[] = {
        {5131, "OPSCalendar", R"({"Name":"OPSCalendar","Ret":100,"OPSCalendar":{"Mask":[0,0,0,0,7]}})"},
        {5131, "SearchFileNum", R"({"Name":"SearchFileNum","Ret":100,"SearchFileNum":{"FileNum":7}})"},
        {5101, "", nullptr}};
    for (auto& k : late) {
        // The first two answers share the id 5131 and differ by the name in szStr. Had they been
        // taken, the mask 7 at index 4 would add 1, 2 and 3 May, and the count would turn the
        // day's fileNumber from 1 into 7. The third is a page without data.
        SWndMsg m{};
        m.sender = -1;
        m.id = k.id;
        m.param1 = 1;
        m.szStr = k.name;
        m.pObject = k.json;
        m.seq = stale;
        screen->OnKivSDKResult(&m);
    }
    main.RunUntilIdle();
    EXPECT_EQ(Titles(), std::vector<std::string>{"2015-03-02"});
    const CaptureObject& day = *Probe().Days()[0];
    ASSERT_EQ(day.dataArray.size(), 1u);
    EXPECT_EQ(day.dataArray[0]->fileName, only);
    EXPECT_EQ(day.fileNumber, 1);
    EXPECT_EQ(Probe().DayCursor(), 0u);
    EXPECT_EQ(asked(), requests);  // nothing asked on their account
}

// The pictures lie one second apart, so a page boundary falls between two clocks. A page's end is
// inclusive, which makes the next page repeat the last picture received; comparing the list's size
// with the set of names shows that the repeat is not listed twice.
TEST_F(PicturesTest, ADayOf450PicturesComesInThreePages) {
    for (int k = 0; k < 450; k++) Picture("2016-05-09", 8 * 3600 + k, k);
    OpenYear(2016);
    ASSERT_EQ(Probe().Days().size(), 1u);
    const auto& list = Probe().Days()[0]->dataArray;
    ASSERT_EQ(list.size(), 450u);
    std::set<std::string> names;
    for (auto& r : list) names.insert(r->fileName);
    EXPECT_EQ(names.size(), 450u);
    // The screen's pages: each ends at the begin clock of the last picture received.
    std::vector<std::string> ends;
    // NormalTime brings both times to the padded form, so the comparison does not depend on how
    // the request writes them. Requests that begin at another time are left out.
    for (auto& b : Bodies(DEVPTL_FILE_QUERY_REQ))
        if (devemu::PictureStore::NormalTime(Member(b, "OPFileQuery", "BeginTime")) == "2016-05-09 00:00:00")
            ends.push_back(devemu::PictureStore::NormalTime(Member(b, "OPFileQuery", "EndTime")));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0], "2016-05-09 23:59:59");
    auto timeOf = [](const RecordInfo& r) {
        char b[32];
        snprintf(b, sizeof b, "2016-05-09 %02d:%02d:%02d", r.timeBegin.hour, r.timeBegin.minute,
                 r.timeBegin.second);
        return std::string(b);
    };
    // The first page fills items 0 to 199. The second ends at the clock of item 199, brings that
    // picture again and 199 new ones, up to item 398. The third starts from item 398 and brings
    // the remaining 51, which makes 200 + 199 + 51 = 450.
    EXPECT_EQ(ends[1], timeOf(*list[199]));
    EXPECT_EQ(ends[2], timeOf(*list[398]));
}

TEST_F(PicturesTest, BurstGroupIsQueriedInPagesNewestPageFirst) {
    const std::string burst = Burst("2016-05-09", 8 * 3600 + 6 * 60, 7, 5);
    store->SetGroupPageSize(2);
    std::vector<std::string> got;
    int kind = 0;
    // The hook stands in for the burst screen: it notes the names and the kind it is given and
    // returns an empty controller, so the test sees what the gallery hands over.
    SportCaptureViewController::GroupScreen() = [&](std::vector<std::shared_ptr<RecordInfo>> pics, int,
                                                    int type) {
        for (auto& p : pics) got.push_back(p->fileName.substr(p->fileName.rfind('/') + 1));
        kind = type;
        return std::make_shared<ViewController>();
    };
    OpenYear(2016);
    auto group = Find(burst);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->capType, 2);
    TapItem({0, 0});
    ASSERT_TRUE(main.RunUntil([&] { return !got.empty() || TopAlert(); }));
    EXPECT_EQ(kind, 2);
    auto name = [](int i) { return Clock(8 * 3600 + 6 * 60 + i) + "_" + std::to_string(i) + ".jpg"; };
    // With two pictures to a page the queries begin at the clocks of 0, 1, 2 and 3 and bring 0 and
    // 1, then 1 and 2, 2 and 3, 3 and 4. What is new in a page goes before what is there: 0 1,
    // then 2 0 1, then 3 2 0 1, then 4 3 2 0 1. That is why 0 comes before 1 at the end and why
    // four pages are needed for five pictures.
    EXPECT_EQ(got, (std::vector<std::string>{name(4), name(3), name(2), name(0), name(1)}));
    auto count = Bodies(R::kGroupCountCmd);
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(Member(count[0], "SearchFileNum", "SearchPath"), burst);
    EXPECT_EQ(Member(count[0], "SearchFileNum", "BeginTime"), "2016-05-09 8:6:0");
    auto pages = Bodies(R::kGroupQueryCmd);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(Member(pages[1], "OPFileQuery", "BeginTime"), "2016-05-09 8:6:1");
}

// ---- deletion ----

TEST_F(PicturesTest, DeleteRemovesFromCameraGridAndThumbnails) {
    struct Case {
        const char* what;
        int ret;  // scripted device answer; 0 none
    } cases[] = {{"accepted", 0}, {"refused", 103}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both rounds use the same names, so the store is emptied and filled again; the first
        // round has deleted three of its entries.
        fs::remove_all(storeDir);
        const std::string p1 = Picture("2016-05-09", 30000, 1, 0);
        const std::string p2 = Picture("2016-05-09", 30100, 2, 1);
        const std::string keep = Picture("2016-05-09", 30200, 3, 2);
        const std::string burst = Burst("2016-05-09", 30300, 4, 3);
        const std::string alone = Picture("2016-05-10", 30000, 5);
        if (k.ret)
            emu->SetRet(R::kRemoveCmd, k.ret);
        else
            emu->ClearRet(R::kRemoveCmd);
        OpenYear(2016);
        ASSERT_EQ(Titles(), (std::vector<std::string>{"2016-05-10", "2016-05-09"}));
        // Thumbnails of the cells in sight.
        ASSERT_TRUE(main.RunUntil([&] { return fs::exists(Thumb(alone)) && fs::exists(Thumb(p2)); }, 30000));
        screen->btnEditClicked();
        ASSERT_EQ(Probe().State(), 1);
        // In the select state a tap marks a picture or a group.
        for (const std::string& n : {p2, burst, alone}) {
            // The place is looked up again for each name, and a section of -1 stops the test
            // before a tap on an item that does not exist.
            const IndexPath at = At(n);
            ASSERT_GE(at.section, 0) << n;
            TapItem(at);
            ASSERT_TRUE(Find(n)->ifSelected) << n;
        }
        // The store keeps the removal requests of both rounds, so the number before the press is
        // needed to show that one press sends exactly one request for all three marks.
        const size_t before = store->RemoveRequests().size();
        ASSERT_TRUE(Probe().EditBar());
        ASSERT_TRUE(view_tree::FindText(*screen->GetView(), GUI::GUI_TS("Delete")));
        view_tree::Press(view_tree::FindText(*screen->GetView(), GUI::GUI_TS("Delete")));
        ASSERT_TRUE(main.RunUntil(
            [&] {
                // The HUD either goes away or changes from progress to a message. Waiting for it
                // to vanish alone would miss the second outcome.
                return !ProgressHud::Shared().IsVisible() ||
                       ProgressHud::Shared().GetKind() != HudKind::Progress;
            },
            30000));
        auto removes = store->RemoveRequests();
        ASSERT_EQ(removes.size(), before + 1);
        cJSON* json = cJSON_Parse(removes.back().c_str());
        ASSERT_TRUE(json) << removes.back();
        const cJSON* op = cJSON_GetObjectItemCaseSensitive(json, "OPRemoveFile");
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(op, "FileNum")->valueint, 3);
        std::map<std::string, int> sent;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(op, "FileNameList")) {
            EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(item, "StrmType")->valueint, 0);
            sent[cJSON_GetObjectItemCaseSensitive(item, "FileName")->valuestring] =
                cJSON_GetObjectItemCaseSensitive(item, "IsDir")->valueint;
        }
        cJSON_Delete(json);
        // The group is sent as one entry with IsDir 1, and its three pictures are not named
        // separately. This is also why FileNum is 3 and not 5.
        EXPECT_EQ(sent, (std::map<std::string, int>{{p2, 0}, {burst, 1}, {alone, 0}}));
        const bool gone = k.ret == 0;
        for (const std::string& n : {p2, burst, alone}) {
            // A refusal must leave everything as it was: the files on the camera and the entries
            // in the grid stay, so both checks turn on the same flag.
            EXPECT_EQ(fs::exists(Local(n)), !gone) << n;
            EXPECT_EQ(Find(n) == nullptr, gone) << n;
        }
        EXPECT_FALSE(fs::exists(Thumb(alone)) && gone);
        EXPECT_TRUE(fs::exists(Local(keep)) && Find(keep) && Find(p1));
        // The picture of 10 May was the only one of its day, so an accepted deletion takes the
        // whole section away, while 9 May keeps its two unmarked pictures.
        EXPECT_EQ(Probe().Grid()->NumberOfSections(), gone ? 1 : 2);
        EXPECT_EQ(Probe().State(), 1);
        view_tree::Press(view_tree::FindText(*screen->GetView(), GUI::GUI_TS("Cancel")));
        EXPECT_EQ(Probe().State(), 0);
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        // The next round presents a new gallery on the same root, so this one has to be dismissed
        // and its transition finished first.
        root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        screen.reset();
    }
}

// ---- thumbnails ----

TEST_F(PicturesTest, ThumbnailsAreTheCamerasBytesAndCachedOnesAreNotAskedAgain) {
    std::vector<std::string> pics;
    for (int k = 0; k < 7; k++) pics.push_back(Picture("2016-05-09", 3600 * 9 + k, k, k));
    OpenYear(2016);
    ASSERT_TRUE(main.RunUntil(
        [&] { return std::all_of(pics.begin(), pics.end(), [&](auto& p) { return fs::exists(Thumb(p)); }); },
        30000));
    for (auto& p : pics) EXPECT_TRUE(support::ReadFile(Thumb(p)) == support::ReadFile(Local(p))) << p;
    // Requests still under way are given time to finish, so that the number taken next is final
    // and a late one cannot pass for a repeated request.
    main.RunUntil([&] { return Probe().ThumbsInFlight() == 0; });
    const size_t asked = Bodies(DEVPTL_COMPRESS_PIC_REQ).size();
    EXPECT_LE(asked, pics.size());
    // The refresh goes over the same pictures, whose thumbnails are now on disk, so the number of
    // requests must stay the same.
    screen->updateDataInfo();
    main.RunUntilIdle();
    EXPECT_EQ(Bodies(DEVPTL_COMPRESS_PIC_REQ).size(), asked);
    // The grid's cells show the cached thumbnails with their times.
    auto* grid = screen_kit::Find<CaptureCollectionView>(*screen, *Probe().Grid());
    ASSERT_TRUE(grid);
    auto cell = std::static_pointer_cast<CaptureCollectionViewCell>(grid->CellForItem({0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(CaptureGridCellProbe(*cell).TimeLabel());
    // The first cell holds the newest of the seven pictures, number 6, taken at 9 * 3600 + 6
    // seconds.
    EXPECT_EQ(CaptureGridCellProbe(*cell).TimeLabel()->Text(), "09:00:06");
}

// ---- viewer ----

TEST_F(PicturesTest, ViewerDownloadsOncePerProcessAndSavesTheCamerasBytes) {
    const std::string pic = Picture("2016-05-09", 8 * 3600 + 5 * 60 + 3, 1, 1);
    OpenYear(2016);
    const std::string detail =
        *R::DetailPath(Sandbox::Current().Documents() + "/SportCaptureDetailImage", pic);
    // The first round has to download the picture. The second opens it again in a new viewer and
    // must find it through the cache, which is shared by the process and outlives the viewer.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        auto starts = [&] {
            size_t n = 0;
            // Play requests carry other actions as well, so those that start a download are
            // counted by their Action.
            for (auto& b : Bodies(DEVPTL_PLAY_REQ)) n += Member(b, "OPPlayBack", "Action") == "DownloadStart";
            return n;
        };
        const size_t downloads = starts();
        TapItem({0, 0});
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        ViewController* presented = screen->PresentedViewController();
        ASSERT_TRUE(presented);
        // A shared pointer is taken from the raw one so that the viewer stays alive while it is
        // being pressed and dismissed.
        auto viewer = std::dynamic_pointer_cast<DetailImageViewController>(presented->shared_from_this());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(main.RunUntil([&] { return imageCache::sharedImageCache().Have(detail); }, 30000));
        const DetailImageProbe look(*viewer);
        EXPECT_TRUE(look.Cover().Hidden());
        EXPECT_TRUE(support::ReadFile(detail) == support::ReadFile(Local(pic)));
        EXPECT_EQ(starts(), downloads + (round == 0 ? 1 : 0));  // then from the local file
        // Save, twice: one file, "save_s" both times.
        for (int save = 0; save < 2; save++) {
            ASSERT_TRUE(screen_kit::Press(*viewer, look.DownloadButton()));
            const std::string saved =
                Sandbox::Current().Documents() + "/CaptureImage/2016-05-09 08_05_03 38.jpg";
            EXPECT_TRUE(support::ReadFile(saved) == support::ReadFile(Local(pic))) << saved;
            EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 1);
        }
        int files = 0;
        for (auto& e : fs::directory_iterator(Sandbox::Current().Documents() + "/CaptureImage"))
            files += e.is_regular_file();
        // Both saves give the same name, as the name comes from the picture's path, so the file is
        // written over. The number is still 1 after the second round.
        EXPECT_EQ(files, 1);
        // Share: the share sheet over the viewer, anchored at the button,
        // with the picture, the link and the text.
        if (round == 0) {
            platform::ClearShareRecord();
            platform::SetUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);  // a sheet with its anchor
            ASSERT_TRUE(screen_kit::Press(*viewer, look.ShareButton()));
            // The phone idiom comes back right after the press, so that just the opening of the
            // sheet sees the tablet.
            platform::SetUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
            main.Clock().Advance(kTransitionMs + 1);
            main.RunUntilIdle();
            ASSERT_NE(dynamic_cast<ActivityViewController*>(viewer->PresentedViewController()), nullptr);
            const platform::PValue record = platform::ShareRecordValue();
            ASSERT_EQ(record.Find("sheets")->AsArray().size(), 1u);
            const platform::PValue::Dict& sheet = record.Find("sheets")->AsArray()[0].AsDict();
            std::vector<std::string> items;
            for (const platform::PValue& k : sheet.at("items").AsArray()) items.push_back(k.AsString());
            EXPECT_EQ(items, (std::vector<std::string>{"text", "url", "image"}));
            ASSERT_TRUE(sheet.at("anchor").Find("view"));
            // The anchor is the button's parent view together with the button's frame, which is
            // measured in that parent. The two belong together: the same frame in another view
            // would point elsewhere.
            EXPECT_EQ(sheet.at("anchor").Find("view")->AsInt(),
                      static_cast<int64_t>(look.ShareButton().Superview()->Id()));
            EXPECT_EQ(sheet.at("anchor").Find("rect")->AsArray()[0].AsReal(), look.ShareButton().Frame().x);
            // The sheet lies over the viewer and must go before the Back button is pressed.
            viewer->PresentedViewController()->DismissViewController(false);
            main.RunUntilIdle();
        }
        ASSERT_TRUE(screen_kit::Press(*viewer, DetailImageProbe(*viewer).BackButton()));
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
    }
}

// Feeds the viewer results by hand and checks how each moves the cache entry, the cover and the
// alert, all from the same starting state.
TEST_F(PicturesTest, ViewerDownloadResultsAndZoom) {
    shared.pushSerial = "";  // no device: the download is never made, only its results are fed
    auto record = std::make_shared<RecordInfo>();
    record->fileName = "/DCIM/01/2016-05-09/001/08.05.03_1.jpg";
    auto viewer = DetailImageViewController::initWithImageTotalNum({record}, 0);
    ASSERT_TRUE(root->PresentViewController(viewer, false));
    main.RunUntilIdle();
    const std::string path =
        *R::DetailPath(Sandbox::Current().Documents() + "/SportCaptureDetailImage", record->fileName);
    imageCache& cache = imageCache::sharedImageCache();
    ASSERT_TRUE(cache.Waiting(path));
    const DetailImageProbe look(*viewer);
    EXPECT_FALSE(look.Cover().Hidden());
    // Nothing on the phone yet: sharing says so and opens no sheet.
    platform::ClearShareRecord();
    ASSERT_TRUE(screen_kit::Press(*viewer, look.ShareButton()));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Share_Failure"));
    EXPECT_EQ(platform::ShareRecordValue().Find("sheets")->AsArray().size(), 0u);
    EXPECT_EQ(viewer->PresentedViewController(), nullptr);
    // Negative results raise an alert, but they do not all end the wait: 5118 with -5 leaves the
    // path waiting, while 5116 with -1 and 5117 with -3 end it. The picture counts as present
    // after 5117 with 1 alone; 5138 ends the wait without picture or alert.
    struct {
        int id, param1;
        bool waiting, have, alert;
    } rows[] = {{5116, -1, false, false, true}, {5116, 0, true, false, false},
                {5118, -5, true, false, true},  {5117, -3, false, false, true},
                {5138, 0, false, false, false}, {5117, 1, false, true, false}};
    for (auto& k : rows) {
        SCOPED_TRACE(std::to_string(k.id) + " " + std::to_string(k.param1));
        // The rows run on one path, so the outcome of the row before is wiped and the path is
        // marked as waiting again. Without this a row could pass on what an earlier one left
        // behind.
        cache.Forget(path);
        if (!cache.Waiting(path)) cache.Started(path);
        // The cover as a running download shows it.
        screen_kit::Find(*viewer, look.Cover())->SetHidden(false);
        SWndMsg m{};
        m.sender = -1;
        m.id = k.id;
        m.param1 = k.param1;
        m.szStr = "";
        m.seq = 0;
        viewer->OnKivSDKResult(&m);
        EXPECT_EQ(cache.Waiting(path), k.waiting);
        EXPECT_EQ(cache.Have(path), k.have);
        EXPECT_EQ(TopAlert() != nullptr, k.alert);
        // The cover goes on a failure and on 5117. It stays for 5116 with 0 and for 5138 with 0.
        EXPECT_EQ(look.Cover().Hidden(), k.param1 < 0 || k.id == 5117);
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
    }
    // A double tap zooms to 3, a second one back to 1.
    auto* pages = screen_kit::Find<CollectionView>(*viewer, look.Pages());
    ASSERT_TRUE(pages);
    auto cell = std::dynamic_pointer_cast<BigImageCell>(pages->CellForItem({0, 0}));
    ASSERT_TRUE(cell);
    cell->twoTapAction();
    EXPECT_EQ(BigImageCellProbe(*cell).ZoomScale(), 3);
    cell->twoTapAction();
    EXPECT_EQ(BigImageCellProbe(*cell).ZoomScale(), 1);
    // The cache is one for the process and the test before this uses the same camera path, so the
    // entry is taken out and no later viewer finds it waiting or present.
    cache.Ended(path);
    cache.Forget(path);
}

}  // namespace

namespace {

// The row of pictures: four to a row on the 320-point screen, the grid as
// high as its rows, still, and built anew for another count.
TEST(CaptureCellTest, GridIsSizedByItsRows) {
    // This test has no fixture, so the scope sets up the platform. It is declared first and
    // therefore destroyed last, after the cell that needs it.
    api_test::PlatformScope platformScope;
    auto cell = std::make_shared<CaptureCell>("captureRow");
    cell->SetFrame({0, 0, kScreenWidth, 200});
    struct {
        size_t count;
        double height, itemHeight;
    } cases[] = {{5, 116, 56}, {4, 59, 57}, {9, 173, 55.666666666666664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        cell->addCaptureView(c.count);
        const CaptureCollectionView* grid = CaptureRowProbe(*cell).Grid();
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->Frame().height, c.height);
        EXPECT_EQ(grid->Frame().width, kScreenWidth);
        EXPECT_EQ(grid->Layout().itemSize.width, 76);
        EXPECT_DOUBLE_EQ(grid->Layout().itemSize.height, c.itemHeight);
        EXPECT_FALSE(grid->ScrollEnabled());
        size_t grids = 0;
        // The same cell is filled three times, so a grid that was added without removing the
        // earlier one would show up here as a second one.
        for (const auto& v : cell->Subviews())
            grids += dynamic_cast<CaptureCollectionView*>(v.get()) != nullptr;
        EXPECT_EQ(grids, 1u) << "the earlier grid is gone";
    }
    cell->refreshCollectionView();  // no data source: nothing to ask
}

}  // namespace
