// The record search and download screen with the real SDK against the
// emulated device (its file store, its download link sending devstream's
// H.264 and its file removal), and the rules of its rows: kind letters and
// stream tags of names, row texts, the download record and the removal
// command.
#include <cjson/cJSON.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "DevStream.h"
#include "PictureDeviceFixture.h"
#include "app/files/DownLoadController.h"
#include "app/files/FilesProbe.h"
#include "app/files/RecordRules.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/media/NetFileDownload.h"
#include "sdk/net/DevPtl.h"
#include "support/screen_kit.h"

// The program enters its private network namespace in test_picture_search.cpp.

using namespace api_test;
using namespace platform;
using namespace picture_test;

namespace {

ZV_SYSTEM_TIME Time(int y, int mo, int d, int h, int mi, int s) {
    ZV_SYSTEM_TIME t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// ---- rules (no SDK) ----

TEST(RecordRulesTest, LettersAndStreamTagsOfNames) {
    const struct {
        const char* name;
        const char* videoType;
        int vtype;  // from 0
        int stream;
        int cap;
    } rows[] = {
        {"/idea0/2024-03-05/001/10.00.00-10.05.00[H][@1a][0].h264", "H", 0, 0, 0},
        {"a[M].h264", "M", 1, 0, 0},
        {"a[A]", "A", 2, 0, 0},
        {"a[R][x]", "R", 3, 0, 0},
        {"a[R[x]", "R", 3, 0, 0},
        {"a[Q]", "Q", 0, 0, 0},
        {"a[", "", 0, 0, 0},
        {"no letters", "", 0, 0, 0},
        {"x(0)[R].mp4", "R", 3, 0, 0},
        {"x()[R].mp4", "R", 3, 0, 0},
        {"x(1)[R].mp4", "R", 3, 1, 0},
        {"x(main)", "", 0, 1, 0},
        {"x(0(1)", "", 0, 0, 0},
        {"x(", "", 0, 0, 0},
        {"p[K][L].jpg", "K", 0, 0, 1},
        {"p[B].jpg", "B", 0, 0, 2},
        {"p[L].jpg", "L", 0, 0, 3},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(RecordRules::VideoTypeOfName(r.name), r.videoType) << r.name;
        EXPECT_EQ(RecordRules::VTypeOf(RecordRules::VideoTypeOfName(r.name), 0), r.vtype) << r.name;
        EXPECT_EQ(RecordRules::StreamTypeOfName(r.name), r.stream) << r.name;
        EXPECT_EQ(RecordRules::CapTypeOfName(r.name), r.cap) << r.name;
    }
    // Another letter leaves the code as it was.
    EXPECT_EQ(RecordRules::VTypeOf("X", 2), 2);
    RecordInfoDownload d;
    const struct {
        int vtype, stream;
        bool sports;
        const char* key;
    } kinds[] = {{0, 0, false, "record_manual"}, {1, 0, false, "record_alarm"},
                 {2, 0, false, "record_detect"}, {3, 0, false, "record_regular"},
                 {7, 0, false, "record_manual"}, {0, 1, true, "record_regular"},
                 {3, 0, true, "original_video"}};
    for (const auto& k : kinds) {
        d.VType = k.vtype;
        d.streemType = k.stream;
        EXPECT_STREQ(RecordRules::KindKey(d, k.sports), k.key);
    }
}

TEST(RecordRulesTest, RowTexts) {
    const struct {
        double p;
        const char* text;
    } percents[] = {{0.004, " 0%"}, {0.5, "50%"}, {0.0001, " 0%"}, {1, "100%"}};
    for (const auto& p : percents) EXPECT_EQ(RecordRules::PercentText(p.p), p.text);
    EXPECT_EQ(RecordRules::SizeText(1536), "1.5M");
    EXPECT_EQ(RecordRules::SizeText(0), "0.0M");
    const auto labels = RecordRules::TimeLabels(Time(2024, 3, 5, 10, 0, 9), Time(2024, 3, 5, 10, 5, 0));
    EXPECT_EQ(labels.first, "2024-03-05");
    EXPECT_EQ(labels.second, "10:00~10:05");
    EXPECT_EQ(RecordRules::ThumbnailName(Time(2024, 3, 5, 7, 8, 9)), "07:08:09Press.jpg");
    int y = 0, m = 0, d = 0;
    EXPECT_TRUE(RecordRules::ParseDay("2024-03-05", &y, &m, &d));
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240305);
    for (const char* bad : {"2024-13-05", "2024-03-05x", "2024/03/05", ""})
        EXPECT_FALSE(RecordRules::ParseDay(bad, &y, &m, &d)) << bad;
}

// Records are read as far as whole records reach, names within their 108
// bytes; the next search starts one second after the latest end.
TEST(RecordRulesTest, AnswerRecordsAndTheNextSearch) {
    std::string bytes(3 * RecordRules::kRecordSize, '\0');
    D264_AVI_FILE_DATA f{};
    memset(f.sFileName, 'n', sizeof f.sFileName);  // no terminating zero
    f.size = 0;
    f.stBeginTime = Time(2024, 3, 5, 23, 0, 0);
    f.stEndTime = Time(2024, 3, 5, 23, 59, 59);
    memcpy(&bytes[0], &f, sizeof f);
    D264_AVI_FILE_DATA g{};
    snprintf(g.sFileName, sizeof g.sFileName, "%s", "b[A](1)");
    g.size = 2048;
    g.stEndTime = Time(2024, 3, 5, 10, 0, 0);
    memcpy(&bytes[RecordRules::kRecordSize], &g, sizeof g);
    // Three claimed, two and a half there: two rows.
    auto rows = RecordRules::FromFileData(bytes.data(), bytes.size() - 100, 3, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->fileName, std::string(108, 'n'));
    EXPECT_EQ(rows[0]->fileSize, 0);
    EXPECT_EQ(rows[1]->videoType, "A");
    EXPECT_EQ(rows[1]->streemType, 1);
    EXPECT_EQ(rows[1]->state, 0);
    EXPECT_EQ(RecordRules::FromFileData(bytes.data(), bytes.size(), 3, false)[1]->streemType, 0);
    EXPECT_TRUE(RecordRules::FromFileData(nullptr, 600, 3, false).empty());
    const SDateTimeFields next = RecordRules::NextSearchStart(rows);
    EXPECT_EQ(next.dwYear * 10000 + next.dwMonth * 100 + next.dwDay, 20240306);
    EXPECT_EQ(next.dwHour * 3600 + next.dwMinute * 60 + next.dwSecond, 0);
    // An end that names no moment is skipped.
    rows[1]->timeEnd = Time(2024, -2147483647 - 1, 5, 99, 0, 0);
    rows[1]->timeEnd.year = 9999;
    const SDateTimeFields same = RecordRules::NextSearchStart(rows);
    EXPECT_EQ(same.dwDay * 100000 + same.dwHour * 3600 + same.dwMinute * 60 + same.dwSecond, 600000);
    // The download record: the name within 107 bytes and a zero, cut at a
    // character boundary.
    RecordInfoDownload r;
    r.fileName = std::string(106, 'a') + "\xe4\xb8\xad";
    r.fileSize = -5;
    const D264_AVI_FILE_DATA info = RecordRules::FileDataOf(r);
    EXPECT_EQ(std::string(info.sFileName), std::string(106, 'a'));
    EXPECT_EQ(info.size, -5);
    EXPECT_EQ(info.StreamType, 0);
}

TEST(RecordRulesTest, RemovalCommandCarriesTheNameAsJsonString) {
    EXPECT_EQ(
        RecordRules::RemoveFileCommand(1, RecordRules::addDeleteFileWithName("/mnt/a(1)[R].mp4", 1, 0, "")),
        "{\"Name\":\"OPRemoveFile\",\"OPRemoveFile\":{\"FileNum\":1,\"FileNameList\":[{\"StrmType\":1,"
        "\"IsDir\":0,\"FileName\":\"/mnt/a(1)[R].mp4\"}]}}");
    EXPECT_EQ(RecordRules::addDeleteFileWithName("b", 0, 0, "{x}"),
              "{x},{\"StrmType\":0,\"IsDir\":0,\"FileName\":\"b\"}");
    const std::string odd = "a\"}],\"Name\":\"X\",\"z\":[{\"\\";
    const std::string text =
        RecordRules::RemoveFileCommand(1, RecordRules::addDeleteFileWithName(odd, 0, 0, ""));
    cJSON* root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr) << text;
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(root, "Name")->valuestring, "OPRemoveFile");
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(root, "OPRemoveFile"), "FileNameList");
    ASSERT_EQ(cJSON_GetArraySize(list), 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(list, 0), "FileName")->valuestring, odd);
    cJSON_Delete(root);
    EXPECT_EQ(RecordRules::RemoveFileCommand(1, std::string(41000, 'x')), "");
    EXPECT_EQ(RecordRules::AnswerRet("{\"Ret\":100}"), 100);
    EXPECT_EQ(RecordRules::AnswerRet("not json"), 0);
    EXPECT_EQ(RecordRules::AnswerRet(nullptr), 0);
}

// ---- the screen ----

class DownloadScreenTest : public PictureDeviceTest {
protected:
    void SetUp() override {
        PictureDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        shared.pushSerial = kAddr;
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        PictureDeviceTest::TearDown();
        window.reset();
        root.reset();
    }
    // A recording of today from |begin| to |end| (seconds of the day).
    void AddRecording(int begin, int end, const std::string& marks, const std::string& name = "",
                      uint32_t lengthKb = 1, const Today* day = nullptr) {
        devemu::ReqSim::File f;
        f.begin = (day ? *day : today).At(begin);
        f.end = (day ? *day : today).At(end);
        f.marks = marks;
        f.name = name;
        f.length = lengthKb;
        files->AddFile(f);
    }
    // Opens the screen as the playback screen does and waits for |rows|.
    void Open(int rows) {
        screen = std::make_shared<DownLoadController>(kAddr, 0, [this](int second, const std::string& day) {
            chosenSecond = second;
            chosenDay = day;
        });
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
        ASSERT_TRUE(
            main.RunUntil([&] { return Rows() == rows && !ProgressHud::Shared().IsVisible(); }, 30000));
    }
    DownLoadProbe P() const { return DownLoadProbe(*screen); }
    int Rows() { return P().Table().NumberOfRows(0); }
    std::shared_ptr<SecondDownLoadCell> Cell(int row) { return screen->CellAt(row); }
    std::vector<int> States() {
        std::vector<int> out;
        for (auto& r : P().Records()) out.push_back(r->state);
        return out;
    }
    // The "OPFileQuery" objects the device got.
    std::vector<std::string> Searches(const char* key = "BeginTime") {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests()) {
            if (rec.packet.msgId != DEVPTL_FILE_QUERY_REQ) continue;
            cJSON* root = cJSON_Parse(rec.packet.Text().c_str());
            const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
            const cJSON* v = cJSON_GetObjectItemCaseSensitive(q, key);
            if (cJSON_IsString(v)) out.push_back(v->valuestring);
            cJSON_Delete(root);
        }
        return out;
    }
    // The file names of the device's download starts.
    std::vector<std::string> DownloadNames() {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests()) {
            if (rec.packet.msgId != DEVPTL_PLAY_REQ) continue;
            const std::string t = rec.packet.Text();
            if (t.find("DownloadStart") == std::string::npos) continue;
            cJSON* root = cJSON_Parse(t.c_str());
            const cJSON* p = cJSON_GetObjectItemCaseSensitive(root, "OPPlayBack");
            const cJSON* par = cJSON_GetObjectItemCaseSensitive(p, "Parameter");
            const cJSON* n = cJSON_GetObjectItemCaseSensitive(par ? par : p, "FileName");
            out.push_back(cJSON_IsString(n) ? n->valuestring : "?");
            cJSON_Delete(root);
        }
        return out;
    }
    size_t DownloadStops() {
        size_t n = 0;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_PLAY_REQ &&
                rec.packet.Text().find("DownloadStop") != std::string::npos)
                ++n;
        return n;
    }
    // Device-stream H.264 of |frames| pictures sent at |bytesPerSecond|.
    std::string Stream(int frames) {
        devstream::SVideoShape v;
        v.width = 160;
        v.height = 96;
        v.frames = frames;
        v.gop = 10;
        const std::string h264 = dir.File("rec.h264");
        EXPECT_TRUE(devstream::MakeH264(h264, v));
        devstream::SStreamShape shape;
        shape.width = 160;
        shape.height = 96;
        return devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), shape);
    }
    static std::vector<std::string> Mp4sIn(const std::string& folder) {
        std::vector<std::string> out;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mp4") == 0) out.push_back(folder + "/" + n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // ffprobe's codec of the first video stream; "" when it cannot read the file.
    static std::string ProbeCodec(const std::string& path) {
        const std::string cmd =
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" + path +
            "' 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[128];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // A result as the bridge hands it over.
    void Deliver(int id, int sender, int param1, int param2 = 0, const char* str = "",
                 const char* data = nullptr, int seq = 0) {
        SWndMsg m{sender, id, param1, param2, 0, str, data, seq, nullptr};
        screen->OnKivSDKResult(&m);
    }
    // A long press on the row |row| of the list.
    void LongPress(int row) {
        auto* table = screen_kit::Find<RecordTableView>(*screen, P().Table());
        ASSERT_NE(table, nullptr);
        const Rect r = table->RectForRow({0, row});
        table->LongPressBegan({r.x + 10, r.y + 10});
    }
    void SportsHotspot() {
        LoginShowControl::getInstance().setWifiSSID(std::string("zvjp_mov_cam01"));
        LoginShowControl::getInstance().setLoginDeviceType(8);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<DownLoadController> screen;
    int chosenSecond = -1;
    std::string chosenDay;
};

// Opening lists today's recordings of the channel, newest first, with their
// kind, size, times and thumbnail; a name without kind letters is listed;
// a tap hands the start second and the day back and closes.
TEST_F(DownloadScreenTest, OpensOnTodaysRecordingsNewestFirst) {
    AddRecording(3600, 3900, "H", "", 1536);
    AddRecording(7200, 7500, "M");
    AddRecording(10800, 11100, "A");
    AddRecording(14400, 14700, "R");
    AddRecording(18000, 18300, "M", "plain-name.h264", 0);
    const std::string press = Sandbox::Current().Documents() + "/PressImage";
    ASSERT_TRUE(MakeDirs(press, 0755));
    ASSERT_TRUE(devstream::WriteFile(press + "/02:00:00Press.jpg", Jpeg()));
    Open(5);
    // The device layer pages on by itself; the day's first page:
    ASSERT_FALSE(Searches().empty());
    EXPECT_EQ(Searches()[0], today.At(0));
    EXPECT_EQ(Searches("EndTime")[0], today.At(86399));
    EXPECT_EQ(Searches("StreamType")[0], "0x00000002");
    const struct {
        const char* begin;
        const char* kind;
        const char* size;
        bool thumb;
    } rows[] = {{"05:00~05:05", "record_manual", "0.0M", false},
                {"04:00~04:05", "record_regular", "0.0M", false},
                {"03:00~03:05", "record_detect", "0.0M", false},
                {"02:00~02:05", "record_alarm", "0.0M", true},
                {"01:00~01:05", "record_manual", "1.5M", false}};
    char date[16];
    snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
    for (int i = 0; i < 5; ++i) {
        auto c = Cell(i);
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(c->beginLabel()->Text(), date);
        EXPECT_EQ(c->endLabel()->Text(), rows[i].begin);
        EXPECT_EQ(c->handleVideo()->Text(), GUI::GUI_TS(rows[i].kind)) << i;
        EXPECT_EQ(c->fileContent()->Text(), rows[i].size);
        EXPECT_EQ(c->btn()->CurrentImage(), rows[i].thumb ? press + "/02:00:00Press.jpg" : "bg3.png");
        EXPECT_FALSE(c->downloadBtn()->Hidden());
        EXPECT_TRUE(c->ZV_imageView()->Hidden());
        EXPECT_EQ(c->downloadBtn()->Tag(), i);
        EXPECT_EQ(c->progressView()->Tag(), i);
        EXPECT_EQ(c->Frame().height, 70);
    }
    EXPECT_EQ(P().Records()[0]->fileName, "plain-name.h264");
    EXPECT_EQ(P().Records()[0]->videoType, "");
    // Downloading and waiting rows neither play nor close: row 3 downloads
    // (held half way), then waits after row 2's queue walk; done, it plays.
    media->SetDownload(Stream(40), 1024);
    media->HoldDownloads(50);
    Cell(3)->downloadBtn()->SendActions(kTouchUpInside);
    ASSERT_EQ(P().Records()[3]->state, 2);
    ASSERT_TRUE(screen_kit::SelectRow(*screen, P().Table(), 3));
    EXPECT_EQ(chosenSecond, -1);
    Cell(2)->downloadBtn()->SendActions(kTouchUpInside);
    ASSERT_EQ(P().Records()[3]->state, 1);
    ASSERT_TRUE(screen_kit::SelectRow(*screen, P().Table(), 3));
    EXPECT_EQ(chosenSecond, -1);
    media->HoldDownloads(-1);
    ASSERT_TRUE(main.RunUntil([&] { return P().Records()[3]->state == 3; }, 60000));
    ASSERT_TRUE(screen_kit::SelectRow(*screen, P().Table(), 3));
    EXPECT_EQ(chosenSecond, 7200);
    EXPECT_EQ(chosenDay, date);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

// An empty day shows an empty list without a message; a failed search
// shows "Not_Found" and hides the list.
TEST_F(DownloadScreenTest, EmptyAndFailedSearches) {
    Open(0);
    EXPECT_EQ(TopAlert(), nullptr);
    EXPECT_FALSE(P().FileView().Hidden());
    root->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    emu->SetRet(DEVPTL_FILE_QUERY_REQ, 103);
    Open(0);
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Not_Found"));
    EXPECT_TRUE(P().FileView().Hidden());
    // An answer of an earlier day's search is dropped.
    D264_AVI_FILE_DATA f{};
    snprintf(f.sFileName, sizeof f.sFileName, "old[H]");
    Deliver(EMSG_DEV_FIND_FILE, 1, 1, 0, "", reinterpret_cast<const char*>(&f), 0);
    EXPECT_EQ(Rows(), 0);
}

// A day of 2005 recordings: the first answer holds 2000, and the screen
// searches on from one second after the latest end among them.
TEST_F(DownloadScreenTest, ADayOfMoreThanTwoThousandIsSearchedOn) {
    std::vector<devemu::ReqSim::File> all;
    for (int i = 0; i < 2005; ++i) {
        devemu::ReqSim::File f;
        f.begin = today.At(i * 40);
        f.end = today.At(i * 40 + 30);
        f.marks = "R";
        all.push_back(f);
    }
    files->SetFiles(all);
    files->SetPageSize(200);
    Open(2005);
    const auto searches = Searches();
    EXPECT_NE(std::find(searches.begin(), searches.end(), today.At(1999 * 40 + 31)), searches.end());
    EXPECT_EQ(P().Records().front()->timeBegin.hour * 3600 + P().Records().front()->timeBegin.minute * 60 +
                  P().Records().front()->timeBegin.second,
              2004 * 40);
}

// Two recordings downloaded in turn: the first at once, the second waiting;
// the ring's percentage rises; both end as MP4 files that ffprobe reads,
// named after the local time with the run's counter.
TEST_F(DownloadScreenTest, TwoDownloadsInTurnEndAsMp4Files) {
    const std::string bytes = Stream(40);
    media->SetDownload(bytes, 1024, static_cast<int64_t>(bytes.size()));  // about a second each
    const uint32_t kb = static_cast<uint32_t>(bytes.size() / 1024 + 1);
    AddRecording(3600, 3660, "R", "", kb);
    AddRecording(7200, 7260, "H", "", kb);
    Open(2);
    Cell(0)->downloadBtn()->SendActions(kTouchUpInside);
    EXPECT_EQ(States(), (std::vector<int>{2, 0}));
    EXPECT_NE(P().DownloadHandle(), 0);
    Cell(1)->downloadBtn()->SendActions(kTouchUpInside);
    // The queue's walk marks every entry it passes waiting, the running one too.
    EXPECT_EQ(States(), (std::vector<int>{1, 1}));
    EXPECT_EQ(P().Queue().size(), 2u);
    EXPECT_EQ(Cell(1)->progressView()->centralView()->Kind(), std::string("ImageView"));
    // A tap on the running one's button only tells it is running.
    Cell(0)->downloadBtn()->SendActions(kTouchUpInside);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("resource download"));
    std::set<std::string> percents;
    ASSERT_TRUE(main.RunUntil(
        [&] {
            if (auto c = Cell(0))
                if (auto l = std::dynamic_pointer_cast<Label>(c->progressView()->centralView()))
                    percents.insert(l->Text());
            return States() == std::vector<int>{3, 2};
        },
        60000));
    ASSERT_TRUE(main.RunUntil([&] { return States() == std::vector<int>{3, 3}; }, 60000));
    EXPECT_EQ(P().DownloadHandle(), 0);
    EXPECT_TRUE(P().Queue().empty());
    EXPECT_FALSE(percents.empty());
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 1);
    const std::vector<std::string> names = DownloadNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0].find("02.00.00-02.01.00[H]"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("01.00.00-01.01.00[R]"), std::string::npos) << names[1];
    const auto mp4s = Mp4sIn(Sandbox::Current().Documents() + "/RecordMp4");
    ASSERT_EQ(mp4s.size(), 2u);
    for (const std::string& p : mp4s) {
        EXPECT_EQ(ProbeCodec(p), "h264") << p;
        const std::string name = p.substr(p.rfind('/') + 1);
        int y, mo, d, h, mi, s, n;
        EXPECT_EQ(sscanf(name.c_str(), "%4d-%2d-%2d %2d_%2d_%2d %d.mp4", &y, &mo, &d, &h, &mi, &s, &n), 7)
            << name;
    }
    EXPECT_NE(mp4s[0], mp4s[1]);
    // Done rows only get their mark.
    Cell(0)->downloadBtn()->SendActions(kTouchUpInside);
    EXPECT_EQ(States(), (std::vector<int>{3, 3}));
    EXPECT_EQ(Cell(0)->chooseAllBtn()->CurrentImage(), "choosedFile.png");
}

// The queue's own actions on a slow download: a waiting row taken out, the
// running one's ring asks (Cancel keeps it, OK stops it and starts the
// next), every row queued at once, and leaving stops the download.
TEST_F(DownloadScreenTest, QueueActionsOnASlowDownload) {
    media->SetDownload(std::string(64 * 1024, 'x'), 1024, 1024);  // about a minute
    for (int i = 0; i < 3; ++i) AddRecording(3600 * (i + 1), 3600 * (i + 1) + 60, "R", "", 64);
    Open(3);
    Cell(2)->downloadBtn()->SendActions(kTouchUpInside);
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 2}));
    const int first = P().DownloadHandle();
    ASSERT_TRUE(main.RunUntil([&] { return DownloadNames().size() == 1; }, 30000));
    Cell(1)->downloadBtn()->SendActions(kTouchUpInside);
    Cell(0)->downloadBtn()->SendActions(kTouchUpInside);
    // The walk marks every entry it passes waiting, the running one too.
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1}));
    // A second tap on a waiting row takes it out.
    Cell(1)->progressView()->Tap({1, 1});
    EXPECT_EQ(States(), (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(P().Queue().size(), 2u);
    EXPECT_FALSE(Cell(1)->downloadBtn()->Hidden());
    EXPECT_EQ(P().DownloadHandle(), first);
    // The running one's ring asks.
    Cell(2)->progressView()->Tap({1, 1});
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("resource download"));
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Are you sure you want to stop download the video?"));
    TopAlert()->PressButton(0);  // "Cancel"
    EXPECT_EQ(P().DownloadHandle(), first);
    Cell(2)->progressView()->Tap({1, 1});
    ASSERT_EQ(TopAlert()->ButtonTitle(1), GUI::GUI_TS("OK"));
    TopAlert()->PressButton(1);
    EXPECT_EQ(P().Records()[2]->state, 0);
    EXPECT_TRUE(Cell(2)->ZV_imageView()->Hidden());
    EXPECT_EQ(P().Records()[0]->state, 2);
    EXPECT_NE(P().DownloadHandle(), first);
    EXPECT_NE(P().DownloadHandle(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return DownloadStops() >= 1 && DownloadNames().size() == 2; }, 30000));
    // A late answer of the stopped download changes nothing.
    Deliver(EMSG_ON_DOWNLOAD_COMPLETE, first, 0);
    EXPECT_EQ(P().Records()[0]->state, 2);
    // Every row, whatever its state; the started one waits for its start report.
    const int second = P().DownloadHandle();
    ASSERT_TRUE(screen_kit::Press(*screen, P().ChooseFilesButton()));
    ASSERT_TRUE(P().ChooseAllBar());
    EXPECT_EQ(P().FileView().Frame().y, P().ChooseAllBar()->Frame().y + 44);
    ASSERT_TRUE(screen_kit::Press(*screen, *P().DownloadAllButton()));
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(P().Queue().size(), 4u);
    EXPECT_EQ(P().ChooseAllMark()->Image(), "checkAll.png");
    main.Clock().Advance(DownLoadController::kBarCloseMs);
    main.RunUntilIdle();
    EXPECT_FALSE(P().ChooseAllBar());
    EXPECT_EQ(P().DownloadHandle(), second);
    // Leaving stops it.
    const size_t stops = DownloadStops();
    root->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(P().DownloadHandle(), 0);
    EXPECT_FALSE(P().Downloading());
    ASSERT_TRUE(main.RunUntil([&] { return DownloadStops() > stops; }, 30000));
}

// A failed start, a failed progress report and a download closed by the
// SDK each end the running download: the error is shown, the row is idle
// again, the handle is cleared and the next waiting recording starts; a
// completion whose file could not be written is not a done download.
TEST_F(DownloadScreenTest, FailuresEndTheDownloadAndStartTheNext) {
    media->SetDownload(std::string(64 * 1024, 'x'), 1024, 1024);
    for (int i = 0; i < 4; ++i) AddRecording(3600 * (i + 1), 3600 * (i + 1) + 60, "R", "", 64);
    Open(4);
    for (int row = 3; row >= 0; --row) Cell(row)->downloadBtn()->SendActions(kTouchUpInside);
    ASSERT_EQ(P().Queue().size(), 4u);
    const struct {
        int id;
        int param1;
    } failures[] = {
        {EMSG_ON_DOWNLOAD_START, -11},
        {EMSG_ON_DOWNLOAD_POS, -11},
        {EMSG_ON_CLOSE_BY_LIB, 0},
    };
    int row = 3;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.id);
        const int h = P().DownloadHandle();
        ASSERT_NE(h, 0);
        Deliver(f.id, h, f.param1, 0, "detail");
        ASSERT_NE(TopAlert(), nullptr);
        EXPECT_EQ(TopAlert()->Message(), "Download_failed");
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(1, false);
        EXPECT_EQ(P().Records()[row]->state, 0);
        EXPECT_EQ(P().Queue().size(), static_cast<size_t>(row));
        // The next one runs under a new handle; the failed one's late
        // answers change nothing.
        EXPECT_NE(P().DownloadHandle(), h);
        EXPECT_NE(P().DownloadHandle(), 0);
        EXPECT_EQ(P().Records()[row - 1]->state, 2);
        Deliver(EMSG_ON_DOWNLOAD_COMPLETE, h, 0);
        EXPECT_EQ(P().Records()[row]->state, 0);
        --row;
    }
    // The last one is asked of the device.
    ASSERT_TRUE(main.RunUntil(
        [&] {
            const auto names = DownloadNames();
            return !names.empty() && names.back().find("04.00.00-04.01.00") != std::string::npos;
        },
        30000));
    Deliver(EMSG_ON_DOWNLOAD_COMPLETE, P().DownloadHandle(), -100006);
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(P().DownloadHandle(), 0);
    EXPECT_TRUE(P().Queue().empty());
}

// The device closes the link in the middle of a download: the row no
// longer shows it running, no partial file is left as a recording, and the
// next queued download starts at the device once the link is back.
TEST_F(DownloadScreenTest, ALinkClosedMidDownloadStartsTheNext) {
    media->SetDownload(std::string(64 * 1024, 'x'), 1024, 64 * 1024);
    media->HoldDownloads(25);
    for (int i = 0; i < 2; ++i) AddRecording(3600 * (i + 1), 3600 * (i + 1) + 60, "R", "", 64);
    Open(2);
    Cell(1)->downloadBtn()->SendActions(kTouchUpInside);
    Cell(0)->downloadBtn()->SendActions(kTouchUpInside);
    const int first = P().DownloadHandle();
    ASSERT_NE(first, 0);
    // Held at a quarter: the running row shows its share.
    ASSERT_TRUE(main.RunUntil([&] { return P().Percent() >= 0.2; }, 30000));
    ASSERT_EQ(DownloadNames().size(), 1u);
    const std::string partial = P().DownloadPath();
    ASSERT_EQ(::access(partial.c_str(), F_OK), 0) << partial;
    emu->DropLinks();
    media->HoldDownloads(-1);
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(TopAlert()->Message(), "Download_failed");
    EXPECT_EQ(P().Records()[1]->state, 0);
    // The partial file is gone and the second one runs under a new handle.
    EXPECT_NE(::access(partial.c_str(), F_OK), 0) << partial;
    EXPECT_EQ(States(), (std::vector<int>{2, 0}));
    EXPECT_NE(P().DownloadHandle(), first);
    EXPECT_NE(P().DownloadHandle(), 0);
    EXPECT_EQ(P().Queue().size(), 1u);
    // It is asked of the device once the link is back, and runs to its end.
    ASSERT_TRUE(main.RunUntil([&] { return DownloadNames().size() == 2; }, 60000));
    EXPECT_NE(DownloadNames()[1].find("02.00.00-02.01.00"), std::string::npos) << DownloadNames()[1];
    ASSERT_TRUE(main.RunUntil([&] { return States() == std::vector<int>{3, 0}; }, 60000));
    EXPECT_EQ(P().DownloadHandle(), 0);
    EXPECT_TRUE(P().Queue().empty());
}

// The day chooser: the overlay half a second after the tap, taps ignored
// while it is open, "Done" on the shown day changes nothing, another day
// stops the download, empties list and queue and searches that day, whose
// rows hide their rings until the next download action.
TEST_F(DownloadScreenTest, AnotherDayStopsTheDownloadAndSearchesIt) {
    const time_t y = ::time(nullptr) - 86400;
    struct tm lt {};
    localtime_r(&y, &lt);
    const Today yesterday{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
    media->SetDownload(std::string(64 * 1024, 'x'), 1024, 1024);
    AddRecording(3600, 3660, "R", "", 64);
    AddRecording(7200, 7260, "A", "", 64, &yesterday);
    AddRecording(9000, 9060, "M", "", 64, &yesterday);
    Open(1);
    Cell(0)->downloadBtn()->SendActions(kTouchUpInside);
    const int h = P().DownloadHandle();
    ASSERT_NE(h, 0);
    // Running at the device (it has the start); a stop before that has
    // nothing to stop there.
    ASSERT_TRUE(main.RunUntil([&] { return DownloadNames().size() == 1; }, 30000));
    const size_t searched = Searches().size();
    ASSERT_TRUE(screen_kit::Press(*screen, P().ChooseDayButton()));
    main.Clock().Advance(DownLoadController::kChooserDelayMs - 1);
    main.RunUntilIdle();
    EXPECT_EQ(screen->chooserOverlay(), nullptr);
    main.Clock().Advance(1);
    main.RunUntilIdle();
    ASSERT_NE(screen->chooserOverlay(), nullptr);
    EXPECT_EQ(screen->GetView()->ViewWithTag(DownLoadController::kChooserTag), screen->chooserOverlay());
    EXPECT_NE(screen->chooserOverlay()->ViewWithTag(DownLoadController::kPickerTag), nullptr);
    ASSERT_TRUE(screen_kit::Press(*screen, P().ChooseDayButton()));  // ignored while open
    ASSERT_TRUE(screen_kit::Press(*screen, *P().ChooserDone()));     // the shown day
    EXPECT_EQ(screen->chooserOverlay(), nullptr);
    EXPECT_EQ(P().DownloadHandle(), h);
    EXPECT_EQ(Searches().size(), searched);
    main.Clock().Advance(DownLoadController::kChooserDelayMs);
    main.RunUntilIdle();
    EXPECT_EQ(screen->chooserOverlay(), nullptr) << "the ignored tap opened nothing";
    // Cancel keeps the day; the picker keeps its date.
    ASSERT_TRUE(screen_kit::Press(*screen, P().ChooseDayButton()));
    main.Clock().Advance(DownLoadController::kChooserDelayMs);
    main.RunUntilIdle();
    auto* picker = screen_kit::Find<DatePicker>(*screen, *P().Picker());
    ASSERT_NE(picker, nullptr);
    picker->ChooseDate({yesterday.year, yesterday.month, yesterday.day});
    ASSERT_TRUE(screen_kit::Press(*screen, *P().ChooserCancel()));
    EXPECT_EQ(screen->chooserOverlay(), nullptr);
    EXPECT_EQ(P().Picker()->Date(), (CalendarDate{yesterday.year, yesterday.month, yesterday.day}));
    ASSERT_TRUE(screen_kit::Press(*screen, P().ChooseDayButton()));
    main.Clock().Advance(DownLoadController::kChooserDelayMs);
    main.RunUntilIdle();
    ASSERT_TRUE(screen_kit::Press(*screen, *P().ChooserDone()));
    EXPECT_EQ(P().DownloadHandle(), 0);
    EXPECT_TRUE(P().Queue().empty());
    ASSERT_TRUE(main.RunUntil([&] { return Rows() == 2; }, 30000));
    const auto searches = Searches();
    EXPECT_NE(
        std::find(searches.begin() + static_cast<std::ptrdiff_t>(searched), searches.end(), yesterday.At(0)),
        searches.end());
    EXPECT_EQ(P().Day(), RecordRules::DayText(yesterday.year, yesterday.month, yesterday.day));
    ASSERT_TRUE(main.RunUntil([&] { return DownloadStops() >= 1; }, 30000));
    EXPECT_TRUE(P().DayChanged());
    EXPECT_TRUE(Cell(0)->ZV_imageView()->Hidden());
    EXPECT_FALSE(DownloadRingProbe(*Cell(0)->progressView()).TakesTaps());
    Cell(1)->downloadBtn()->SendActions(kTouchUpInside);
    EXPECT_FALSE(P().DayChanged());
    screen_kit::Find<TableView>(*screen, P().Table())->ReloadData();
    EXPECT_TRUE(DownloadRingProbe(*Cell(0)->progressView()).TakesTaps());
    EXPECT_FALSE(Cell(1)->ZV_imageView()->Hidden());
}

// On a sports camera's hotspot a long press on an idle or done row asks;
// "OK" (the cancel-position button) removes the recording on the camera and
// the row, whose queued neighbour keeps its own recording; a refusal keeps
// the row. Sports rows tell the stream and choose the folder by it.
TEST_F(DownloadScreenTest, LongPressDeletesOnASportsCamera) {
    SportsHotspot();
    // The running download sends nothing: its progress would redraw the
    // rows, and a redrawn row takes down the notice this test reads.
    media->SetDownload(std::string(64 * 1024, 'x'), 1024, 1);
    AddRecording(3600, 3660, "R", "/mnt/sd/2024_0101_010000(1)[R].mp4", 64);
    AddRecording(7200, 7260, "R", "/mnt/sd/2024_0101_020000(0)[R].mp4", 64);
    AddRecording(9000, 9060, "R", "/mnt/sd/2024_0101_023000()[R].mp4", 64);
    Open(3);
    EXPECT_EQ(Cell(0)->handleVideo()->Text(), GUI::GUI_TS("original_video"));
    EXPECT_EQ(Cell(2)->handleVideo()->Text(), GUI::GUI_TS("record_regular"));
    // Row 2 (stream 1) downloads into RecordMp4, row 1 (stream 0) waits.
    Cell(2)->downloadBtn()->SendActions(kTouchUpInside);
    EXPECT_NE(P().DownloadPath().find("/RecordMp4/"), std::string::npos);
    Cell(1)->downloadBtn()->SendActions(kTouchUpInside);
    const auto waiting = P().Records()[1];
    // Started: from here on nothing redraws the rows but the deletions.
    ASSERT_TRUE(main.RunUntil([&] { return P().Records()[2]->state == 2; }, 30000));
    // A press on a waiting or running row asks nothing.
    LongPress(1);
    LongPress(2);
    EXPECT_EQ(TopAlert(), nullptr);
    LongPress(0);
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Tag(), DownLoadController::kDeleteAlertTag);
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("delete ready"));
    EXPECT_EQ(TopAlert()->ButtonTitle(1), GUI::GUI_TS("Cancel"));
    TopAlert()->PressButton(1);
    EXPECT_TRUE(files->RemoveRequests().empty());
    // A refusal keeps the row.
    emu->SetRet(devemu::ReqSim::kRemoveFileReq, 103);
    LongPress(0);
    TopAlert()->PressButton(0);
    ASSERT_TRUE(
        main.RunUntil([&] { return ProgressHud::Shared().Status() == GUI::GUI_TS("delete_f"); }, 30000));
    EXPECT_EQ(Rows(), 3);
    emu->ClearRet(devemu::ReqSim::kRemoveFileReq);
    LongPress(0);
    TopAlert()->PressButton(0);
    ASSERT_TRUE(main.RunUntil([&] { return Rows() == 2; }, 30000));
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Delete_success"));
    const auto bodies = files->RemoveRequests();
    ASSERT_EQ(bodies.size(), 2u);
    cJSON* body = cJSON_Parse(bodies[1].c_str());
    const cJSON* item =
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(
                               cJSON_GetObjectItemCaseSensitive(body, "OPRemoveFile"), "FileNameList"),
                           0);
    ASSERT_NE(item, nullptr) << bodies[1];
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(item, "FileName")->valuestring,
                 "/mnt/sd/2024_0101_023000()[R].mp4");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(item, "StrmType")->valueint, 0);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(item, "IsDir")->valueint, 0);
    cJSON_Delete(body);
    EXPECT_EQ(files->Files().size(), 2u);
    // The queue still holds the recording it was given, now on row 0.
    EXPECT_EQ(P().Records()[0], waiting);
    ASSERT_EQ(P().Queue().size(), 2u);
    EXPECT_EQ(P().Queue()[1].record, waiting);
    Deliver(EMSG_ON_DOWNLOAD_COMPLETE, P().DownloadHandle(), 0);
    EXPECT_EQ(States(), (std::vector<int>{2, 3}));
    EXPECT_NE(P().DownloadPath().find("/OriginalVideo/"), std::string::npos);
    // Off the hotspot nothing asks.
    LoginShowControl::getInstance().setWifiSSID(std::string("home"));
    Deliver(EMSG_ON_DOWNLOAD_COMPLETE, P().DownloadHandle(), 0);
    LongPress(0);
    EXPECT_EQ(TopAlert(), nullptr);
}

}  // namespace
